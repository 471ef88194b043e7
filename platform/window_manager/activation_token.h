#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include "platform/core/clock.h"

class QWidget;

namespace orvina::platform {

// The activation token a later launch handed over ("Orvina --action=NAME
// --activation-token=TOKEN", from a desktop key's command; see
// withActivationToken), used for the next window of ours that comes up
// within kKeptMs: the window carries it as its startup id (_NET_STARTUP_ID,
// which the desktop's window manager reads for XWayland windows), so the
// desktop gives it the keyboard as it gives a program it has just started.
// Without a token the desktop decides (KDE and X11 give our windows the
// keyboard; GNOME and sway leave it with the program in front). Freshness is
// measured on the clock it is given, which must outlive it; it watches every
// window of the application while it lives.
class ActivationTokens final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kKeptMs = 10000;
    explicit ActivationTokens(Clock& clock, QObject* parent = nullptr);

    // Keeps the token the arguments hand over; arguments without a valid one
    // drop what was kept (it belonged to an earlier press).
    void keepFrom(const QStringList& arguments);
    // The kept token while it is fresh, once; empty otherwise.
    QByteArray take();
    // Sets the kept token, while fresh, on window as its startup id.
    void useFor(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Clock& _clock;
    QByteArray _token;
    qint64 _keptAtMs = 0;
};

}  // namespace orvina::platform
