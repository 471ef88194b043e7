#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "platform/core/clock.h"

namespace orvina::platform {

// Synthetic keys through the desktop portal's RemoteDesktop interface, with
// the keyboard as its only device. The first chord makes the session
// (CreateSession, SelectDevices, Start: KDE grants it without a dialog,
// GNOME asks once per session); later chords reuse it until the desktop
// closes it, after which the next chord makes a new one. The setup's time
// limits are measured on the clock it is given, which must outlive it.
class PortalKeyboard final : public QObject {
    Q_OBJECT
public:
    // X keysyms pressed in order and released in reverse.
    using Chord = QList<int>;

    explicit PortalKeyboard(Clock& clock);
    ~PortalKeyboard() override;
    PortalKeyboard(const PortalKeyboard&) = delete;
    PortalKeyboard& operator=(const PortalKeyboard&) = delete;

    // Whether the session bus offers the RemoteDesktop interface.
    static QCoro::Task<bool> available();

    // Sends the chord to the program with the keyboard focus. Empty when the
    // keys went out, else the sentence that tells the user why not. Each
    // request of the session's setup may take timeLimitMs (GNOME's question
    // waits on the user); parentWindow is the portal's window handle.
    QCoro::Task<QString> press(Chord chord, QString parentWindow, int timeLimitMs);

    // Ends the session.
    void close();

private slots:
    void onSessionClosed();

private:
    QCoro::Task<QString> openSession(QString parentWindow, int timeLimitMs);

    Clock& _clock;
    QString _session;
};

}  // namespace orvina::platform
