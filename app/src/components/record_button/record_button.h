#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>

#include <qcoro/qcorotask.h>

#include "platform/core/clock.h"
#include "src/components/record_button/record_button_parts.h"

class QLabel;

namespace orvina {

class ChatState;
class AccessesController;
class KitIcon;
class OrviUserController;
class QueryChatElementController;
class QuickChatElementController;
class RecorderController;
class IdTokenProvider;
class TextEditingController;
class WindowFeaturesController;

// The microphone chip at the end of a chat input. A tap records (the chip
// widens to the elapsed time with cancel and stop); after stopping it offers
// playback, discarding, and turning the recording into text, which replaces
// the text of the field it belongs to. The recorder's record-area flag is
// the application's sign that a recording is in progress in an input; when
// someone else clears it, the chip goes back to the microphone.
//
// Timers (the elapsed seconds, the end of the width change, the cancel's
// delay) run on the platform clock.
class RecordButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 32;
    static constexpr int kNarrowWidth = 32;
    static constexpr int kWideWidth = 136;
    static constexpr std::chrono::milliseconds kWidthAnimation{150};
    static constexpr std::chrono::milliseconds kCancelDelay{155};
    static constexpr std::chrono::milliseconds kShowAnimation{10};

    // field must outlive the chip.
    RecordButton(TextEditingController& field, const RecordButtonParts& parts, QWidget* parent = nullptr);
    ~RecordButton() override;

    enum class Layout { microphone, recording, recorded, empty };
    Layout layout() const;
    bool isRecordingLayout() const { return _isRecordingLayout; }
    bool isCancelVisible() const { return _isCancelVisible; }
    const QString& elapsedText() const { return _elapsedText; }
    // The time the chip shows: the playback position while playing, else the elapsed time.
    QString shownTimeText() const;
    int targetWidth() const { return (_isRecordingLayout || _isRecordedLayout) ? kWideWidth : kNarrowWidth; }

    // Whole minutes and the remaining seconds, two digits at least ("01:05").
    static QString elapsedTextFor(int seconds);

    // The controls, as taps run them.
    QCoro::Task<> microphoneTap();
    QCoro::Task<> stopTap();
    QCoro::Task<> cancelTap();
    QCoro::Task<> playPauseTap();
    QCoro::Task<> toTextTap();
    void discardTap();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void rebuild();
    void reset();
    void startTimer();
    void tick();
    void runAnimationForward();
    void widthChanged();
    bool anyChatStreaming() const;

    platform::Clock& _clock;
    IdTokenProvider& _idTokens;
    TextEditingController& _field;
    std::shared_ptr<RecorderController> _recorder;
    std::shared_ptr<QueryChatElementController> _queryChat;
    std::shared_ptr<QuickChatElementController> _quickChat;
    std::shared_ptr<const ChatState> _chatState;
    std::shared_ptr<WindowFeaturesController> _windowFeatures;
    std::shared_ptr<AccessesController> _accesses;
    std::shared_ptr<OrviUserController> _users;

    bool _isRecordingLayout = false;
    bool _isRecordedLayout = false;
    bool _isCancelVisible = false;
    bool _animationCompleted = false;
    int _seconds = 0;
    QString _elapsedText = QStringLiteral("00:00");
    platform::TimerHandle _timer;
    platform::TimerHandle _animation;
    platform::TimerHandle _widthTimer;
    int _shownWidth = kNarrowWidth;

    QWidget* _microphone = nullptr;
    QWidget* _recording = nullptr;
    QWidget* _recorded = nullptr;
    QWidget* _cancel = nullptr;
    QLabel* _recordingTime = nullptr;
    QLabel* _recordedTime = nullptr;
    KitIcon* _playIcon = nullptr;
};

}  // namespace orvina
