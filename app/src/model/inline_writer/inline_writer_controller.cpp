#include "src/model/inline_writer/inline_writer_controller.h"

namespace orvina {

void InlineWriterController::updateInlineDataModel(const InlineDataModel& data) {
    if (data.fieldText) _model.fieldText = data.fieldText;
    if (data.selectedText) _model.selectedText = data.selectedText;
    if (data.requestText) _model.requestText = data.requestText;
}

void InlineWriterController::inlineDataResult(const QString& answer) {
    const QString field = _model.fieldText.value_or(QString());
    const QString selected = _model.selectedText.value_or(QString());
    // The capture serves the one text action it was taken for.
    _model.fieldText.reset();
    _model.selectedText.reset();
    const qsizetype at =
        answer.isEmpty() || field.isEmpty() || selected.isEmpty() ? -1 : field.indexOf(selected, 0, Qt::CaseSensitive);
    if (at < 0) {
        _model.requestText = answer;
        return;
    }
    QString result = field;
    result.replace(at, selected.size(), answer);
    _model.requestText = result;
}

}  // namespace orvina
