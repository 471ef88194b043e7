#include "src/screen/query/query_screens/chat/plain_message_row.h"

#include <QHBoxLayout>

#include "src/components/kit_view.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/utils/registry.h"

namespace orvina {

PlainMessageRow::PlainMessageRow(ThreadItemPtr item, bool isLast, std::function<void()> updateFocusToMessageEdit,
                                 QWidget* parent)
    : QWidget(parent),
      _item(std::move(item)),
      _isLast(isLast),
      _updateFocusToMessageEdit(std::move(updateFocusToMessageEdit)),
      _chat(Registry::instance().find<QueryChatElementController>()) {
    setObjectName(QStringLiteral("MessageRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    _text = makeKitLabel({}, kit::TextRole::brightBody);
    _text->setWordWrap(true);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _text->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    layout->addWidget(_text);
    _chat.listen(this, [this] { onLastMessage(); }, QStringLiteral("lastMessage"));
    rebuild();
}

QString PlainMessageRow::textOf(const ThreadItemPtr& item) {
    if (!item || item->messages.isEmpty()) return {};
    const qsizetype index = qBound<qsizetype>(0, item->selectedMessageIndex, item->messages.size() - 1);
    const MessageModelPtr& message = item->messages.at(index);
    if (!message) return {};
    return message->messageContents.value(QStringLiteral("messageContent"));
}

void PlainMessageRow::setItem(ThreadItemPtr item, bool isLast) {
    _item = std::move(item);
    _isLast = isLast;
    rebuild();
}

void PlainMessageRow::onLastMessage() {
    if (!_isLast) return;
    const auto element = _chat.queryChatElement();
    if (!element || !element->thread || element->thread->threadItems.isEmpty()) return;
    _item = element->thread->threadItems.last();
    rebuild();
}

void PlainMessageRow::rebuild() {
    const QString text = textOf(_item);
    const int owner = _item ? static_cast<int>(_item->messageOwner) : -1;
    if (text == _drawnText && owner == _drawnOwner) return;
    _drawnText = text;
    _drawnOwner = owner;
    ++_buildCount;
    _text->setText(text);
    auto* layout = static_cast<QHBoxLayout*>(this->layout());
    layout->setAlignment(_text, owner == static_cast<int>(MessageOwner::user) ? Qt::AlignRight : Qt::AlignLeft);
}

void PlainMessageRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _text->setMaximumWidth(qMax(40, int(width() * 0.6)));
}

}  // namespace orvina
