#include "src/components/boxes/text_editing_controller.h"

namespace orvina {

TextEditingController::TextEditingController(QString text, QObject* parent) : QObject(parent) {
    _value.text = std::move(text);
}

void TextEditingController::setText(const QString& text) { setValue({text, -1, -1}); }

void TextEditingController::setValue(const TextEditValue& value) {
    if (value == _value) return;
    _value = value;
    emit changed();
}

void TextEditingController::setSelection(int base, int extent) { setValue({_value.text, base, extent}); }

}  // namespace orvina
