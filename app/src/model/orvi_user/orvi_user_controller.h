#pragma once

#include <QRgb>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

#include "src/constants/app_colors.h"
#include "src/model/orvi_user/orvi_user.h"
#include "src/base/notifier.h"

namespace orvina {

class HostChannels;

// An operation of the user controller could not run on the record it holds:
// no record is installed yet, or a setting holds a value of the wrong kind.
class OrviUserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one shared holder of the signed-in user's record and of the colour of
// the user's theme. Every operation runs at once on the caller's thread and
// never talks to the backend; every change is announced to the views. All
// operations except changeUser need an installed record and throw
// OrviUserError without one.
class OrviUserController : public Notifier, public ThemeColorSource {
    Q_OBJECT
public:
    explicit OrviUserController(std::shared_ptr<HostChannels> host);

    // The current record; nullptr until the first changeUser.
    const OrviUserPtr& orviUser() const { return _orviUser; }
    // The colour of the current theme (midnight until the first change).
    QRgb themeColor() const override { return _themeColor; }

    // Installs a new record: sends the menu-bar shortcut labels, adds an
    // "aiModel" setting when the record has none, shows or hides the Dock
    // icon by the "menuBarIcon" setting, then installs the record and its
    // theme colour and notifies. Without a bool "menuBarIcon" setting it
    // throws (NoSuchElementError, or OrviUserError for a value that is not a
    // bool) after the labels were sent; the previous record stays installed.
    void changeUser(OrviUserPtr user);

    // Settings, each with its fallback when the record has none. The five
    // enumeration getters take the first setting of their kind, whatever its
    // name; a value of another kind throws OrviUserError.
    AIModel getAiModel() const;            // claudeHaiku
    AICreativity getAiCreativity() const;  // medium
    ImageModel getImageModel() const;      // gpt4v
    WindowToOpen getWindowToOpen() const;  // newChat
    ThemeType getThemeType() const;        // midnight
    bool getIsCloudSync() const;           // false; throws for a value that is not a bool
    QString getUserEmail() const;
    QString getOrviUserNo() const;
    // The record's prompt list itself.
    QList<PromptModel>& getUserPrompts() const;

    // The first setting with the same name takes the given value (its kind
    // and name stay), or the setting is appended; then the theme colour.
    void changeSetting(const UserSetting& setting);

    // Adds or replaces a prompt. One carrying a hotkey goes through the
    // hotkey and prompt checker; any other replaces the first prompt with its
    // id in place, or is appended, and the list is put pinned first.
    void changePrompts(const PromptModel& prompt);
    void removePrompt(const PromptId& promptId);
    // Does nothing, not even notify, when no prompt has that id; never reorders.
    void updatePromptPinnedValue(const PromptId& promptId, std::optional<bool> isPinned);
    // Each sets one field of the first prompt with that id and throws
    // NoSuchElementError, changing nothing, when there is none.
    void updatePromptAiModel(const PromptId& promptId, AIModel model);
    void updatePromptCreativity(const PromptId& promptId, AICreativity creativity);
    void updatePromptText(const PromptId& promptId, const QString& text);
    void updatePromptTitle(const PromptId& promptId, const QString& title);
    void updatePromptHotkey(const PromptId& promptId, const QString& hotkeyText);

    // A saved prompt, or the ad-hoc prompt made from text ("customPrompt"
    // always gives the ad-hoc one).
    PromptModel getPromptFromPromptId(const PromptId& promptId, const QString& text) const;
    // The ad-hoc prompt for a typed text; it is not added to the list.
    PromptModel createCustomPrompt(const QString& text) const;

    // Stores a user hotkey through the hotkey and prompt checker. A failure
    // leaves the record as it was, unannounced.
    void changeHotkeys(const UserHotkey& hotkey);
    // Removes every user hotkey whose stored text equals the given one's
    // exactly. A failure is ignored.
    void deleteHotkeyFromUserHotkeys(const UserHotkey& hotkey);

    // The colour of getThemeType() and storing it as themeColor.
    QRgb themeColorReturn() const;
    void setThemeColor();

private:
    OrviUser& user() const;
    PromptModel& promptWithId(const PromptId& promptId) const;

    std::shared_ptr<HostChannels> _host;
    OrviUserPtr _orviUser;
    QRgb _themeColor;
};

}  // namespace orvina
