#include "src/model/text_editing_controller.h"

namespace orvina {

TextChange changeBetween(const QString& before, const QString& after, TextChange reported) {
    const int a = int(before.size());
    const int n = int(after.size());
    TextChange c = reported;
    c.position = qBound(0, c.position, qMin(a, n));
    c.removed = qBound(0, c.removed, a - c.position);
    c.added = qBound(0, c.added, n - c.position);
    const bool fits = a - c.removed + c.added == n &&
                      QStringView(before).left(c.position) == QStringView(after).left(c.position) &&
                      QStringView(before).mid(c.position + c.removed) == QStringView(after).mid(c.position + c.added);
    if (fits) return c;
    int pre = 0;
    while (pre < a && pre < n && before[pre] == after[pre]) ++pre;
    int suf = 0;
    while (suf < a - pre && suf < n - pre && before[a - 1 - suf] == after[n - 1 - suf]) ++suf;
    return {pre, a - pre - suf, n - pre - suf};
}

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
