#pragma once

#include <QHashFunctions>
#include <QString>

#include <utility>

namespace orvina {

// A number that names a stored thing (a thread, a turn, a message, a
// prompt). It is a text in the store, in the records and on the wire; in
// code each kind is a type of its own, so that one kind cannot go where
// another is asked, and neighbouring parameters cannot trade places
// unnoticed.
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

}  // namespace orvina
