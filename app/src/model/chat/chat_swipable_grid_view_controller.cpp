#include "src/model/chat/chat_swipable_grid_view_controller.h"

#include <algorithm>

namespace orvina {

void ChatSwipableGridViewController::updateTargetThreadNo(const QString& threadNo) {
    _threadNo = threadNo;
    notify();
}

void ChatSwipableGridViewController::addSwipableClipboardContentItem(const QString& text) {
    _swipableItems[_threadNo].append({SwipableGridItemType::clipboardContent, text});
    notify();
}

void ChatSwipableGridViewController::addSwipableVisionContentItem(const QString& path) {
    QList<ChatSwipableGridViewItem>& items = _swipableItems[_threadNo];
    const QString wanted = path.trimmed();
    const bool known = std::any_of(items.cbegin(), items.cend(),
                                   [&](const ChatSwipableGridViewItem& item) { return item.path.trimmed() == wanted; });
    if (known) return;
    items.append({SwipableGridItemType::visionContent, path});
    notify();
}

void ChatSwipableGridViewController::resetSwipableClipboardContentItem() {
    auto it = _swipableItems.find(_threadNo);
    if (it == _swipableItems.end()) return;
    it->clear();
    notify();
}

void ChatSwipableGridViewController::deleteTargetItem(int index) {
    auto it = _swipableItems.find(_threadNo);
    if (it == _swipableItems.end()) return;
    if (index >= 0 && index < it->size()) it->removeAt(index);
    notify();
}

QList<ChatSwipableGridViewItem> ChatSwipableGridViewController::getSwipableItemsByThreadNo() const {
    return _swipableItems.value(_threadNo);
}

std::optional<QStringList> ChatSwipableGridViewController::pathsOf(SwipableGridItemType type) const {
    auto it = _swipableItems.constFind(_threadNo);
    if (it == _swipableItems.cend()) return std::nullopt;
    QStringList paths;
    for (const ChatSwipableGridViewItem& item : *it)
        if (item.type == type) paths.append(item.path);
    return paths;
}

std::optional<QStringList> ChatSwipableGridViewController::getSwipableClipboardContents() const {
    return pathsOf(SwipableGridItemType::clipboardContent);
}

std::optional<QStringList> ChatSwipableGridViewController::getSwipableVisionContents() const {
    return pathsOf(SwipableGridItemType::visionContent);
}

bool ChatSwipableGridViewController::isNewTextSimilar(qsizetype start, const QString& text) {
    return checkSimilarity(text.mid(std::clamp<qsizetype>(start, 0, text.size())));
}

bool ChatSwipableGridViewController::checkSimilarity(const QString& text) {
    const QList<ChatSwipableGridViewItem>& items = _swipableItems[_threadNo];
    const QString wanted = text.trimmed().toUpper();
    return std::any_of(items.cbegin(), items.cend(),
                       [&](const ChatSwipableGridViewItem& item) { return item.path.trimmed().toUpper() == wanted; });
}

}  // namespace orvina
