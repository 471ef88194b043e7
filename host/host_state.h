#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>

namespace orvina::host {

// The signed-in state: the panels are placed and shown only while it is
// true, and the tray menu follows it. Set only by the auth channel; every
// set is announced, also one that does not change the value.
class GlobalUserAuth : public QObject {
    Q_OBJECT
public:
    bool userAuth() const { return _userAuth; }
    void setUserAuth(bool value);

signals:
    void userAuthChanged(bool value);

private:
    bool _userAuth = false;
};

// The host's values, owned by the host's root and touched only on the main
// thread.
struct HostState {
    // The one owner of the signed-in state.
    GlobalUserAuth userAuth;
    bool isUserSignedIn() const { return userAuth.userAuth(); }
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
};

}  // namespace orvina::host
