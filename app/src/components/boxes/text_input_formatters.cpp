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
    return [](const TextEditValue&, const TextEditValue& v, const TextChange&) {
        return removeAll(v, QStringLiteral("  "));
    };
}

TextInputFormatter singleLine() {
    return [](const TextEditValue&, const TextEditValue& v, const TextChange&) {
        return removeAll(removeAll(v, QStringLiteral("\n")), QStringLiteral("\r"));
    };
}

TextInputFormatter lengthLimit(int maxUnits) {
    return [maxUnits](const TextEditValue& before, const TextEditValue& v, const TextChange& change) {
        if (v.text.size() <= maxUnits) return v;
        // The old text's units before and after the change stay; the new
        // units between them are the insertion.
        const int head = qBound(0, change.position, int(before.text.size()));
        const int tail = qBound(0, int(before.text.size()) - head - change.removed, int(before.text.size()) - head);
        const bool kept = v.text.size() >= head + tail &&
                          QStringView(v.text).left(head) == QStringView(before.text).left(head) &&
                          QStringView(v.text).right(tail) == QStringView(before.text).right(tail);
        const int room = maxUnits - head - tail;
        // An edit that does not line up with the old text, or finds no room: refused.
        if (!kept || room <= 0)
            return before.text.size() <= maxUnits ? before : TextEditValue{cutUtf16(v.text, maxUnits)};
        const QString inserted = cutUtf16(v.text.mid(head, v.text.size() - head - tail), room);
        const int caret = head + int(inserted.size());
        return TextEditValue{v.text.left(head) + inserted + v.text.right(tail), caret, caret};
    };
}

}  // namespace orvina::formatters
