#pragma once

// Small strict readers over decoded JSON for the provider records. A required
// member that is missing, null or of another kind throws JsonReadError; an
// optional member may be missing or null, but present with another kind it
// throws too. The records' fromMap/fromJson catch it and give nothing.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvina::jsonread {

using Json = nlohmann::ordered_json;

class JsonReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fail(const char* key, const char* what) {
    throw JsonReadError(std::string(key) + ": " + what);
}

// The member under key, or null when it is missing or null.
inline const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) fail(key, "not read from an object");
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

inline QString toQString(const Json& value) {
    const auto& s = value.get_ref<const std::string&>();
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

inline std::optional<QString> optionalString(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) fail(key, "not a text");
    return toQString(*v);
}

inline QString requiredString(const Json& object, const char* key) {
    auto v = optionalString(object, key);
    if (!v) fail(key, "missing");
    return *v;
}

inline std::optional<std::int64_t> optionalInt(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) {
        if (v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) fail(key, "integer out of range");
        return static_cast<std::int64_t>(v->get<std::uint64_t>());
    }
    if (!v->is_number_integer()) fail(key, "not an integer");
    return v->get<std::int64_t>();
}

inline std::int64_t requiredInt(const Json& object, const char* key) {
    auto v = optionalInt(object, key);
    if (!v) fail(key, "missing");
    return *v;
}

inline const Json& requiredObject(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (!v) fail(key, "missing");
    if (!v->is_object()) fail(key, "not an object");
    return *v;
}

// A list member: nothing when missing or null (the caller decides whether that is allowed).
inline const Json* optionalArray(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (v && !v->is_array()) fail(key, "not a list");
    return v;
}

inline const Json& requiredArray(const Json& object, const char* key) {
    const Json* v = optionalArray(object, key);
    if (!v) fail(key, "missing");
    return *v;
}

// A point in time given as whole seconds since the epoch.
inline QDateTime requiredEpochSeconds(const Json& object, const char* key) {
    return QDateTime::fromMSecsSinceEpoch(requiredInt(object, key) * 1000, Qt::UTC);
}

// Runs a throwing reader and turns any failure into nothing.
template <class Read>
auto readOrNothing(Read&& read) -> std::optional<decltype(read())> {
    try {
        return read();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Debug-text pieces: a text as it is, a missing value as null, a list in brackets.
inline QString debugText(const QString& s) { return s; }
inline QString debugText(std::int64_t n) { return QString::number(n); }
inline QString debugText(const QDateTime& t) { return t.toString(Qt::ISODateWithMs); }
inline QString debugText(const Json& j) { return QString::fromStdString(j.dump()); }
template <class T>
QString debugText(const T& record) requires requires {
    record.toString();
}
{ return record.toString(); }
template <class T>
QString debugText(const QList<T>& list);
template <class T>
QString debugText(const std::optional<T>& v) {
    return v ? debugText(*v) : QStringLiteral("null");
}
template <class T>
QString debugText(const QList<T>& list) {
    QStringList parts;
    for (const T& item : list) parts << debugText(item);
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

inline QString debugRecord(const char* name, std::initializer_list<std::pair<const char*, QString>> fields) {
    QStringList parts;
    for (const auto& [field, value] : fields) parts << QString::fromLatin1(field) + QStringLiteral(": ") + value;
    return QString::fromLatin1(name) + u'(' + parts.join(QStringLiteral(", ")) + u')';
}

// Hash pieces, combined in field order.
inline size_t hashCombine(size_t seed, size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
inline size_t hashOf(const QString& s) { return ::qHash(s); }
inline size_t hashOf(std::int64_t n) { return ::qHash(n); }
inline size_t hashOf(const QDateTime& t) { return ::qHash(t); }
inline size_t hashOf(const Json& j) { return std::hash<Json>{}(j); }
template <class E>
size_t hashOf(E e) requires std::is_enum_v<E> {
    return ::qHash(static_cast<int>(e));
}
template <class T>
size_t hashOf(const T& record) requires requires {
    qHash(record, size_t(0));
}
{ return qHash(record, size_t(0)); }
template <class T>
size_t hashOf(const QList<T>& list);
template <class T>
size_t hashOf(const std::optional<T>& v) {
    return v ? hashCombine(1, hashOf(*v)) : 0;
}
template <class T>
size_t hashOf(const QList<T>& list) {
    size_t h = static_cast<size_t>(list.size());
    for (const T& item : list) h = hashCombine(h, hashOf(item));
    return h;
}
template <class... F>
size_t hashFields(size_t seed, const F&... fields) {
    ((seed = hashCombine(seed, hashOf(fields))), ...);
    return seed;
}

}  // namespace orvina::jsonread
