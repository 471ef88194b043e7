#include "os/atspi_accessibility_trust.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "dark_look.h"
#include "platform/core/dialog_look.h"
#include "os/x11_activation.h"

namespace orvina::host {

namespace {

const QString kService = QStringLiteral("org.a11y.Bus");
const QString kPath = QStringLiteral("/org/a11y/bus");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kStatus = QStringLiteral("org.a11y.Status");
constexpr int kTimeoutMs = 3000;

bool busReachable(QDBusConnection& bus) {
    QDBusMessage m =
        QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    QDBusMessage r = bus.call(m, QDBus::Block, kTimeoutMs);
    return r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty() &&
           !r.arguments().first().toString().isEmpty();
}

bool isEnabled(QDBusConnection& bus) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Get"));
    m << kStatus << QStringLiteral("IsEnabled");
    QDBusMessage r = bus.call(m, QDBus::Block, kTimeoutMs);
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return false;
    return r.arguments().first().value<QDBusVariant>().variant().toBool();
}

void enable(QDBusConnection& bus) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Set"));
    m << kStatus << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    bus.call(m, QDBus::Block, kTimeoutMs);
}

}  // namespace

AtspiAccessibilityTrust::AtspiAccessibilityTrust(std::function<bool()> askConsent)
    : _askConsent(askConsent ? std::move(askConsent) : std::function<bool()>(askWithDialog)) {}

bool AtspiAccessibilityTrust::askWithDialog() {
    // One question at a time: a press while it is up brings it to the front,
    // and the question's own answer decides (the later press asks nothing).
    static QPointer<QMessageBox> asking;
    if (asking) {
        asking->raise();
        asking->activateWindow();
        return false;
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("Switch on accessibility?"),
                    QStringLiteral("Text actions read the text you select in other applications and write answers "
                                   "back through the desktop's accessibility service, which is switched off."));
    box.setInformativeText(QStringLiteral(
        "Switching it on makes every application on this desktop share its text with assistive programs. "
        "You can switch it off again in the desktop's accessibility settings."));
    QPushButton* on = box.addButton(QStringLiteral("Switch On"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
    box.setDefaultButton(on);
    platform::dressDialog(box);
    applyDarkLook(&box);
    asking = &box;
    // The question takes the keyboard from the program whose selection the
    // text action reads next: it gets it back once the question has gone.
    {
        const X11FocusReturn focusReturn;
        box.exec();
    }
    return box.clickedButton() == on;
}

bool AtspiAccessibilityTrust::isProcessTrusted(bool prompt) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !busReachable(bus)) return false;
    if (isEnabled(bus)) return true;
    if (!prompt) return false;
    // A desktop-wide switch: only with the user's word.
    if (!_askConsent()) return false;
    enable(bus);
    return isEnabled(bus);
}

}  // namespace orvina::host
