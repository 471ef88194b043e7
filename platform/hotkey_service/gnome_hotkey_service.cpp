#include "platform/hotkey_service/gnome_hotkey_service.h"

#include <algorithm>
#include <memory>

#include <QKeySequence>
#include <QPointer>

#include "platform/core/console.h"
#include "platform/hotkey_service/desktop_key_names.h"
#include "platform/hotkey_service/hotkey_refusals.h"
#include "platform/single_instance/command_line_actions.h"
#include "platform/core/error_guard.h"

// GLib's headers name struct members "signals", which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace orvina::platform {

namespace {

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Settings = std::unique_ptr<GSettings, Unref>;

// The schema when it is installed; null otherwise (GSettings aborts on an
// unknown schema).
GSettingsSchema* lookUpSchema(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    return source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
}

Settings listSettings() {
    GSettingsSchema* schema = lookUpSchema(GnomeHotKeyService::kSchema);
    if (!schema) return {};
    Settings settings(g_settings_new_full(schema, nullptr, nullptr));
    g_settings_schema_unref(schema);
    return settings;
}

Settings entrySettings(const QString& path) {
    GSettingsSchema* schema = lookUpSchema(GnomeHotKeyService::kEntrySchema);
    if (!schema) return {};
    Settings settings(g_settings_new_full(schema, nullptr, path.toUtf8().constData()));
    g_settings_schema_unref(schema);
    return settings;
}

QStringList listed(GSettings* list) {
    QStringList paths;
    gchar** values = g_settings_get_strv(list, GnomeHotKeyService::kListKey);
    for (gchar** v = values; v && *v; ++v) paths << QString::fromUtf8(*v);
    g_strfreev(values);
    return paths;
}

void setListed(GSettings* list, const QStringList& paths) {
    std::vector<QByteArray> bytes;
    for (const QString& p : paths) bytes.push_back(p.toUtf8());
    std::vector<const gchar*> values;
    for (const QByteArray& b : bytes) values.push_back(b.constData());
    values.push_back(nullptr);
    g_settings_set_strv(list, GnomeHotKeyService::kListKey, values.data());
}

QString stringOf(GSettings* settings, const char* key) {
    gchar* value = g_settings_get_string(settings, key);
    QString text = QString::fromUtf8(value);
    g_free(value);
    return text;
}

void setString(GSettings* settings, const char* key, const QString& value) {
    g_settings_set_string(settings, key, value.toUtf8().constData());
}

QString pathOf(const QString& action) {
    return QLatin1String(GnomeHotKeyService::kPathPrefix) + QStringLiteral("orvina-") + action + QLatin1Char('/');
}

bool isOurs(const QString& path) {
    return path.startsWith(QLatin1String(GnomeHotKeyService::kPathPrefix) + QStringLiteral("orvina-"));
}

// Clears an entry's keys, so no stale binding stays in the settings.
void resetEntry(const QString& path) {
    if (Settings entry = entrySettings(path)) {
        for (const char* key : {"name", "command", "binding"}) g_settings_reset(entry.get(), key);
    }
}

// An accelerator compared as keys: its modifiers as a set (GTK's spellings
// of Control and Super alike), its key without case ("<Primary><Alt>O" is
// "<Alt><Control>o").
QString comparable(const QString& accelerator) {
    QStringList modifiers;
    QString rest = accelerator;
    while (rest.startsWith(QLatin1Char('<'))) {
        const qsizetype end = rest.indexOf(QLatin1Char('>'));
        if (end < 0) break;
        QString m = rest.mid(1, end - 1).toLower();
        if (m == QLatin1String("primary") || m == QLatin1String("ctrl") || m == QLatin1String("ctl"))
            m = QStringLiteral("control");
        else if (m == QLatin1String("mod4"))
            m = QStringLiteral("super");
        else if (m == QLatin1String("mod1"))
            m = QStringLiteral("alt");
        if (!modifiers.contains(m)) modifiers << m;
        rest = rest.mid(end + 1);
    }
    modifiers.sort();
    return modifiers.join(QLatin1Char('+')) + QLatin1Char('|') + rest.toLower();
}

}  // namespace

GnomeHotKeyService::GnomeHotKeyService(HotKeyService& inApp, HotKeyService& fallback, Consent consent, QString program,
                                       QObject* parent)
    : QObject(parent), _inApp(inApp), _fallback(fallback), _consent(std::move(consent)), _program(std::move(program)) {}

GnomeHotKeyService::~GnomeHotKeyService() = default;

bool GnomeHotKeyService::isAvailable() {
    GSettingsSchema* list = lookUpSchema(kSchema);
    GSettingsSchema* entry = lookUpSchema(kEntrySchema);
    const bool both = list && entry && g_settings_schema_has_key(list, kListKey);
    if (list) g_settings_schema_unref(list);
    if (entry) g_settings_schema_unref(entry);
    return both;
}

std::vector<GnomeKeybinding> GnomeHotKeyService::keybindings() {
    std::vector<GnomeKeybinding> all;
    const Settings list = listSettings();
    if (!list) return all;
    for (const QString& path : listed(list.get())) {
        const Settings entry = entrySettings(path);
        if (!entry) continue;
        all.push_back(
            {path, stringOf(entry.get(), "name"), stringOf(entry.get(), "command"), stringOf(entry.get(), "binding")});
    }
    return all;
}

QString GnomeHotKeyService::acceleratorOf(const HotKey& hotKey) {
    const std::optional<QString> trigger = portalTriggerOf(hotKey);
    if (!trigger) return {};
    QStringList parts = trigger->split(QLatin1Char('+'));
    const QString key = parts.takeLast();
    QString accelerator;
    for (const QString& m : parts) {
        if (m == QLatin1String("CTRL"))
            accelerator += QStringLiteral("<Control>");
        else if (m == QLatin1String("ALT"))
            accelerator += QStringLiteral("<Alt>");
        else if (m == QLatin1String("SHIFT"))
            accelerator += QStringLiteral("<Shift>");
        else if (m == QLatin1String("LOGO"))
            accelerator += QStringLiteral("<Super>");
        else
            return {};
    }
    return accelerator + key;
}

QString GnomeHotKeyService::readableAccelerator(const QString& accelerator) {
    Qt::KeyboardModifiers modifiers;
    QString rest = accelerator;
    while (rest.startsWith(QLatin1Char('<'))) {
        const qsizetype end = rest.indexOf(QLatin1Char('>'));
        if (end < 0) break;
        const QString m = rest.mid(1, end - 1).toLower();
        if (m == QLatin1String("control") || m == QLatin1String("primary") || m == QLatin1String("ctrl") ||
            m == QLatin1String("ctl"))
            modifiers |= Qt::ControlModifier;
        else if (m == QLatin1String("alt") || m == QLatin1String("mod1"))
            modifiers |= Qt::AltModifier;
        else if (m == QLatin1String("shift"))
            modifiers |= Qt::ShiftModifier;
        else if (m == QLatin1String("super") || m == QLatin1String("mod4") || m == QLatin1String("meta"))
            modifiers |= Qt::MetaModifier;
        rest = rest.mid(end + 1);
    }
    // A letter or digit, or a key Qt knows by GTK's name ("F5", "Up").
    const QKeySequence key =
        QKeySequence::fromString(rest.size() == 1 ? rest.toUpper() : rest, QKeySequence::PortableText);
    if (rest.isEmpty() || key.isEmpty() || key.count() != 1) return accelerator;
    return QKeySequence(key[0].key() | modifiers)
        .toString(QKeySequence::PortableText)
        .replace(QLatin1String("Meta+"), QLatin1String("Super+"));
}

QString GnomeHotKeyService::consentText() {
    QString text = QStringLiteral(
        "Orvina's hotkeys cannot reach it over other windows on this desktop unless they are GNOME keyboard "
        "shortcuts. Orvina can add them to Settings → Keyboard → Custom Shortcuts for you: one shortcut per "
        "hotkey, named \"Orvina: …\", with your keys, running one of these commands:\n");
    for (const CommandLineAction& a : commandLineActions())
        text += QStringLiteral("  %1 (%2)\n").arg(actionCommand(a), a.what);
    text += QStringLiteral(
        "They change when you change the hotkeys in Orvina and are removed when you sign out. Your own "
        "shortcuts are not changed. Prompt hotkeys still work only while an X11 program is in front.");
    return text;
}

void GnomeHotKeyService::ask() {
    _agreement = Agreement::asking;
    if (!_consent) return answered(false);
    QPointer<GnomeHotKeyService> self(this);
    _consent(consentText(), [self](bool yes) {
        if (self) self->answered(yes);
    });
}

void GnomeHotKeyService::answered(bool yes) {
    // Settings may have decided while the question was up.
    if (_agreement != Agreement::asking) return;
    if (yes) {
        runDetached(addShortcuts());
        return;
    }
    _agreement = Agreement::refused;
    Console::print(QStringLiteral(
        "Orvina: no GNOME keyboard shortcuts were written (not agreed); hotkeys fire only over X11 windows. "
        "Settings → Chat can add them."));
    emit refused();
    emit agreementChanged();
}

QCoro::Task<> GnomeHotKeyService::addShortcuts() {
    _agreement = Agreement::given;
    QPointer<GnomeHotKeyService> alive(this);
    const std::vector<Wanted> wanted = _wanted;
    // Out of the X11 grabs first: the desktop takes the keys now.
    QStringList grabbed;
    for (const Wanted& w : wanted)
        if (_fallbackIds.removeAll(w.hotKey.identifier) > 0) grabbed << w.hotKey.identifier;
    if (!grabbed.isEmpty()) {
        auto removing = _fallback.unregisterHotKeys(grabbed);
        co_await removing;
        if (!alive) co_return;
    }
    int added = 0;
    for (const Wanted& w : wanted) {
        const CommandLineAction* action = commandLineAction(w.hotKey.action);
        if (!action) continue;
        try {
            write(w.hotKey, *action);
            HotKeyRefusals::instance().accepted(w.hotKey);
            ++added;
        } catch (const HotKeyError& e) {
            HotKeyRefusals::instance().refused(w.hotKey, QString::fromUtf8(e.what()));
        }
    }
    g_settings_sync();
    Console::print(QStringLiteral("Orvina: %1 of %2 hotkeys added to GNOME's keyboard shortcuts (Settings → "
                                  "Keyboard → Custom Shortcuts, \"Orvina: …\").")
                       .arg(added)
                       .arg(wanted.size()));
    emit agreementChanged();
}

QCoro::Task<> GnomeHotKeyService::removeShortcuts() {
    _agreement = Agreement::refused;
    for (const Registration& r : _written) removeEntry(r.action);
    _written.clear();
    g_settings_sync();
    QPointer<GnomeHotKeyService> alive(this);
    const std::vector<Wanted> wanted = _wanted;
    for (const Wanted& w : wanted) {
        try {
            auto moving = toFallback(w);
            co_await moving;
        } catch (const HotKeyError& e) {
            if (alive) HotKeyRefusals::instance().refused(w.hotKey, QString::fromUtf8(e.what()));
        }
        if (!alive) co_return;
    }
    Console::print(
        QStringLiteral("Orvina: its GNOME keyboard shortcuts were removed; hotkeys fire only over X11 "
                       "windows."));
    emit agreementChanged();
}

QCoro::Task<> GnomeHotKeyService::toFallback(Wanted wanted) {
    auto registering = _fallback.registerHotKey(wanted.hotKey, wanted.keyDown, wanted.keyUp, wanted.acts);
    co_await registering;
    _fallbackIds << wanted.hotKey.identifier;
}

QString GnomeHotKeyService::refusalOf(const HotKey& hotKey) {
    const QString accelerator = acceleratorOf(hotKey);
    if (accelerator.isEmpty())
        return QStringLiteral("GNOME's keyboard shortcuts cannot name the key combination ") + readableKeysOf(hotKey);
    for (const GnomeKeybinding& k : keybindings())
        if (!isOurs(k.path) && comparable(k.binding) == comparable(accelerator))
            return QStringLiteral("the key combination %1 is taken by your GNOME shortcut \"%2\"")
                .arg(readableKeysOf(hotKey), k.name);
    return {};
}

void GnomeHotKeyService::write(const HotKey& hotKey, const CommandLineAction& action) {
    if (const QString refusal = refusalOf(hotKey); !refusal.isEmpty()) throw HotKeyError(refusal.toStdString());
    const QString accelerator = acceleratorOf(hotKey);
    const Settings list = listSettings();
    if (!list) throw HotKeyError("GNOME's keyboard shortcut settings are not installed");
    const QString path = pathOf(action.name);
    for (const GnomeKeybinding& k : keybindings())
        if (k.path != path && comparable(k.binding) == comparable(accelerator))
            throw HotKeyError("the key combination " + readableKeysOf(hotKey).toStdString() + " is taken by \"" +
                              k.name.toStdString() + "\"");
    // Another registration of the same action (a changed key) replaces it.
    std::erase_if(_written, [&](const Registration& r) { return r.action == action.name; });
    const Settings entry = entrySettings(path);
    if (!entry) throw HotKeyError("GNOME's keyboard shortcut settings are not installed");
    // The command is made from the program's path and a name of the fixed
    // action table only; the desktop parses it as a shell would, so the path
    // is quoted.
    gchar* program = g_shell_quote(_program.toUtf8().constData());
    const QString command = QString::fromUtf8(program) + QStringLiteral(" --action=") + action.name;
    g_free(program);
    setString(entry.get(), "name", QStringLiteral("Orvina: ") + action.what);
    setString(entry.get(), "command", command);
    setString(entry.get(), "binding", accelerator);
    QStringList paths = listed(list.get());
    if (!paths.contains(path)) {
        paths << path;
        setListed(list.get(), paths);
    }
    _written.push_back({hotKey.identifier, action.name});
}

QCoro::Task<> GnomeHotKeyService::registerHotKey(HotKey hotKey, HotKeyHandler keyDown, HotKeyHandler keyUp,
                                                 HotKeyCondition acts) {
    if (hotKey.scope == HotKeyScope::inapp) {
        auto registering =
            _inApp.registerHotKey(std::move(hotKey), std::move(keyDown), std::move(keyUp), std::move(acts));
        co_await registering;
        co_return;
    }
    const CommandLineAction* action = commandLineAction(hotKey.action);
    if (!action) {
        auto registering = toFallback({std::move(hotKey), std::move(keyDown), std::move(keyUp), std::move(acts)});
        co_await registering;
        co_return;
    }
    // Another registration of the same action (a changed key) replaces it.
    std::erase_if(_wanted, [&](const Wanted& w) { return w.hotKey.action == action->name; });
    _wanted.push_back({hotKey, keyDown, keyUp, acts});
    if (_agreement == Agreement::given) {
        write(hotKey, *action);
        g_settings_sync();
        co_return;
    }
    // Until the user agrees the X11 grabs take the key; nothing waits for
    // the answer.
    QPointer<GnomeHotKeyService> alive(this);
    auto registering = toFallback(_wanted.back());
    co_await registering;
    if (alive && _agreement == Agreement::unasked) ask();
}

void GnomeHotKeyService::removeEntry(const QString& action) {
    const QString path = pathOf(action);
    if (const Settings list = listSettings()) {
        QStringList paths = listed(list.get());
        if (paths.removeAll(path) > 0) setListed(list.get(), paths);
    }
    resetEntry(path);
}

QCoro::Task<> GnomeHotKeyService::unregisterHotKeys(QStringList identifiers) {
    QStringList elsewhere;
    std::erase_if(_wanted, [&](const Wanted& w) { return identifiers.contains(w.hotKey.identifier); });
    for (const QString& id : identifiers) {
        const auto it =
            std::find_if(_written.begin(), _written.end(), [&](const Registration& r) { return r.identifier == id; });
        if (it != _written.end()) {
            removeEntry(it->action);
            _written.erase(it);
        } else {
            elsewhere << id;
        }
    }
    g_settings_sync();
    if (elsewhere.isEmpty()) co_return;
    QStringList grabbed;
    for (const QString& id : elsewhere)
        if (_fallbackIds.removeAll(id) > 0) grabbed << id;
    if (!grabbed.isEmpty() && &_fallback != &_inApp) {
        auto removing = _fallback.unregisterHotKeys(grabbed);
        co_await removing;
    }
    auto removing = _inApp.unregisterHotKeys(elsewhere);
    co_await removing;
}

QCoro::Task<> GnomeHotKeyService::unregisterAll() {
    if (const Settings list = listSettings()) {
        QStringList paths = listed(list.get());
        QStringList ours;
        for (const QString& p : paths)
            if (isOurs(p)) ours << p;
        for (const QString& p : ours) paths.removeAll(p);
        if (!ours.isEmpty()) setListed(list.get(), paths);
        for (const QString& p : ours) resetEntry(p);
        g_settings_sync();
    }
    _written.clear();
    _wanted.clear();
    _fallbackIds.clear();
    auto clearing = _inApp.unregisterAll();
    co_await clearing;
    if (&_fallback != &_inApp) {
        auto clearingFallback = _fallback.unregisterAll();
        co_await clearingFallback;
    }
}

QString GnomeHotKeyService::desktopKeysOfAction(const QString& action) const {
    for (const Registration& r : _written)
        if (r.action == action) return desktopKeys(r.identifier);
    return {};
}

QString GnomeHotKeyService::desktopKeys(const QString& identifier) const {
    for (const Registration& r : _written) {
        if (r.identifier != identifier) continue;
        for (const GnomeKeybinding& k : keybindings())
            if (k.path == pathOf(r.action)) return readableAccelerator(k.binding);
    }
    return {};
}

}  // namespace orvina::platform
