#include "src/components/boxes/text_input_formatters.h"

#include <QList>

#include "src/components/text_cut.h"

namespace orvina::formatters {

namespace {

// Removes each match of pattern from the text, left to right, and maps the
// selection ends onto the shorter text.
TextEditValue removeAll(const TextEditValue& value, const QString& pattern) {
    if (!value.text.contains(pattern)) return value;
    QList<int> starts;  // where matches began, in the old text
    QString text;
    for (int i = 0; i < value.text.size();) {
        if (QStringView(value.text).mid(i, pattern.size()) == pattern) {
            starts << i;
            i += pattern.size();
        } else {
            text += value.text.at(i++);
        }
    }
    auto map = [&](int pos) {
        if (pos < 0) return pos;
        int out = pos;
        for (int s : starts) out -= qBound(0, pos - s, int(pattern.size()));
        return out;
    };
    return {text, map(value.selectionBase), map(value.selectionExtent)};
}

}  // namespace

TextInputFormatter denyDoubleBlank() {
    return [](const TextEditValue&, const TextEditValue& v) { return removeAll(v, QStringLiteral("  ")); };
}

TextInputFormatter singleLine() {
    return [](const TextEditValue&, const TextEditValue& v) {
        return removeAll(removeAll(v, QStringLiteral("\n")), QStringLiteral("\r"));
    };
}

TextInputFormatter lengthLimit(int maxUnits) {
    return [maxUnits](const TextEditValue&, const TextEditValue& v) {
        if (v.text.size() <= maxUnits) return v;
        TextEditValue out{cutUtf16(v.text, maxUnits), v.selectionBase, v.selectionExtent};
        out.selectionBase = qMin(out.selectionBase, int(out.text.size()));
        out.selectionExtent = qMin(out.selectionExtent, int(out.text.size()));
        return out;
    };
}

}  // namespace orvina::formatters
