#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

class QLabel;
class QStackedLayout;

namespace orvina {

namespace platform {
class Clock;
}

class IdTokenProvider;
struct MainWindowParts;
class ButtonChip;
class OrviUserController;
class MacosTextField;

// The feedback form of the About tab: a message and "Send"; a sent message
// shows the thanks with "Go back". A message that could not be sent stays
// in the field with a line saying so, to send again.
class FeedbackScreen : public QWidget {
    Q_OBJECT
public:
    explicit FeedbackScreen(const MainWindowParts& parts, QWidget* parent = nullptr);

    MacosTextField* messageField() const { return _field; }
    ButtonChip* goBackChip() const { return _goBack; }
    bool isSent() const { return _sent; }
    // The failure line, empty unless the last send failed.
    QString failureText() const;

    // Sends the field's text (an empty one too) with the user's number, and
    // the program's and the system's versions, as the form says.
    QCoro::Task<> send();

    // The text the backend gets for a message.
    static QString feedbackText(const QString& message);

private:
    platform::Clock& _clock;
    IdTokenProvider& _idTokens;
    std::shared_ptr<OrviUserController> _users;
    MacosTextField* _field;
    ButtonChip* _send;
    ButtonChip* _goBack;
    QLabel* _failure;
    QStackedLayout* _pages;
    bool _sent = false;
    bool _sending = false;
};

}  // namespace orvina
