#include "action_handlers.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <memory>

#include "engine/channel_payloads.h"
#include "engine/channel_protocol.h"
#include "main_host_window.h"
#include "platform/core/console.h"
#include "status_bar_extra_controller.h"
#include "platform/core/error_guard.h"

namespace orvina::host {

using engine::MethodCall;
using engine::MethodResult;
using engine::Value;

namespace {

bool is(const MethodCall& call, QLatin1String name) { return call.method == name; }

}  // namespace

namespace {

// The status line, with what it means for the user; each is printed when the
// status differs from the one printed last, so checks that find nothing new
// stay quiet.
void reportMicrophoneStatus(MicrophoneStatus status, HostState& state) {
    int& lastReported = state.reportedMicrophoneStatus;
    if (lastReported == static_cast<int>(status)) return;
    lastReported = static_cast<int>(status);
    switch (status) {
    case MicrophoneStatus::NotDetermined:
        platform::Console::print(QStringLiteral(
            "Microphone access has not been determined yet. Voice questions ask for it when first used."));
        break;
    case MicrophoneStatus::Restricted:
        platform::Console::print(
            QStringLiteral("Microphone access is restricted. No audio input was found; voice questions need one."));
        break;
    case MicrophoneStatus::Denied:
        platform::Console::print(
            QStringLiteral("Microphone access is denied. Voice questions stay off until it is allowed."));
        break;
    case MicrophoneStatus::Authorized:
        platform::Console::print(QStringLiteral("Microphone access is authorized. Voice questions can be used."));
        break;
    }
}

}  // namespace

bool isMicrophoneAuthorized(MicrophoneAccess& microphone, HostState& state) {
    const MicrophoneStatus status = microphone.status();
    reportMicrophoneStatus(status, state);
    return status == MicrophoneStatus::Authorized;
}

// --- window operation -------------------------------------------------------

void WindowOperationActionHandler::handleChannelCall(const MethodCall& call, MethodResult result) {
    HostServices* d = appDelegate.data();
    if (is(call, channels::kCloseSelectionButton)) {
        if (d) d->closeSelectionPanels();
    } else if (is(call, channels::kTextActionsDirectlyPrompts)) {
        textActionsDirectlyPrompts(std::move(result));
    } else if (is(call, channels::kBringWindowToFront)) {
        if (d) d->activation().bringToFront(&d->window());
    } else if (is(call, channels::kHideWindow)) {
        if (d) d->activation().hideApplication();
    } else if (is(call, channels::kTextActionsPromptMenu)) {
        if (d && d->textActionPanels()) d->textActionPanels()->openPromptMenu();
    } else if (is(call, channels::kHasSelectedText)) {
        hasSelectedText(std::move(result));
    } else if (is(call, channels::kSetDockIconVisible)) {
        if (d) d->activation().setActivationPolicy(ActivationPolicy::Regular);
    } else if (is(call, channels::kSetDockIconUnvisible)) {
        if (d) d->activation().setActivationPolicy(ActivationPolicy::Accessory);
    } else if (is(call, channels::kSelectedBarActive)) {
        if (d && d->textActionPanels()) d->textActionPanels()->showSelectionBar();
    } else if (is(call, channels::kHotkeyRegisterRefreshMacSide)) {
        if (d)
            d->channels().windowOperation.invokeMethod(channels::kHotkeyRegisterRefreshAppSide,
                                                       channels::HotkeyRegisterRefreshAppSideArgs{}.encode());
    } else {
        result.notImplemented();
    }
}

void WindowOperationActionHandler::textActionsDirectlyPrompts(MethodResult result) {
    // The copy key needs a moment before the clipboard holds the selection,
    // so the reply comes from a task that is not waited for here.
    auto run = [](QPointer<HostServices> d, MethodResult r) -> QCoro::Task<> {
        // The focused field and its selection's range are remembered (not
        // sent): the answer of this text action replaces that range.
        if (d) co_await d->platform().textCapture->readFocusedFieldText();
        bool selected = false;
        if (d) selected = co_await d->platform().textCapture->readSelectedText();
        if (d && !selected) {
            d->state().selectedText.clear();
            QCoro::Task<> copying = d->platform().textCapture->copySelectionWithKeystroke();
            co_await std::move(copying);
        }
        r.success(channels::SelectedTextAnswer{d ? d->state().selectedText : QString()}.encode());
    };
    platform::runDetached(run(appDelegate, std::move(result)));
}

void WindowOperationActionHandler::hasSelectedText(MethodResult result) {
    // The capture may wait on another program: the reply comes from a task.
    auto run = [](QPointer<HostServices> d, MethodResult r) -> QCoro::Task<> {
        bool found = false;
        if (d) found = co_await d->platform().textCapture->readSelectedText();
        r.success(channels::SelectedTextAnswer{found && d ? std::optional(d->state().selectedText) : std::nullopt}
                      .encode());
    };
    platform::runDetached(run(appDelegate, std::move(result)));
}

// --- button action ----------------------------------------------------------

void ButtonActionHandler::handleChannelCall(const MethodCall& call, MethodResult result) {
    if (is(call, channels::kCloseSelectionButton)) {
        if (HostServices* d = appDelegate.data()) d->closeSelectionPanels();
        result.success();
    } else if (is(call, channels::kTest)) {
        result.success(QStringLiteral("test"));
    } else {
        result.notImplemented();
    }
}

// --- data transfer ----------------------------------------------------------

void DataTransferActionHandler::handleChannelCall(const MethodCall& call, MethodResult result) {
    if (is(call, channels::kSendDataToHost)) {
        receivePromptList(call.arguments);
    } else if (is(call, channels::kSendMenuBarDatas)) {
        receiveMenuBarShortcuts(call.arguments);
    } else if (is(call, channels::kSetInlineDataToTextField)) {
        if (HostServices* d = appDelegate.data()) {
            const QString text = requestText(call.arguments, d->state());
            // Not waited for: the write may wait on the field's program. Its
            // result is said on the console where it is decided.
            auto writing = [](TextCapture& capture, ChannelHolder& library, QString answer) -> QCoro::Task<> {
                co_await writeBackToFocusedField(capture, library, std::move(answer));
            };
            platform::runDetached(writing(*d->platform().textCapture, d->channels().windowOperation, text));
        }
    } else if (is(call, channels::kForgetTextCapture)) {
        if (HostServices* d = appDelegate.data()) d->platform().textCapture->forgetCapture();
    } else {
        result.notImplemented();
    }
}

void DataTransferActionHandler::receivePromptList(const Value& arguments) {
    const auto prompts = channels::SendDataToHostArgs::decode(arguments);
    if (HostServices* d = appDelegate.data(); d && prompts) d->prompts().receive(prompts->json);
}

void DataTransferActionHandler::receiveMenuBarShortcuts(const Value& arguments) {
    const std::optional<channels::SendMenuBarDatasArgs> labels = channels::SendMenuBarDatasArgs::decode(arguments);
    HostServices* d = appDelegate.data();
    if (!labels || !d) return;
    HostState& s = d->state();
    const std::pair<const std::optional<QString>*, QString*> fields[] = {
        {&labels->openOrvina, &s.openShortcutText},
        {&labels->quickChat, &s.quickChatShortcutText},
        {&labels->quickVoice, &s.quickVoiceShortcutText}};
    for (const auto& [label, text] : fields)
        if (*label) *text = **label;
    if (StatusBarExtraController* tray = d->statusBarExtra()) tray->rebuildMenu();
}

QString DataTransferActionHandler::requestText(const Value& arguments, const HostState& state) {
    // Without a map, the selection itself is written back.
    const auto write = channels::SetInlineDataToTextFieldArgs::decode(arguments);
    return write ? write->requestText : state.selectedText;
}

// --- permission -------------------------------------------------------------

void PermissionActionHandler::handleChannelCall(const MethodCall& call, MethodResult result) {
    HostServices* d = appDelegate.data();
    auto accessibilityTest = [&](bool prompt) {
        const bool trusted = d && d->platform().accessibility->isProcessTrusted(prompt);
        if (trusted) platform::Console::print(QStringLiteral("Accessibility access granted."));
        result.success(channels::PermissionAnswer{trusted}.encode());
    };
    if (is(call, channels::kCheckAccessibility)) {
        accessibilityTest(false);
    } else if (is(call, channels::kCheckMicrophone)) {
        result.success(channels::PermissionAnswer{d && isMicrophoneAuthorized(*d->platform().microphone, d->state())}.encode());
    } else if (is(call, channels::kRestart)) {
        if (d) d->restartApplication();
    } else if (is(call, channels::kRequestAccessibility)) {
        accessibilityTest(true);
    } else if (is(call, channels::kRequestMicrophone)) {
        requestMicrophone(std::move(result));
    } else if (is(call, channels::kOpenAccessibilitySettings)) {
        if (d) d->platform().settingsPanes->open(SettingsPane::Accessibility);
    } else if (is(call, channels::kOpenMicrophoneSettings)) {
        if (d) d->platform().settingsPanes->open(SettingsPane::Microphone);
    } else {
        result.notImplemented();
    }
}

void PermissionActionHandler::requestMicrophone(MethodResult result) {
    HostServices* d = appDelegate.data();
    if (!d) {
        result.success(channels::PermissionAnswer{false}.encode());
        return;
    }
    MicrophoneAccess& microphone = *d->platform().microphone;
    const MicrophoneStatus status = microphone.status();
    if (status == MicrophoneStatus::Authorized) {
        reportMicrophoneStatus(status, d->state());
        result.success(channels::PermissionAnswer{true}.encode());
        return;
    }
    // After an earlier refusal or a restriction, a refusal opens the pane.
    const bool paneOnRefusal = status != MicrophoneStatus::NotDetermined;
    auto answered = std::make_shared<std::atomic_bool>(false);
    QPointer<HostServices> weak = appDelegate;
    microphone.requestAccess([answered, weak, paneOnRefusal, result](bool granted) {
        if (answered->exchange(true)) return;
        // The answer may come on another thread: act on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, paneOnRefusal, granted, result]() mutable {
                if (!granted && paneOnRefusal && weak) weak->platform().settingsPanes->open(SettingsPane::Microphone);
                result.success(channels::PermissionAnswer{granted}.encode());
            },
            Qt::QueuedConnection);
    });
}

// --- auth ---------------------------------------------------------------------

void AuthActionHandler::handleChannelCall(const MethodCall& call, MethodResult result) {
    auto setSignedIn = [this](bool value) {
        if (HostServices* d = appDelegate.data()) d->state().userAuth.setUserAuth(value);
    };
    if (is(call, channels::kLogout) || is(call, channels::kAuthFalse)) {
        setSignedIn(false);
        if (HostServices* d = appDelegate.data()) d->activation().setActivationPolicy(ActivationPolicy::Regular);
        result.success();
    } else if (is(call, channels::kAuthTrue)) {
        setSignedIn(true);
        result.success();
    } else {
        result.notImplemented();
    }
}

}  // namespace orvina::host
