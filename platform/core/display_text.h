#pragma once

#include <QString>

class QFontMetrics;

namespace orvina::platform {

// Text from outside (a prompt's title, a thread's title, a name the backend
// sends) made safe to show on one line: each control character (C0, DEL,
// C1) becomes U+FFFD, tabs and line breaks a blank, and the
// bidirectional marks are balanced (balanceBidiMarks), so the text cannot
// reverse or hide what is shown after it.
QString displaySafeText(const QString& text);

// The text with its bidirectional embeddings, overrides and isolates
// (U+202A–U+202E, U+2066–U+2069) balanced: a closing mark that closes
// nothing open is dropped, and every one left open is closed at the end (an
// isolate closing what was opened inside it, as the Unicode bidi algorithm
// does). Balanced marks are kept, so right-to-left titles read as written.
QString balanceBidiMarks(const QString& text);

// displaySafeText cut to width in that font, ending in "…" where it was cut,
// with the marks the cut left open closed before the "…".
QString elideForDisplay(const QFontMetrics& metrics, const QString& text, int width);

}  // namespace orvina::platform
