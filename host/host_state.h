#pragma once

#include <QObject>
#include <QString>

namespace orvina::host {

// Process-wide values of the host, touched only on the main thread.
struct HostState {
    // Set only by the auth channel; panels are placed and shown only while true.
    bool isUserSignedIn = false;
    // The text last captured as the selection of the front application.
    QString selectedText;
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
