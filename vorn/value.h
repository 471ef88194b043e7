#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

namespace vorn {

// ---------------------------------------------------------------------------
// Keys: an integer (a box file holds 0..4294967295) or a text (at most 255
// UTF-8 bytes in a box file). Integers sort before texts; texts sort by
// UTF-16 code units, so "B" comes before "a".
class Key {
public:
    Key(std::int64_t i) : _k(i) {}
    Key(int i) : _k(static_cast<std::int64_t>(i)) {}
    Key(unsigned int i) : _k(static_cast<std::int64_t>(i)) {}
    Key(const QString& s) : _k(s) {}
    Key(QString&& s) : _k(std::move(s)) {}
    Key(const char* s) : _k(QString::fromUtf8(s)) {}

    bool isInt() const { return _k.index() == 0; }
    bool isString() const { return _k.index() == 1; }
    std::int64_t toInt() const { return isInt() ? std::get<0>(_k) : 0; }
    const QString& toString() const;

    // The key as it appears in diagnostics: the number, or the text as is.
    QString debugString() const;

    bool operator==(const Key& o) const { return _k == o._k; }
    bool operator!=(const Key& o) const { return !(*this == o); }
    bool operator<(const Key& o) const;
    std::size_t hash() const;

private:
    std::variant<std::int64_t, QString> _k;
};

// Negative, zero or positive, as a sorts before, with or after b.
int defaultKeyComparator(const Key& a, const Key& b);

// ---------------------------------------------------------------------------
// Kinds of values the codec knows besides records.

// A date-time with a UTC flag (stored as type 18).
struct DateTime {
    std::int64_t microsecondsSinceEpoch = 0;
    bool isUtc = true;
    // The range of a date-time: 100,000,000 days either side of the epoch.
    static constexpr std::int64_t kMaxMillisecondsSinceEpoch = 8640000000000000LL;
    static DateTime fromMillisecondsSinceEpoch(std::int64_t ms, bool utc = true) { return {ms * 1000, utc}; }
    std::int64_t millisecondsSinceEpoch() const { return microsecondsSinceEpoch / 1000; }
    bool operator==(const DateTime&) const = default;
};

// A local date-time without a time-zone flag (stored as type 16). It is a
// kind of DateTime for adapter lookup: an entry for DateTime accepts it too.
struct DateTimeWithoutTZ {
    std::int64_t microsecondsSinceEpoch = 0;
    static DateTimeWithoutTZ fromMillisecondsSinceEpoch(std::int64_t ms) { return {ms * 1000}; }
    std::int64_t millisecondsSinceEpoch() const { return microsecondsSinceEpoch / 1000; }
    bool operator==(const DateTimeWithoutTZ&) const = default;
};

// An integer of any size, held as its canonical decimal text (stored as type 17).
class BigInt {
public:
    BigInt() : _text(QStringLiteral("0")) {}
    // Parses an optional "-" followed by decimal digits; nothing else.
    static std::optional<BigInt> parse(const QString& text);
    const QString& toString() const { return _text; }
    bool operator==(const BigInt&) const = default;

private:
    explicit BigInt(QString text) : _text(std::move(text)) {}
    QString _text;
};

// A list of references to the objects of another box (type 12). Only ever read.
struct VornList {
    QString boxName;
    std::vector<Key> keys;
    bool operator==(const VornList&) const = default;
};

// A record stored through a registered adapter. The object is shared, never
// copied: a box hands back the object its index holds.
struct RecordRef {
    std::shared_ptr<void> object;
    std::type_index type = typeid(void);
    bool operator==(const RecordRef& o) const { return object == o.object && type == o.type; }
};

class Value;
using ValueList = std::vector<Value>;
using IntList = std::vector<std::int64_t>;
using DoubleList = std::vector<double>;
using BoolList = std::vector<bool>;

// A map from values to values that keeps the order of its entries.
class ValueMap {
public:
    using Entry = std::pair<Value, Value>;
    ValueMap() = default;
    ValueMap(std::initializer_list<Entry> entries);

    std::size_t size() const;
    bool empty() const;
    const std::vector<Entry>& entries() const { return _entries; }
    std::vector<Entry>::const_iterator begin() const;
    std::vector<Entry>::const_iterator end() const;
    void reserve(std::size_t n);

    // Adds the entry at the end, or replaces the value of an equal key in place.
    void insert(Value key, Value value);
    // Adds the entry at the end without looking for an equal key; for
    // callers that know the key is new (the decoder of a stored map).
    void append(Value key, Value value);
    // The value of an equal key, or nullptr.
    const Value* find(const Value& key) const;
    bool operator==(const ValueMap& o) const;

private:
    std::vector<Entry> _entries;
};

// ---------------------------------------------------------------------------
// A value as the codec sees it. Integers and real numbers stay apart (7 is not
// 7.0), and a typed list keeps its declared element type even when empty.
class Value {
public:
    enum class Kind {
        Null,
        Int,
        Double,
        Bool,
        String,
        Bytes,
        IntList,
        DoubleList,
        BoolList,
        StringList,
        List,
        Map,
        VornList,
        DateTime,
        DateTimeWithoutTZ,
        BigInt,
        Record,
    };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(int i) : _v(static_cast<std::int64_t>(i)) {}
    Value(std::int64_t i) : _v(i) {}
    Value(double d) : _v(d) {}
    Value(bool b) : _v(b) {}
    Value(const char* s) : _v(QString::fromUtf8(s)) {}
    Value(const QString& s) : _v(s) {}
    Value(QString&& s) : _v(std::move(s)) {}
    Value(QByteArray bytes) : _v(std::move(bytes)) {}
    Value(IntList l) : _v(std::move(l)) {}
    Value(DoubleList l) : _v(std::move(l)) {}
    Value(BoolList l) : _v(std::move(l)) {}
    Value(QStringList l) : _v(std::move(l)) {}
    Value(ValueList l) : _v(std::move(l)) {}
    Value(ValueMap m) : _v(std::move(m)) {}
    Value(vorn::VornList l) : _v(std::move(l)) {}
    Value(vorn::DateTime d) : _v(d) {}
    Value(vorn::DateTimeWithoutTZ d) : _v(d) {}
    Value(vorn::BigInt b) : _v(std::move(b)) {}
    Value(RecordRef r) : _v(std::move(r)) {}

    // Wraps a record object; a null pointer gives a null value.
    template <class T>
    static Value record(std::shared_ptr<T> object) {
        if (!object) return Value();
        return Value(RecordRef{std::static_pointer_cast<void>(std::const_pointer_cast<std::remove_const_t<T>>(object)),
                               std::type_index(typeid(T))});
    }

    Kind kind() const { return static_cast<Kind>(_v.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isInt() const { return kind() == Kind::Int; }
    bool isDouble() const { return kind() == Kind::Double; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isString() const { return kind() == Kind::String; }
    bool isRecord() const { return kind() == Kind::Record; }

    // Typed access. Each asserts nothing: a value of another kind gives the
    // fallback (or an empty object).
    std::int64_t toInt(std::int64_t fallback = 0) const { return isInt() ? std::get<std::int64_t>(_v) : fallback; }
    double toDouble(double fallback = 0) const { return isDouble() ? std::get<double>(_v) : fallback; }
    bool toBool(bool fallback = false) const { return isBool() ? std::get<bool>(_v) : fallback; }
    QString toString() const { return isString() ? std::get<QString>(_v) : QString(); }

    template <class T>
    const T* get() const {
        return std::get_if<T>(&_v);
    }

    // The record object if this value holds a record of exactly type T.
    template <class T>
    std::shared_ptr<T> record() const {
        const RecordRef* r = std::get_if<RecordRef>(&_v);
        if (!r || r->type != std::type_index(typeid(T))) return nullptr;
        return std::static_pointer_cast<T>(r->object);
    }

    // The same, moved out of this value (left holding a null object).
    template <class T>
    std::shared_ptr<T> takeRecord() {
        RecordRef* r = std::get_if<RecordRef>(&_v);
        if (!r || r->type != std::type_index(typeid(T))) return nullptr;
        return std::static_pointer_cast<T>(std::move(r->object));
    }

    // Deep equality; records compare by identity.
    bool operator==(const Value& o) const { return _v == o._v; }
    bool operator!=(const Value& o) const { return !(*this == o); }

    // A short readable form for diagnostics.
    QString debugString() const;
    // The name of the value's type, as error messages give it.
    QString typeName() const;

private:
    std::variant<std::monostate, std::int64_t, double, bool, QString, QByteArray, IntList, DoubleList, BoolList,
                 QStringList, ValueList, ValueMap, vorn::VornList, vorn::DateTime, vorn::DateTimeWithoutTZ,
                 vorn::BigInt, RecordRef>
        _v;
};

inline std::size_t ValueMap::size() const { return _entries.size(); }
inline bool ValueMap::empty() const { return _entries.empty(); }
inline std::vector<ValueMap::Entry>::const_iterator ValueMap::begin() const { return _entries.begin(); }
inline std::vector<ValueMap::Entry>::const_iterator ValueMap::end() const { return _entries.end(); }
inline void ValueMap::reserve(std::size_t n) { _entries.reserve(n); }

// A record list for adapters: objects to a list of values.
template <class T>
ValueList recordList(const std::vector<std::shared_ptr<T>>& objects) {
    ValueList list;
    list.reserve(objects.size());
    for (const auto& o : objects) list.push_back(Value::record(o));
    return list;
}

// The readable name of a C++ type, without its namespaces ("Thread").
QString typeNameOf(std::type_index type);

void PrintTo(const Value& v, std::ostream* os);
void PrintTo(const Key& k, std::ostream* os);

}  // namespace vorn

template <>
struct std::hash<vorn::Key> {
    std::size_t operator()(const vorn::Key& k) const { return k.hash(); }
};
