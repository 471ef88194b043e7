#include "engine/value.h"

#include <QStringList>

#include <ostream>

namespace orvina::engine {

namespace {
const Value kNull;
const ValueList kEmptyList;
const ValueMap kEmptyMap;
}  // namespace

bool Value::toBool(bool fallback) const {
    if (auto p = std::get_if<bool>(&_data)) return *p;
    return fallback;
}

std::int64_t Value::toInt(std::int64_t fallback) const {
    if (auto p = std::get_if<std::int64_t>(&_data)) return *p;
    return fallback;
}

double Value::toDouble(double fallback) const {
    if (auto p = std::get_if<double>(&_data)) return *p;
    if (auto p = std::get_if<std::int64_t>(&_data)) return static_cast<double>(*p);
    return fallback;
}

QString Value::toString(const QString& fallback) const {
    if (auto p = std::get_if<QString>(&_data)) return *p;
    return fallback;
}

const ValueList& Value::toList() const {
    if (auto p = std::get_if<ValueList>(&_data)) return *p;
    return kEmptyList;
}

const ValueMap& Value::toMap() const {
    if (auto p = std::get_if<ValueMap>(&_data)) return *p;
    return kEmptyMap;
}

const Value& Value::operator[](const QString& key) const {
    if (auto p = std::get_if<ValueMap>(&_data)) {
        auto it = p->find(key);
        if (it != p->end()) return it->second;
    }
    return kNull;
}

const Value& Value::at(std::size_t index) const {
    if (auto p = std::get_if<ValueList>(&_data)) {
        if (index < p->size()) return (*p)[index];
    }
    return kNull;
}

QString Value::debugString() const {
    switch (type()) {
    case Type::Null: return QStringLiteral("null");
    case Type::Bool: return toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Int: return QString::number(toInt());
    case Type::Double: return QString::number(toDouble(), 'g', 17);
    case Type::String: return QLatin1Char('"') + toString() + QLatin1Char('"');
    case Type::List: {
        QStringList parts;
        for (const auto& v : toList()) parts << v.debugString();
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Type::Map: {
        QStringList parts;
        for (const auto& [k, v] : toMap()) parts << k + QStringLiteral(": ") + v.debugString();
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    }
    return {};
}

void PrintTo(const Value& v, std::ostream* os) { *os << v.debugString().toStdString(); }

}  // namespace orvina::engine
