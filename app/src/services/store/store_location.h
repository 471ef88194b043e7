#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace orvina {

// The application's data directory (~/.local/share/Orvina).
QString dataDirectory();
// Where the chat store lives: the data directory + "/localfiles".
QString storeDirectory();
// The data directory of earlier versions (~/.local/share/Orvina/Orvina) and
// the store in it.
QString earlierDataDirectory();
QString earlierStoreDirectory();
// Where the first versions kept the store: the cache directory
// (~/.cache/Orvina/Orvina) + "/localfiles", which cache cleaners empty.
QString oldStoreDirectory();

// A folder for the user's data that another user owns or can write (itself,
// a folder above it, or where a link in its place leads).
class DataFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws DataFolderError ("data folder refused: PATH: why") when the folder
// may not hold the user's data (platform::distrustOfFolder); returns when it
// may, or when it does not exist yet and would be made in a folder that may.
void requireTrustedDataFolder(const QString& path);

// The outcome of moving a store to its new place.
struct StoreMove {
    enum class Outcome {
        NothingToMove,  // no store in the old place
        Moved,          // the old place's files are now in the new place
        Failed,         // the old store is untouched; use it for now
        KeptBoth,       // the new place already holds files; the old store is left alone
    };
    Outcome outcome = Outcome::NothingToMove;
    QString message;  // what was done, for the console; empty when there was nothing to move
};

// Moves the store directory from `from` to `to`: one rename where it can,
// otherwise a copy into a directory beside `to`, renamed into place, and the
// old directory deleted after. Nothing is moved when `to` already holds
// files. A failure leaves `from` as it was. rename is the rename call (for
// tests); ::rename when not given.
using RenameFn = std::function<int(const char* from, const char* to)>;
StoreMove moveStoreDirectory(const QString& from, const QString& to, RenameFn rename = {});

// Moves the plain files of an earlier data directory (the sign-in session,
// recordings) into the data directory, each by one rename; a file whose name
// the new place already holds, or whose rename fails, stays where it was.
// Folders (the store) are left to moveStoreDirectory. Returns what was done
// and what was not, for the console.
QStringList moveEarlierDataFiles(const QString& from, const QString& to);

}  // namespace orvina
