#include "src/utils/channels/window_operation_channel_method.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>

#include <utility>

#include "engine/channel_payloads.h"

#include "src/model/is_logged/is_logged_controller.h"
#include "platform/updater/updater.h"
#include "platform/window_manager/window_manager.h"
#include "src/model/inline_writer/inline_writer_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/services/rest_api_constants.h"
#include "src/base/host_channels.h"
#include "src/base/error_guard.h"
#include "src/utils/hotkeys/hotkey_actions.h"
#include "src/utils/hotkeys/hotkey_operations.h"
#include "platform/core/console.h"
#include "src/components/save_notice.h"
#include "src/services/store/save_status.h"
#include "vorn/vorn_impl.h"

namespace orvina {

namespace {

QCoro::Task<> answerWhenHandled(WindowOperationChannelMethod* self, engine::MethodCall call,
                                platform::WindowManager* windowManager, engine::MethodResult result) {
    const QString method = call.method;
    try {
        co_await self->handle(std::move(call), windowManager);
    } catch (...) {
        reportUnhandled(std::current_exception());
        // Answered with the failure; it names the method only, never what the call carried.
        result.error(QStringLiteral("windowOperationFailed"), QStringLiteral("%1 could not be handled").arg(method));
        co_return;
    }
    result.success();
}

}  // namespace

WindowOperationChannelMethod::WindowOperationChannelMethod(HostChannels& host, IsLoggedController& isLogged,
                                                           WindowFeaturesController& windowFeatures,
                                                           OrviUserController& users,
                                                           InlineWriterController& inlineWriter,
                                                           std::shared_ptr<HotkeyActions> hotkeyActions,
                                                           std::shared_ptr<HotkeyOperations> hotkeyOperations)
    : _host(host),
      _hotkeyActions(std::move(hotkeyActions)),
      _hotkeys(std::move(hotkeyOperations)),
      _isLogged(isLogged),
      _windowFeatures(windowFeatures),
      _users(users),
      _inlineWriter(inlineWriter) {}

void WindowOperationChannelMethod::channelMethod(platform::WindowManager& windowManager) {
    _host.setWindowOperationHandler([this, wm = &windowManager, alive = std::weak_ptr<int>(_alive)](
                                        const engine::MethodCall& call, engine::MethodResult result) {
        if (alive.expired()) {
            result.success();
            return;
        }
        answerWhenHandled(this, call, wm, std::move(result));
    });
}

const WindowOperationChannelMethod::Route* WindowOperationChannelMethod::routeOf(QStringView method) {
    using Self = WindowOperationChannelMethod;
    using engine::MethodCall;
    using platform::WindowManager;
    static const Route routes[] = {
        {channels::kShowMainWindow,
         [](Self& self, MethodCall, WindowManager*) -> QCoro::Task<> {
             if (self._isLogged.isLogged) {
                 const std::shared_ptr<HotkeyActions> actions = self._hotkeyActions;
                 co_await actions->ovWindowOpenKeyDownFunction();
             } else {
                 self._windowFeatures.setLoginWindow();
             }
         }},
        {channels::kQuickChat,
         [](Self& self, MethodCall, WindowManager*) -> QCoro::Task<> {
             const std::shared_ptr<HotkeyActions> actions = self._hotkeyActions;
             co_await actions->quickChatKeyDownFunction();
         }},
        {channels::kQuickVoice,
         [](Self& self, MethodCall, WindowManager*) -> QCoro::Task<> {
             const std::shared_ptr<HotkeyActions> actions = self._hotkeyActions;
             co_await actions->quickVoiceChatKeyDownFunction();
         }},
        {channels::kCheckForUpdates,
         [](Self& self, MethodCall, WindowManager*) -> QCoro::Task<> {
             try {
                 co_await self.checkForUpdates();
             } catch (...) {
                 // The updater has shown what it found; nothing more to say.
                 logFailure(QStringLiteral("The update check"), std::current_exception());
             }
         }},
        {channels::kOpenSettings,
         [](Self& self, MethodCall, WindowManager*) -> QCoro::Task<> {
             self._windowFeatures.setQueryWindow(3, true, std::nullopt, self._users.orviUser());
             co_return;
         }},
        {channels::kQuitApp,
         [](Self&, MethodCall, WindowManager* windowManager) -> QCoro::Task<> {
             auto quit = [windowManager] {
                 if (windowManager) windowManager->destroy();
             };
             // What the store kept back gets one more chance; a quit that would lose it asks first.
             auto writing = writeKeptChanges(vorn::Vorn());
             const bool saved = co_await writing;
             if (saved || !askToQuitUnsaved(quit)) quit();
         }},
        {channels::kQuitOnSignal,
         [](Self&, MethodCall, WindowManager* windowManager) -> QCoro::Task<> {
             // The tray's Quit without its question: the session is ending and
             // nobody can answer. Quits when the last write has ended or its
             // time is up, whichever comes first.
             auto done = std::make_shared<bool>(false);
             auto quit = [windowManager, done] {
                 if (std::exchange(*done, true)) return;
                 if (windowManager)
                     windowManager->destroy();
                 else
                     QCoreApplication::exit(0);
             };
             QTimer::singleShot(channels::kLastWriteBound, QCoreApplication::instance(), quit);
             bool saved = false;
             try {
                 auto writing = writeKeptChanges(vorn::Vorn());
                 saved = co_await writing;
             } catch (...) {
                 // A fault of ours; the quit goes on all the same.
                 logFailure(QStringLiteral("Writing the kept changes before quitting"), std::current_exception());
             }
             if (!saved && !*done)
                 platform::Console::print(QStringLiteral("quitting at the end of the session; changes the disk "
                                                         "refused are not saved: %1")
                                              .arg(SaveStatus::instance().notice()));
             quit();
         }},
        {channels::kSpotWindowTest, [](Self&, MethodCall, WindowManager*) -> QCoro::Task<> { co_return; }},
        {channels::kSetInlineData,
         [](Self& self, MethodCall call, WindowManager*) -> QCoro::Task<> {
             const channels::SetInlineDataArgs captured = channels::SetInlineDataArgs::decode(call.arguments);
             self._inlineWriter.updateInlineDataModel(
                 {captured.fieldText, captured.selectedText, captured.requestText});
             co_return;
         }},
        {channels::kTextActionsPromptMenu,
         [](Self& self, MethodCall, WindowManager*) -> QCoro::Task<> {
             self._host.textActionsPromptMenu();
             co_return;
         }},
        {channels::kHotkeyRegisterRefreshAppSide,
         [](Self& self, MethodCall, WindowManager*) -> QCoro::Task<> {
             try {
                 const OrviUserPtr user = self._users.orviUser();
                 if (user) {
                     auto registering = self._hotkeys->registerInitialHotkeys(user->userHotkeys, user->userPrompts);
                     co_await registering;
                 }
             } catch (...) {
                 // The hotkeys stay as they were; the next refresh tries again.
                 logFailure(QStringLiteral("registering the hotkeys"), std::current_exception());
             }
         }},
    };
    for (const Route& route : routes)
        if (method == route.method) return &route;
    return nullptr;
}

bool WindowOperationChannelMethod::handles(const QString& method) { return routeOf(method) != nullptr; }

QCoro::Task<> WindowOperationChannelMethod::handle(engine::MethodCall call, platform::WindowManager* windowManager) {
    // Any other name: nothing.
    const Route* route = routeOf(call.method);
    if (!route) co_return;
    auto running = route->run(*this, std::move(call), windowManager);
    co_await running;
}

QCoro::Task<> WindowOperationChannelMethod::checkForUpdates() {
    // Throws without a user; the caller drops it.
    const QString userNo = _users.getOrviUserNo();
    // The user number is encoded, so no character of it can change the query.
    const QString feed = RestApiConstants::API_LINK_SYSTEM_UPDATE() + QStringLiteral("?userNo=") +
                         QString::fromLatin1(QUrl::toPercentEncoding(userNo));
    platform::Updater& updater = platform::updater();
    updater.setFeedUrl(feed);
    co_await updater.checkForUpdates(false);
    updater.setScheduledCheckInterval(std::chrono::seconds(3600));
}

}  // namespace orvina
