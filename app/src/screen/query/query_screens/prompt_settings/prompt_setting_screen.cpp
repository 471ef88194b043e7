#include "src/screen/query/query_screens/prompt_settings/prompt_setting_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QUuid>
#include <QVBoxLayout>

#include "platform/core/clock.h"
#include "platform/hotkey_service/hotkey_service.h"
#include "src/components/boxes/form_box.h"
#include "src/components/boxes/type_box.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/components/dialog/confirmation_dialog.h"
#include "src/components/hotkey_dialog/hotkey_record_dialog.h"
#include "src/components/kit_icon.h"
#include "src/components/layout_pieces.h"
#include "src/components/list/list_rows.h"
#include "src/components/menu/section_menu_dialog.h"
#include "src/components/overlay/popup_service.h"
#include "src/components/popup_button/custom_macos_popup_button.h"
#include "src/components/text_cut.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/screen/query/query_screens/search/search_screen.h"
#include "src/services/analytics/analytics_helper.h"
#include "src/services/firebase_services/auth/settings_configuration_requests.h"
#include "src/base/host_channels.h"
#include "src/base/error_guard.h"
#include "src/model/hotkeys/hotkey_labels.h"
#include "src/utils/hotkeys/hotkey_operations.h"
#include "src/screen/window_parts.h"
#include "src/components/dialog/failure_notice.h"

namespace orvina {

namespace {

constexpr int kRowTitleLimit = 18;
// A prompt row's height (the list row's).
constexpr int kPromptRowHeight = 38;
const QString kRecordHotkey = QStringLiteral("Record Hotkey");
const QString kDeleteTitle = QStringLiteral("Delete Prompt?");
const QString kDeleteText = QStringLiteral("This prompt will be deleted completely");

QString newPromptId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

void refreshHostHotkeys(HostChannels& host) { host.hotkeyRegisterRefreshMacSide(); }

const QList<AICreativity> kCreativities{AICreativity::determinist, AICreativity::medium, AICreativity::creative};
const QList<AIModel> kModels{AIModel::gpt35,       AIModel::claudeHaiku, AIModel::gpt4,       AIModel::gemini,
                             AIModel::groqMixtral, AIModel::groqLlma,    AIModel::claudeOpus, AIModel::claudeSonnet};

QLabel* caption(const QString& text) { return makeKitLabel(text, kit::TextRole::small); }

QList<CustomMacosPopupMenuItem> creativityItems() {
    QList<CustomMacosPopupMenuItem> items;
    for (int i = 0; i < kCreativities.size(); ++i)
        items << CustomMacosPopupMenuItem{AICreativityExtension::upperCaseName(kCreativities[i]), i};
    return items;
}

QList<CustomMacosPopupMenuItem> modelItems() {
    QList<CustomMacosPopupMenuItem> items;
    for (int i = 0; i < kModels.size(); ++i)
        items << CustomMacosPopupMenuItem{AIModelExtension::longName(kModels[i]), i};
    return items;
}

// The box of an editor field: a faint fill under a light border that stays
// while the field has the focus (brighter while the pointer is over it), and
// a press anywhere in it puts the caret in the field, not only a press on the
// lines the field has filled so far.
class PromptFieldBox : public QWidget {
public:
    PromptFieldBox(MacosTextField* field, QSize size) : _field(field) {
        setObjectName(field->objectName() + QStringLiteral("Box"));
        setFixedSize(size);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::IBeamCursor);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(field);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintKitBox(p, QRectF(rect()), kit::kFaint, underMouse() ? kit::kDim : kit::kLight, kit::kRowRadius);
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) update();
        return QWidget::event(event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
        _field->accessibilityTap();
        event->accept();
    }

private:
    MacosTextField* _field;
};

// What "Create prompt" says is missing, or nothing when both are there.
QString missingParts(bool noTitle, bool noText) {
    if (noTitle && noText) return QStringLiteral("Add a title and the prompt's text.");
    if (noTitle) return QStringLiteral("Add a title.");
    if (noText) return QStringLiteral("Add the prompt's text.");
    return {};
}

}  // namespace

// ---- pure rules ----

QList<PromptSectionRows> promptSectionRows(const QList<PromptModel>& prompts, const QString& searchText) {
    if (!searchText.isEmpty()) {
        PromptSectionRows result{QStringLiteral("Search Result"), {}};
        const QString lowered = searchText.toLower();
        for (int i = 0; i < prompts.size(); ++i)
            if (prompts[i].promptTitle.toLower().contains(lowered)) result.prompts << i;
        return {result};
    }
    PromptSectionRows pinned{QStringLiteral("Pinned"), {}};
    PromptSectionRows own{QStringLiteral("Your prompts"), {}};
    PromptSectionRows builtIn{QStringLiteral("by Orvina"), {}};
    for (int i = 0; i < prompts.size(); ++i) {
        const PromptModel& p = prompts[i];
        if (p.isPinned.value_or(false))
            pinned.prompts << i;
        else if (p.promptCategory == PromptCategory::user)
            own.prompts << i;
        else if (p.promptCategory == PromptCategory::orvina)
            builtIn.prompts << i;
    }
    QList<PromptSectionRows> out;
    for (PromptSectionRows* s : {&pinned, &own, &builtIn})
        if (!s->prompts.isEmpty()) out << *s;
    return out;
}

QList<PromptSectionModel> promptSections(const QList<PromptModel>& prompts, const QString& searchText) {
    QList<PromptSectionModel> out;
    for (const PromptSectionRows& rows : promptSectionRows(prompts, searchText)) {
        PromptSectionModel section{rows.title, {}};
        for (int i : rows.prompts) section.prompts << prompts[i];
        out << section;
    }
    return out;
}

QString promptInlineCall(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.startsWith(QLatin1String("/ov-")) ? trimmed : QStringLiteral("/ov-") + trimmed;
}

// One upload of the prompt list at a time, in the order they were asked
// for: each sends the list as it stands when its turn comes, so the last one
// the backend gets is the newest list, never an older one that overtook it.
struct PromptUploads {
    bool running = false;
    int waiting = 0;
};

PromptUploads& promptUploads() {
    static PromptUploads uploads;
    return uploads;
}

bool promptUploadsRunning() { return promptUploads().running; }

QCoro::Task<> syncPrompts(platform::Clock& clock, OrviUserController& users) {
    PromptUploads& uploads = promptUploads();
    ++uploads.waiting;
    if (uploads.running) co_return;  // the running one takes this turn too
    uploads.running = true;
    while (uploads.waiting > 0) {
        --uploads.waiting;
        try {
            const OrviUserPtr user = users.orviUser();
            if (!user) continue;
            co_await SettingsConfigurationRequests::promptsConfigurationRequest(
                clock, user->userHotkeys, user->userPrompts, user->userNo, user->unknownHotkeys);
        } catch (...) {
            // The local record keeps the change; the next upload sends it.
            logFailure(QStringLiteral("uploading the prompt list"), std::current_exception());
        }
    }
    uploads.running = false;
}

// ---- list rows ----

QString PromptItem::rowLabel(const QString& title) { return elideUtf16(title, kRowTitleLimit); }

PromptItem::PromptItem(PromptSettingScreen* page, PromptModel prompt, QWidget* parent)
    : QWidget(parent), _page(page), _prompt(std::move(prompt)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* menu = new HoverlessIconButton([this] { openMenu(); },
                                         new KitIcon(QStringLiteral("dots_horizontal"), 16, kit::kBright),
                                         new KitIcon(QStringLiteral("dots_horizontal"), 16, kit::kDim));
    menu->setAccessibleName(QStringLiteral("Prompt menu"));
    _menuButton = menu;
    QPointer<PromptSettingScreen> p = page;
    const PromptModel model = _prompt;
    _row = new ListNavButton(
        new KitIcon(QStringLiteral("sparkles"), 16, kit::kDim), rowLabel(_prompt.promptTitle),
        [p, model] {
            if (p) p->updatePromptElements({.pModel = model});
        },
        _prompt.promptId == page->editorPromptId(), menu);
    layout->addWidget(_row);
}

PopupRoute* PromptItem::openMenu() {
    QPointer<PromptSettingScreen> page = _page;
    const PromptModel prompt = _prompt;
    const bool pinned = prompt.isPinned.value_or(false);
    QPointer<QWidget> anchor = _menuButton;
    // Loading rebuilds the list; the menu then stands at the new row's button.
    if (prompt.promptId != _page->editorPromptId() || _page->isNewPrompt()) {
        _page->updatePromptElements({.pModel = prompt});
        if (PromptItem* fresh = page ? page->listPanel()->item(prompt.promptId) : nullptr) {
            anchor = fresh->menuButton();
        }
    }
    auto route = std::make_shared<QPointer<PopupRoute>>();
    QList<QWidget*> rows;
    rows << new ListMenuButton(
        new KitIcon(pinned ? QStringLiteral("star_slash") : QStringLiteral("star"), 16, kit::kBright),
        pinned ? QStringLiteral("Remove favorite") : QStringLiteral("Add to favorite"), [page, prompt, pinned, route] {
            if (page) page->updatePromptElements({.isPinned = !pinned, .pId = prompt.promptId});
            if (*route) (*route)->dismiss();
        });
    rows << new ListMenuButton(new KitIcon(QStringLiteral("copy"), 16, kit::kBright), QStringLiteral("Delete"),
                               [page, prompt, route] {
                                   // The confirmation closes the row menu under it when it closes.
                                   QPointer<PopupRoute> menu = *route;
                                   if (page)
                                       page->openDeleteConfirmation(prompt.promptId, nullptr, [menu] {
                                           if (menu) menu->dismiss();
                                       });
                               });
    auto* menu = new SectionMenuDialog(rows, 200);
    menu->setObjectName(QStringLiteral("PromptRowMenu"));
    menu->adjustSize();
    PopupPlacement placement;
    placement.target = anchor;
    placement.targetAnchor = Qt::AlignRight | Qt::AlignTop;
    placement.followerAnchor = Qt::AlignHCenter | Qt::AlignBottom;
    placement.offset = QPoint(-100, 125);
    *route = PopupService::open(anchor ? anchor.data() : static_cast<QWidget*>(page), menu, {.placement = placement});
    return *route;
}

PopupRoute* PromptItem::openDeleteConfirmation(QPointer<PopupRoute> menu) {
    return _page->openDeleteConfirmation(_prompt.promptId, nullptr, [menu] {
        if (menu) menu->dismiss();
    });
}

// ---- list panel ----

SearchPromptDropMenu::SearchPromptDropMenu(platform::Clock& clock, PromptSettingScreen* page, QWidget* parent)
    : QWidget(parent), _page(page) {
    setObjectName(QStringLiteral("SearchPromptDropMenu"));
    setFixedWidth(kPanelWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(0);

    auto* box = new QWidget;
    box->setFixedHeight(52);
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(8, 8, 8, 8);
    _field = new MacosTextField(clock, {.placeholder = QStringLiteral("Search..."),
                                        .maxLines = 1,
                                        .onChanged = [this](const QString& t) { searchPrompts(t); }});
    _field->setObjectName(QStringLiteral("PromptSearchField"));
    _field->setFieldName(QStringLiteral("Search prompts"));
    boxLayout->addWidget(_field);
    layout->addWidget(box);
    layout->addWidget(new LineWidget);
    layout->addSpacing(4);

    QPointer<PromptSettingScreen> p = page;
    _newPrompt = new ListNavButton(
        new KitIcon(QStringLiteral("plus"), 16, kit::kDim), QStringLiteral("New prompt"),
        [p] {
            if (p) p->updatePromptElements({.isReset = true});
        },
        page->isNewPrompt());
    layout->addWidget(_newPrompt);

    // No layout: the sections are as tall as all their lines, and the views
    // of the lines near the visible area stand at their places.
    _sections = new QWidget;
    _sections->setObjectName(QStringLiteral("PromptSections"));
    _sections->installEventFilter(this);
    layout->addWidget(_sections);
    layout->addStretch(1);
    _scroll = panelScrollList(content);
    // A Tab stop of its own (the arrow keys scroll it), named for the reader.
    _scroll->setAccessibleName(QStringLiteral("Prompts"));
    _scroll->viewport()->installEventFilter(this);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeLines(); });
    outer->addWidget(_scroll);
    {
        // Every title is one line of the same face.
        QLabel* sample = makeKitLabel(QStringLiteral("Pinned"), kit::TextRole::small);
        _titleHeight = sample->sizeHint().height() + 16;
        delete sample;
    }
    rebuild();
}

void SearchPromptDropMenu::searchPrompts(const QString& text) {
    if (text == _searchText) return;
    _searchText = text;
    rebuild();
}

int SearchPromptDropMenu::lineHeight(const Line& line) const {
    return line.title >= 0 ? _titleHeight : kPromptRowHeight;
}

void SearchPromptDropMenu::rebuild() {
    _newPrompt->setSelected(_page->isNewPrompt());
    // Old views go later: this may run inside one of their own taps.
    for (QWidget* w : std::as_const(_views)) {
        w->hide();
        w->deleteLater();
    }
    _views.clear();
    _lines.clear();
    _titleTexts.clear();
    const OrviUserPtr user = _page->user();
    _prompts = user ? user->userPrompts : QList<PromptModel>{};
    const QList<PromptSectionRows> sections = promptSectionRows(_prompts, _searchText);
    qsizetype count = 0;
    for (const PromptSectionRows& section : sections) count += 1 + section.prompts.size();
    _lines.reserve(count);
    int y = 0;
    _listedPrompts = 0;
    for (const PromptSectionRows& section : sections) {
        _lines.push_back({.title = int(_titleTexts.size()), .prompt = -1, .y = y});
        _titleTexts << section.title;
        y += _titleHeight;
        for (int index : section.prompts) {
            _lines.push_back({.title = -1, .prompt = index, .y = y});
            y += kPromptRowHeight;
        }
        _listedPrompts += int(section.prompts.size());
    }
    _sections->setFixedHeight(qMin(y, QWIDGETSIZE_MAX));
    placeLines();
}

void SearchPromptDropMenu::placeLines() {
    // Before the panel is laid out its viewport has no height: a window's worth.
    const int shown = _scroll->isVisible() ? qMax(_scroll->viewport()->height(), 1) : 1000;
    const int top = _scroll->verticalScrollBar()->value() - _sections->y() - shown;
    const int bottom = top + 3 * shown;
    // The first line reaching into [top, bottom), by the lines' places.
    const auto from = std::lower_bound(_lines.cbegin(), _lines.cend(), top, [this](const Line& line, int y) {
        return line.y + lineHeight(line) <= y;
    });
    const int first = int(from - _lines.cbegin());
    int last = first;
    while (last < _lines.size() && _lines[last].y < bottom) ++last;
    // Views of lines now far away go; they may be what was just tapped.
    for (auto it = _views.begin(); it != _views.end();) {
        if (it.key() >= first && it.key() < last) {
            ++it;
            continue;
        }
        it.value()->hide();
        it.value()->deleteLater();
        it = _views.erase(it);
    }
    for (int i = first; i < last; ++i) {
        const Line& line = _lines[i];
        QWidget* view = _views.value(i);
        if (!view) {
            if (line.title >= 0) {
                auto* title = makeKitLabel(_titleTexts[line.title], kit::TextRole::small);
                title->setContentsMargins(16, 12, 8, 4);
                view = title;
            } else {
                view = new PromptItem(_page, _prompts.at(line.prompt));  // at(): no copy of the shared list
            }
            view->setParent(_sections);
            _views.insert(i, view);
        }
        view->setGeometry(0, line.y, _sections->width(), lineHeight(line));
        view->show();
    }
}

bool SearchPromptDropMenu::eventFilter(QObject* watched, QEvent* event) {
    if (!_scroll) return QWidget::eventFilter(watched, event);  // still being made
    const bool resized = event->type() == QEvent::Resize;
    if ((watched == _sections && (resized || event->type() == QEvent::Move)) ||
        (watched == _scroll->viewport() && resized))
        placeLines();
    return QWidget::eventFilter(watched, event);
}

QList<PromptItem*> SearchPromptDropMenu::items() const {
    QList<PromptItem*> out;
    for (QWidget* view : _views)
        if (auto* item = qobject_cast<PromptItem*>(view)) out << item;
    return out;
}

QStringList SearchPromptDropMenu::sectionTitles() const { return _titleTexts; }

PromptItem* SearchPromptDropMenu::item(const QString& promptId) const {
    for (PromptItem* item : items())
        if (item->prompt().promptId == promptId) return item;
    return nullptr;
}

void SearchPromptDropMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(width() - 1, 0, 1, height()), kit::color(kit::kFaint));
}

// ---- page and editor ----

PromptSettingScreen::PromptSettingScreen(const MainWindowParts& parts, SettingWindowModel model, OrviUserPtr user,
                                         QWidget* parent)
    : QWidget(parent),
      _clock(parts.clock),
      _hotKeys(parts.hotKeys),
      _host(parts.host),
      _windowFeatures(*parts.windowFeatures),
      _users(*parts.users),
      _model(model),
      _user(std::move(user)),
      _title(new TextEditingController({}, this)),
      _text(new TextEditingController({}, this)),
      _example(new TextEditingController({}, this)),
      _inline(new TextEditingController({}, this)),
      _promptId(newPromptId()) {
    setObjectName(QStringLiteral("PromptSettingScreen"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _list = new SearchPromptDropMenu(_clock, this);
    layout->addWidget(_list);
    _editorSlot = new QVBoxLayout;
    _editorSlot->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(_editorSlot, 1);
    rebuildEditor();
    refreshHostHotkeys(*_host);
}

PromptSettingScreen::~PromptSettingScreen() {
    // The fields go first, so their last focus change stores nothing.
    if (_titleField) QObject::disconnect(_titleField, nullptr, this, nullptr);
    if (_textField) QObject::disconnect(_textField, nullptr, this, nullptr);
}

void PromptSettingScreen::setUser(OrviUserPtr user) {
    _user = std::move(user);
    _list->rebuild();
}

QString PromptSettingScreen::editorTitle() const { return _editorTitle; }

void PromptSettingScreen::updatePromptElements(const PromptElements& e) {
    if (e.isPinned && e.pId) {
        try {
            _users.updatePromptPinnedValue(PromptId(*e.pId), e.isPinned);
        } catch (...) {
            return;
        }
        runDetached(syncPrompts(_clock, _users));
        return;
    }
    if (e.isReset.has_value() && !*e.isReset) return;
    // A field that goes away with the prompt it shows loses the focus:
    // its text is stored first, as on any focus change.
    if (!_isNewPrompt && (e.pModel || e.isReset)) {
        if (_titleField && _titleField->hasFieldFocus()) saveField(true);
        if (_textField && _textField->hasFieldFocus()) saveField(false);
    }
    if (!e.isReset) {
        if (!e.pModel) {
            if (e.pCategory) _category = *e.pCategory;
            if (e.pCreativity) _creativity = *e.pCreativity;
            if (e.pAiModel) _aiModel = *e.pAiModel;
            if (e.pHotkey) _hotkey = *e.pHotkey;
            if (e.pId) _promptId = *e.pId;
            if (e.pTitle) _title->setText(*e.pTitle);
            if (e.pText) _text->setText(*e.pText);
            if (e.pExample) _example->setText(*e.pExample);
            if (e.pInlineCall) _inline->setText(*e.pInlineCall);
            if (e.pIsNewPrompt) _isNewPrompt = *e.pIsNewPrompt;
        } else {
            const PromptModel& p = *e.pModel;
            _category = p.promptCategory;
            _creativity = p.promptCreativity;
            _aiModel = p.promptAiModel;
            _hotkey = p.promptHotkey;
            _promptId = p.promptId;
            _title->setText(p.promptTitle);
            _text->setText(p.promptText);
            _example->setText(p.promptExample);
            _inline->setText(p.promptInlineCall);
            _isNewPrompt = false;
        }
    } else {
        _category = PromptCategory::user;
        // Every new prompt starts from the same creativity and model as the
        // first one of the page. (Taking the chat's settings here made the
        // model shown for a new prompt jump, from Groq Mixtral to the chat's
        // Claude Haiku, as soon as a prompt was created or deleted.)
        _creativity = kNewPromptCreativity;
        _aiModel = kNewPromptModel;
        _hotkey = QStringLiteral("empty");
        _promptId = newPromptId();
        _title->clear();
        _text->clear();
        _example->clear();
        _inline->clear();
        _isNewPrompt = true;
    }
    if (e.isReset.value_or(false) || e.pModel) showMissing({});
    rebuildEditor();
    _list->rebuild();
}

void PromptSettingScreen::rebuildEditor() {
    _editorTitle = _isNewPrompt ? QStringLiteral("New prompt") : QStringLiteral("Edit prompt");
    const bool readOnly = _category == PromptCategory::orvina;
    if (_editor) {
        // Updated in place, so the fields keep the focus and the pickers
        // and the recorder stay where they were opened.
        if (auto* label = _editor->findChild<QLabel*>(QStringLiteral("PromptEditorTitle")))
            label->setText(_editorTitle);
        _titleField->editor()->setReadOnly(readOnly);
        _textField->editor()->setReadOnly(readOnly);
        _creativityButton->setItems(creativityItems(), int(kCreativities.indexOf(_creativity)));
        _modelButton->setItems(modelItems(), int(kModels.indexOf(_aiModel)));
        _hotkeyChip->setLabel(promptHotkeyPreview(_hotkey));
        _create->setVisible(_isNewPrompt);
        _delete->setVisible(!_isNewPrompt);
        return;
    }

    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(6);

    col->addWidget(caption(QStringLiteral("Title")));
    _titleField = new MacosTextField(
        _clock, {.controller = _title,
                 .padding = QMargins(8, 4, 8, 4),
                 .placeholder = QStringLiteral("Name your prompt"),
                 .prefixIcon = QStringLiteral("sparkles"),
                 .readOnly = readOnly,
                 .maxLines = 1,
                 .inputFormatters = {formatters::lengthLimit(kTitleLimit), formatters::denyDoubleBlank()}});
    _titleField->setObjectName(QStringLiteral("PromptTitleField"));
    _titleField->setFieldName(QStringLiteral("Title"));
    _titleField->setFixedSize(444, 40);
    connect(_titleField, &MacosTextField::focusChanged, this, [this](bool) { saveField(true); });
    col->addWidget(new PromptFieldBox(_titleField, _titleField->size()));
    col->addSpacing(8);

    col->addWidget(caption(QStringLiteral("Prompt")));
    _textField = new MacosTextField(_clock, {.controller = _text,
                                             .padding = QMargins(8, 6, 8, 6),
                                             .placeholder = QStringLiteral("Text"),
                                             .keyboardType = FieldKeyboardType::multiline,
                                             .verticalAlignment = Qt::AlignTop,
                                             .readOnly = readOnly,
                                             .maxLines = 3,
                                             .inputFormatters = {formatters::denyDoubleBlank()}});
    _textField->setObjectName(QStringLiteral("PromptTextField"));
    _textField->setFieldName(QStringLiteral("Prompt"));
    _textField->setFixedSize(444, 64);
    connect(_textField, &MacosTextField::focusChanged, this, [this](bool) { saveField(false); });
    col->addWidget(new PromptFieldBox(_textField, _textField->size()));
    // What was missing is said until the user types.
    for (TextEditingController* controller : {_title, _text})
        connect(controller, &TextEditingController::changed, this, [this] {
            if (_title->text() != _missingFor.first || _text->text() != _missingFor.second) showMissing({});
        });
    col->addSpacing(12);

    const PopupButtonOptions pickerOptions{
        .buttonChipTheme = ButtonChipTheme::ghost, .buttonHeight = 32, .buttonWidth = 212};
    _creativityButton = modalPopupButton(
        creativityItems(), int(kCreativities.indexOf(_creativity)),
        [this](int i) { chooseCreativity(kCreativities.value(i)); }, pickerOptions);
    _modelButton = modalPopupButton(
        modelItems(), int(kModels.indexOf(_aiModel)), [this](int i) { chooseAiModel(kModels.value(i)); },
        pickerOptions);
    _creativityButton->setAccessibleName(QStringLiteral("Creativity"));
    _modelButton->setAccessibleName(QStringLiteral("Model"));
    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(20);
    for (auto [label, button] : {std::pair{QStringLiteral("Creativity"), _creativityButton},
                                 std::pair{QStringLiteral("Model"), _modelButton}}) {
        auto* c = new QVBoxLayout;
        c->setSpacing(6);
        c->addWidget(caption(label));
        c->addWidget(button);
        pickers->addLayout(c);
    }
    pickers->addStretch(1);
    col->addLayout(pickers);
    col->addWidget(new LineWidget(12));

    col->addWidget(caption(QStringLiteral("Hotkey")));
    _hotkeyChip = new ButtonChip({.onTap = [this] { showPromptHotkeySaveDialog(); },
                                  .label = promptHotkeyPreview(_hotkey),
                                  .theme = ButtonChipTheme::ghost,
                                  .minWidth = 212,
                                  .height = 32});
    _hotkeyChip->setObjectName(QStringLiteral("PromptHotkeyChip"));
    _hotkeyChip->setFixedWidth(212);
    col->addWidget(_hotkeyChip);
    col->addWidget(new LineWidget(12));

    auto* bottom = new QHBoxLayout;
    _delete = new ButtonChip({.onTap = [this] { openDeleteConfirmation(); },
                              .label = QStringLiteral("Delete"),
                              .theme = ButtonChipTheme::ghost});
    _create = new ButtonChip({.onTap = [this] { createPrompt(); },
                              .label = QStringLiteral("Create prompt"),
                              .theme = ButtonChipTheme::light});
    bottom->addWidget(_delete);
    bottom->addStretch(1);
    _missing = makeKitLabel({}, kit::TextRole::dimBody);
    _missing->setObjectName(QStringLiteral("PromptMissingNotice"));
    _missing->hide();
    bottom->addWidget(_missing);
    bottom->addSpacing(12);
    bottom->addWidget(_create);
    _create->setVisible(_isNewPrompt);
    _delete->setVisible(!_isNewPrompt);
    col->addLayout(bottom);
    col->addStretch(1);

    auto* container = new SettingScreenContainer(_editorTitle, body, _model, &_windowFeatures);
    if (auto* label = container->titleBar()->findChild<QLabel*>())
        label->setObjectName(QStringLiteral("PromptEditorTitle"));
    _editor = container;
    _editorSlot->addWidget(container);
}

void PromptSettingScreen::showMissing(const QString& message) {
    if (!_missing) return;
    _missing->setText(message);
    _missingFor = {_title->text(), _text->text()};
    _missing->setVisible(!message.isEmpty());
}

QString PromptSettingScreen::missingNotice() const {
    return _missing && !_missing->isHidden() ? _missing->text() : QString();
}

void PromptSettingScreen::saveField(bool title) {
    if (_isNewPrompt) return;
    try {
        if (title)
            _users.updatePromptTitle(PromptId(_promptId), _title->text());
        else
            _users.updatePromptText(PromptId(_promptId), _text->text());
    } catch (...) {
        return;  // the prompt is gone from the record
    }
    runDetached(syncPrompts(_clock, _users));
}

void PromptSettingScreen::chooseCreativity(AICreativity creativity) {
    updatePromptElements({.pCreativity = creativity});
    if (_isNewPrompt) return;
    try {
        _users.updatePromptCreativity(PromptId(_promptId), creativity);
    } catch (...) {
        return;
    }
    runDetached(syncPrompts(_clock, _users));
}

void PromptSettingScreen::chooseAiModel(AIModel model) {
    updatePromptElements({.pAiModel = model});
    if (_isNewPrompt) return;
    try {
        _users.updatePromptAiModel(PromptId(_promptId), model);
    } catch (...) {
        return;
    }
    runDetached(syncPrompts(_clock, _users));
}

void PromptSettingScreen::createPrompt() {
    const QString title = _title->text().trimmed();
    const QString text = _text->text().trimmed();
    if (title.isEmpty() || text.isEmpty()) {
        // Said, not silently ignored; the caret goes where the first gap is.
        showMissing(missingParts(title.isEmpty(), text.isEmpty()));
        (title.isEmpty() ? _titleField : _textField)->requestFocus();
        return;
    }
    PromptModel prompt{.promptCategory = _category,
                       .promptTitle = title,
                       .promptText = text,
                       .promptExample = _example->text().trimmed(),
                       .promptCreativity = _creativity,
                       .promptAiModel = _aiModel,
                       .promptHotkey = _hotkey,
                       .promptInlineCall = promptInlineCall(_inline->text()),
                       .promptId = _promptId,
                       .isPinned = std::nullopt};
    try {
        _users.changePrompts(prompt);
    } catch (...) {
        return;
    }
    updatePromptElements({.isReset = true});
    runDetached([](platform::Clock& clock, QPointer<PromptSettingScreen> self, OrviUserController& users,
                   std::shared_ptr<HostChannels> host) -> QCoro::Task<> {
        co_await syncPrompts(clock, users);
        refreshHostHotkeys(*host);
        if (self && self->isNewPrompt())
            AnalyticsHelper::report(clock, AnalyticsEvent::createPrompt, users.orviUser());
    }(_clock, this, _users, _host));
}

PopupRoute* PromptSettingScreen::openDeleteConfirmation() { return openDeleteConfirmation(_promptId, _delete); }

PopupRoute* PromptSettingScreen::openDeleteConfirmation(const QString& promptId, QWidget* anchor,
                                                        std::function<void()> onClosed) {
    QPointer<PromptSettingScreen> self = this;
    auto* dialog = new ConfirmationDialog(
        [self, promptId] {
            if (!self) return;
            try {
                self->_users.removePrompt(PromptId(promptId));
            } catch (...) {
                tellUserOfFailure(QStringLiteral("The prompt was not deleted"), std::current_exception());
            }
            self->updatePromptElements({.isReset = true});
            runDetached([](platform::Clock& clock, OrviUserController& users,
                           std::shared_ptr<HostChannels> host) -> QCoro::Task<> {
                co_await syncPrompts(clock, users);
                refreshHostHotkeys(*host);
            }(self->_clock, self->_users, self->_host));
        },
        kDeleteTitle, kDeleteText);
    dialog->setObjectName(QStringLiteral("PromptDeleteConfirmation"));
    PopupOptions options{.onClosed = std::move(onClosed)};
    if (anchor) {
        // The editor's confirmation stands at its "Delete" chip; the list's is centred.
        PopupPlacement placement;
        placement.target = anchor;
        placement.targetAnchor = Qt::AlignLeft | Qt::AlignVCenter;
        placement.followerAnchor = Qt::AlignLeft | Qt::AlignVCenter;
        placement.offset = QPoint(-20, -40);
        options.placement = placement;
    }
    return PopupService::open(anchor ? anchor : static_cast<QWidget*>(this), dialog, std::move(options));
}

PopupRoute* PromptSettingScreen::showPromptHotkeySaveDialog() {
    // No hotkey fires while one is recorded; the refresh at closing brings them back.
    runDetached(_hotKeys.unregisterAll());
    const QString label = promptHotkeyPreview(_hotkey);
    const std::optional<QString> current = label == kRecordHotkey ? std::nullopt : std::optional<QString>(_hotkey);
    auto* dialog = new HotkeyRecordDialog(current);
    dialog->setObjectName(QStringLiteral("PromptHotkeyDialog"));
    PopupPlacement placement;
    placement.target = _hotkeyChip;
    placement.targetAnchor = Qt::AlignHCenter | Qt::AlignTop;
    placement.followerAnchor = Qt::AlignRight | Qt::AlignTop;
    placement.offset = QPoint(-45, 237);
    QPointer<PopupRoute> route = PopupService::open(
        _hotkeyChip, dialog, {.placement = placement, .onClosed = [host = _host] { refreshHostHotkeys(*host); }});
    QPointer<PromptSettingScreen> self = this;
    connect(dialog, &HotkeyRecordDialog::hotkeyRecorded, dialog, [self, route](const platform::HotKey& recorded) {
        if (!self || recorded.modifiers.isEmpty()) return;
        if (HotkeyOperations::defaultHotkeySimilarityCheck(recorded) != QLatin1String("no-match")) {
            if (route) route->dismiss();
            HotkeyRecordDialog::showRefusal(self, QStringLiteral("You can't use default hotkeys."));
            return;
        }
        auto hotkeyText = [&recorded] {
            const platform::HotKey k =
                platform::makeHotKey(recorded.keyCode, recorded.modifiers, platform::HotKeyScope::system);
            return HotkeyMacro{k.keyCode, k.modifiers, k.identifier, QStringLiteral("system")}.toText();
        };
        self->updatePromptElements({.pHotkey = hotkeyText()});
        self->storeHotkey(hotkeyText(), route, 500);
    });
    connect(dialog, &HotkeyRecordDialog::clearRequested, dialog, [self, route] {
        if (!self) return;
        self->updatePromptElements({.pHotkey = QStringLiteral("empty")});
        self->storeHotkey(QStringLiteral("empty"), route, 50);
    });
    return route;
}

void PromptSettingScreen::storeHotkey(QString hotkey, QPointer<PopupRoute> route, int closeAfterMs) {
    runDetached([](platform::Clock& clock, QPointer<PromptSettingScreen> self, QString hotkey,
                   QPointer<PopupRoute> route, int closeAfterMs) -> QCoro::Task<> {
        if (!self->_isNewPrompt) {
            try {
                self->_users.updatePromptHotkey(PromptId(self->_promptId), hotkey);
            } catch (...) {
                co_return;  // the pop-up stays open
            }
            OrviUserController& users = self->_users;
            co_await syncPrompts(clock, users);
        }
        co_await clock.sleepFor(std::chrono::milliseconds(closeAfterMs));
        if (route) route->dismiss();
    }(_clock, this, std::move(hotkey), route, closeAfterMs));
}

}  // namespace orvina
