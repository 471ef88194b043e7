#pragma once

#include <QWidget>

class QLabel;

namespace orvina {

class ButtonChip;

// Shown under a spinner while the desktop's keyring keeps the program
// waiting: says so, and offers to go on without the keyring (the session is
// then kept in the program's own file, readable by the user alone). When
// the wait was given up (its time limit, or the button), it says that the
// program went on without the keyring. Hidden otherwise.
class KeyringWaitNotice : public QWidget {
    Q_OBJECT
public:
    explicit KeyringWaitNotice(QWidget* parent = nullptr);

    QLabel* words() const { return _words; }
    ButtonChip* continueButton() const { return _continue; }

    static QString waitingText() { return QStringLiteral("Waiting for your desktop's keyring…"); }
    static QString wentOnText() {
        return QStringLiteral("Your desktop's keyring did not answer: Orvina goes on without it.");
    }

private:
    void follow(bool waiting);

    QLabel* _words;
    ButtonChip* _continue;
};

}  // namespace orvina
