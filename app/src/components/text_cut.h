#pragma once

#include <QString>

namespace orvina {

// The first maxUnits UTF-16 units of text, without an ellipsis. A cut that
// would split a surrogate pair keeps one unit less, so no lone surrogate is
// ever produced.
QString cutUtf16(const QString& text, int maxUnits);

// cutUtf16, with "…" after the kept units when anything was cut, so a reader
// sees that the text goes on; made safe to show (platform::displaySafeText)
// after the cut, so the cut never leaves a direction mark open.
QString elideUtf16(const QString& text, int maxUnits);

// text with its first character upper-cased (a whole code point when the
// first character is a surrogate pair); an empty text stays empty.
QString capitaliseFirst(const QString& text);

// The label rule of the kit's menu and navigation rows: cut (ending in "…"),
// then capitalise.
inline QString cutAndCapitalise(const QString& text, int maxUnits) {
    return capitaliseFirst(elideUtf16(text, maxUnits));
}

// A Markdown text (a generated thread title, a message) as one line of plain
// text: the words of its blocks without the Markdown marks, an ordered list
// item keeping its number, every run of white space (line breaks included)
// one blank, nothing before or after, made safe to show
// (platform::displaySafeText).
QString oneLinePlainText(const QString& markdown);

}  // namespace orvina
