#include "src/components/text_cut.h"

#include <QStringList>

#include "platform/core/display_text.h"
#include "src/components/markdown/markdown_document.h"

namespace orvina {

namespace {

const QChar kEllipsis(0x2026);

}  // namespace

QString cutUtf16(const QString& text, int maxUnits) {
    if (maxUnits <= 0) return {};
    if (text.size() <= maxUnits) return text;
    int n = maxUnits;
    if (text.at(n - 1).isHighSurrogate() && text.at(n).isLowSurrogate()) --n;
    return text.left(n);
}

QString elideUtf16(const QString& text, int maxUnits) {
    if (text.size() <= qMax(maxUnits, 0)) return platform::displaySafeText(text);
    // Balanced after the cut, so a mark the cut dropped is closed again
    // before the "…".
    return platform::displaySafeText(cutUtf16(text, maxUnits)) + kEllipsis;
}

QString capitaliseFirst(const QString& text) {
    if (text.isEmpty()) return text;
    const int firstLen = (text.size() > 1 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate()) ? 2 : 1;
    return text.left(firstLen).toUpper() + text.mid(firstLen);
}

QString oneLinePlainText(const QString& markdown) {
    if (markdown.trimmed().isEmpty()) return {};
    QStringList words;
    for (const markdown::Block& block : markdown::parse(markdown).blocks) {
        if (block.opensListItem && block.orderedList) words << QStringLiteral("%1.").arg(block.itemNumber);
        switch (block.kind) {
        case markdown::BlockKind::code: words << block.code; break;
        case markdown::BlockKind::table:
            for (const markdown::TableRow& row : block.rows)
                for (const markdown::TableCell& cell : row.cells) words << cell.content.text;
            break;
        case markdown::BlockKind::rule: break;
        default: words << block.content.text;
        }
    }
    return platform::displaySafeText(words.join(QLatin1Char(' ')).simplified());
}

}  // namespace orvina
