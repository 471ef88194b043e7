#include "src/components/text_cut.h"

namespace orvina {

QString cutUtf16(const QString& text, int maxUnits) {
    if (maxUnits <= 0) return {};
    if (text.size() <= maxUnits) return text;
    int n = maxUnits;
    if (text.at(n - 1).isHighSurrogate() && text.at(n).isLowSurrogate()) --n;
    return text.left(n);
}

QString capitaliseFirst(const QString& text) {
    if (text.isEmpty()) return text;
    const int firstLen = (text.size() > 1 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate()) ? 2 : 1;
    return text.left(firstLen).toUpper() + text.mid(firstLen);
}

}  // namespace orvina
