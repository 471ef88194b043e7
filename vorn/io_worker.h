#pragma once

#include <QObject>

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
// made the worker; the coroutine resumes there, through that event loop,
// with the job's result or its error.
//
//   std::int64_t size = co_await worker.run([&] { return file->length(); });
class IoWorker {
public:
    IoWorker();
    ~IoWorker();  // finishes the queued jobs, then ends the thread
    IoWorker(const IoWorker&) = delete;
    IoWorker& operator=(const IoWorker&) = delete;

    template <class Fn>
    class Call {
    public:
        using Result = std::invoke_result_t<Fn&>;
        Call(IoWorker* worker, Fn fn) : _worker(worker), _fn(std::move(fn)) {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) {
            _worker->post([this, h] {
                try {
                    if constexpr (std::is_void_v<Result>) _fn();
                    else _result.emplace(_fn());
                } catch (...) {
                    _error = std::current_exception();
                }
                _worker->resumeOnOwner(h);
            });
        }
        Result await_resume() {
            if (_error) std::rethrow_exception(_error);
            if constexpr (!std::is_void_v<Result>) return std::move(*_result);
        }

    private:
        struct Nothing {};
        IoWorker* _worker;
        Fn _fn;
        std::conditional_t<std::is_void_v<Result>, std::optional<Nothing>, std::optional<Result>> _result;
        std::exception_ptr _error;
    };

    // Runs fn on the worker thread; await the result.
    template <class Fn>
    Call<Fn> run(Fn fn) {
        return Call<Fn>(this, std::move(fn));
    }

    // Queues a job with no result.
    void post(std::function<void()> job);

private:
    void resumeOnOwner(std::coroutine_handle<> h);
    void loop();

    std::unique_ptr<QObject> _owner;  // lives in the thread that awaits
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _jobs;
    bool _stopping = false;
    std::thread _thread;
};

}  // namespace vorn
