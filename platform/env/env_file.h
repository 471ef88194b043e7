#pragma once

#include <QString>

#include <map>
#include <stdexcept>
#include <vector>

namespace orvina::platform {

// Why loading or reading the environment failed.
class EnvError : public std::runtime_error {
public:
    enum class Kind { FileNotFound, EmptyFile, NotInitialized };
    EnvError(Kind kind, const std::string& what) : std::runtime_error(what), _kind(kind) {}
    Kind kind() const { return _kind; }

private:
    Kind _kind;
};

using EnvMap = std::map<QString, QString>;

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
    // be read, EmptyFile when it holds nothing but white space. On failure
    // the previous state is kept. Lines that are not KEY=VALUE are skipped;
    // the console names the first of them (its number, never its text).
    static void load(const QString& path);
    // Installs parsed values directly (tests and tools).
    static void loadFromMap(EnvMap values);
    static bool isLoaded();
    // The value of key as text: "null" when the file lacks the key. Throws
    // EnvError NotInitialized before a successful load.
    static QString get(const QString& key);
    // Forgets the loaded values (tests).
    static void unload();

    // Where the library's environment file is: $ORVINA_ENV_FILE when set,
    // otherwise ".env" beside the binary that holds this code (libApp.so).
    static QString defaultPath();
};

}  // namespace orvina::platform
