#include "platform/core/display_text.h"

#include <QFontMetrics>

#include <vector>

namespace orvina::platform {

namespace {

constexpr char16_t kPdf = 0x202c;  // closes an embedding or override
constexpr char16_t kPdi = 0x2069;  // closes an isolate
constexpr char16_t kReplacement = 0xfffd;

bool opensEmbedding(char16_t c) { return c == 0x202a || c == 0x202b || c == 0x202d || c == 0x202e; }
bool opensIsolate(char16_t c) { return c >= 0x2066 && c <= 0x2068; }

}  // namespace

QString balanceBidiMarks(const QString& text) {
    // What is open, innermost last: true for an isolate, false for an
    // embedding or override.
    std::vector<bool> open;
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (opensEmbedding(c) || opensIsolate(c)) {
            open.push_back(opensIsolate(c));
        } else if (c == kPdf) {
            // Closes the innermost embedding, only within the innermost isolate.
            if (open.empty() || open.back()) continue;
            open.pop_back();
        } else if (c == kPdi) {
            bool isolateOpen = false;
            for (const bool isolate : open) isolateOpen = isolateOpen || isolate;
            if (!isolateOpen) continue;
            // Embeddings opened inside the isolate end with it.
            while (!open.back()) {
                out += QChar(kPdf);
                open.pop_back();
            }
            open.pop_back();
        }
        out += ch;
    }
    while (!open.empty()) {
        out += QChar(open.back() ? kPdi : kPdf);
        open.pop_back();
    }
    return out;
}

QString displaySafeText(const QString& text) {
    QString out = text;
    for (QChar& ch : out) {
        const char16_t c = ch.unicode();
        if (c == u'\t' || c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029)
            ch = QChar(u' ');
        else if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
            ch = QChar(kReplacement);
    }
    return balanceBidiMarks(out);
}

QString elideForDisplay(const QFontMetrics& metrics, const QString& text, int width) {
    const QString safe = displaySafeText(text);
    const QString shown = metrics.elidedText(safe, Qt::ElideRight, qMax(0, width));
    if (shown == safe) return shown;
    // Qt may leave the marks it kept after the "…" (inside the override):
    // they go, and those still open are closed before the "…".
    constexpr QChar kEllipsis(0x2026);
    const qsizetype at = shown.lastIndexOf(kEllipsis);
    bool marksOnly = at >= 0;
    for (qsizetype i = at + 1; marksOnly && i < shown.size(); ++i) {
        const char16_t c = shown.at(i).unicode();
        marksOnly = opensEmbedding(c) || opensIsolate(c) || c == kPdf || c == kPdi;
    }
    if (!marksOnly) return balanceBidiMarks(shown);
    return balanceBidiMarks(shown.left(at)) + kEllipsis;
}

}  // namespace orvina::platform
