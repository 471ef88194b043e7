// AT-SPI's headers pull in GLib, whose names clash with Qt's keywords.
#undef signals
#include <atspi/atspi.h>
#define signals Q_SIGNALS

#include "os/atspi_thread.h"

#include "os/g_owned.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace orvina::host {

namespace {

thread_local AtspiThread* tCurrent = nullptr;
// Whether a thread of the process has started the library (see the header).
std::atomic<bool> gLibraryThreadStarted = false;
// The thread's context, on the thread; null where the library has no bus.
thread_local GMainContext* tConnectedContext = nullptr;

// A ready source that does nothing: attached by each post, it ends the
// thread's wait in its context, even a wait that began just before.
gboolean wakeOnly(gpointer) { return G_SOURCE_REMOVE; }

// What goes to the window's thread, in order, behind a lock a thread checker
// sees (Qt's own, on futexes, it does not).
struct WindowQueue {
    std::mutex lock;
    std::deque<std::function<void()>> queue;

    void runQueued() {
        for (;;) {
            std::function<void()> next;
            {
                const std::lock_guard<std::mutex> hold(lock);
                if (queue.empty()) return;
                next = std::move(queue.front());
                queue.pop_front();
            }
            next();
        }
    }
};

// The queues of the threads that live. Made, gone and read on the window's
// thread only: the event that hands work over carries nothing, and finds
// here the queues that are still there, so what a thread that went handed
// over is dropped with it.
std::vector<WindowQueue*>& liveQueues() {
    static std::vector<WindowQueue*> queues;
    return queues;
}

void runLiveQueues() {
    const std::vector<WindowQueue*> now = liveQueues();
    for (WindowQueue* queue : now) {
        // One that a job run before it took away is gone.
        const std::vector<WindowQueue*>& live = liveQueues();
        if (std::find(live.begin(), live.end(), queue) != live.end()) queue->runQueued();
    }
}

}  // namespace

struct AtspiThread::State {
    std::mutex lock;
    std::deque<std::function<void()>> jobs;
    WindowQueue handover;
    bool stopping = false;
    GMainContext* context = g_main_context_new();
    std::thread thread;

    // On the window's thread.
    State() { liveQueues().push_back(&handover); }
    ~State() { std::erase(liveQueues(), &handover); }

    void wake() {
        GSource* source = g_idle_source_new();
        g_source_set_callback(source, &wakeOnly, nullptr, nullptr);
        g_source_attach(source, context);
        g_source_unref(source);
    }

    void loop(AtspiThread* owner) {
        tCurrent = owner;
        g_main_context_push_thread_default(context);
        // The library's connection and its event sources on this thread's
        // context, not the window thread's default one. Without an
        // accessibility bus each use fails quickly on its own.
        if (atspi_init() <= 1) {
            atspi_set_main_context(context);
            tConnectedContext = context;
        }
        for (;;) {
            std::function<void()> job;
            {
                const std::lock_guard<std::mutex> hold(lock);
                if (stopping) break;
                if (!jobs.empty()) {
                    job = std::move(jobs.front());
                    jobs.pop_front();
                }
            }
            if (job) {
                keepProgramConnectionsHere();
                job();
                // What the job took with it goes here, on this thread.
                job = nullptr;
                // Events that came meanwhile, before the next job (a few
                // rounds: a stream of them does not hold the queue).
                for (int round = 0; round < 64 && g_main_context_iteration(context, FALSE); ++round)
                    keepProgramConnectionsHere();
            } else {
                g_main_context_iteration(context, TRUE);
            }
            keepProgramConnectionsHere();
        }
        g_main_context_pop_thread_default(context);
    }
};

AtspiThread::AtspiThread() : _state(std::make_unique<State>()) {}

AtspiThread::~AtspiThread() {
    {
        const std::lock_guard<std::mutex> hold(_state->lock);
        _state->stopping = true;
    }
    if (_state->thread.joinable()) {
        _state->wake();
        _state->thread.join();
    }
    _state->jobs.clear();
    g_main_context_unref(_state->context);
}

void AtspiThread::post(std::function<void()> job) {
    {
        const std::lock_guard<std::mutex> hold(_state->lock);
        if (_state->stopping) return;
        if (!_state->thread.joinable() && gLibraryThreadStarted.exchange(true)) {
            // The library is another thread's: this one never starts.
            _state->stopping = true;
            qCritical("A second AT-SPI thread was asked to start in this process; its work is dropped.");
            return;
        }
        _state->jobs.push_back(std::move(job));
        if (!_state->thread.joinable()) _state->thread = std::thread([this] { _state->loop(this); });
    }
    _state->wake();
}

void AtspiThread::toWindowThread(std::function<void()> then) {
    {
        const std::lock_guard<std::mutex> hold(_state->handover.lock);
        _state->handover.queue.push_back(std::move(then));
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { runLiveQueues(); }, Qt::QueuedConnection);
}

bool AtspiThread::isCurrent() { return tCurrent != nullptr; }

AtspiThread* AtspiThread::current() { return tCurrent; }

// The library opens a connection of its own to each program that offers one
// (GTK's bridge does) and puts it on the process's default main context,
// whatever context it was given: that one is the window thread's, whose
// event loop then reads that program's answers. A call here that waits for
// an answer which the window's thread took and handled runs out its whole
// time limit and fails, and the window's thread updates the library's cache
// of that program beside this thread. So each such connection is moved to
// this thread's context as soon as it is seen. The library makes it while
// it handles an answer here (in this thread's dispatch, or at the end of
// one of its calls) and sends one question on it at once (for the items of
// its cache); the move comes right after that dispatch, or before the next
// call, in practice before that program has answered.
//
// The move lets go of what watched the connection on the window thread's
// context, so it is never made while the window's thread may be inside it
// (reading the connection there, it would go on with what was let go of):
// it is made here while this thread owns that context or while the window's
// thread waits in runAndWait, or else by the window's thread itself between
// two of its dispatches while this thread waits.
namespace {

// Marks a connection already moved.
dbus_int32_t gMovedSlot = -1;

void moveConnections(const std::vector<DBusConnection*>& connections, GMainContext* to) {
    for (DBusConnection* connection : connections) {
        if (dbus_connection_get_data(connection, gMovedSlot)) continue;
        atspi_dbus_connection_setup_with_g_main(connection, to);
        dbus_connection_set_data(connection, gMovedSlot, connection, nullptr);
    }
}

// A move handed to the window's thread: made there unless this thread gave
// up waiting first.
struct Handover {
    std::mutex lock;
    std::condition_variable changed;
    enum class Stage { Waiting, Moving, Done, GivenUp } stage = Stage::Waiting;
    std::vector<DBusConnection*> connections;
    GMainContext* to = nullptr;
};

// Whether a handover this thread gave up waiting for is still queued on the
// window thread's context: while it is, no other is made (the window's
// thread is busy; it gets the move at a look after that one ran).
std::atomic<bool> gHandoverQueued = false;

// Held by a window's thread that waits in runAndWait, which is then inside
// no dispatch of its context until it has it again.
std::mutex gWindowsThreadWaitLock;
bool gWindowsThreadWaits = false;

gboolean moveOnWindowsThread(gpointer data) {
    Handover& handover = **static_cast<std::shared_ptr<Handover>*>(data);
    gHandoverQueued = false;
    {
        const std::lock_guard<std::mutex> hold(handover.lock);
        if (handover.stage != Handover::Stage::Waiting) return G_SOURCE_REMOVE;
        handover.stage = Handover::Stage::Moving;
    }
    moveConnections(handover.connections, handover.to);
    {
        const std::lock_guard<std::mutex> hold(handover.lock);
        handover.stage = Handover::Stage::Done;
    }
    handover.changed.notify_all();
    return G_SOURCE_REMOVE;
}

void forgetHandover(gpointer data) { delete static_cast<std::shared_ptr<Handover>*>(data); }

// How long this thread waits for the window's thread to make the move; one
// busy for longer gets it at a later look.
constexpr auto kHandoverWait = std::chrono::milliseconds(100);

// Whether the connections are watched on `to` now.
bool moveSafely(const std::vector<DBusConnection*>& connections, GMainContext* to) {
    GMainContext* windows = g_main_context_default();
    if (g_main_context_acquire(windows)) {
        moveConnections(connections, to);
        g_main_context_release(windows);
        return true;
    }
    {
        const std::lock_guard<std::mutex> hold(gWindowsThreadWaitLock);
        if (gWindowsThreadWaits) {
            moveConnections(connections, to);
            return true;
        }
    }
    if (gHandoverQueued) return false;
    gHandoverQueued = true;
    auto handover = std::make_shared<Handover>();
    handover->connections = connections;
    handover->to = to;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_HIGH);
    g_source_set_callback(source, &moveOnWindowsThread, new std::shared_ptr<Handover>(handover), &forgetHandover);
    g_source_attach(source, windows);
    g_source_unref(source);
    std::unique_lock<std::mutex> hold(handover->lock);
    if (handover->changed.wait_for(hold, kHandoverWait, [&] { return handover->stage == Handover::Stage::Done; }))
        return true;
    if (handover->stage == Handover::Stage::Waiting) {
        handover->stage = Handover::Stage::GivenUp;
        return false;
    }
    handover->changed.wait(hold, [&] { return handover->stage == Handover::Stage::Done; });
    return true;
}

}  // namespace

void AtspiThread::keepProgramConnectionsHere() {
    if (!tConnectedContext) return;
    if (gMovedSlot < 0 && !dbus_connection_allocate_data_slot(&gMovedSlot)) return;
    const GOwned<AtspiAccessible> desktop = gOwned(atspi_get_desktop(0));
    if (!desktop) return;
    // The connections not moved yet, each with a reference of ours taken
    // while the program and its application are held: one whose program
    // goes meanwhile (the library then lets go of it) stays alive until the
    // move is done.
    DBusConnection* shared = atspi_get_a11y_bus();
    std::vector<DBusConnection*> unmoved;
    GPtrArray* programs = desktop->children;
    for (guint i = 0; programs && i < programs->len; ++i) {
        auto* program = static_cast<AtspiAccessible*>(g_ptr_array_index(programs, i));
        if (!program || !program->parent.app) continue;
        const GOwned<AtspiApplication> application =
            gOwned(static_cast<AtspiApplication*>(g_object_ref(program->parent.app)));
        DBusConnection* own = application->bus;
        if (!own || own == shared || dbus_connection_get_data(own, gMovedSlot)) continue;
        unmoved.push_back(dbus_connection_ref(own));
    }
    if (!unmoved.empty()) moveSafely(unmoved, tConnectedContext);
    // Ours let go of, each once.
    for (DBusConnection* connection : unmoved) dbus_connection_unref(connection);
}

void AtspiThread::windowsThreadWaits(bool waits) {
    const QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread()) return;
    const std::lock_guard<std::mutex> hold(gWindowsThreadWaitLock);
    gWindowsThreadWaits = waits;
}

bool AtspiThread::started() const {
    const std::lock_guard<std::mutex> hold(_state->lock);
    return _state->thread.joinable();
}

}  // namespace orvina::host
