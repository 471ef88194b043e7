#pragma once

#include <QString>

#include <functional>

namespace orvina {

// Where the chat store lives: the application's data directory + "/localfiles".
QString storeDirectory();
// Where earlier versions kept it: the cache directory + "/localfiles", which
// cache cleaners empty.
QString oldStoreDirectory();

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

}  // namespace orvina
