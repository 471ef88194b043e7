// AT-SPI's headers pull in GLib, whose names clash with Qt's keywords.
#undef signals
#include <atspi/atspi.h>
#define signals Q_SIGNALS

#include "os/atspi_activation_watch.h"

#include <QCoreApplication>
#include <QPointer>

#include <unistd.h>

#include "os/atspi_thread.h"
#include "os/g_owned.h"

namespace orvina::host {

namespace {

const char* const kActivateEvent = "window:activate";

}  // namespace

// The listener on the AT-SPI thread, where the library calls it; it hands
// each event's process to the watch on the window's thread, while the watch
// lives. Made on the window's thread, used on the AT-SPI thread only.
struct AtspiActivationWatch::Relay {
    Relay(AtspiActivationWatch* watch, AtspiThread& atspi) : watch(watch), atspi(atspi) {}
    const QPointer<AtspiActivationWatch> watch;
    AtspiThread& atspi;
    GOwned<AtspiEventListener> listener;

    static void onActivate(AtspiEvent* event, void* relay) {
        if (event && event->source) {
            const auto pid = static_cast<pid_t>(atspi_accessible_get_process_id(event->source, nullptr));
            auto* self = static_cast<Relay*>(relay);
            self->atspi.toWindowThread([watch = self->watch, pid] {
                if (watch) watch->reportActivation(pid);
            });
        }
        if (event) g_boxed_free(ATSPI_TYPE_EVENT, event);
    }
    void listen() {
        listener = gOwned(atspi_event_listener_new(&onActivate, this, nullptr));
        if (listener && !atspi_event_listener_register(listener.get(), kActivateEvent, nullptr)) listener.reset();
    }
    void stop() {
        if (listener) atspi_event_listener_deregister(listener.get(), kActivateEvent, nullptr);
        listener.reset();
    }
};

AtspiActivationWatch::AtspiActivationWatch(AtspiThread& atspi) : _atspi(atspi) {}

AtspiActivationWatch::~AtspiActivationWatch() { stop(); }

void AtspiActivationWatch::reportActivation(pid_t pid) {
    if (pid > 0 && pid != getpid()) emit otherProgramActivated(pid);
}

void AtspiActivationWatch::start() {
    if (_relay) return;
    _relay = std::make_shared<Relay>(this, _atspi);
    _atspi.post([relay = _relay] { relay->listen(); });
}

void AtspiActivationWatch::stop() {
    if (!_relay) return;
    // The relay goes on the AT-SPI thread, after its listener.
    _atspi.post([relay = std::move(_relay)]() mutable {
        relay->stop();
        relay.reset();
    });
}

}  // namespace orvina::host
