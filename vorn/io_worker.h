#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace vorn {

// One worker thread that runs blocking jobs in the order they were given.
// A job is awaited from a coroutine on the event loop of the thread that
// made the worker, and the coroutine goes on there with the job's result or
// its error. A job that ends within a few hundred microseconds (an append
// into the page cache) is waited for in place, blocked rather than spinning
// past the first few microseconds; a longer one (a slow disk) lets the
// event loop run and resumes the coroutine through it.
//
//   auto io = worker.run([&] { return file->length(); });
//   std::int64_t size = co_await io;
class IoWorker {
public:
    // How long the awaiting thread spins for a job before it blocks: an
    // append into the page cache often ends within it.
    static constexpr std::chrono::microseconds kAwaitSpin{10};
    // How long it then blocks (without using the processor) before it lets
    // the event loop run and resumes through it. Short enough that the loop
    // is never held up noticeably, long enough for a typical append.
    static constexpr std::chrono::microseconds kAwaitBlock{300};
    // How long the worker looks for a next job (yielding the processor
    // between looks) before it sleeps.
    static constexpr std::chrono::microseconds kIdleSpin{200};

    IoWorker();
    ~IoWorker();  // finishes the queued jobs, then ends the thread
    IoWorker(const IoWorker&) = delete;
    IoWorker& operator=(const IoWorker&) = delete;

    template <class Fn>
    class Call {
    public:
        using Result = std::invoke_result_t<Fn&>;
        Call(IoWorker* worker, Fn fn) : _s(std::make_shared<State>(worker, std::move(fn))) {}
        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> h) {
            _s->handle = h;
            inFlight().fetch_add(1, std::memory_order_acq_rel);
            _s->worker->post([s = _s] {
                try {
                    if constexpr (std::is_void_v<Result>)
                        s->fn();
                    else
                        s->result.emplace(s->fn());
                } catch (...) {
                    s->error = std::current_exception();
                }
                const int was = s->state.exchange(kDone);
                if (was == kSuspended) {
                    s->worker->resumeOnOwner(s->handle);
                } else if (s->blocked.load()) {
                    { std::lock_guard lock(s->mutex); }
                    s->done.notify_one();
                }
            });
            const auto until = std::chrono::steady_clock::now() + kAwaitSpin;
            while (std::chrono::steady_clock::now() < until)
                if (_s->state.load(std::memory_order_acquire) == kDone) return false;
            {
                // The caller goes on right here when the job ends: no event
                // posted to the loop and waited for.
                std::unique_lock lock(_s->mutex);
                _s->blocked.store(true);
                const bool done =
                    _s->done.wait_for(lock, kAwaitBlock, [s = _s.get()] { return s->state.load() == kDone; });
                _s->blocked.store(false);
                if (done) return false;
            }
            int expected = kPending;
            // Done in the meantime: go on without suspending.
            return _s->state.compare_exchange_strong(expected, kSuspended, std::memory_order_acq_rel);
        }
        Result await_resume() {
            inFlight().fetch_sub(1, std::memory_order_acq_rel);
            if (_s->error) std::rethrow_exception(_s->error);
            if constexpr (!std::is_void_v<Result>) return std::move(*_s->result);
        }

    private:
        static constexpr int kPending = 0, kSuspended = 1, kDone = 2;
        struct Nothing {};
        struct State {
            State(IoWorker* w, Fn f) : worker(w), fn(std::move(f)) {}
            IoWorker* worker;
            Fn fn;
            std::coroutine_handle<> handle;
            std::atomic<int> state{kPending};
            std::atomic<bool> blocked{false};
            std::mutex mutex;
            std::condition_variable done;
            std::conditional_t<std::is_void_v<Result>, std::optional<Nothing>, std::optional<Result>> result;
            std::exception_ptr error;
        };
        std::shared_ptr<State> _s;
    };

    // Runs fn on the worker thread; await the result.
    template <class Fn>
    Call<Fn> run(Fn fn) {
        return Call<Fn>(this, std::move(fn));
    }

    // Queues a job with no result.
    void post(std::function<void()> job);

    // True when no job of any worker is queued or running and no awaited
    // call is waiting to resume: tests wait for this before they look at
    // the files or the effects of a write.
    static bool idle() { return inFlight().load(std::memory_order_acquire) == 0; }

private:
    // Queued or running jobs plus awaited calls not yet resumed, over every worker.
    static std::atomic<int>& inFlight();
    void resumeOnOwner(std::coroutine_handle<> h);
    void loop();

    std::unique_ptr<QObject> _owner;  // lives in the thread that awaits
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _jobs;
    std::atomic<int> _queued{0};
    bool _sleeping = false;
    bool _stopping = false;
    std::thread _thread;
};

}  // namespace vorn
