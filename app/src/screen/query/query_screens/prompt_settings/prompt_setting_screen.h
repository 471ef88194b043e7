#pragma once

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

#include "src/model/orvi_user/orvi_user.h"
#include "src/model/prompts/prompt_model.h"
#include "src/model/window_features/window_index_model.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace orvina::platform {
class HotKeyService;
}

namespace orvina {

struct MainWindowParts;
namespace platform {
class Clock;
}
class ButtonChip;
class HostChannels;
class CustomMacosPopupButton;
class ListNavButton;
class MacosTextField;
class OrviUserController;
class PopupRoute;
class PromptSettingScreen;
class TextEditingController;
class WindowFeaturesController;

// One titled group of the prompt list.
struct PromptSectionModel {
    QString title;
    QList<PromptModel> prompts;
};

// The list's sections for a search text (untrimmed): with one, a "Search
// Result" section of the prompts whose title contains it (case-insensitive),
// shown even when empty; without, "Pinned", "Your prompts" and "by Orvina",
// each only when it holds a prompt. The prompts keep their list order.
QList<PromptSectionModel> promptSections(const QList<PromptModel>& prompts, const QString& searchText);
// The same sections, each as the positions of its prompts in the list.
struct PromptSectionRows {
    QString title;
    QList<int> prompts;
};
QList<PromptSectionRows> promptSectionRows(const QList<PromptModel>& prompts, const QString& searchText);

// The inline call stored for a created prompt: the trimmed text when it
// starts with "/ov-", else "/ov-" in front of it.
QString promptInlineCall(const QString& text);

// Sends the user record's prompt and hotkey lists to the backend as they are
// now; a failure is logged and the next upload sends the list again. The
// uploads run one at a time and use `clock` and `users` until the last one
// has ended.
QCoro::Task<> syncPrompts(platform::Clock& clock, OrviUserController& users);

// True while an upload of the prompt list is under way: whoever owns the
// users controller or the network waits for it before tearing them down.
bool promptUploadsRunning();

// The changes updatePromptElements takes, all optional.
struct PromptElements {
    std::optional<bool> isPinned{};
    std::optional<bool> isReset{};
    std::optional<AIModel> pAiModel{};
    std::optional<PromptCategory> pCategory{};
    std::optional<AICreativity> pCreativity{};
    std::optional<QString> pExample{};
    std::optional<QString> pHotkey{};
    std::optional<QString> pId{};
    std::optional<QString> pInlineCall{};
    std::optional<bool> pIsNewPrompt{};
    std::optional<PromptModel> pModel{};
    std::optional<QString> pText{};
    std::optional<QString> pTitle{};
};

// One prompt row: sparkles, the title (cut to 18, then "…"), highlighted while the
// editor holds it, and its menu (pin or unpin, delete).
class PromptItem : public QWidget {
    Q_OBJECT
public:
    PromptItem(PromptSettingScreen* page, PromptModel prompt, QWidget* parent = nullptr);
    static QString rowLabel(const QString& title);
    const PromptModel& prompt() const { return _prompt; }
    ListNavButton* row() const { return _row; }
    QWidget* menuButton() const { return _menuButton; }
    // Loads the prompt first when the editor holds another, then opens the menu.
    PopupRoute* openMenu();
    // The delete confirmation, centred over the window.
    PopupRoute* openDeleteConfirmation(QPointer<PopupRoute> menu);

private:
    PromptSettingScreen* _page;
    PromptModel _prompt;
    ListNavButton* _row = nullptr;
    QWidget* _menuButton = nullptr;
};

// The 219-wide list panel of the prompt library: the title search, the
// "New prompt" row and the sections. The sections are a list model of
// titles and prompts, each at its place; only the lines within a list height
// of the visible area have a view (a title label or a PromptItem), made as
// they scroll near and dropped as they scroll away, so a record of a hundred
// thousand prompts opens at the cost of a screenful.
class SearchPromptDropMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 219;
    // Its search field is timed on clock, which must outlive the list.
    SearchPromptDropMenu(platform::Clock& clock, PromptSettingScreen* page, QWidget* parent = nullptr);

    void searchPrompts(const QString& text);
    // Rows made again from the user record and the editor state.
    void rebuild();

    MacosTextField* searchField() const { return _field; }
    ListNavButton* newPromptButton() const { return _newPrompt; }
    // The titles of all sections, whether in view or not.
    QStringList sectionTitles() const;
    // How many prompts the sections list in all.
    int listedPromptCount() const { return _listedPrompts; }
    // The rows made (those near the visible area), top to bottom.
    QList<PromptItem*> items() const;
    PromptItem* item(const QString& promptId) const;
    QScrollArea* scrollArea() const { return _scroll; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One line of the sections: a title, or the prompt at a position of _prompts.
    struct Line {
        int title = -1;
        int prompt = -1;
        int y = 0;
    };
    // Makes the views of the lines near the visible area and drops the others.
    void placeLines();
    int lineHeight(const Line& line) const;

    PromptSettingScreen* _page;
    QString _searchText;
    MacosTextField* _field = nullptr;
    ListNavButton* _newPrompt = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _sections = nullptr;
    QList<PromptModel> _prompts;
    QStringList _titleTexts;
    QList<Line> _lines;
    int _listedPrompts = 0;
    int _titleHeight = 0;
    // The views made, by their line's index.
    QMap<int, QWidget*> _views;
};

// Page 2 of the main window: the prompt list and the editor of one prompt.
// A new prompt is stored only by "Create prompt"; every change of an
// existing one is stored at once and sent to the backend with the whole
// prompt list. Opening the page asks the host for a hotkey refresh.
class PromptSettingScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTitleLimit = 13;
    // What every new prompt starts with.
    static constexpr AICreativity kNewPromptCreativity = AICreativity::medium;
    static constexpr AIModel kNewPromptModel = AIModel::groqMixtral;

    PromptSettingScreen(const MainWindowParts& parts, SettingWindowModel model, OrviUserPtr user,
                        QWidget* parent = nullptr);
    ~PromptSettingScreen() override;

    // A new user record: the list follows it; the editor keeps its state.
    void setUser(OrviUserPtr user);

    // The single entry point for changes of the editor.
    void updatePromptElements(const PromptElements& e);

    // The editor's buttons and choices, as their taps run them.
    void createPrompt();
    // The delete confirmation of the editor's prompt, at its "Delete" chip.
    PopupRoute* openDeleteConfirmation();
    // The confirmation for any prompt, at anchor (none: centred over the
    // window). "Confirm" removes the prompt, puts the editor on a new prompt,
    // sends the lists and then asks the host for a hotkey refresh.
    PopupRoute* openDeleteConfirmation(const QString& promptId, QWidget* anchor, std::function<void()> onClosed = {});
    void chooseCreativity(AICreativity creativity);
    void chooseAiModel(AIModel model);
    // The hotkey recorder pop-up for the editor's hotkey.
    PopupRoute* showPromptHotkeySaveDialog();

    // Editor state.
    TextEditingController& titleController() const { return *_title; }
    TextEditingController& promptTextController() const { return *_text; }
    AICreativity editorCreativity() const { return _creativity; }
    AIModel editorAiModel() const { return _aiModel; }
    const QString& editorHotkey() const { return _hotkey; }
    const QString& editorPromptId() const { return _promptId; }
    bool isNewPrompt() const { return _isNewPrompt; }
    const OrviUserPtr& user() const { return _user; }
    OrviUserController& users() const { return _users; }

    // Views.
    SearchPromptDropMenu* listPanel() const { return _list; }
    QString editorTitle() const;
    MacosTextField* titleField() const { return _titleField; }
    MacosTextField* textField() const { return _textField; }
    CustomMacosPopupButton* creativityButton() const { return _creativityButton; }
    CustomMacosPopupButton* modelButton() const { return _modelButton; }
    ButtonChip* hotkeyChip() const { return _hotkeyChip; }
    ButtonChip* createButton() const { return _create; }
    ButtonChip* deleteButton() const { return _delete; }
    // What "Create prompt" said is missing, while it is shown.
    QString missingNotice() const;

private:
    void rebuildEditor();
    // A focus change of the title or the text field of an existing prompt
    // stores the field's text and sends the lists.
    void saveField(bool title);
    void storeHotkey(QString hotkey, QPointer<PopupRoute> route, int closeAfterMs);
    // Shows what is missing beside "Create prompt"; empty hides it.
    void showMissing(const QString& message);

    platform::Clock& _clock;
    platform::HotKeyService& _hotKeys;
    std::shared_ptr<HostChannels> _host;
    WindowFeaturesController& _windowFeatures;
    OrviUserController& _users;
    SettingWindowModel _model;
    OrviUserPtr _user;

    TextEditingController* _title;
    TextEditingController* _text;
    TextEditingController* _example;
    TextEditingController* _inline;
    PromptCategory _category = PromptCategory::user;
    AICreativity _creativity = kNewPromptCreativity;
    AIModel _aiModel = kNewPromptModel;
    QString _hotkey = QStringLiteral("empty");
    QString _promptId;
    bool _isNewPrompt = true;

    SearchPromptDropMenu* _list = nullptr;
    QVBoxLayout* _editorSlot = nullptr;
    QPointer<QWidget> _editor;
    MacosTextField* _titleField = nullptr;
    MacosTextField* _textField = nullptr;
    CustomMacosPopupButton* _creativityButton = nullptr;
    CustomMacosPopupButton* _modelButton = nullptr;
    ButtonChip* _hotkeyChip = nullptr;
    ButtonChip* _create = nullptr;
    ButtonChip* _delete = nullptr;
    QLabel* _missing = nullptr;
    // The title and text the notice was shown for; an edit of either hides it.
    std::pair<QString, QString> _missingFor;
    QString _editorTitle;
};

}  // namespace orvina
