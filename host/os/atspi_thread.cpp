// AT-SPI's headers pull in GLib, whose names clash with Qt's keywords.
#undef signals
#include <atspi/atspi.h>
#define signals Q_SIGNALS

#include "os/atspi_thread.h"

#include "os/g_owned.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace orvina::host {

namespace {

thread_local bool tOnAtspiThread = false;
// The thread's context, on the thread; null where the library has no bus.
thread_local GMainContext* tConnectedContext = nullptr;

// A ready source that does nothing: attached by each post, it ends the
// thread's wait in its context, even a wait that began just before.
gboolean wakeOnly(gpointer) { return G_SOURCE_REMOVE; }

}  // namespace

struct AtspiThread::State {
    std::mutex lock;
    std::deque<std::function<void()>> jobs;
    // What goes to the window's thread, in order.
    std::mutex handoverLock;
    std::deque<std::function<void()>> handover;
    bool stopping = false;
    GMainContext* context = g_main_context_new();
    std::thread thread;

    void wake() {
        GSource* source = g_idle_source_new();
        g_source_set_callback(source, &wakeOnly, nullptr, nullptr);
        g_source_attach(source, context);
        g_source_unref(source);
    }

    void loop() {
        tOnAtspiThread = true;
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

AtspiThread& AtspiThread::shared() {
    static AtspiThread thread;
    return thread;
}

void AtspiThread::post(std::function<void()> job) {
    {
        const std::lock_guard<std::mutex> hold(_state->lock);
        if (_state->stopping) return;
        _state->jobs.push_back(std::move(job));
        if (!_state->thread.joinable()) _state->thread = std::thread([state = _state.get()] { state->loop(); });
    }
    _state->wake();
}

void AtspiThread::toWindowThread(std::function<void()> then) {
    {
        const std::lock_guard<std::mutex> hold(_state->handoverLock);
        _state->handover.push_back(std::move(then));
    }
    // The event carries nothing: the window's thread takes what is queued.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            State& state = *AtspiThread::shared()._state;
            for (;;) {
                std::function<void()> next;
                {
                    const std::lock_guard<std::mutex> hold(state.handoverLock);
                    if (state.handover.empty()) return;
                    next = std::move(state.handover.front());
                    state.handover.pop_front();
                }
                next();
            }
        },
        Qt::QueuedConnection);
}

bool AtspiThread::isCurrent() { return tOnAtspiThread; }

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
void AtspiThread::keepProgramConnectionsHere() {
    if (!tConnectedContext) return;
    // Marks a connection already moved.
    static dbus_int32_t movedSlot = -1;
    if (movedSlot < 0 && !dbus_connection_allocate_data_slot(&movedSlot)) return;
    const GOwned<AtspiAccessible> desktop = gOwned(atspi_get_desktop(0));
    if (!desktop) return;
    // The desktop's programs and their connections, each with a reference of
    // ours taken before anything is done with it: a program that goes while
    // its connection is moved (the library lets go of its application, and
    // so of the connection, when the program leaves the bus) leaves them
    // alive until the move is done, and the loop never reads the list while
    // it changes.
    struct Kept {
        GOwned<AtspiAccessible> program;
        GOwned<AtspiApplication> application;
        DBusConnection* connection = nullptr;
    };
    std::vector<Kept> kept;
    GPtrArray* programs = desktop->children;
    for (guint i = 0; programs && i < programs->len; ++i) {
        auto* program = static_cast<AtspiAccessible*>(g_ptr_array_index(programs, i));
        if (!program || !program->parent.app) continue;
        Kept entry;
        entry.program = gOwned(static_cast<AtspiAccessible*>(g_object_ref(program)));
        entry.application = gOwned(static_cast<AtspiApplication*>(g_object_ref(program->parent.app)));
        kept.push_back(std::move(entry));
    }
    DBusConnection* shared = atspi_get_a11y_bus();
    for (Kept& entry : kept) {
        DBusConnection* own = entry.application->bus;
        if (!own || own == shared) continue;
        entry.connection = dbus_connection_ref(own);
        if (!dbus_connection_get_data(own, movedSlot)) {
            atspi_dbus_connection_setup_with_g_main(own, tConnectedContext);
            dbus_connection_set_data(own, movedSlot, own, nullptr);
        }
    }
    // Ours let go of, each once: connections first, then what held them.
    for (Kept& entry : kept)
        if (entry.connection) dbus_connection_unref(entry.connection);
}

bool AtspiThread::started() const {
    const std::lock_guard<std::mutex> hold(_state->lock);
    return _state->thread.joinable();
}

}  // namespace orvina::host
