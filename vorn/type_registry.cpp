#include "vorn/type_registry.h"

#include "vorn/format.h"
#include "vorn/log.h"

namespace vorn {

bool ValueType::isExactTypeOf(const Value& v) const {
    switch (_kind) {
    case Kind::Any: return false;
    case Kind::DateTime: return v.kind() == Value::Kind::DateTime;
    case Kind::DateTimeWithoutTZ: return v.kind() == Value::Kind::DateTimeWithoutTZ;
    case Kind::BigInt: return v.kind() == Value::Kind::BigInt;
    case Kind::Record: {
        const RecordRef* r = v.get<RecordRef>();
        return r && r->type == _type;
    }
    }
    return false;
}

bool ValueType::isSupertypeOf(const Value& v) const {
    switch (_kind) {
    case Kind::Any: return true;
    case Kind::DateTime: return v.kind() == Value::Kind::DateTimeWithoutTZ;
    default: return false;
    }
}

QString ValueType::name() const {
    switch (_kind) {
    case Kind::Any: return QStringLiteral("dynamic");
    case Kind::DateTime: return QStringLiteral("DateTime");
    case Kind::DateTimeWithoutTZ: return QStringLiteral("DateTimeWithoutTZ");
    case Kind::BigInt: return QStringLiteral("BigInt");
    case Kind::Record: return typeNameOf(_type);
    }
    return {};
}

void TypeRegistryImpl::registerAdapter(std::shared_ptr<AnyTypeAdapter> adapter, ValueType registeredFor,
                                       bool internal) {
    if (registeredFor.kind() == ValueType::Kind::Any)
        log(QStringLiteral(
            "Registering type adapters for dynamic type is must be avoided, otherwise all the write requests to "
            "Vorn will be handled by given adapter. Please explicitly provide adapter type on registerAdapter "
            "method to avoid this kind of issues. For example if you want to register MyTypeAdapter for MyType "
            "class you can call like this: registerAdapter<MyType>(MyTypeAdapter())"));
    const int id = adapter->typeId();
    int stored = id;
    if (!internal) {
        if (id < 0 || id > format::kMaxAppTypeId) throw VornError(QStringLiteral("TypeId %1 not allowed.").arg(id));
        stored = id + format::kAppTypeIdBase;
        if (findAdapterForTypeId(stored))
            throw VornError(QStringLiteral("There is already a TypeAdapter for typeId %1.").arg(id));
    }
    ResolvedAdapter entry{std::move(adapter), stored, registeredFor};
    for (auto& e : _entries)
        if (e.typeId == stored) {
            e = std::move(entry);
            return;
        }
    _entries.push_back(std::move(entry));
}

const ResolvedAdapter* TypeRegistryImpl::findAdapterForValue(const Value& value) const {
    const ResolvedAdapter* supertype = nullptr;
    for (const auto& e : _entries) {
        if (e.registeredType.isExactTypeOf(value)) return &e;
        if (!supertype && e.registeredType.isSupertypeOf(value)) supertype = &e;
    }
    return supertype;
}

const ResolvedAdapter* TypeRegistryImpl::findAdapterForTypeId(int storedId) const {
    for (const auto& e : _entries)
        if (e.typeId == storedId) return &e;
    return nullptr;
}

}  // namespace vorn
