#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>

namespace orvina::host {

// Process-wide values of the host, touched only on the main thread.
struct HostState {
    // Set only by the auth channel; panels are placed and shown only while true.
    bool isUserSignedIn = false;
    // The text last captured as the selection of the front application.
    QString selectedText;
    // The selection bar: its content frame, the platform entry it uses (the
    // entry's ID is its position in the list), the button Return acts on, and
    // the pointer (y-up screen coordinates) when it was last placed, from
    // which the prompt menu is placed too.
    QRectF selectionBarRect;
    QString selectedPlatformId;
    qint64 selectedPlatformIndex = 0;
    qint64 highlightedButtonIndex = 0;
    QPointF lastMouseLocation;
    // Hotkey labels shown beside the tray menu's entries.
    QString openShortcutText;
    QString quickChatShortcutText;
    QString quickVoiceShortcutText;
    // The microphone status last printed (a MicrophoneStatus), -1 for none.
    int reportedMicrophoneStatus = -1;

    static HostState& shared();
};

// The signed-in state the tray menu follows. Every set is announced, also
// one that does not change the value.
class GlobalUserAuth : public QObject {
    Q_OBJECT
public:
    static GlobalUserAuth& shared();

    bool userAuth() const { return _userAuth; }
    void setUserAuth(bool value);

signals:
    void userAuthChanged(bool value);

private:
    bool _userAuth = false;
};

}  // namespace orvina::host
