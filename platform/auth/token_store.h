#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace orvina::platform {

// What became of a save: kept, or why not in plain words ("the disk is
// full"). A failure of the disk is worth trying again later; a keyring that
// refused is the user's answer and is not asked again.
struct TokenSaveOutcome {
    bool kept = true;
    QString cause;
    bool retry = false;
};

// Where the refresh token of the signed-in session is kept between runs.
// The token is a secret: implementations never print it.
class TokenStore {
public:
    virtual ~TokenStore() = default;
    // The kept token, if any.
    virtual QCoro::Task<std::optional<QString>> load() = 0;
    // Keeps the token in place of any earlier one. A token that cannot be
    // kept is reported on the console and in the outcome, not thrown: the
    // session then lasts for this run only unless a later save succeeds.
    virtual QCoro::Task<TokenSaveOutcome> save(QString token) = 0;
    // Forgets the kept token, wherever it is.
    virtual QCoro::Task<> clear() = 0;
};

// A secret store of the desktop (the Secret Service behind QtKeychain in the
// program; fakes in tests).
class Keyring {
public:
    enum class Status {
        Ok,
        NotFound,     // the keyring answered and holds no such entry
        Unavailable,  // no keyring answered
        Refused,      // the keyring answered but refused (access denied)
    };
    struct Entry {
        Status status = Status::NotFound;
        QString value;
    };
    virtual ~Keyring() = default;
    virtual QCoro::Task<Entry> read(QString key) = 0;
    virtual QCoro::Task<Status> write(QString key, QString value) = 0;
    virtual QCoro::Task<Status> remove(QString key) = 0;
};

// Told true when a keyring call has kept the caller waiting long enough to
// say so (the bus starting the Secret Service, or its password prompt), and
// false when that wait ends. One reporter for the program; empty: none.
using KeyringWaitReporter = std::function<void(bool waiting)>;
void setKeyringWaitReporter(KeyringWaitReporter reporter);

// The desktop keyring through QtKeychain, under the given service name. The
// Secret Service is asked only when the bus has it or starts it within a few
// seconds, and a call it leaves unanswered for a few seconds while no prompt
// of its own is up counts as no keyring: nothing waits on it for longer.
std::unique_ptr<Keyring> makeQtKeychainKeyring(QString service);

// Keeps the token in the keyring under `key`; where no keyring answers, in
// the file at `fallbackPath`, readable and writable by the user alone (mode
// 0600, its directory created 0700), and says so once on the console. A
// token kept in the file while the keyring was away moves into the keyring
// when it answers again.
class KeyringTokenStore final : public TokenStore {
public:
    KeyringTokenStore(std::unique_ptr<Keyring> keyring, QString key, QString fallbackPath);

    QCoro::Task<std::optional<QString>> load() override;
    QCoro::Task<TokenSaveOutcome> save(QString token) override;
    QCoro::Task<> clear() override;

    const QString& fallbackPath() const { return _fallbackPath; }

private:
    void announceFallback();
    std::optional<QString> readFile();
    // 0, or the errno of the step that failed.
    int writeFile(const QString& token);
    void removeFile();

    std::unique_ptr<Keyring> _keyring;
    QString _key;
    QString _fallbackPath;
    bool _announced = false;
};

}  // namespace orvina::platform
