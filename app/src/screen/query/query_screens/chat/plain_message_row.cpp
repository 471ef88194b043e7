#include "src/screen/query/query_screens/chat/plain_message_row.h"

#include <QPainter>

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
    _font = kit::textStyle(kit::TextRole::brightBody).font;
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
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
    _measures[0] = _measures[1] = {};
    updateGeometry();
    update();
}

namespace {
constexpr int sideInset = 12;
constexpr int verticalInset = 6;
constexpr int textFlags = Qt::TextWordWrap;
}  // namespace

QRect PlainMessageRow::textRect(int width) const {
    for (const Measure& m : _measures)
        if (m.width == width) return m.rect;
    const int maxText = qMax(40, int(width * 0.6));
    const QFontMetrics fm(_font);
    const QRect bounds = fm.boundingRect(QRect(0, 0, maxText, 1 << 20), textFlags, _drawnText);
    const bool user = _drawnOwner == static_cast<int>(MessageOwner::user);
    const int x = user ? width - sideInset - bounds.width() : sideInset;
    _measures[1] = _measures[0];
    _measures[0] = {width, QRect(x, verticalInset, bounds.width(), qMax(bounds.height(), fm.height()))};
    return _measures[0].rect;
}

int PlainMessageRow::heightForWidth(int width) const { return textRect(width).height() + 2 * verticalInset; }

QSize PlainMessageRow::sizeHint() const {
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

void PlainMessageRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(_font);
    p.setPen(QColor::fromRgba(kit::bright));
    p.drawText(textRect(width()), textFlags, _drawnText);
}

}  // namespace orvina
