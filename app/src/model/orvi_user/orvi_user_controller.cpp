#include "src/model/orvi_user/orvi_user_controller.h"

#include <algorithm>

#include "src/base/host_channels.h"
#include "src/model/hotkeys/basic_hotkey_functions.h"
#include "src/model/hotkeys/hotkey_keys.h"
#include "src/model/hotkeys/hotkey_labels.h"

namespace orvina {

namespace {

const QString kCustomPromptId = QStringLiteral("customPrompt");

// The menu-bar form of a hotkey label: no blanks, lower case.
// The host's menu shows the hotkey from its glyph form; "recordhotkey"
// when the type has none (the host shows no shortcut for it).
QString menuBarLabel(HotkeyType type, const QList<UserHotkey>& hotkeys) {
    if (auto text = hotkeyMacroReturn(hotkeys, type))
        if (auto hotkey = decodeHotkey(*text))
            if (auto glyphs = hostHotkeyText(*hotkey)) return *glyphs;
    return QStringLiteral("recordhotkey");
}

const UserSetting* firstOfKind(const QList<UserSetting>& settings, UserSettingType kind) {
    for (const auto& s : settings)
        if (s.settingType == kind) return &s;
    return nullptr;
}

const UserSetting* firstBool(const QList<UserSetting>& settings, const QString& name) {
    for (const auto& s : settings)
        if (s.settingType == UserSettingType::bool_ && s.settingName == name) return &s;
    return nullptr;
}

bool boolOf(const UserSetting& setting) {
    auto value = setting.boolValue();
    if (!value) throw OrviUserError("setting \"" + setting.settingName.toStdString() + "\" does not hold a bool");
    return *value;
}

// The value of the first setting of kind, or the fallback when there is none.
template <class T>
T enumSetting(const QList<UserSetting>& settings, UserSettingType kind, T fallback) {
    const UserSetting* s = firstOfKind(settings, kind);
    if (!s) return fallback;
    const T* value = s->valueAs<T>();
    if (!value) throw OrviUserError("setting \"" + s->settingName.toStdString() + "\" holds a value of another kind");
    return *value;
}

}  // namespace

OrviUserController::OrviUserController(std::shared_ptr<HostChannels> host)
    : _host(std::move(host)), _themeColor(AppColors::instance().midnightThemeColor) {}

OrviUser& OrviUserController::user() const {
    if (!_orviUser) throw OrviUserError("no user record is installed");
    return *_orviUser;
}

void OrviUserController::changeUser(OrviUserPtr user) {
    if (!user) throw OrviUserError("no user record given");
    HostChannels& host = *_host;

    host.sendMenuBarData(menuBarLabel(HotkeyType::ovWindowOpen, user->userHotkeys),
                         menuBarLabel(HotkeyType::quickChat, user->userHotkeys),
                         menuBarLabel(HotkeyType::quickVoiceChat, user->userHotkeys));

    if (!firstOfKind(user->userSettings, UserSettingType::aiModel))
        user->userSettings.append({UserSettingType::aiModel, QStringLiteral("aiModel"), AIModel::claudeHaiku});

    const UserSetting* menuBarIcon = firstBool(user->userSettings, QStringLiteral("menuBarIcon"));
    if (!menuBarIcon) throw NoSuchElementError("the user record has no \"menuBarIcon\" setting");
    if (boolOf(*menuBarIcon))
        host.setDockIconVisible();
    else
        host.setDockIconInvisible();

    _orviUser = std::move(user);
    setThemeColor();
    notify();
}

AIModel OrviUserController::getAiModel() const {
    return enumSetting(user().userSettings, UserSettingType::aiModel, AIModel::claudeHaiku);
}

AICreativity OrviUserController::getAiCreativity() const {
    return enumSetting(user().userSettings, UserSettingType::aiCreativity, AICreativity::medium);
}

ImageModel OrviUserController::getImageModel() const {
    return enumSetting(user().userSettings, UserSettingType::imageModel, ImageModel::gpt4v);
}

WindowToOpen OrviUserController::getWindowToOpen() const {
    return enumSetting(user().userSettings, UserSettingType::windowToOpen, WindowToOpen::newChat);
}

ThemeType OrviUserController::getThemeType() const {
    return enumSetting(user().userSettings, UserSettingType::themeType, ThemeType::midnight);
}

bool OrviUserController::getIsCloudSync() const {
    const UserSetting* s = firstBool(user().userSettings, QStringLiteral("cloudSync"));
    return s ? boolOf(*s) : false;
}

QString OrviUserController::getUserEmail() const { return user().userEmail; }

QString OrviUserController::getOrviUserNo() const { return user().userNo; }

QList<PromptModel>& OrviUserController::getUserPrompts() const { return user().userPrompts; }

void OrviUserController::changeSetting(const UserSetting& setting) {
    auto& settings = user().userSettings;
    auto it = std::find_if(settings.begin(), settings.end(),
                           [&](const UserSetting& s) { return s.settingName == setting.settingName; });
    if (it != settings.end()) {
        it->settingValue = setting.settingValue;
        it->unknownValue = setting.unknownValue;  // a value chosen here is written as this version names it
    } else {
        settings.append(setting);
    }
    setThemeColor();
    notify();
}

void OrviUserController::changePrompts(const PromptModel& prompt) {
    OrviUser& u = user();
    if (prompt.promptHotkey.contains(QLatin1String("identifier"))) {
        const UserHotkey hotkey{HotkeyType::promptHotkey, prompt.promptHotkey};
        BasicHotkeyFunctions::hotkeyAndPromptSimilarityChecker(prompt, hotkey, u.userHotkeys, u.userPrompts);
    } else {
        auto& prompts = u.userPrompts;
        auto it = std::find_if(prompts.begin(), prompts.end(),
                               [&](const PromptModel& p) { return p.promptId == prompt.promptId; });
        if (it != prompts.end())
            *it = prompt;
        else
            prompts.append(prompt);
        std::stable_partition(prompts.begin(), prompts.end(),
                              [](const PromptModel& p) { return p.isPinned.value_or(false); });
    }
    notify();
}

void OrviUserController::removePrompt(const PromptId& promptId) {
    user().userPrompts.removeIf([&](const PromptModel& p) { return p.promptId == promptId.text(); });
    notify();
}

void OrviUserController::updatePromptPinnedValue(const PromptId& promptId, std::optional<bool> isPinned) {
    auto& prompts = user().userPrompts;
    auto it = std::find_if(prompts.begin(), prompts.end(),
                           [&](const PromptModel& p) { return p.promptId == promptId.text(); });
    if (it == prompts.end()) return;
    it->isPinned = isPinned;
    notify();
}

PromptModel& OrviUserController::promptWithId(const PromptId& promptId) const {
    for (auto& p : user().userPrompts)
        if (p.promptId == promptId.text()) return p;
    throw NoSuchElementError("no prompt has the given id");
}

void OrviUserController::updatePromptAiModel(const PromptId& promptId, AIModel model) {
    PromptModel& prompt = promptWithId(promptId);
    prompt.promptAiModel = model;
    prompt.unknownValues.remove(QStringLiteral("promptAiModel"));
    notify();
}

void OrviUserController::updatePromptCreativity(const PromptId& promptId, AICreativity creativity) {
    PromptModel& prompt = promptWithId(promptId);
    prompt.promptCreativity = creativity;
    prompt.unknownValues.remove(QStringLiteral("promptCreativity"));
    notify();
}

void OrviUserController::updatePromptText(const PromptId& promptId, const QString& text) {
    promptWithId(promptId).promptText = text;
    notify();
}

void OrviUserController::updatePromptTitle(const PromptId& promptId, const QString& title) {
    promptWithId(promptId).promptTitle = title;
    notify();
}

void OrviUserController::updatePromptHotkey(const PromptId& promptId, const QString& hotkeyText) {
    promptWithId(promptId).promptHotkey = hotkeyText;
    notify();
}

PromptModel OrviUserController::getPromptFromPromptId(const PromptId& promptId, const QString& text) const {
    if (promptId.text() == kCustomPromptId) return createCustomPrompt(text);
    for (const auto& p : user().userPrompts)
        if (p.promptId == promptId.text()) return p;
    return createCustomPrompt(text);
}

PromptModel OrviUserController::createCustomPrompt(const QString& text) const {
    return {PromptCategory::user,
            QStringLiteral("Custom Prompt"),
            text,
            QString(),
            AICreativity::medium,
            getAiModel(),
            QString(),
            QString(),
            kCustomPromptId,
            std::nullopt};
}

void OrviUserController::changeHotkeys(const UserHotkey& hotkey) {
    try {
        OrviUser& u = user();
        QList<UserHotkey> hotkeys = u.userHotkeys;
        QList<PromptModel> prompts = u.userPrompts;
        auto result = BasicHotkeyFunctions::hotkeyAndPromptSimilarityChecker(std::nullopt, hotkey, hotkeys, prompts);
        u.userHotkeys = std::move(result.userHotkeys);
        u.userPrompts = std::move(result.userPrompts);
    } catch (const std::exception&) {
        return;
    }
    notify();
}

void OrviUserController::deleteHotkeyFromUserHotkeys(const UserHotkey& hotkey) {
    try {
        user().userHotkeys.removeIf([&](const UserHotkey& h) { return h.hotkeyMacro == hotkey.hotkeyMacro; });
    } catch (const std::exception&) {
        return;
    }
    notify();
}

QRgb OrviUserController::themeColorReturn() const {
    return AppColors::instance().forThemeIndex(static_cast<int>(getThemeType()));
}

void OrviUserController::setThemeColor() { _themeColor = themeColorReturn(); }

}  // namespace orvina
