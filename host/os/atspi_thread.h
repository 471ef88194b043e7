#pragma once

#include <coroutine>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace orvina::host {

// The one thread of the process that uses the AT-SPI library. The library
// keeps its state (its bus connections, its caches, its event listeners) in
// one GLib main context and is not safe from two threads, so every use of it
// runs here, and a program that answers slowly holds this thread, never the
// window's. Started by the first job: it connects the library to the
// accessibility bus on a main context of its own and runs that context
// between jobs, which delivers the library's events (listeners forward them
// to the window's thread). Jobs run one at a time, in the order posted, each
// outside any dispatch of the context, so a call that waits inside the
// library never starts the next job. It ends when it goes: jobs still
// queued then are dropped.
//
// Only one may start per process: the library is set up once per process,
// on the first thread's context; one asked to start after another never
// starts (its jobs are dropped, with a line on the console). The program's
// root owns it; a test program makes its own. Made and gone on the window's
// thread; it must outlive everything that posts to it, and what it handed to
// the window's thread and that has not run when it goes is dropped.
class AtspiThread {
public:
    AtspiThread();
    ~AtspiThread();
    AtspiThread(const AtspiThread&) = delete;
    AtspiThread& operator=(const AtspiThread&) = delete;

    // Runs job on the thread after the jobs posted before it.
    void post(std::function<void()> job);
    // Runs then on the window's thread (the application's), after what was
    // handed over before it. From the thread: its results and events go
    // this way, through a queue of its own whose lock a thread checker sees.
    void toWindowThread(std::function<void()> then);
    // Whether the caller runs on an AT-SPI thread.
    static bool isCurrent();
    // The thread the caller runs on; null off every AT-SPI thread.
    static AtspiThread* current();
    // Whether the thread has begun (a first job was posted).
    bool started() const;
    // On the thread: moves the library's connections to programs that it
    // opened since the last time onto the thread's context (see the .cpp).
    // Run between jobs; a job that makes calls runs it before each.
    static void keepProgramConnectionsHere();

    // From the window's thread: an awaitable that runs job on the thread
    // (posted when awaited) and resumes the awaiting coroutine on the
    // window's thread with what it returned. Given an owner, the coroutine
    // is resumed only while the owner lives: one that went meanwhile (the
    // object the coroutine works on) leaves it suspended for good.
    template <class R>
    class Awaiter;
    template <class F, class R = std::invoke_result_t<F&>>
    Awaiter<R> run(F job, std::optional<std::weak_ptr<const void>> owner = std::nullopt) {
        return Awaiter<R>(*this, std::function<R()>(std::move(job)), std::move(owner));
    }

    // Runs job on the thread and waits for it, blocking the caller: for
    // tests and tools that drive the library themselves, never the window's
    // thread of the program. On the thread itself the job runs at once.
    template <class F, class R = std::invoke_result_t<F&>>
    R runAndWait(F job);

private:
    // Told by runAndWait around its wait: a window's thread that waits there
    // is inside no dispatch of its context (other callers are not noted).
    static void windowsThreadWaits(bool waits);
    struct State;
    std::unique_ptr<State> _state;
};

template <class R>
class AtspiThread::Awaiter {
    static_assert(!std::is_void_v<R>, "a job awaited for returns a value");

public:
    Awaiter(AtspiThread& thread, std::function<R()> job, std::optional<std::weak_ptr<const void>> owner)
        : _thread(thread), _job(std::move(job)), _owner(std::move(owner)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
        AtspiThread& thread = _thread;
        thread.post([&thread, slot = _slot, job = std::move(_job), awaiting, owner = std::move(_owner)] {
            R value = job();
            {
                const std::lock_guard<std::mutex> hold(slot->lock);
                slot->value = std::move(value);
            }
            thread.toWindowThread([awaiting, owner] {
                if (!owner || !owner->expired()) awaiting.resume();
            });
        });
    }
    R await_resume() {
        const std::lock_guard<std::mutex> hold(_slot->lock);
        return std::move(*_slot->value);
    }

private:
    AtspiThread& _thread;
    std::function<R()> _job;
    std::optional<std::weak_ptr<const void>> _owner;
    struct Slot {
        std::mutex lock;
        std::optional<R> value;
    };
    std::shared_ptr<Slot> _slot = std::make_shared<Slot>();
};

template <class F, class R>
R AtspiThread::runAndWait(F job) {
    if (isCurrent()) return job();
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
    std::future<R> done = task->get_future();
    post([task] { (*task)(); });
    windowsThreadWaits(true);
    done.wait();
    windowsThreadWaits(false);
    return done.get();
}

}  // namespace orvina::host
