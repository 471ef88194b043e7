#include "platform/auth/auth_service.h"

#include <QCryptographicHash>
#include <QFile>

namespace orvina::platform {

namespace {

class SignedOutService final : public AuthService {
public:
    std::optional<AuthUser> currentUser() const override { return std::nullopt; }
    QCoro::Task<bool> restoreSession() override { co_return false; }
    QCoro::Task<AuthUser> signInWithCustomToken(QString) override {
        throw AuthError("sign-in service not configured");
        co_return AuthUser{};
    }
    QCoro::Task<AuthUser> signInWithOAuthAccessToken(QString, QString) override {
        throw AuthError("sign-in service not configured");
        co_return AuthUser{};
    }
    QCoro::Task<QString> getIdToken(bool) override {
        throw AuthError("no signed-in user");
        co_return QString();
    }
    QCoro::Task<> signOut() override { co_return; }
};

AuthService* gService = nullptr;

struct KeptSession {
    KeptSessionReporter reporter;
    QString cause;
};
KeptSession& keptSession() {
    static KeptSession state;
    return state;
}

QByteArray readMachineId() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray id = file.readAll().trimmed();
            if (!id.isEmpty()) return id;
        }
    }
    return {};
}

}  // namespace

AuthService& authService() {
    static SignedOutService signedOut;
    return gService ? *gService : signedOut;
}

void setAuthService(AuthService* service) { gService = service; }

void setKeptSessionReporter(KeptSessionReporter reporter) {
    KeptSession& state = keptSession();
    state.reporter = std::move(reporter);
    if (state.reporter) state.reporter(state.cause);
}

void reportKeptSession(const QString& cause) {
    KeptSession& state = keptSession();
    if (state.cause == cause) return;
    state.cause = cause;
    if (state.reporter) state.reporter(cause);
}

QString deviceIdentifier() {
    const QByteArray machineId = readMachineId();
    if (machineId.isEmpty()) return {};
    // Salted with the program's name so the value cannot be matched with
    // other programs' uses of the machine id.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayLiteral("orvina-device:"));
    hash.addData(machineId);
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace orvina::platform
