#include "vorn/value.h"

#include <QDateTime>

#include <cmath>
#include <cxxabi.h>
#include <ostream>

namespace vorn {

const QString& Key::toString() const {
    static const QString empty;
    return isString() ? std::get<1>(_k) : empty;
}

QString Key::debugString() const { return isInt() ? QString::number(std::get<0>(_k)) : std::get<1>(_k); }

bool Key::operator<(const Key& o) const { return defaultKeyComparator(*this, o) < 0; }

std::size_t Key::hash() const {
    if (isInt()) return std::hash<std::int64_t>()(std::get<0>(_k));
    return qHash(std::get<1>(_k)) ^ 0x9e3779b97f4a7c15ULL;
}

int defaultKeyComparator(const Key& a, const Key& b) {
    if (a.isInt()) {
        if (!b.isInt()) return -1;
        const std::int64_t x = a.toInt(), y = b.toInt();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (b.isInt()) return 1;
    // QString compares UTF-16 code units; a prefix sorts first.
    return QString::compare(a.toString(), b.toString(), Qt::CaseSensitive);
}

std::optional<BigInt> BigInt::parse(const QString& text) {
    qsizetype i = 0;
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative) i = 1;
    if (i >= text.size()) return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j)
        if (text[j] < QLatin1Char('0') || text[j] > QLatin1Char('9')) return std::nullopt;
    while (i < text.size() - 1 && text[i] == QLatin1Char('0')) ++i;
    QString digits = text.mid(i);
    if (digits == QLatin1String("0")) return BigInt(digits);
    return BigInt(negative ? QStringLiteral("-") + digits : digits);
}

ValueMap::ValueMap(std::initializer_list<Entry> entries) {
    _entries.reserve(entries.size());
    for (const auto& e : entries) insert(e.first, e.second);
}

void ValueMap::insert(Value key, Value value) {
    for (auto& e : _entries)
        if (e.first == key) {
            e.second = std::move(value);
            return;
        }
    _entries.emplace_back(std::move(key), std::move(value));
}

void ValueMap::append(Value key, Value value) { _entries.emplace_back(std::move(key), std::move(value)); }

const Value* ValueMap::find(const Value& key) const {
    for (const auto& e : _entries)
        if (e.first == key) return &e.second;
    return nullptr;
}

bool ValueMap::operator==(const ValueMap& o) const { return _entries == o._entries; }

namespace {

QString doubleText(double d) {
    if (std::isnan(d)) return QStringLiteral("NaN");
    if (std::isinf(d)) return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    QString s = QString::number(d, 'g', 17);
    if (std::trunc(d) == d && std::fabs(d) < 1e17 && !s.contains(QLatin1Char('e'))) s += QStringLiteral(".0");
    return s;
}

template <class L, class F>
QString listText(const L& list, F each) {
    QStringList parts;
    for (const auto& e : list) parts << each(e);
    return QStringLiteral("[") + parts.join(QStringLiteral(", ")) + QStringLiteral("]");
}

QString dateText(std::int64_t micros, bool utc) {
    QDateTime dt = QDateTime::fromMSecsSinceEpoch(micros / 1000, utc ? Qt::UTC : Qt::LocalTime);
    QString s = dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return utc ? s + QStringLiteral("Z") : s;
}

}  // namespace

QString Value::debugString() const {
    switch (kind()) {
    case Kind::Null: return QStringLiteral("null");
    case Kind::Int: return QString::number(std::get<std::int64_t>(_v));
    case Kind::Double: return doubleText(std::get<double>(_v));
    case Kind::Bool: return std::get<bool>(_v) ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::String: return std::get<QString>(_v);
    case Kind::Bytes:
        return listText(std::get<QByteArray>(_v),
                        [](char c) { return QString::number(static_cast<unsigned char>(c)); });
    case Kind::IntList: return listText(std::get<IntList>(_v), [](std::int64_t i) { return QString::number(i); });
    case Kind::DoubleList: return listText(std::get<DoubleList>(_v), doubleText);
    case Kind::BoolList:
        return listText(std::get<BoolList>(_v),
                        [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); });
    case Kind::StringList: return listText(std::get<QStringList>(_v), [](const QString& s) { return s; });
    case Kind::List: return listText(std::get<ValueList>(_v), [](const Value& v) { return v.debugString(); });
    case Kind::Map: {
        QStringList parts;
        for (const auto& [k, v] : std::get<ValueMap>(_v))
            parts << k.debugString() + QStringLiteral(": ") + v.debugString();
        return QStringLiteral("{") + parts.join(QStringLiteral(", ")) + QStringLiteral("}");
    }
    case Kind::VornList: {
        const auto& l = std::get<vorn::VornList>(_v);
        return QStringLiteral("VornList(") + l.boxName + QStringLiteral(", ") +
               listText(l.keys, [](const Key& k) { return k.debugString(); }) + QStringLiteral(")");
    }
    case Kind::DateTime: {
        const auto& d = std::get<vorn::DateTime>(_v);
        return dateText(d.microsecondsSinceEpoch, d.isUtc);
    }
    case Kind::DateTimeWithoutTZ: return dateText(std::get<vorn::DateTimeWithoutTZ>(_v).microsecondsSinceEpoch, false);
    case Kind::BigInt: return std::get<vorn::BigInt>(_v).toString();
    case Kind::Record: return QStringLiteral("Instance of '") + typeName() + QStringLiteral("'");
    }
    return {};
}

QString Value::typeName() const {
    switch (kind()) {
    case Kind::Null: return QStringLiteral("Null");
    case Kind::Int: return QStringLiteral("int");
    case Kind::Double: return QStringLiteral("double");
    case Kind::Bool: return QStringLiteral("bool");
    case Kind::String: return QStringLiteral("String");
    case Kind::Bytes: return QStringLiteral("Uint8List");
    case Kind::IntList: return QStringLiteral("List<int>");
    case Kind::DoubleList: return QStringLiteral("List<double>");
    case Kind::BoolList: return QStringLiteral("List<bool>");
    case Kind::StringList: return QStringLiteral("List<String>");
    case Kind::List: return QStringLiteral("List<dynamic>");
    case Kind::Map: return QStringLiteral("Map<dynamic, dynamic>");
    case Kind::VornList: return QStringLiteral("VornList");
    case Kind::DateTime: return QStringLiteral("DateTime");
    case Kind::DateTimeWithoutTZ: return QStringLiteral("DateTimeWithoutTZ");
    case Kind::BigInt: return QStringLiteral("BigInt");
    case Kind::Record: return typeNameOf(std::get<RecordRef>(_v).type);
    }
    return {};
}

QString typeNameOf(std::type_index type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled : type.name());
    std::free(demangled);
    // Drop namespace qualifiers outside template arguments: "orvina::Thread" -> "Thread".
    int depth = 0;
    qsizetype cut = 0;
    for (qsizetype i = 0; i + 1 < name.size(); ++i) {
        const QChar c = name[i];
        if (c == QLatin1Char('<'))
            ++depth;
        else if (c == QLatin1Char('>'))
            --depth;
        else if (depth == 0 && c == QLatin1Char(':') && name[i + 1] == QLatin1Char(':'))
            cut = i + 2;
    }
    return name.mid(cut);
}

void PrintTo(const Value& v, std::ostream* os) {
    *os << v.typeName().toStdString() << "(" << v.debugString().toStdString() << ")";
}
void PrintTo(const Key& k, std::ostream* os) {
    *os << (k.isInt() ? "int " : "string ") << k.debugString().toStdString();
}

}  // namespace vorn
