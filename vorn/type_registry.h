#pragma once

#include <QString>

#include <array>
#include <memory>
#include <typeindex>
#include <vector>

#include "vorn/errors.h"
#include "vorn/value.h"

namespace vorn {

class BinaryReader;
class BinaryWriter;

// The type an adapter is registered for. It decides which values the
// adapter writes: values of exactly that type, or failing any exact entry,
// values of a subtype (a DateTimeWithoutTZ is a kind of DateTime, and every
// value is a kind of the universal type).
class ValueType {
public:
    enum class Kind { Any, DateTime, DateTimeWithoutTZ, BigInt, Record };

    static ValueType any() { return ValueType(Kind::Any, typeid(Value)); }
    static ValueType dateTime() { return ValueType(Kind::DateTime, typeid(DateTime)); }
    static ValueType dateTimeWithoutTZ() { return ValueType(Kind::DateTimeWithoutTZ, typeid(DateTimeWithoutTZ)); }
    static ValueType bigInt() { return ValueType(Kind::BigInt, typeid(BigInt)); }

    // The type for T: a record class, or Value (the universal type),
    // DateTime, DateTimeWithoutTZ or BigInt.
    template <class T>
    static ValueType of() {
        if constexpr (std::is_same_v<T, Value>)
            return any();
        else if constexpr (std::is_same_v<T, DateTime>)
            return dateTime();
        else if constexpr (std::is_same_v<T, DateTimeWithoutTZ>)
            return dateTimeWithoutTZ();
        else if constexpr (std::is_same_v<T, BigInt>)
            return bigInt();
        else
            return ValueType(Kind::Record, typeid(T));
    }

    Kind kind() const { return _kind; }
    // The value's own type is this type.
    bool isExactTypeOf(const Value& v) const;
    // The value's type is a proper subtype of this type.
    bool isSupertypeOf(const Value& v) const;
    // "Thread", "DateTime", "dynamic" for the universal type.
    QString name() const;

    bool operator==(const ValueType& o) const { return _kind == o._kind && _type == o._type; }

private:
    ValueType(Kind k, std::type_index t) : _kind(k), _type(t) {}
    Kind _kind;
    std::type_index _type;
};

// Writes and reads one type's payload (without the type id byte).
class AnyTypeAdapter {
public:
    virtual ~AnyTypeAdapter() = default;
    // 0..223 for application adapters; internal adapters use their stored id.
    virtual int typeId() const = 0;
    virtual Value readValue(BinaryReader& reader) = 0;
    virtual void writeValue(BinaryWriter& writer, const Value& value) = 0;
};

// The adapter of one record type T. Records travel as std::shared_ptr<T>:
// `read` makes a new object, `write` writes the fields of a given one.
//
//   class ThreadAdapter : public vorn::TypeAdapter<Thread> {
//       int typeId() const override { return 0; }
//       std::shared_ptr<Thread> read(vorn::BinaryReader& r) override { ... r.readString() ... }
//       void write(vorn::BinaryWriter& w, const Thread& t) override { w.writeString(t.threadTitle); ... }
//   };
//   engine.registerAdapter(std::make_shared<ThreadAdapter>());   // stored type id 32
template <class T>
class TypeAdapter : public AnyTypeAdapter {
public:
    using RecordType = T;
    virtual std::shared_ptr<T> read(BinaryReader& reader) = 0;
    virtual void write(BinaryWriter& writer, const T& value) = 0;

    Value readValue(BinaryReader& reader) final { return Value::record<T>(read(reader)); }
    void writeValue(BinaryWriter& writer, const Value& value) final {
        std::shared_ptr<T> object = value.record<T>();
        if (!object) throw TypeError("Adapter got a value of type " + value.typeName().toStdString());
        write(writer, *object);
    }
};

// One registry entry.
struct ResolvedAdapter {
    std::shared_ptr<AnyTypeAdapter> adapter;
    int typeId;                // the stored id, written before the payload
    ValueType registeredType;  // decides which values the entry takes
};

// What the codec asks of a registry.
class TypeRegistry {
public:
    virtual ~TypeRegistry() = default;
    // The entry that writes the value: an exact entry anywhere, else the first
    // entry of a supertype, else nullptr.
    virtual const ResolvedAdapter* findAdapterForValue(const Value& value) const = 0;
    // The entry stored under the id, or nullptr.
    virtual const ResolvedAdapter* findAdapterForTypeId(int storedId) const = 0;
};

// Adapters by stored type id, in order of first registration; entries are
// never removed. Application ids 0..223 are stored as id + 32.
class TypeRegistryImpl : public TypeRegistry {
public:
    // Registers an adapter for its own record type (A::RecordType).
    template <class A>
    void registerAdapter(std::shared_ptr<A> adapter, bool internal = false) {
        registerAdapter(std::static_pointer_cast<AnyTypeAdapter>(std::move(adapter)),
                        ValueType::of<typename A::RecordType>(), internal);
    }
    // Registers an adapter for the given type. Fails with VornError for an
    // application id outside 0..223 or one that is taken. An internal adapter
    // is stored under its id as is and replaces an earlier one in place.
    void registerAdapter(std::shared_ptr<AnyTypeAdapter> adapter, ValueType registeredFor, bool internal = false);

    const ResolvedAdapter* findAdapterForValue(const Value& value) const override;
    const ResolvedAdapter* findAdapterForTypeId(int storedId) const override;

    // The entries in registration order.
    const std::vector<ResolvedAdapter>& entries() const { return _entries; }

private:
    std::vector<ResolvedAdapter> _entries;
};

}  // namespace vorn
