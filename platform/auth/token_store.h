#pragma once

#include <QObject>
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
    // What a start finds: the kept token, or, where one is kept but cannot
    // be had now (the keyring locked, away or silent), why not in plain words.
    struct Loaded {
        std::optional<QString> token;
        std::optional<QString> unreadable;
        bool locked = false;  // unreadable because the keyring stayed locked (a new read prompts again)
    };
    virtual QCoro::Task<Loaded> loadKept();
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

// The keyring keeping the program waiting (the bus starting the Secret
// Service, or its password prompt), for the views that say so. One for the
// program, used on the event loop's thread only.
class KeyringWait : public QObject {
    Q_OBJECT
public:
    static KeyringWait& instance();
    // Whether a keyring call has kept its caller waiting long enough to say so.
    bool waiting() const { return _waits > 0; }
    // The user's "Continue without the keyring": every keyring call now
    // waiting ends as if no keyring answered, and the keyring is not asked
    // again in this run, so the session is kept in the file.
    void continueWithout();
    bool skipped() const { return _skipped; }
    // Whether the last wait ended by its time limit or the user's choice,
    // not by the keyring's answer.
    bool gaveUp() const { return _gaveUp; }
    void noteGaveUp() { _gaveUp = true; }
    // Asks the keyring again (a test that starts anew).
    void reset();

    // For the keyring layer: a wait long enough to say so begins, or ends.
    void begin();
    void end();

signals:
    void waitingChanged(bool waiting);
    void continuedWithout();

private:
    int _waits = 0;
    bool _skipped = false;
    bool _gaveUp = false;
};

// The desktop keyring through QtKeychain, under the given service name. The
// Secret Service is asked only when the bus has an owner of it or can start
// one (asked first, without waiting), and a call it leaves unanswered for a
// few seconds while no prompt of its own is up counts as no keyring. A read's
// prompt (at start) is waited for at most kReadPromptLimitMs, a save's longer.
inline constexpr int kReadPromptLimitMs = 30000;
std::unique_ptr<Keyring> makeQtKeychainKeyring(QString service);

// Keeps the token in the keyring under `key`; where no keyring answers, in
// the file at `fallbackPath`, readable and writable by the user alone (mode
// 0600, its directory created 0700), and says so once on the console. A
// token kept in the file while the keyring was away moves into the keyring
// when it answers again. Beside the file, an empty marker (no secret) says
// that the session is kept in the keyring, so a start that cannot read the
// keyring knows the user is still signed in.
class KeyringTokenStore final : public TokenStore {
public:
    KeyringTokenStore(std::unique_ptr<Keyring> keyring, QString key, QString fallbackPath);

    QCoro::Task<std::optional<QString>> load() override;
    QCoro::Task<Loaded> loadKept() override;
    QCoro::Task<TokenSaveOutcome> save(QString token) override;
    QCoro::Task<> clear() override;

    const QString& fallbackPath() const { return _fallbackPath; }

private:
    void announceFallback();
    std::optional<QString> readFile();
    // 0, or the errno of the step that failed.
    int writeFile(const QString& token);
    void removeFile();
    QString markerPath() const { return _fallbackPath + QStringLiteral(".in-keyring"); }
    void setMarker(bool kept);
    QCoro::Task<> moveIntoKeyring(QString token);
    bool marked() const;

    std::unique_ptr<Keyring> _keyring;
    QString _key;
    QString _fallbackPath;
    bool _announced = false;
};

}  // namespace orvina::platform
