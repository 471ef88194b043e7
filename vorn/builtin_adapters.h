#pragma once

#include "vorn/binary_reader.h"
#include "vorn/binary_writer.h"
#include "vorn/format.h"
#include "vorn/type_registry.h"

namespace vorn {

// Date-times with their UTC flag (stored id 18): ms since the epoch as an
// f64, then the flag byte.
class DateTimeWithTimezoneAdapter final : public AnyTypeAdapter {
public:
    int typeId() const override { return format::kDateTimeWithTimezoneType; }
    Value readValue(BinaryReader& reader) override;
    void writeValue(BinaryWriter& writer, const Value& value) override;
};

// Local date-times without a flag (stored id 16): ms since the epoch as an f64.
class DateTimeAdapter final : public AnyTypeAdapter {
public:
    int typeId() const override { return format::kDateTimeType; }
    Value readValue(BinaryReader& reader) override;
    void writeValue(BinaryWriter& writer, const Value& value) override;
};

// Big integers (stored id 17): a character count byte, then the decimal text.
// Refuses a number whose text is over 255 characters.
class BigIntAdapter final : public AnyTypeAdapter {
public:
    int typeId() const override { return format::kBigIntType; }
    Value readValue(BinaryReader& reader) override;
    void writeValue(BinaryWriter& writer, const Value& value) override;
};

// Registers the three adapters above through the internal path, in the
// order 18, 16, 17.
void registerBuiltinAdapters(TypeRegistryImpl& registry);

}  // namespace vorn
