#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "src/model/enums/enums.h"
#include "src/base/notifier.h"

namespace orvina {

// One attachment of the chat field: a clipboard text (path holds the text
// itself) or an image file (path holds the file's path).
struct ChatSwipableGridViewItem {
    SwipableGridItemType type;
    QString path;

    bool operator==(const ChatSwipableGridViewItem&) const = default;
};

// The attachment strip of the main-window chat: texts and images attached
// to the next question, kept per thread in memory only. One registered
// instance. The strip shows and uses the list of its current threadNo;
// before the first updateTargetThreadNo that is the empty text.
class ChatSwipableGridViewController : public Notifier {
    Q_OBJECT
public:
    using Notifier::Notifier;

    const QHash<QString, QList<ChatSwipableGridViewItem>>& swipableItems() const { return _swipableItems; }
    const QString& threadNo() const { return _threadNo; }

    // The strip now belongs to that thread. Announces.
    void updateTargetThreadNo(const QString& threadNo);
    // Appends a clipboard text to the current thread's list, always. Announces.
    void addSwipableClipboardContentItem(const QString& text);
    // Appends an image path unless an item of the current thread (either
    // kind) has the same path, both trimmed, letter case counting.
    // Announces only when it adds.
    void addSwipableVisionContentItem(const QString& path);
    // Empties the current thread's list (both kinds). Announces only when the list exists.
    void resetSwipableClipboardContentItem();
    // Removes the item at index of the current thread's list. Announces only
    // when the list exists; an index outside the list removes nothing.
    void deleteTargetItem(int index);

    // The current thread's list, or a new empty list (not stored).
    QList<ChatSwipableGridViewItem> getSwipableItemsByThreadNo() const;
    // Texts of the clipboard items in order; none when the thread has no list.
    std::optional<QStringList> getSwipableClipboardContents() const;
    // Paths of the image items in order; none when the thread has no list.
    std::optional<QStringList> getSwipableVisionContents() const;

    // checkSimilarity of text from start (UTF-16 units) to its end. A start
    // outside the text is held to it.
    bool isNewTextSimilar(qsizetype start, const QString& text);
    // True when an item of the current thread (either kind) has a path equal
    // to text, both trimmed and compared in upper case. Makes an empty list
    // for the thread when it had none.
    bool checkSimilarity(const QString& text);

private:
    std::optional<QStringList> pathsOf(SwipableGridItemType type) const;

    QHash<QString, QList<ChatSwipableGridViewItem>> _swipableItems;
    QString _threadNo;
};

}  // namespace orvina
