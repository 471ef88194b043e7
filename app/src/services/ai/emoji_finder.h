#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace orvina {

// Finds emoji in text. The text is read as user-perceived characters
// (grapheme clusters); a cluster is an emoji when, with its U+FE0F variation
// selectors removed, it is a recommended emoji of the Unicode emoji data
// (RGI, as ICU knows it): plain pictographs, text-default ones such as ☺
// (with or without the selector), keycaps, flags, tag sequences, skin tones
// and ZWJ sequences. Bare digits, '#' and '*' are not emoji.
class EmojiFinder {
public:
    EmojiFinder();
    ~EmojiFinder();
    EmojiFinder(const EmojiFinder&) = delete;
    EmojiFinder& operator=(const EmojiFinder&) = delete;

    // The first emoji cluster of text, as it stands there (selectors kept).
    std::optional<QString> firstEmoji(const QString& text) const;
    // Whether one cluster, selectors removed, is a known emoji.
    static bool isKnownEmoji(const QString& cluster);

    // The one shared instance, made at its first use.
    static const EmojiFinder& parser();

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace orvina
