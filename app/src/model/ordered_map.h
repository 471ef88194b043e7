#pragma once

#include <QList>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace orvina {

// A map that keeps its entries in insertion order. Setting an existing key
// replaces its value in place; lookups are linear, which suits the handful of
// entries the records hold (message contents, a thread list).
template <class K, class V>
class InsertionOrderedMap {
public:
    using Entry = std::pair<K, V>;
    using const_iterator = typename QList<Entry>::const_iterator;
    using iterator = typename QList<Entry>::iterator;

    InsertionOrderedMap() = default;
    InsertionOrderedMap(std::initializer_list<Entry> entries) {
        for (const auto& e : entries) set(e.first, e.second);
    }

    qsizetype size() const { return _entries.size(); }
    bool isEmpty() const { return _entries.isEmpty(); }
    bool contains(const K& key) const { return find(key) != _entries.cend(); }

    const V* get(const K& key) const {
        auto it = find(key);
        return it == _entries.cend() ? nullptr : &it->second;
    }
    V* get(const K& key) {
        auto it = std::find_if(_entries.begin(), _entries.end(), [&](const Entry& e) { return e.first == key; });
        return it == _entries.end() ? nullptr : &it->second;
    }
    V value(const K& key, const V& fallback = V()) const {
        const V* v = get(key);
        return v ? *v : fallback;
    }

    void set(const K& key, V value) {
        if (V* v = get(key)) {
            *v = std::move(value);
            return;
        }
        _entries.append({key, std::move(value)});
    }
    bool remove(const K& key) {
        auto it = std::find_if(_entries.begin(), _entries.end(), [&](const Entry& e) { return e.first == key; });
        if (it == _entries.end()) return false;
        _entries.erase(it);
        return true;
    }
    void clear() { _entries.clear(); }

    const QList<Entry>& entries() const { return _entries; }
    const_iterator begin() const { return _entries.cbegin(); }
    const_iterator end() const { return _entries.cend(); }
    iterator begin() { return _entries.begin(); }
    iterator end() { return _entries.end(); }

    bool operator==(const InsertionOrderedMap& other) const { return _entries == other._entries; }

private:
    const_iterator find(const K& key) const {
        return std::find_if(_entries.cbegin(), _entries.cend(), [&](const Entry& e) { return e.first == key; });
    }
    QList<Entry> _entries;
};

}  // namespace orvina
