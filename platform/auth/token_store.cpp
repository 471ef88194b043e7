#include "platform/auth/token_store.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <cerrno>
#include <coroutine>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include "platform/core/console.h"
#include "platform/core/plain_errors.h"

namespace orvina::platform {

namespace {

// --- QtKeychain ------------------------------------------------------------

// How long the bus may take to start the Secret Service, and how long the
// service may then take to answer while no password prompt of its own is up.
// Past either the keyring counts as away: nothing at start waits on it longer.
constexpr int kServiceStartLimitMs = 3000;
constexpr int kAnswerLimitMs = 5000;
// A prompt of the keyring (its password, to unlock it or to make a new
// keyring) is waited for as long as a user may take to answer it when a
// session is being saved, and the answer for kAnswerLimitMs after; a read
// (the start waits on it) for kReadPromptLimitMs.
constexpr int kSavePromptLimitMs = 300000;
constexpr int kBusAskLimitMs = 1000;
// After this long the user is told what the start is waiting for.
constexpr int kWaitNoticeMs = 500;
constexpr int kPollMs = 200;
const QString kSecretService = QStringLiteral("org.freedesktop.secrets");
// The names the desktop keyring's password prompt holds on the bus while it is up.
const QStringList kPrompters = {QStringLiteral("org.gnome.keyring.SystemPrompter"),
                                QStringLiteral("org.gnome.keyring.PrivatePrompter")};

// Says "waiting" once the wait has lasted kWaitNoticeMs, and "done" when it
// ends, if it said "waiting".
class WaitNotice {
public:
    void tick(qint64 elapsedMs) {
        if (_said || elapsedMs < kWaitNoticeMs) return;
        _said = true;
        KeyringWait::instance().begin();
    }
    void end() {
        if (std::exchange(_said, false)) KeyringWait::instance().end();
    }
    ~WaitNotice() { end(); }

private:
    bool _said = false;
};

// Waits for a keychain job to finish, for at most kAnswerLimitMs while no
// keyring prompt is on the bus. The job may finish inside start(), so the
// connection is made before it starts. The awaiter may be copied on its way
// into the coroutine machinery, so its state is shared.
class JobWaiter {
public:
    JobWaiter(QKeychain::Job* job, int promptLimitMs) : _state(std::make_shared<State>()) {
        _state->promptLimitMs = promptLimitMs;
        QObject::connect(job, &QKeychain::Job::finished, job, [state = _state](QKeychain::Job*) { state->end(); });
        // The user chose to go on without the keyring: the wait ends now.
        QObject::connect(&KeyringWait::instance(), &KeyringWait::continuedWithout, job, [state = _state] {
            if (state->done) return;
            KeyringWait::instance().noteGaveUp();
            state->timedOut = true;
            state->end();
        });
    }
    bool await_ready() const noexcept { return _state->done; }
    void await_suspend(std::coroutine_handle<> h) {
        _state->handle = h;
        _state->clock.start();
        _state->deadlineMs = kAnswerLimitMs;
        auto* timer = new QTimer;
        _state->timer.reset(timer);
        QObject::connect(timer, &QTimer::timeout, timer, [state = _state] { state->poll(); });
        timer->start(kPollMs);
    }
    // False when the limit passed first; the job then runs on by itself.
    bool await_resume() const noexcept { return !_state->timedOut; }

private:
    struct State : std::enable_shared_from_this<State> {
        bool done = false;
        bool timedOut = false;
        bool promptUp = false;
        qint64 deadlineMs = 0;
        qint64 promptLimitMs = 0;
        QElapsedTimer clock;
        WaitNotice notice;
        std::unique_ptr<QTimer, void (*)(QTimer*)> timer{nullptr, [](QTimer* t) { t->deleteLater(); }};
        std::coroutine_handle<> handle;

        void end() {
            if (done) return;
            done = true;
            notice.end();
            timer.reset();
            if (auto h = std::exchange(handle, {}))
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [h]() { h.resume(); }, Qt::QueuedConnection);
        }
        void poll() {
            const qint64 now = clock.elapsed();
            notice.tick(now);
            if (promptUp) deadlineMs = std::min<qint64>(now + kAnswerLimitMs, promptLimitMs);
            if (now >= deadlineMs) {
                KeyringWait::instance().noteGaveUp();
                Console::print(QStringLiteral("Sign-in: the desktop keyring did not answer in time; going on without it."));
                timedOut = true;
                end();
                return;
            }
            askForPrompt();
        }
        // Whether a keyring prompt is up, asked without waiting.
        void askForPrompt() {
            QDBusConnection bus = QDBusConnection::sessionBus();
            if (!bus.isConnected()) return;
            auto up = std::make_shared<int>(0);
            auto left = std::make_shared<int>(static_cast<int>(kPrompters.size()));
            for (const QString& name : kPrompters) {
                QDBusMessage m = QDBusMessage::createMethodCall(
                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
                m << name;
                auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(m, kPollMs * 5));
                QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                                 [self = weak_from_this(), up, left](QDBusPendingCallWatcher* w) {
                                     w->deleteLater();
                                     const QDBusPendingReply<bool> reply = *w;
                                     if (reply.isValid() && reply.value()) ++*up;
                                     if (--*left > 0) return;
                                     if (auto state = self.lock()) state->promptUp = *up > 0;
                                 });
            }
        }
    };
    std::shared_ptr<State> _state;
};

// One call to the bus itself, answered within kBusAskLimitMs; nullopt when
// it gave no answer.
QCoro::Task<std::optional<QDBusMessage>> askBus(QDBusConnection bus, QString method, QVariantList args) {
    QDBusMessage m =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), method);
    m.setArguments(args);
    QDBusPendingCallWatcher watcher(bus.asyncCall(m, kBusAskLimitMs));
    if (!watcher.isFinished()) co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusMessage reply = watcher.reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) co_return std::nullopt;
    co_return reply;
}

// Whether the Secret Service is there to ask: an owner of its name on the
// bus, or one the bus can start (it lists the name as activatable) and does
// start within kServiceStartLimitMs. Without either nothing is waited for.
// KWallet (on KDE) is found by the keychain itself; the bounded wait for the
// answer still holds there.
QCoro::Task<bool> secretServiceUp() {
    if (KeyringWait::instance().skipped()) co_return false;
    if (qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("KDE"), Qt::CaseInsensitive)) co_return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) co_return false;
    auto owning = askBus(bus, QStringLiteral("NameHasOwner"), {kSecretService});
    const std::optional<QDBusMessage> owned = co_await owning;
    if (owned && owned->arguments().constFirst().toBool()) co_return true;
    auto listing = askBus(bus, QStringLiteral("ListActivatableNames"), {});
    const std::optional<QDBusMessage> activatable = co_await listing;
    if (!activatable || !activatable->arguments().constFirst().toStringList().contains(kSecretService))
        co_return false;
    QDBusMessage m =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("StartServiceByName"));
    m << kSecretService << 0u;
    QDBusPendingCallWatcher watcher(bus.asyncCall(m, kServiceStartLimitMs));
    WaitNotice notice;
    QElapsedTimer clock;
    clock.start();
    while (!watcher.isFinished() && !KeyringWait::instance().skipped()) {
        // The answer, or 50 ms, whichever comes first: the user is told
        // while the bus is still starting the service.
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished, std::chrono::milliseconds(50));
        notice.tick(clock.elapsed());
    }
    if (!watcher.isFinished()) co_return false;
    const QDBusPendingReply<uint> reply = watcher;
    co_return reply.isValid();
}

// Whether the Secret Service's default keyring is locked, asked without a
// prompt (its "Locked" property); false when that cannot be told.
QCoro::Task<bool> defaultKeyringLocked() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) co_return false;
    QDBusMessage m = QDBusMessage::createMethodCall(kSecretService, QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
    m << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    QDBusPendingCallWatcher watcher(bus.asyncCall(m, kBusAskLimitMs));
    if (!watcher.isFinished()) co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<QDBusVariant> reply = watcher;
    co_return reply.isValid() && reply.value().variant().toBool();
}

Keyring::Status statusOf(QKeychain::Error error) {
    switch (error) {
    case QKeychain::NoError: return Keyring::Status::Ok;
    case QKeychain::EntryNotFound: return Keyring::Status::NotFound;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser: return Keyring::Status::Refused;
    default: return Keyring::Status::Unavailable;
    }
}

// Jobs are deleted on the next turn of the loop, never inside their own signal.
struct JobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};
template <class J>
using JobPtr = std::unique_ptr<J, JobDeleter>;

template <class J>
JobPtr<J> makeJob(const QString& service, const QString& key) {
    JobPtr<J> job(new J(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Runs a job within the limits of JobWaiter; Unavailable when the keyring
// is not there or did not answer in time. A job that outlives its wait
// deletes itself once it finishes.
template <class J>
QCoro::Task<Keyring::Status> runJob(JobPtr<J>& job, int promptLimitMs) {
    auto checking = secretServiceUp();
    if (!co_await checking) co_return Keyring::Status::Unavailable;
    JobWaiter waiter(job.get(), promptLimitMs);
    job->start();
    if (!co_await waiter) {
        job.release()->setAutoDelete(true);
        co_return Keyring::Status::Unavailable;
    }
    co_return statusOf(job->error());
}

class QtKeychainKeyring final : public Keyring {
public:
    explicit QtKeychainKeyring(QString service) : _service(std::move(service)) {}

    QCoro::Task<Entry> read(QString key) override {
        auto job = makeJob<QKeychain::ReadPasswordJob>(_service, key);
        auto running = runJob(job, kReadPromptLimitMs);
        Entry entry;
        entry.status = co_await running;
        if (entry.status == Status::Ok) entry.value = job->textData();
        // A dismissed unlock prompt reads as "no such entry": while the
        // keyring is still locked, its items were not looked at.
        if (entry.status == Status::NotFound) {
            auto asking = defaultKeyringLocked();
            if (co_await asking) entry.status = Status::Refused;
        }
        co_return entry;
    }

    QCoro::Task<Status> write(QString key, QString value) override {
        auto job = makeJob<QKeychain::WritePasswordJob>(_service, key);
        job->setTextData(value);
        auto running = runJob(job, kSavePromptLimitMs);
        co_return co_await running;
    }

    QCoro::Task<Status> remove(QString key) override {
        auto job = makeJob<QKeychain::DeletePasswordJob>(_service, key);
        auto running = runJob(job, kSavePromptLimitMs);
        const Status status = co_await running;
        co_return status == Status::NotFound ? Status::Ok : status;
    }

private:
    QString _service;
};

// --- The fallback file ------------------------------------------------------

// Creates the directory (and its parents) with mode 0700 where it is new.
bool ensurePrivateDirectory(const QString& dir) {
    if (QFileInfo(dir).isDir()) return true;
    const QString parent = QFileInfo(dir).absolutePath();
    if (parent != dir && !ensurePrivateDirectory(parent)) return false;
    return ::mkdir(QFile::encodeName(dir).constData(), 0700) == 0 || QFileInfo(dir).isDir();
}

}  // namespace

KeyringWait& KeyringWait::instance() {
    static KeyringWait wait;
    return wait;
}

void KeyringWait::begin() {
    if (_waits == 0) _gaveUp = false;
    if (++_waits == 1) emit waitingChanged(true);
}

void KeyringWait::end() {
    if (_waits == 0) return;
    if (--_waits == 0) emit waitingChanged(false);
}

void KeyringWait::continueWithout() {
    if (!_skipped) Console::print(QStringLiteral("Sign-in: going on without the desktop keyring for this run."));
    _skipped = true;
    emit continuedWithout();
}

void KeyringWait::reset() {
    _skipped = false;
    _gaveUp = false;
}

QCoro::Task<TokenStore::Loaded> TokenStore::loadKept() {
    auto loading = load();
    Loaded loaded;
    loaded.token = co_await loading;
    co_return loaded;
}

std::unique_ptr<Keyring> makeQtKeychainKeyring(QString service) {
    return std::make_unique<QtKeychainKeyring>(std::move(service));
}

KeyringTokenStore::KeyringTokenStore(std::unique_ptr<Keyring> keyring, QString key, QString fallbackPath)
    : _keyring(std::move(keyring)), _key(std::move(key)), _fallbackPath(std::move(fallbackPath)) {}

void KeyringTokenStore::announceFallback() {
    if (_announced) return;
    _announced = true;
    Console::print(
        QStringLiteral("Sign-in: no desktop keyring answered; the session is kept in %1, readable by this user only.")
            .arg(QDir::toNativeSeparators(_fallbackPath)));
}

std::optional<QString> KeyringTokenStore::readFile() {
    const QByteArray path = QFile::encodeName(_fallbackPath);
    // Non-blocking, so a FIFO planted in its place cannot hang start-up; it
    // is then refused for not being a regular file.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<QString> token;
    // Only a regular file of our own counts; one that others could read is
    // narrowed back to the user alone.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && st.st_size < 65536) {
        if ((st.st_mode & 0077) != 0) ::fchmod(fd, 0600);
        QByteArray data(static_cast<qsizetype>(st.st_size), '\0');
        qsizetype got = 0;
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, static_cast<size_t>(data.size() - got));
            if (n <= 0) break;
            got += n;
        }
        data.truncate(got);
        const QString text = QString::fromUtf8(data).trimmed();
        if (!text.isEmpty()) token = text;
    }
    ::close(fd);
    return token;
}

int KeyringTokenStore::writeFile(const QString& token) {
    const QFileInfo info(_fallbackPath);
    errno = 0;
    if (!ensurePrivateDirectory(info.absolutePath())) return errno != 0 ? errno : EIO;
    // Written to a fresh file of mode 0600 beside it, then moved into place,
    // so the token is never readable by others, not even for a moment.
    const QByteArray target = QFile::encodeName(_fallbackPath);
    const QByteArray temp = target + ".tmp";
    ::unlink(temp.constData());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    ::fchmod(fd, 0600);  // whatever the umask
    const QByteArray data = token.toUtf8() + '\n';
    qsizetype done = 0;
    int error = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.constData(), target.constData()) != 0) error = errno;
    if (error != 0) ::unlink(temp.constData());
    return error;
}

void KeyringTokenStore::removeFile() { ::unlink(QFile::encodeName(_fallbackPath).constData()); }

bool KeyringTokenStore::marked() const {
    struct stat st {};
    return ::lstat(QFile::encodeName(markerPath()).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

void KeyringTokenStore::setMarker(bool kept) {
    const QByteArray path = QFile::encodeName(markerPath());
    if (!kept) {
        ::unlink(path.constData());
        return;
    }
    if (!ensurePrivateDirectory(QFileInfo(markerPath()).absolutePath())) return;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

QCoro::Task<std::optional<QString>> KeyringTokenStore::load() {
    auto loading = loadKept();
    const Loaded loaded = co_await loading;
    std::optional<QString> token = loaded.token;
    co_return token;
}

QCoro::Task<TokenStore::Loaded> KeyringTokenStore::loadKept() {
    auto reading = _keyring->read(_key);
    const Keyring::Entry entry = co_await reading;
    Loaded loaded;
    switch (entry.status) {
    case Keyring::Status::Ok:
        if (!entry.value.isEmpty()) {
            if (!marked()) setMarker(true);
            loaded.token = entry.value;
            co_return loaded;
        }
        break;
    // A dismissed prompt, like a keyring that is away, leaves the file.
    case Keyring::Status::Unavailable:
    case Keyring::Status::Refused:
        loaded.token = readFile();
        if (loaded.token) {
            announceFallback();
        } else if (marked()) {
            // Kept in the keyring, which cannot give it now: still signed in.
            loaded.locked = entry.status == Keyring::Status::Refused;
            loaded.unreadable = loaded.locked ? QStringLiteral("Your desktop's keyring stayed locked")
                                              : QStringLiteral("Your desktop's keyring did not answer");
        }
        co_return loaded;
    case Keyring::Status::NotFound: setMarker(false); break;
    }
    // Kept in the file while the keyring was away: it moves into the keyring
    // behind the caller, which goes on with it now. A keyring without a
    // default collection asks for a new keyring's password there, and the
    // start does not wait for that answer.
    loaded.token = readFile();
    if (loaded.token) {
        auto moving = moveIntoKeyring(*loaded.token);
        (void)moving;  // dropped, it runs on by itself
    }
    co_return loaded;
}

QCoro::Task<> KeyringTokenStore::moveIntoKeyring(QString token) {
    auto writing = _keyring->write(_key, token);
    if (co_await writing != Keyring::Status::Ok) co_return;
    setMarker(true);
    // A save meanwhile may have written a newer token: only this one goes.
    if (readFile() == token) removeFile();
}

QCoro::Task<TokenSaveOutcome> KeyringTokenStore::save(QString token) {
    auto writing = _keyring->write(_key, token);
    const Keyring::Status status = co_await writing;
    if (status == Keyring::Status::Ok) {
        removeFile();
        setMarker(true);
        co_return TokenSaveOutcome{};
    }
    if (status == Keyring::Status::Refused) {
        removeFile();
        setMarker(false);
        Console::print(
            QStringLiteral("Sign-in: the desktop keyring refused to keep the session; it lasts for this run only."));
        co_return TokenSaveOutcome{false, QStringLiteral("the desktop keyring refused to keep it"), false};
    }
    announceFallback();
    if (const int error = writeFile(token)) {
        Console::print(QStringLiteral("Sign-in: the session could not be written to %1 (%2); it lasts for this run "
                                      "only unless a later try succeeds.")
                           .arg(QDir::toNativeSeparators(_fallbackPath), QString::fromLocal8Bit(std::strerror(error))));
        co_return TokenSaveOutcome{false, plainFileError(error), true};
    }
    co_return TokenSaveOutcome{};
}

QCoro::Task<> KeyringTokenStore::clear() {
    removeFile();
    setMarker(false);
    auto removing = _keyring->remove(_key);
    co_await removing;
}

}  // namespace orvina::platform
