#pragma once

#include <QString>
#include <QUrl>

#include <map>
#include <stdexcept>
#include <vector>

namespace orvina::platform {

// Why loading or reading the environment failed.
class EnvError : public std::runtime_error {
public:
    enum class Kind { FileNotFound, EmptyFile, NotInitialized, InsecureAddress, InsecureFile };
    EnvError(Kind kind, const std::string& what) : std::runtime_error(what), _kind(kind) {}
    Kind kind() const { return _kind; }

private:
    Kind _kind;
};

using EnvMap = std::map<QString, QString>;

// True for an https URL, or an http URL whose host is loopback.
bool isSecureOrLoopbackUrl(const QUrl& url);

// True for the keys that hold a backend address (OV_..._API_URL and the
// sign-in service's AUTH_..._URL).
bool isBackendAddressKey(const QString& key);

// The value of a backend address key, for a request to it. A missing or empty
// value ("null", "") is given back as it is; any other value that is neither
// https nor http to a loopback host throws EnvError InsecureAddress, since it
// would send tokens and the user's text in the clear.
QString requireBackendAddress(const QString& key, const QString& value);

// Parses environment-file text: KEY=VALUE lines; blank lines and lines
// starting with '#' are skipped; an "export " prefix is allowed; values may be
// single-quoted (taken literally) or double-quoted (\n, \r, \t, \", \\ escapes,
// may span lines); an unquoted value is trimmed and ends at " #". Lines
// without '=' are ignored; when unreadableLines is given, their numbers
// (from 1) are appended to it. A later key overrides an earlier one.
EnvMap parseEnvText(const QString& text, std::vector<int>* unreadableLines = nullptr);

// The loaded environment of the process.
class Env {
public:
    // Reads and parses the file. Throws EnvError FileNotFound when it cannot
    // be read, InsecureFile when it is not a regular file, is owned by
    // another user than this one or root, or can be written by its group or
    // by others (its addresses decide where tokens go), EmptyFile when it
    // holds nothing but white space. On failure
    // the previous state is kept. Lines that are not KEY=VALUE are skipped;
    // the console names the first of them (its number, never its text).
    static void load(const QString& path);
    // Installs parsed values directly (tests and tools). Both print a console
    // line for each backend address that will be refused.
    static void loadFromMap(EnvMap values);
    static bool isLoaded();
    // The value of key as text: "null" when the file lacks the key. Throws
    // EnvError NotInitialized before a successful load.
    static QString get(const QString& key);
    // Forgets the loaded values (tests).
    static void unload();

    // Where the library's environment file is, for the binary that holds
    // this code (libApp.so, or the program for its own reads): see pathFor.
    static QString defaultPath();
    // The first of: $ORVINA_ENV_FILE when set; ".env" in binaryDir when it
    // exists (a build tree); the user's file when it exists; the system file
    // (named even when missing, so the error names the documented place).
    static QString pathFor(const QString& binaryDir);
    // The user's own file: $XDG_CONFIG_HOME/Orvina/orvina.env
    // (~/.config/Orvina/orvina.env).
    static QString userPath();
    // The system file, relative to the installed program's folder
    // (lib/orvina): /etc/orvina/orvina.env for a program under /usr.
    static QString systemPath(const QString& binaryDir);
};

}  // namespace orvina::platform
