#pragma once

// Names of the closed enumerations: each enumeration declares its type name
// and its value names (in declared order) in an EnumInfo specialisation, and
// these helpers turn values into their stored names and read names back.

#include <QString>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvina {

// Specialised in enums.h for every enumeration:
//   static constexpr std::string_view typeName;                 // "AIModel"
//   static constexpr std::array<std::string_view, N> names;     // declared order
template <class E>
struct EnumInfo;

template <class E>
concept DeclaredEnum = std::is_enum_v<E> && requires {
    EnumInfo<E>::kTypeName;
    EnumInfo<E>::kNames;
};

template <DeclaredEnum E>
constexpr std::size_t enumCount() {
    return EnumInfo<E>::kNames.size();
}

// Every value in declared order.
template <DeclaredEnum E>
constexpr std::array<E, enumCount<E>()> enumValues() {
    std::array<E, enumCount<E>()> values{};
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<E>(i);
    return values;
}

// Position of a value in declared order, from 0.
template <DeclaredEnum E>
constexpr int enumIndex(E value) {
    return static_cast<int>(value);
}

// The value at a position, or nothing outside 0..count-1.
template <DeclaredEnum E>
constexpr std::optional<E> enumFromIndex(long long index) {
    if (index < 0 || index >= static_cast<long long>(enumCount<E>())) return std::nullopt;
    return static_cast<E>(index);
}

// The stored and sent form: the bare declared name, letter case included.
template <DeclaredEnum E>
constexpr std::string_view enumNameView(E value) {
    return EnumInfo<E>::kNames[static_cast<std::size_t>(value)];
}

template <DeclaredEnum E>
QString enumName(E value) {
    const std::string_view name = enumNameView(value);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

template <DeclaredEnum E>
std::string enumNameStd(E value) {
    return std::string(enumNameView(value));
}

// The text form: the enumeration's name, a point and the value's name ("AIModel.gpt35").
template <DeclaredEnum E>
QString enumText(E value) {
    const std::string_view type = EnumInfo<E>::kTypeName;
    return QString::fromLatin1(type.data(), static_cast<qsizetype>(type.size())) + u'.' + enumName(value);
}

// Reads a stored name back: the first value, in declared order, whose name
// upper-cased equals the text upper-cased (Unicode case mapping). Nothing is
// trimmed, so blanks count and "AIModel.gpt35" matches no value.
template <DeclaredEnum E>
std::optional<E> enumFromName(const QString& text) {
    static const auto upperNames = [] {
        std::array<QString, enumCount<E>()> upper;
        for (std::size_t i = 0; i < upper.size(); ++i) upper[i] = enumName(static_cast<E>(i)).toUpper();
        return upper;
    }();
    const QString wanted = text.toUpper();
    for (std::size_t i = 0; i < upperNames.size(); ++i)
        if (upperNames[i] == wanted) return static_cast<E>(i);
    return std::nullopt;
}

}  // namespace orvina
