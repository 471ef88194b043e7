#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "platform/hotkey_service/hotkey_service.h"
#include "platform/single_instance/command_line_actions.h"

namespace orvina::platform {

// One custom keybinding of GNOME's keyboard settings, as the desktop keeps
// it under org.gnome.settings-daemon.plugins.media-keys.
struct GnomeKeybinding {
    QString path;  // its settings path, listed in custom-keybindings
    QString name;
    QString command;
    QString binding;  // a GTK accelerator ("<Control><Alt>o")
};

// System hotkeys as custom keybindings of GNOME's own settings (GNOME 43-47
// have no GlobalShortcuts portal): each hotkey that runs a command-line
// action becomes a keybinding that runs "Orvina --action=NAME", written
// through GSettings (dconf in a GNOME session). The desktop runs the command
// whichever window has the focus; the second launch hands the action to the
// running program. There is no key-up on this path.
//
// Nothing is written before the user agrees: the first system hotkey asks
// the consent callback once per run, and no registration waits for the
// answer. Until it comes, and after a refusal, the hotkeys are the fallback
// service's (the X11 grabs, which fire over X11 windows only), as is a
// hotkey with no action (a prompt's hotkey). Agreed, the hotkeys registered
// so far become keybindings at once; refused() reports a refusal.
// addShortcuts() and removeShortcuts() give and take back the agreement
// later (Settings' control).
//
// Only the keybindings under our own paths (".../custom-keybindings/orvina-NAME/")
// are written, changed and removed; the user's own entries are kept as they
// are. unregisterAll (sign-out) removes every one of ours, also those an
// earlier run left. A key one of the user's own keybindings holds is refused
// with HotKeyError.
class GnomeHotKeyService final : public QObject, public HotKeyService {
    Q_OBJECT
public:
    static constexpr const char* kSchema = "org.gnome.settings-daemon.plugins.media-keys";
    static constexpr const char* kEntrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
    static constexpr const char* kListKey = "custom-keybindings";
    static constexpr const char* kPathPrefix = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

    // Asks the user whether the keybindings may be written; what says what
    // will be written. The answer is given to answer, once, whenever it comes.
    using Consent = std::function<void(QString what, std::function<void(bool)> answer)>;

    // program: the command the keybindings start (this program's path).
    GnomeHotKeyService(HotKeyService& inApp, HotKeyService& fallback, Consent consent, QString program,
                       QObject* parent = nullptr);
    ~GnomeHotKeyService() override;

    // Whether GNOME's keybinding settings are installed here.
    static bool isAvailable();
    // The custom keybindings the settings list now, ours and the user's.
    static std::vector<GnomeKeybinding> keybindings();
    // A hotkey as a GTK accelerator; empty when GNOME cannot name it.
    static QString acceleratorOf(const HotKey& hotKey);
    // The text the consent dialog shows.
    static QString consentText();

    QCoro::Task<> registerHotKey(HotKey hotKey, HotKeyHandler keyDown, HotKeyHandler keyUp,
                                 HotKeyCondition acts = {}) override;
    QCoro::Task<> unregisterHotKeys(QStringList identifiers) override;
    QCoro::Task<> unregisterAll() override;

    // A GTK accelerator in Orvina's own spelling ("<Control><Alt>o" is
    // "Ctrl+Alt+O").
    static QString readableAccelerator(const QString& accelerator);
    // The keys GNOME holds for a registered hotkey, in Orvina's spelling
    // ("Ctrl+Alt+O"); empty when it is not one of the keybindings.
    QString desktopKeys(const QString& identifier) const;
    QString desktopKeysOfAction(const QString& action) const;

    // Why hotKey's keybinding would be refused (GNOME cannot name its key, or
    // one of the user's own keybindings holds it); empty when it would not.
    static QString refusalOf(const HotKey& hotKey);

    // Whether the user agreed this run (the keybindings are written).
    bool shortcutsAdded() const { return _agreement == Agreement::given; }
    // The agreement given or taken back: the hotkeys registered so far become
    // keybindings, or theirs are removed and the fallback takes the keys.
    QCoro::Task<> addShortcuts();
    QCoro::Task<> removeShortcuts();

signals:
    void refused();
    // The keybindings were written or removed (shortcutsAdded() changed).
    void agreementChanged();

private:
    struct Registration {
        QString identifier;
        QString action;
    };
    // A hotkey that runs an action, as registered: written once agreed.
    struct Wanted {
        HotKey hotKey;
        HotKeyHandler keyDown;
        HotKeyHandler keyUp;
        HotKeyCondition acts;
    };
    void ask();
    void answered(bool yes);
    // Writes the keybinding of hotKey; throws HotKeyError when GNOME cannot
    // name the key or one of the user's own keybindings holds it.
    void write(const HotKey& hotKey, const CommandLineAction& action);
    QCoro::Task<> toFallback(Wanted wanted);
    void removeEntry(const QString& action);

    HotKeyService& _inApp;
    HotKeyService& _fallback;
    Consent _consent;
    QString _program;
    enum class Agreement { unasked, asking, given, refused } _agreement = Agreement::unasked;
    std::vector<Registration> _written;
    std::vector<Wanted> _wanted;
    QStringList _fallbackIds;
};

}  // namespace orvina::platform
