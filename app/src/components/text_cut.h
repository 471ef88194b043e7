#pragma once

#include <QString>

namespace orvina {

// The first maxUnits UTF-16 units of text, without an ellipsis. A cut that
// would split a surrogate pair keeps one unit less, so no lone surrogate is
// ever produced.
QString cutUtf16(const QString& text, int maxUnits);

// text with its first character upper-cased (a whole code point when the
// first character is a surrogate pair); an empty text stays empty.
QString capitaliseFirst(const QString& text);

// The label rule of the kit's menu and navigation rows: cut, then capitalise.
inline QString cutAndCapitalise(const QString& text, int maxUnits) { return capitaliseFirst(cutUtf16(text, maxUnits)); }

}  // namespace orvina
