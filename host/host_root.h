#pragma once

#include "app_delegate.h"
#include "channel_holders.h"
#include "host_platform.h"
#include "host_state.h"
#include "prompt_model.h"

namespace orvina::host {

// The host's root: the one owner of its channel holders, its state, the
// prompt list and the application delegate, made once by main() (tests make
// their own). Members are made in the order declared and go in reverse.
class HostRoot {
public:
    explicit HostRoot(HostPlatform platform) : delegate(std::move(platform), channels, state, prompts) {}
    HostRoot(const HostRoot&) = delete;
    HostRoot& operator=(const HostRoot&) = delete;

    // First made, last gone: the delegate binds them at launch and unbinds
    // them when it goes, before its engine (their messenger) does.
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
