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
        return selectionBase >= 0 && selectionExtent >= 0 && selectionBase <= text.size() && selectionExtent <= text.size();
    }
    bool operator==(const TextEditValue&) const = default;
};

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
