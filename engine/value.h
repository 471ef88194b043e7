#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "engine/export.h"

namespace orvina::engine {

class Value;
using ValueList = std::vector<Value>;
using ValueMap = std::map<QString, Value>;

// The value carried by method calls: null, bool, 64-bit integer, double,
// string, list and string-keyed map, nested freely.
class ORVINA_ENGINE_API Value {
public:
    enum class Type { Null, Bool, Int, Double, String, List, Map };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : _data(b) {}
    Value(int i) : _data(static_cast<std::int64_t>(i)) {}
    Value(std::int64_t i) : _data(i) {}
    Value(double d) : _data(d) {}
    Value(const char* s) : _data(QString::fromUtf8(s)) {}
    Value(const QString& s) : _data(s) {}
    Value(QString&& s) : _data(std::move(s)) {}
    Value(ValueList l) : _data(std::move(l)) {}
    Value(ValueMap m) : _data(std::move(m)) {}

    Type type() const { return static_cast<Type>(_data.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInt() const { return type() == Type::Int; }
    bool isDouble() const { return type() == Type::Double; }
    bool isString() const { return type() == Type::String; }
    bool isMap() const { return type() == Type::Map; }

    // Typed reads; a value of another type gives the fallback.
    bool toBool(bool fallback = false) const;
    std::int64_t toInt(std::int64_t fallback = 0) const;
    double toDouble(double fallback = 0.0) const;
    QString toString(const QString& fallback = {}) const;
    const ValueList& toList() const;
    const ValueMap& toMap() const;

    // Map lookup; a missing key or a non-map gives null.
    const Value& operator[](const QString& key) const;
    // List item; out of range or a non-list gives null.
    const Value& at(std::size_t index) const;

    bool operator==(const Value& other) const { return _data == other._data; }
    bool operator!=(const Value& other) const { return !(*this == other); }

    // A short readable form for diagnostics and test failures.
    QString debugString() const;

private:
    std::variant<std::monostate, bool, std::int64_t, double, QString, ValueList, ValueMap> _data;
};

ORVINA_ENGINE_API void PrintTo(const Value& v, std::ostream* os);

}  // namespace orvina::engine
