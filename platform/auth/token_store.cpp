#include "platform/auth/token_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <cerrno>
#include <coroutine>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qt6keychain/keychain.h>

#include "platform/core/console.h"
#include "platform/core/plain_errors.h"

namespace orvina::platform {

namespace {

// --- QtKeychain ------------------------------------------------------------

// Waits for a keychain job to finish. The job may finish inside start(), so
// the connection is made before it starts. The awaiter may be copied on its
// way into the coroutine machinery, so its state is shared.
class JobWaiter {
public:
    explicit JobWaiter(QKeychain::Job* job) : _state(std::make_shared<State>()) {
        QObject::connect(job, &QKeychain::Job::finished, job, [state = _state](QKeychain::Job*) {
            state->done = true;
            if (auto h = std::exchange(state->handle, {}))
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [h]() { h.resume(); }, Qt::QueuedConnection);
        });
    }
    bool await_ready() const noexcept { return _state->done; }
    void await_suspend(std::coroutine_handle<> h) { _state->handle = h; }
    void await_resume() const noexcept {}

private:
    struct State {
        bool done = false;
        std::coroutine_handle<> handle;
    };
    std::shared_ptr<State> _state;
};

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

class QtKeychainKeyring final : public Keyring {
public:
    explicit QtKeychainKeyring(QString service) : _service(std::move(service)) {}

    QCoro::Task<Entry> read(QString key) override {
        auto job = makeJob<QKeychain::ReadPasswordJob>(_service, key);
        JobWaiter waiter(job.get());
        job->start();
        co_await waiter;
        Entry entry;
        entry.status = statusOf(job->error());
        if (entry.status == Status::Ok) entry.value = job->textData();
        co_return entry;
    }

    QCoro::Task<Status> write(QString key, QString value) override {
        auto job = makeJob<QKeychain::WritePasswordJob>(_service, key);
        job->setTextData(value);
        JobWaiter waiter(job.get());
        job->start();
        co_await waiter;
        co_return statusOf(job->error());
    }

    QCoro::Task<Status> remove(QString key) override {
        auto job = makeJob<QKeychain::DeletePasswordJob>(_service, key);
        JobWaiter waiter(job.get());
        job->start();
        co_await waiter;
        const Status status = statusOf(job->error());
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

QCoro::Task<std::optional<QString>> KeyringTokenStore::load() {
    auto reading = _keyring->read(_key);
    const Keyring::Entry entry = co_await reading;
    switch (entry.status) {
    case Keyring::Status::Ok:
        if (!entry.value.isEmpty()) co_return entry.value;
        break;
    case Keyring::Status::Unavailable:
        if (auto token = readFile()) {
            announceFallback();
            co_return token;
        }
        co_return std::nullopt;
    case Keyring::Status::Refused: co_return std::nullopt;
    case Keyring::Status::NotFound: break;
    }
    // Kept in the file while the keyring was away: move it into the keyring.
    auto token = readFile();
    if (token) {
        auto writing = _keyring->write(_key, *token);
        if (co_await writing == Keyring::Status::Ok) removeFile();
    }
    co_return token;
}

QCoro::Task<TokenSaveOutcome> KeyringTokenStore::save(QString token) {
    auto writing = _keyring->write(_key, token);
    const Keyring::Status status = co_await writing;
    if (status == Keyring::Status::Ok) {
        removeFile();
        co_return TokenSaveOutcome{};
    }
    if (status == Keyring::Status::Refused) {
        removeFile();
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
    auto removing = _keyring->remove(_key);
    co_await removing;
}

}  // namespace orvina::platform
