#pragma once

#include <QHashFunctions>
#include <QString>

#include <utility>

namespace orvina {

// A number that names a stored thing. It is a text in the store, in the
// thread records and on the wire; in code each kind is a type of its own,
// so that a thread's number cannot go where a turn's or a message's is
// asked, and neighbouring parameters cannot trade places unnoticed.
template <class Tag>
class TextId {
public:
    TextId() = default;
    explicit TextId(QString text) : _text(std::move(text)) {}

    const QString& text() const { return _text; }
    bool isEmpty() const { return _text.isEmpty(); }

    friend bool operator==(const TextId& a, const TextId& b) { return a._text == b._text; }
    friend size_t qHash(const TextId& id, size_t seed = 0) { return qHash(id._text, seed); }

private:
    QString _text;
};

// A thread's number (Thread::threadNo).
using ThreadNo = TextId<struct ThreadNoTag>;
// A turn's reference within its thread (ThreadItem::messagesRefNo).
using ItemRefNo = TextId<struct ItemRefNoTag>;
// A message's reference within its turn (MessageModel::messageSubRefNo).
using MessageRefNo = TextId<struct MessageRefNoTag>;

// Where one message stands: its thread, its turn and the message itself.
struct MessagePlace {
    ThreadNo thread;
    ItemRefNo item;
    MessageRefNo message;
};

}  // namespace orvina
