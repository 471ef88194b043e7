#pragma once

// GNOME's custom keybindings in the tests' GSettings memory backend.

#include "platform/hotkey_service/gnome_hotkey_service.h"

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <cstdlib>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace orvina::test {

// The tests' own GSettings, set before GLib first reads its environment: the
// memory backend and the desktop's two schemas compiled for the tests. Run
// by hand, a test program never reaches the user's dconf (where the removal
// below would take the user's own shortcuts).
inline const bool kMemorySettings = [] {
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("GSETTINGS_SCHEMA_DIR", GNOME_TEST_SCHEMAS, 1);
    return true;
}();

// Removes every custom keybinding, ours and the user's.
inline void clearKeybindings() {
    for (const platform::GnomeKeybinding& k : platform::GnomeHotKeyService::keybindings()) {
        GSettings* entry =
            g_settings_new_with_path(platform::GnomeHotKeyService::kEntrySchema, k.path.toUtf8().constData());
        for (const char* key : {"name", "command", "binding"}) g_settings_reset(entry, key);
        g_object_unref(entry);
    }
    GSettings* list = g_settings_new(platform::GnomeHotKeyService::kSchema);
    g_settings_reset(list, platform::GnomeHotKeyService::kListKey);
    g_object_unref(list);
}

}  // namespace orvina::test
