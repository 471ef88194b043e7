#include "src/screen/query/query_screens/settings/settings_screens/general/general_screen.h"

#include <QVBoxLayout>

#include "platform/autostart/launch_at_login.h"
#include "src/components/boxes/form_box.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/components/kit_icon.h"
#include "src/components/layout_pieces.h"
#include "src/components/list/list_rows.h"
#include "src/screen/query/query_screens/settings/settings_screens/general/desktop_features_box.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/services/analytics/analytics_helper.h"
#include "src/base/host_channels.h"
#include "src/base/error_guard.h"
#include "src/model/hotkeys/hotkey_labels.h"
#include "src/utils/hotkeys/hotkey_operations.h"
#include "src/screen/window_parts.h"
#include "src/services/store/save_status.h"

namespace orvina {

namespace {

const QString kWindowToOpenName = QStringLiteral("windowToOpen");
const QString kStartUpName = QStringLiteral("startUp");
const QString kMenuBarIconName = QStringLiteral("menuBarIcon");
const QString kAiModelName = QStringLiteral("aiModel");
const QString kImageModelName = QStringLiteral("imageModel");
constexpr QRgb kPickerMenuColor = 0x9C444444;

template <class E>
int enumSettingPosition(const OrviUserPtr& user, const QString& name, E fallback) {
    const UserSetting* s = findSetting(user, name);
    if (s)
        if (const E* v = s->valueAs<E>()) return static_cast<int>(*v);
    return static_cast<int>(fallback);
}

UserSetting setting(UserSettingType type, const QString& name, UserSettingValue value) {
    return UserSetting{type, name, std::move(value)};
}

}  // namespace

GeneralScreen::GeneralScreen(const MainWindowParts& parts, QWidget* parent)
    : RebuildingView(parent),
      _host(parts.host),
      _windowFeatures(parts.windowFeatures),
      _queryChat(parts.queryChat),
      _clock(parts.clock), _idTokens(parts.idTokens), _users(parts.users),
      _hotkeys(parts.hotkeyOperations) {
    setObjectName(QStringLiteral("GeneralScreen"));
    _users->listen(this, [this] { rebuild(); });
    rebuild();
}

QList<CustomMacosPopupMenuItem> GeneralScreen::windowToOpenItems() {
    return {{WindowToOpenExtension::longName(WindowToOpen::recent), 0},
            {WindowToOpenExtension::longName(WindowToOpen::newChat), 1}};
}

QList<CustomMacosPopupMenuItem> GeneralScreen::chatModelItems() {
    QList<CustomMacosPopupMenuItem> items;
    for (int i = 0; i <= static_cast<int>(AIModel::claudeSonnet); ++i)
        items << CustomMacosPopupMenuItem{AIModelExtension::longName(static_cast<AIModel>(i)), i};
    return items;
}

QList<CustomMacosPopupMenuItem> GeneralScreen::imageModelItems() {
    return {{ImageModelExtension::longName(ImageModel::geminiv), 0},
            {ImageModelExtension::longName(ImageModel::gpt4v), 1}};
}

void GeneralScreen::build(QVBoxLayout* layout) {
    const OrviUserPtr user = _users->orviUser();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setSpacing(0);

    // Top box: the main-window hotkey and the window to open.
    const QString preview =
        user ? hotkeyPreview(HotkeyType::ovWindowOpen, user->userHotkeys).value_or(QString()) : QString();
    _hotkeyChip =
        new ButtonChip({.onTap = [this] { _hotkeys->openRecordDialogFrom(_hotkeyChip, HotkeyType::ovWindowOpen); },
                        .secondaryText = preview,
                        .theme = ButtonChipTheme::ghost});
    _hotkeyChip->setAccessibleName(QStringLiteral("Orvina Hotkey"));
    auto* hotkeyRow = new ListRowContainer({.icon = new KitIcon(QStringLiteral("sparkles"), 16, kit::kBright),
                                            .title = QStringLiteral("Orvina Hotkey"),
                                            .subtitle = QStringLiteral("Record Hotkey to open Orvina"),
                                            .iconGradient = kit::kPurpleTile.stops(),
                                            .trailing = _hotkeyChip});
    _windowToOpen =
        modalPopupButton(windowToOpenItems(), enumSettingPosition(user, kWindowToOpenName, WindowToOpen::recent),
                         [this](int v) { runDetached(chooseWindowToOpen(v)); });
    _windowToOpen->setAccessibleName(QStringLiteral("Window to open"));
    auto* windowRow = new ListRowContainer({.icon = new KitIcon(QStringLiteral("text_bubble"), 16, kit::kBright),
                                            .title = QStringLiteral("Window to open"),
                                            .iconGradient = kit::kGreenTile.stops(),
                                            .trailing = _windowToOpen});
    column->addWidget(new FormBox({hotkeyRow, windowRow}));
    column->addSpacing(12);

    // Centre box: the two toggles.
    _startup = new BlueToggle([this](bool v) { runDetached(switchStartup(v)); }, boolSetting(user, kStartUpName));
    _startup->setAccessibleName(QStringLiteral("Startup"));
    auto* startupRow = new ListRowContainer({.icon = new KitIcon(QStringLiteral("play"), 16, kit::kBright),
                                             .title = QStringLiteral("Startup"),
                                             .subtitle = QStringLiteral("Launch Orvina at login"),
                                             .iconGradient = kit::TileGradient{0xFFFF9F0A, 0xFFB86E00}.stops(),
                                             .trailing = _startup});
    _taskbar =
        new BlueToggle([this](bool v) { runDetached(switchTaskbarIcon(v)); }, boolSetting(user, kMenuBarIconName));
    _taskbar->setAccessibleName(QStringLiteral("Taskbar icon"));
    auto* taskbarRow = new ListRowContainer({.icon = new KitIcon(QStringLiteral("photo"), 16, kit::kBright),
                                             .title = QStringLiteral("Taskbar icon"),
                                             .subtitle = QStringLiteral("Show Orvina in the taskbar"),
                                             .iconGradient = kit::kBlueTile.stops(),
                                             .trailing = _taskbar});
    column->addWidget(new FormBox({startupRow, taskbarRow}));
    column->addWidget(new LineWidget(12));

    // Bottom box: the models.
    _chatModel = modalPopupButton(chatModelItems(), enumSettingPosition(user, kAiModelName, AIModel::claudeHaiku),
                                  [this](int v) { runDetached(chooseChatModel(v)); },
                                  {.buttonWidth = 135, .dialogBackgroundColor = kPickerMenuColor});
    _chatModel->setAccessibleName(QStringLiteral("Chat model"));
    auto* chatRow = new ListRowContainer({.icon = new KitIcon(QStringLiteral("sparkles"), 16, kit::kBright),
                                          .title = QStringLiteral("Chat model"),
                                          .subtitle = QStringLiteral("Define model for text generator"),
                                          .iconGradient = kit::TileGradient{0xFFBF5AF2, 0xFF7A2E9E}.stops(),
                                          .trailing = _chatModel});
    _imageModel = modalPopupButton(imageModelItems(), enumSettingPosition(user, kImageModelName, ImageModel::gpt4v),
                                   [this](int v) { runDetached(chooseImageModel(v)); },
                                   {.dialogBackgroundColor = kPickerMenuColor});
    _imageModel->setAccessibleName(QStringLiteral("Image model"));
    auto* imageRow = new ListRowContainer({.icon = new KitIcon(QStringLiteral("photo"), 16, kit::kBright),
                                           .title = QStringLiteral("Image model"),
                                           .subtitle = QStringLiteral("Define model for image input"),
                                           .iconGradient = kit::kRedTile.stops(),
                                           .trailing = _imageModel});
    column->addWidget(new FormBox({chatRow, imageRow}));
    // What works on this desktop, feature by feature.
    column->addSpacing(12);
    column->addWidget(new DesktopFeaturesBox);
    column->addStretch();
    layout->addWidget(settingsScrollList(body, 20));
}

QCoro::Task<> GeneralScreen::syncQuietly() {
    // A failed sync keeps the local change for this run; the windows' notice
    // says the account does not have it until a later sync succeeds.
    std::shared_ptr<OrviUserController> users = _users;
    try {
        co_await syncSettings(_clock, _idTokens, *users);
    } catch (const std::exception& e) {
        logFailure(QStringLiteral("saving the settings to the account"), std::current_exception());
        SaveStatus::instance().failed(SaveStatus::Subject::AccountSettings, SaveStatus::plainCause(e));
        co_return;
    }
    SaveStatus::instance().succeeded(SaveStatus::Subject::AccountSettings);
}

QCoro::Task<> GeneralScreen::chooseWindowToOpen(int value) {
    std::shared_ptr<OrviUserController> users = _users;
    users->changeSetting(setting(UserSettingType::windowToOpen, kWindowToOpenName, static_cast<WindowToOpen>(value)));
    co_await syncSettings(_clock, _idTokens, *users);
}

QCoro::Task<> GeneralScreen::switchStartup(bool on) {
    OrviUserController& u = *_users;
    u.changeSetting(setting(UserSettingType::bool_, kStartUpName, Json(on)));
    // Launch at login ends in the state the toggle shows.
    try {
        auto& launcher = platform::launchAtLogin();
        if (!on) {
            launcher.disable();
        } else if (!launcher.isEnabled()) {
            launcher.enable();
            AnalyticsHelper::report(_clock, _idTokens, AnalyticsEvent::enableStartup, u.orviUser());
        }
    } catch (...) {
        // The toggle goes back to what is in effect; no sync for this change.
        const std::exception_ptr error = std::current_exception();
        bool enabled = false;
        try {
            enabled = platform::launchAtLogin().isEnabled();
        } catch (...) {
            logFailure(QStringLiteral("reading whether Orvina starts at login"), std::current_exception());
        }
        u.changeSetting(setting(UserSettingType::bool_, kStartUpName, Json(enabled)));
        reportUnhandled(error);
        co_return;
    }
    co_await syncQuietly();
}

QCoro::Task<> GeneralScreen::switchTaskbarIcon(bool on) {
    if (on) {
        _host->setDockIconVisible();
    } else {
        _host->setDockIconInvisible();
        _windowFeatures->setQueryWindow(std::nullopt, true);
    }
    OrviUserController& u = *_users;
    u.changeSetting(setting(UserSettingType::bool_, kMenuBarIconName, Json(on)));
    const OrviUserPtr user = u.orviUser();
    runDetached(syncQuietly());
    if (on) AnalyticsHelper::report(_clock, _idTokens, AnalyticsEvent::enableDockIcon, user);
    co_return;
}

QCoro::Task<> GeneralScreen::chooseChatModel(int value) {
    const auto model = static_cast<AIModel>(value);
    std::shared_ptr<OrviUserController> users = _users;
    std::shared_ptr<QueryChatElementController> queryChat = _queryChat;
    users->changeSetting(setting(UserSettingType::aiModel, kAiModelName, model));
    std::exception_ptr error;
    try {
        co_await syncSettings(_clock, _idTokens, *users);
    } catch (...) {
        error = std::current_exception();
    }
    // The open thread uses the model whatever the sync's outcome.
    queryChat->aiModelUpdate(model);
    if (error) std::rethrow_exception(error);
}

QCoro::Task<> GeneralScreen::chooseImageModel(int value) {
    std::shared_ptr<OrviUserController> users = _users;
    users->changeSetting(setting(UserSettingType::imageModel, kImageModelName, static_cast<ImageModel>(value)));
    co_await syncSettings(_clock, _idTokens, *users);
}

}  // namespace orvina
