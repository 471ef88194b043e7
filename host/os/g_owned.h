#pragma once

// GLib's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <glib-object.h>
#pragma pop_macro("signals")

#include <memory>

namespace orvina::host {

// Owning pointers for what GLib and the libraries on it hand over with
// "transfer full": a GObject reference, a GError, or a block from g_malloc.
// Each releases what it holds when it goes; null is fine for all of them.

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};

struct GErrorFree {
    void operator()(GError* error) const {
        if (error) g_error_free(error);
    }
};

struct GFree {
    void operator()(gpointer block) const { g_free(block); }
};

// One reference to a GObject (or a type derived from it, such as an AT-SPI
// accessible or interface).
template <class T>
using GOwned = std::unique_ptr<T, GObjectUnref>;

using GErrorOwned = std::unique_ptr<GError, GErrorFree>;

// A string, struct or array from g_malloc.
template <class T>
using GMallocOwned = std::unique_ptr<T, GFree>;

// Takes over a new reference returned by a call.
template <class T>
GOwned<T> gOwned(T* object) {
    return GOwned<T>(object);
}

// Takes a new reference to an object someone else owns.
template <class T>
GOwned<T> gRef(T* object) {
    return GOwned<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

// Passes a GErrorOwned as a call's GError** out-parameter:
//     GErrorOwned error;
//     const int n = atspi_text_get_character_count(text, errorOut(error));
//     if (error) ...
// Once the statement ends, `error` holds the error that call set, or null;
// an error it held before is freed.
class GErrorOut {
public:
    explicit GErrorOut(GErrorOwned& owner) : _owner(owner) {}
    ~GErrorOut() { _owner.reset(_raw); }
    GErrorOut(const GErrorOut&) = delete;
    GErrorOut& operator=(const GErrorOut&) = delete;

    operator GError**() { return &_raw; }

private:
    GErrorOwned& _owner;
    GError* _raw = nullptr;
};

inline GErrorOut errorOut(GErrorOwned& owner) { return GErrorOut(owner); }

}  // namespace orvina::host
