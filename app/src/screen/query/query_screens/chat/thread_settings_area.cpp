#include "src/screen/query/query_screens/chat/thread_settings_area.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "src/components/text_cut.h"
#include "src/components/boxes/type_box.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/kit_icon.h"
#include "src/components/layout_pieces.h"
#include "src/components/popup_button/custom_macos_popup_button.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/screen/query/query_colors.h"
#include "src/services/query_threads_operations.h"
#include "src/utils/chat_actions/query_chat_actions.h"
#include "src/base/error_guard.h"

namespace orvina {

namespace {

constexpr AICreativity kCreativities[] = {AICreativity::determinist, AICreativity::medium, AICreativity::creative};
constexpr AIModel kModels[] = {AIModel::gpt35,       AIModel::claudeHaiku, AIModel::gpt4,       AIModel::gemini,
                               AIModel::groqMixtral, AIModel::groqLlma,    AIModel::claudeOpus, AIModel::claudeSonnet};

template <class T, size_t N>
std::optional<int> positionOf(const T (&values)[N], T value) {
    for (size_t i = 0; i < N; ++i)
        if (values[i] == value) return int(i);
    return std::nullopt;
}

// The value of a pop-up button for the thread's current choice: its
// position in the list, or -1 (nothing selected) when it is not listed.
template <class T, size_t N, class Field>
int selectedPosition(const T (&values)[N], const ThreadPtr& thread, Field field) {
    if (!thread) return -1;
    return positionOf(values, (*thread).*field).value_or(-1);
}

// Menu items whose values are their positions in the list.
QList<CustomMacosPopupMenuItem> itemsOf(const QStringList& labels) {
    QList<CustomMacosPopupMenuItem> items;
    for (int i = 0; i < labels.size(); ++i) items << CustomMacosPopupMenuItem{labels[i], i};
    return items;
}

QLabel* caption(const QString& text) {
    auto* label = makeKitLabel(text, kit::TextRole::dimBody);
    return label;
}

// A box for a text field whose border brightens while hovered.
class FieldBox : public QWidget {
public:
    FieldBox(int height, const bool* hovered) : _hovered(hovered) {
        setFixedSize(ThreadSettingsArea::kControlWidth, height);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintKitBox(p, QRectF(rect()), kit::kClear, *_hovered ? kit::kDim : kit::kLight, kit::kRowRadius);
    }

private:
    const bool* _hovered;
};

// The title field's placeholder: the thread's title as one plain line, or
// "Thread Name" while it has none.
QString titlePlaceholder(const ThreadPtr& thread) {
    const QString title = thread ? oneLinePlainText(thread->threadTitle) : QString();
    return title.isEmpty() ? QStringLiteral("Thread Name") : title;
}

}  // namespace

QStringList creativityLabels() {
    QStringList out;
    for (AICreativity c : kCreativities) out << AICreativityExtension::upperCaseName(c);
    return out;
}

QStringList modelLabels() {
    QStringList out;
    for (AIModel m : kModels) out << AIModelExtension::longName(m);
    return out;
}

ThreadSettingsArea::ThreadSettingsArea(platform::Clock& clock, QueryChatElementController& chat,
                                       WindowFeaturesController& windowFeatures,
                                       std::shared_ptr<OrviUserController> users,
                                       std::shared_ptr<QueryChatActions> actions,
                                       std::shared_ptr<QueryThreadsOperations> threadsOperations,
                                       QueryChatElementPtr element, OrviUserPtr user, QWidget* parent)
    : QWidget(parent),
      _element(std::move(element)),
      _user(std::move(user)),
      _chat(chat),
      _windowFeatures(windowFeatures),
      _users(std::move(users)),
      _actions(std::move(actions)),
      _threadsOperations(std::move(threadsOperations)) {
    setObjectName(QStringLiteral("ThreadSettingsArea"));
    const ThreadPtr current = thread();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 1, 20, 1);  // 1 of margin, then the 264-wide controls centred in 302
    column->setSpacing(0);
    column->addSpacing(10);

    auto* header = new QHBoxLayout;
    header->addWidget(makeKitLabel(QStringLiteral("Thread Settings"), kit::TextRole::panelTitleDim), 1);
    _close = new ButtonChip({.onTap = [this] { _windowFeatures.threadSettingVisibilityChange(false); },
                             .leadingIcon = new KitIcon(QStringLiteral("cross"), 14, kit::kDim),
                             .theme = ButtonChipTheme::ghost});
    _close->setAccessibleName(QStringLiteral("Close thread settings"));
    header->addWidget(_close);
    column->addLayout(header);
    column->addWidget(new LineWidget(0));
    column->addSpacing(6);

    // Title.
    column->addWidget(caption(QStringLiteral("Title")));
    column->addSpacing(4);
    _titleBox = new FieldBox(40, &_isTitleBoxHovered);
    _titleBox->installEventFilter(this);
    auto* titleLayout = new QVBoxLayout(_titleBox);
    titleLayout->setContentsMargins(6, 0, 6, 0);
    MacosTextFieldArgs titleArgs;
    titleArgs.placeholder = titlePlaceholder(current);
    titleArgs.prefixIcon = QStringLiteral("sparkles");
    titleArgs.verticalAlignment = Qt::AlignVCenter;
    titleArgs.maxLines = 1;
    titleArgs.inputFormatters = {formatters::lengthLimit(kTitleLimit), formatters::denyDoubleBlank()};
    titleArgs.onChanged = [this](const QString& text) { titleChanged(text); };
    _title = new MacosTextField(clock, titleArgs);
    _title->setFieldName(QStringLiteral("Thread title"));
    _title->setAccessibleName(QStringLiteral("Title"));
    titleLayout->addWidget(_title, 0, Qt::AlignVCenter);
    column->addWidget(_titleBox);
    column->addSpacing(6);
    column->addWidget(new LineWidget(0));
    column->addSpacing(6);

    // Creativity and model.
    column->addWidget(caption(QStringLiteral("Creativity")));
    column->addSpacing(4);
    const PopupButtonOptions choiceOptions{
        .buttonChipTheme = ButtonChipTheme::ghost, .buttonHeight = 32, .buttonWidth = kControlWidth};
    _creativity = modalPopupButton(
        itemsOf(creativityLabels()), selectedPosition(kCreativities, current, &Thread::threadAICreativity),
        [this](int i) { creativityChosen(i); }, choiceOptions);
    _creativity->setAccessibleName(QStringLiteral("Creativity"));
    column->addWidget(_creativity);
    column->addSpacing(12);
    column->addWidget(caption(QStringLiteral("Model")));
    column->addSpacing(4);
    _model = modalPopupButton(
        itemsOf(modelLabels()), selectedPosition(kModels, current, &Thread::threadAIModel),
        [this](int i) { modelChosen(i); }, choiceOptions);
    _model->setAccessibleName(QStringLiteral("Model"));
    column->addWidget(_model);
    column->addSpacing(12);

    // Instructions.
    column->addWidget(caption(QStringLiteral("Instructions")));
    column->addSpacing(4);
    _instructionsBox = new FieldBox(54, &_isInstructionsBoxHovered);
    _instructionsBox->installEventFilter(this);
    auto* instructionsLayout = new QVBoxLayout(_instructionsBox);
    instructionsLayout->setContentsMargins(6, 4, 6, 4);
    MacosTextFieldArgs instructionArgs;
    instructionArgs.placeholder = current && !current->threadInstructions.isEmpty()
                                      ? current->threadInstructions
                                      : QStringLiteral("Add instructions");
    instructionArgs.keyboardType = FieldKeyboardType::multiline;
    instructionArgs.verticalAlignment = Qt::AlignTop;
    instructionArgs.maxLines = 2;
    instructionArgs.inputFormatters = {formatters::denyDoubleBlank()};
    instructionArgs.onChanged = [this](const QString& text) { instructionsChanged(text); };
    _instructions = new MacosTextField(clock, instructionArgs);
    _instructions->setFieldName(QStringLiteral("Instructions"));
    _instructions->setAccessibleName(QStringLiteral("Instructions"));
    instructionsLayout->addWidget(_instructions);
    column->addWidget(_instructionsBox);
    // No caption under the instructions: it would head nothing.

    column->addStretch(1);
    column->addWidget(new LineWidget(0));
    _delete = new ButtonChip({.onTap = [this] { deleteButtonBuild(); },
                              .leadingIcon = new KitIcon(QStringLiteral("bin"), 14, kit::kDim),
                              .label = QStringLiteral("Delete Thread"),
                              .theme = ButtonChipTheme::ghost});
    column->addSpacing(6);
    column->addWidget(_delete, 0, Qt::AlignLeft);
    column->addSpacing(10);
}

ThreadSettingsArea::~ThreadSettingsArea() = default;

ThreadPtr ThreadSettingsArea::thread() const { return _element ? _element->thread : nullptr; }

void ThreadSettingsArea::setChatElement(QueryChatElementPtr element) {
    _element = std::move(element);
    refresh();
}

void ThreadSettingsArea::refresh() {
    const ThreadPtr current = thread();
    if (!current) return;
    _title->setPlaceholderText(titlePlaceholder(current));
    _instructions->setPlaceholderText(current->threadInstructions.isEmpty() ? QStringLiteral("Add instructions")
                                                                            : current->threadInstructions);
    // The buttons never change their own value: they show the stored choice.
    _creativity->setItems(itemsOf(creativityLabels()),
                          selectedPosition(kCreativities, current, &Thread::threadAICreativity));
    _model->setItems(itemsOf(modelLabels()), selectedPosition(kModels, current, &Thread::threadAIModel));
}

// Runs the store write, then (when it is done, whatever its outcome) the
// controller step; keeps the operations object alive until then.
static void storeThenController(std::shared_ptr<QueryThreadsOperations> ops, QCoro::Task<> store,
                                std::function<void()> then) {
    runDetached(
        [](std::shared_ptr<QueryThreadsOperations>, QCoro::Task<> store, std::function<void()> then) -> QCoro::Task<> {
            co_await std::move(store);
            then();
        }(std::move(ops), std::move(store), std::move(then)));
}

void ThreadSettingsArea::titleChanged(const QString& text) {
    const ThreadPtr current = thread();
    if (!current) return;
    QueryChatElementController* chat = &_chat;
    storeThenController(_threadsOperations,
                        _threadsOperations->titleUpdateTargetThread(ThreadNo(current->threadNo), text),
                        [chat, text] { chat->titleUpdate(text); });
}

void ThreadSettingsArea::instructionsChanged(const QString& text) {
    const ThreadPtr current = thread();
    if (!current) return;
    QueryChatElementController* chat = &_chat;
    storeThenController(_threadsOperations,
                        _threadsOperations->instructionsUpdateTargetThread(ThreadNo(current->threadNo), text),
                        [chat, text] { chat->instructionsUpdate(text); });
}

void ThreadSettingsArea::creativityChosen(int index) {
    const ThreadPtr current = thread();
    if (!current || index < 0 || index >= int(std::size(kCreativities))) return;
    const AICreativity value = kCreativities[index];
    QueryChatElementController* chat = &_chat;
    storeThenController(_threadsOperations,
                        _threadsOperations->aiCreativityUpdateTargetThread(ThreadNo(current->threadNo), value),
                        [chat, value] { chat->aiCreativityUpdate(value); });
}

void ThreadSettingsArea::modelChosen(int index) {
    const ThreadPtr current = thread();
    if (!current || index < 0 || index >= int(std::size(kModels))) return;
    const AIModel value = kModels[index];
    QueryChatElementController* chat = &_chat;
    storeThenController(_threadsOperations,
                        _threadsOperations->aiModelUpdateTargetThread(ThreadNo(current->threadNo), value),
                        [chat, value] { chat->aiModelUpdate(value); });
}

void ThreadSettingsArea::deleteButtonBuild() {
    const ThreadPtr current = thread();
    _windowFeatures.threadSettingVisibilityChange(false);  // the panel closes (deleted later)
    if (!current || current->threadItems.isEmpty()) return;
    runDetached([](std::shared_ptr<QueryChatActions> actions, std::shared_ptr<OrviUserController> users,
                   ThreadNo threadNo) -> QCoro::Task<> {
        co_await actions->deleteTargetQueryThread(std::move(threadNo));
        // The frame reads the stored threads again.
        users->notify();
    }(_actions, _users, ThreadNo(current->threadNo)));
}

bool ThreadSettingsArea::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter || event->type() == QEvent::HoverEnter) {
        if (watched == _titleBox) {
            _isTitleBoxHovered = true;
            _isInstructionsBoxHovered = false;
        } else if (watched == _instructionsBox) {
            _isInstructionsBoxHovered = true;
            _isTitleBoxHovered = false;
        }
        _titleBox->update();
        _instructionsBox->update();
    } else if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave) {
        if (watched == _titleBox || watched == _instructionsBox) {
            _isTitleBoxHovered = _isInstructionsBoxHovered = false;
            _titleBox->update();
            _instructionsBox->update();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ThreadSettingsArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintKitBox(p, QRectF(rect()).adjusted(1, 1, -1, -1), kQueryBackdrop, kit::kLight, kit::kBoxRadius);
}

}  // namespace orvina
