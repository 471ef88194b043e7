#pragma once

#include <QPointer>

#include "engine/method_channel.h"
#include "host_services.h"
#include "os/microphone_access.h"

namespace orvina::host {

// One handler per channel. Each compares the method name exactly with its
// own names; any other name is answered as not implemented. Steps that need
// the delegate are skipped once it is gone.
class ActionHandler {
public:
    explicit ActionHandler(HostServices& appDelegate) : appDelegate(&appDelegate) {}
    virtual ~ActionHandler() = default;
    virtual void handleChannelCall(const engine::MethodCall& call, engine::MethodResult result) = 0;

protected:
    QPointer<HostServices> appDelegate;
};

class WindowOperationActionHandler final : public ActionHandler {
public:
    using ActionHandler::ActionHandler;
    void handleChannelCall(const engine::MethodCall& call, engine::MethodResult result) override;

private:
    void textActionsDirectlyPrompts(engine::MethodResult result);
    void hasSelectedText(engine::MethodResult result);
};

class ButtonActionHandler final : public ActionHandler {
public:
    using ActionHandler::ActionHandler;
    void handleChannelCall(const engine::MethodCall& call, engine::MethodResult result) override;
};

class DataTransferActionHandler final : public ActionHandler {
public:
    using ActionHandler::ActionHandler;
    void handleChannelCall(const engine::MethodCall& call, engine::MethodResult result) override;

    void receivePromptList(const engine::Value& arguments);
    void receiveMenuBarShortcuts(const engine::Value& arguments);
    // The text "setInlineDataToTextField" writes back.
    static QString requestText(const engine::Value& arguments, const HostState& state);
};

class PermissionActionHandler final : public ActionHandler {
public:
    using ActionHandler::ActionHandler;
    void handleChannelCall(const engine::MethodCall& call, engine::MethodResult result) override;

private:
    void requestMicrophone(engine::MethodResult result);
};

class AuthActionHandler final : public ActionHandler {
public:
    using ActionHandler::ActionHandler;
    void handleChannelCall(const engine::MethodCall& call, engine::MethodResult result) override;
};

// Reads the microphone's status and prints a line for it, unless it is the
// status state last printed; true when authorised.
bool isMicrophoneAuthorized(MicrophoneAccess& microphone, HostState& state);

}  // namespace orvina::host
