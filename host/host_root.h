#pragma once

#include <functional>

#include "app_delegate.h"
#include "channel_holders.h"
#include "host_platform.h"
#include "host_state.h"
#include "os/atspi_thread.h"
#include "platform/core/clock.h"
#include "prompt_model.h"

namespace orvina::host {

// The host's root: the one owner of its clock, its AT-SPI thread, its
// channel holders, its state, the prompt list and the application delegate,
// made once by main() (tests make their own). Members are made in the order
// declared and go in reverse. Made after the application (its windows need
// it) and gone before it: the AT-SPI thread stops here, so before the
// process's Qt and D-Bus globals go, as it must (the library's connections
// and the thread's queue to the window's thread use both).
class HostRoot {
public:
    // Makes the desktop's layers (or a test's) on the clock the root hands
    // down (the text capture it makes is handed the AT-SPI thread too).
    using PlatformMaker = std::function<HostPlatform(platform::Clock& clock)>;

    // The program: the system clock and an AT-SPI thread of the root's own.
    explicit HostRoot(const PlatformMaker& makePlatform) : HostRoot(_ownClock, _ownAtspi, makePlatform) {}
    // A test's clock and AT-SPI thread (one per test program, see
    // AtspiThread), which must outlive the root.
    HostRoot(platform::Clock& clock, AtspiThread& atspi, const PlatformMaker& makePlatform)
        : clock(clock), atspi(atspi), delegate(makePlatform(clock), clock, atspi, channels, state, prompts) {}
    HostRoot(const HostRoot&) = delete;
    HostRoot& operator=(const HostRoot&) = delete;

private:
    // The root's own, used unless a test handed its own; an AT-SPI thread
    // nobody posts to never starts.
    platform::SystemClock _ownClock;
    AtspiThread _ownAtspi;

public:
    // First made, last gone: every timer of the host runs on it.
    platform::Clock& clock;
    // The text capture and the selection bar's watch post to it until they
    // go with the delegate; it stops (joined, its queued jobs dropped) only
    // after them.
    AtspiThread& atspi;
    // The delegate binds them at launch and unbinds them when it goes,
    // before its engine (their messenger) does.
    HostChannels channels;
    // Selection, signed-in state, bar placement and tray labels: read and
    // written by the handlers, the panels and the tray item, which the
    // delegate owns, so it must outlive the delegate.
    HostState state;
    // What the prompt menu lists; each menu reads it while it is open, and
    // the menus are the delegate's.
    PromptListSingleton prompts;
    // Last made, first gone: its handlers, panels and tray item use all of
    // the above until they go with it.
    AppDelegate delegate;
};

}  // namespace orvina::host
