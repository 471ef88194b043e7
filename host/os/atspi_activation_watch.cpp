// AT-SPI's headers pull in GLib, whose names clash with Qt's keywords.
#undef signals
#include <atspi/atspi.h>
#define signals Q_SIGNALS

#include "os/atspi_activation_watch.h"

#include <unistd.h>

#include "os/g_owned.h"

namespace orvina::host {

namespace {

const char* const kActivateEvent = "window:activate";

void onActivate(AtspiEvent* event, void* watch) {
    if (event && event->source)
        static_cast<AtspiActivationWatch*>(watch)->reportActivation(
            static_cast<pid_t>(atspi_accessible_get_process_id(event->source, nullptr)));
    if (event) g_boxed_free(ATSPI_TYPE_EVENT, event);
}

}  // namespace

AtspiActivationWatch::AtspiActivationWatch() = default;

AtspiActivationWatch::~AtspiActivationWatch() { stop(); }

void AtspiActivationWatch::reportActivation(pid_t pid) {
    if (pid > 0 && pid != getpid()) emit otherProgramActivated(pid);
}

void AtspiActivationWatch::start() {
    if (_listener) return;
    atspi_init();
    AtspiEventListener* listener = atspi_event_listener_new(&onActivate, this, nullptr);
    if (!listener) return;
    if (!atspi_event_listener_register(listener, kActivateEvent, nullptr)) {
        g_object_unref(listener);
        return;
    }
    _listener = listener;
}

void AtspiActivationWatch::stop() {
    if (!_listener) return;
    atspi_event_listener_deregister(static_cast<AtspiEventListener*>(_listener), kActivateEvent, nullptr);
    g_object_unref(_listener);
    _listener = nullptr;
}

}  // namespace orvina::host
