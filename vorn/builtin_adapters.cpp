#include "vorn/builtin_adapters.h"

namespace vorn {

namespace {
std::int64_t microsToMillis(std::int64_t micros) { return micros / 1000; }  // truncates toward zero

std::int64_t readMillis(BinaryReader& reader) {
    const std::int64_t ms = reader.readInt();
    if (ms > DateTime::kMaxMillisecondsSinceEpoch || ms < -DateTime::kMaxMillisecondsSinceEpoch)
        throw FormatError("A stored date-time is out of range.");
    return ms;
}
}  // namespace

Value DateTimeWithTimezoneAdapter::readValue(BinaryReader& reader) {
    const std::int64_t ms = readMillis(reader);
    const bool utc = reader.readByte() != 0;
    return Value(DateTime::fromMillisecondsSinceEpoch(ms, utc));
}

void DateTimeWithTimezoneAdapter::writeValue(BinaryWriter& writer, const Value& value) {
    const DateTime* d = value.get<DateTime>();
    if (!d) throw TypeError("DateTimeWithTimezoneAdapter got a " + value.typeName().toStdString());
    writer.writeInt(microsToMillis(d->microsecondsSinceEpoch));
    writer.writeBool(d->isUtc);
}

Value DateTimeAdapter::readValue(BinaryReader& reader) {
    return Value(DateTimeWithoutTZ::fromMillisecondsSinceEpoch(readMillis(reader)));
}

void DateTimeAdapter::writeValue(BinaryWriter& writer, const Value& value) {
    if (const DateTimeWithoutTZ* d = value.get<DateTimeWithoutTZ>()) {
        writer.writeInt(microsToMillis(d->microsecondsSinceEpoch));
        return;
    }
    if (const DateTime* d = value.get<DateTime>()) {
        writer.writeInt(microsToMillis(d->microsecondsSinceEpoch));
        return;
    }
    throw TypeError("DateTimeAdapter got a " + value.typeName().toStdString());
}

Value BigIntAdapter::readValue(BinaryReader& reader) {
    const int count = reader.readByte();
    const QString text = reader.readString(static_cast<std::uint32_t>(count));
    std::optional<BigInt> n = BigInt::parse(text);
    if (!n) throw FormatError("A stored big integer is not a decimal number.");
    return Value(*n);
}

void BigIntAdapter::writeValue(BinaryWriter& writer, const Value& value) {
    const BigInt* n = value.get<BigInt>();
    if (!n) throw TypeError("BigIntAdapter got a " + value.typeName().toStdString());
    const QString& text = n->toString();
    if (text.size() > 255)
        throw VornError(
            QStringLiteral("A big integer can have at most 255 characters of decimal text, got %1.").arg(text.size()));
    writer.writeByte(static_cast<int>(text.size()));
    writer.writeString(text, false);
}

void registerBuiltinAdapters(TypeRegistryImpl& registry) {
    registry.registerAdapter(std::make_shared<DateTimeWithTimezoneAdapter>(), ValueType::dateTime(), true);
    registry.registerAdapter(std::make_shared<DateTimeAdapter>(), ValueType::dateTimeWithoutTZ(), true);
    registry.registerAdapter(std::make_shared<BigIntAdapter>(), ValueType::bigInt(), true);
}

}  // namespace vorn
