#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

namespace orvina {

// The shared controllers, one instance per type, looked up by type.
class Registry {
public:
    static Registry& instance();

    template <class T>
    T& put(std::shared_ptr<T> object) {
        T& ref = *object;
        auto key = std::type_index(typeid(T));
        if (!_objects.count(key)) _order.push_back(key);
        _objects[key] = std::move(object);
        return ref;
    }

    template <class T>
    T& find() const {
        auto it = _objects.find(std::type_index(typeid(T)));
        if (it == _objects.end()) throw std::logic_error(std::string("controller not registered: ") + typeid(T).name());
        return *static_cast<T*>(it->second.get());
    }

    template <class T>
    std::shared_ptr<T> findShared() const {
        auto it = _objects.find(std::type_index(typeid(T)));
        if (it == _objects.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

    template <class T>
    bool has() const {
        return _objects.count(std::type_index(typeid(T))) != 0;
    }

    // Drops every controller, newest first.
    void clear();

private:
    std::map<std::type_index, std::shared_ptr<void>> _objects;
    std::vector<std::type_index> _order;
};

}  // namespace orvina
