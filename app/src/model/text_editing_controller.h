#pragma once

#include <QObject>
#include <QString>

namespace orvina {

// A text with its selection. base == extent is a caret; -1 means no
// selection at all (the state after the text is set from code).
struct TextEditValue {
    QString text;
    int selectionBase = -1;
    int selectionExtent = -1;

    bool hasValidSelection() const {
        return selectionBase >= 0 && selectionExtent >= 0 && selectionBase <= text.size() &&
               selectionExtent <= text.size();
    }
    bool operator==(const TextEditValue&) const = default;
};

// One edit as the editor made it: from position, removed units of the old
// text gave way to added units of the new one.
struct TextChange {
    int position = 0;
    int removed = 0;
    int added = 0;
    bool operator==(const TextChange&) const = default;
};

// The change that turned before into after, from the one the editor reported:
// trimmed to the two texts (a document may count its closing paragraph
// mark), and checked against them. An edit the report does not describe
// (none, or several folded into one notice) is taken as the span between
// what the texts share at their start and at their end.
TextChange changeBetween(const QString& before, const QString& after, TextChange reported);

// Holds a field's text and selection, so screens and controllers can read
// and set them without the field. changed() fires on every change.
class TextEditingController : public QObject {
    Q_OBJECT
public:
    explicit TextEditingController(QString text = {}, QObject* parent = nullptr);

    const TextEditValue& value() const { return _value; }
    QString text() const { return _value.text; }
    // Replaces the text; the selection becomes invalid, as for any text set from code.
    void setText(const QString& text);
    void setValue(const TextEditValue& value);
    void setSelection(int base, int extent);
    void clear() { setText({}); }

signals:
    void changed();

private:
    TextEditValue _value;
};

}  // namespace orvina
