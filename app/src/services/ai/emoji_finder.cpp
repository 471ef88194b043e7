#include "src/services/ai/emoji_finder.h"

#include <QList>

#include <mutex>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace orvina {

namespace {

constexpr char32_t kVariationSelector16 = 0xFE0F;

bool isRgiEmoji(const std::u16string& s) {
    return !s.empty() && u_stringHasBinaryProperty(reinterpret_cast<const UChar*>(s.data()),
                                                   static_cast<int32_t>(s.size()), UCHAR_RGI_EMOJI);
}

void appendCodePoint(std::u16string& out, char32_t c) {
    if (c > 0xFFFF) {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

}  // namespace

struct EmojiFinder::Impl {
    std::unique_ptr<icu::BreakIterator> clusters;
    mutable std::mutex mutex;  // a break iterator holds its text
};

EmojiFinder::EmojiFinder() : _impl(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    _impl->clusters.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) _impl->clusters.reset();
}

EmojiFinder::~EmojiFinder() = default;

const EmojiFinder& EmojiFinder::parser() {
    static const EmojiFinder instance;
    return instance;
}

bool EmojiFinder::isKnownEmoji(const QString& cluster) {
    // The cluster without its selectors, and the same with a selector after
    // every text-default pictograph (the form the emoji data lists for
    // sequences such as 🌧️, 1️⃣ or 👁️‍🗨️).
    std::vector<char32_t> points;
    for (const char32_t c : cluster.toUcs4())
        if (c != kVariationSelector16) points.push_back(c);
    std::u16string bare, qualified;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const char32_t c = points[i];
        appendCodePoint(bare, c);
        appendCodePoint(qualified, c);
        const bool textDefault = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI) &&
                                 !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION) &&
                                 !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_MODIFIER);
        const bool modifierFollows =
            i + 1 < points.size() && u_hasBinaryProperty(static_cast<UChar32>(points[i + 1]), UCHAR_EMOJI_MODIFIER);
        if (textDefault && !modifierFollows) appendCodePoint(qualified, kVariationSelector16);
    }
    return isRgiEmoji(bare) || isRgiEmoji(qualified);
}

std::optional<QString> EmojiFinder::firstEmoji(const QString& text) const {
    if (text.isEmpty() || !_impl->clusters) return std::nullopt;
    const icu::UnicodeString ustr(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
    std::lock_guard lock(_impl->mutex);
    icu::BreakIterator& it = *_impl->clusters;
    it.setText(ustr);
    int32_t start = it.first();
    for (int32_t end = it.next(); end != icu::BreakIterator::DONE; start = end, end = it.next()) {
        const QString cluster = text.mid(start, end - start);
        if (isKnownEmoji(cluster)) return cluster;
    }
    return std::nullopt;
}

}  // namespace orvina
