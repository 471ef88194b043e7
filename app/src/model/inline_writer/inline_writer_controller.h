#pragma once

#include <QString>

#include <optional>

namespace orvina {

// What the host captured of another application's focused field, and the
// text to write back into it.
struct InlineDataModel {
    std::optional<QString> fieldText;
    std::optional<QString> selectedText;
    std::optional<QString> requestText;

    bool operator==(const InlineDataModel&) const = default;
};

// Holds the one InlineDataModel of the library. Announces nothing: readers
// look the values up when they act.
class InlineWriterController {
public:
    const InlineDataModel& inlineDataModel() const { return _model; }

    // Each field present in data replaces the held one; absent fields keep it.
    void updateInlineDataModel(const InlineDataModel& data);

    // The text to write back for a finished answer: the field's text with the
    // first occurrence of the selected text replaced by answer (inserted
    // literally) when all three are non-empty and the field holds the
    // selection, otherwise answer alone (so an empty answer writes nothing).
    // Becomes requestText. The capture is used up: a later answer that did
    // not come from a new capture is written as it is.
    void inlineDataResult(const QString& answer);

    // Forgets the capture and the text made from it: a quick chat began that
    // did not come from it.
    void forgetCapture() { _model = InlineDataModel{}; }

private:
    InlineDataModel _model;
};

}  // namespace orvina
