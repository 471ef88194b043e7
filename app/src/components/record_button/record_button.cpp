#include "src/components/record_button/record_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "src/model/accesses/accesses_controller.h"
#include "src/model/text_editing_controller.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/components/kit_icon.h"
#include "src/constants/kit_style.h"
#include "src/model/chat/chat_state.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/chat/quick_chat_element_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/recorder/recorder_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/services/ai/orvina_dictation_services.h"
#include "src/base/error_guard.h"

namespace orvina {

namespace {

constexpr QRgb kWideFill = kit::kFaint;

QLabel* timeLabel(QWidget* parent) {
    auto* label = new QLabel(QStringLiteral("00:00"), parent);
    const kit::TextStyle style = kit::textStyle(kit::TextRole::brightBody);
    label->setFont(style.font);
    label->setStyleSheet(kit::textColorSheet(style.color));
    label->setFixedSize(40, 16);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QWidget* hoverlessButton(const QString& icon, int size, std::function<void()> onTap, QWidget* parent) {
    auto* b = new HoverlessIconButton(std::move(onTap), new KitIcon(icon, size, kit::kBright),
                                      new KitIcon(icon, size, kit::kDim), parent);
    return b;
}

}  // namespace

RecordButton::RecordButton(TextEditingController& field, const RecordButtonParts& parts, QWidget* parent)
    : QWidget(parent),
      _clock(parts.clock),
      _idTokens(parts.idTokens),
      _field(field),
      _recorder(parts.recorder),
      _queryChat(parts.queryChat),
      _quickChat(parts.quickChat),
      _chatState(parts.chatState),
      _windowFeatures(parts.windowFeatures),
      _accesses(parts.accesses),
      _users(parts.users) {
    setObjectName(QStringLiteral("RecordButton"));
    setFixedSize(kNarrowWidth, kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    _microphone =
        new SingleIconButton([this] { runDetached(microphoneTap()); },
                             new KitIcon(QStringLiteral("microphone"), 16, kit::kDim), false, true, false, this);
    _microphone->setAccessibleName(QStringLiteral("Record"));
    row->addWidget(_microphone);

    _recording = new QWidget(this);
    auto* rec = new QHBoxLayout(_recording);
    rec->setContentsMargins(4, 0, 4, 0);
    rec->setSpacing(0);
    _cancel = hoverlessButton(
        QStringLiteral("cross"), 16, [this] { runDetached(cancelTap()); }, _recording);
    _cancel->setAccessibleName(QStringLiteral("Cancel recording"));
    rec->addWidget(_cancel);
    rec->addStretch();
    auto* micIcon = new KitIcon(QStringLiteral("microphone"), 16, kit::kDim, _recording);
    rec->addSpacing(6);
    rec->addWidget(micIcon);
    rec->addSpacing(6);
    _recordingTime = timeLabel(_recording);
    rec->addWidget(_recordingTime);
    rec->addSpacing(6);
    auto* stop = hoverlessButton(
        QStringLiteral("stop_circle"), 16, [this] { runDetached(stopTap()); }, _recording);
    stop->setAccessibleName(QStringLiteral("Stop recording"));
    rec->addWidget(stop);
    row->addWidget(_recording);

    _recorded = new QWidget(this);
    auto* done = new QHBoxLayout(_recorded);
    done->setContentsMargins(4, 0, 4, 0);
    done->setSpacing(2);
    auto* play = new HoverlessIconButton([this] { runDetached(playPauseTap()); },
                                         _playIcon = new KitIcon(QStringLiteral("play"), 16, kit::kBright),
                                         new KitIcon(QStringLiteral("play"), 16, kit::kDim), _recorded);
    play->setAccessibleName(QStringLiteral("Play recording"));
    done->addWidget(play);
    auto* toText = hoverlessButton(
        QStringLiteral("text_bubble"), 16, [this] { runDetached(toTextTap()); }, _recorded);
    toText->setAccessibleName(QStringLiteral("Turn into text"));
    done->addWidget(toText);
    done->addSpacing(6);
    _recordedTime = timeLabel(_recorded);
    done->addWidget(_recordedTime);
    auto* discard = hoverlessButton(
        QStringLiteral("cross"), 16, [this] { discardTap(); }, _recorded);
    discard->setAccessibleName(QStringLiteral("Discard recording"));
    done->addWidget(discard);
    row->addWidget(_recorded);

    _recorder->listen(this, [this] { rebuild(); });
    rebuild();
}

RecordButton::~RecordButton() {
    _timer.cancel();
    _animation.cancel();
    _widthTimer.cancel();
}

QString RecordButton::elapsedTextFor(int seconds) {
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

RecordButton::Layout RecordButton::layout() const {
    if (!_recorder->isRecordAreaActive()) return Layout::microphone;
    if (_isRecordingLayout) return _animationCompleted ? Layout::recording : Layout::empty;
    if (_isRecordedLayout) return Layout::recorded;
    return Layout::microphone;
}

QString RecordButton::shownTimeText() const {
    if (_isRecordedLayout && _recorder->getAudioPlayerState() == platform::PlayerState::playing) {
        const qint64 s = qint64(_recorder->playbackPosition().count() / 1000);
        return QStringLiteral("%1:%2").arg((s / 60) % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    return _elapsedText;
}

void RecordButton::rebuild() {
    if (!_recorder->isRecordAreaActive() && _animationCompleted) reset();
    if (_shownWidth != targetWidth()) {
        _shownWidth = targetWidth();
        setFixedWidth(_shownWidth);
        _widthTimer.cancel();
        _widthTimer = _clock.after(kWidthAnimation, this, [this] { widthChanged(); });
    }
    const Layout shown = layout();
    _microphone->setVisible(shown == Layout::microphone);
    _recording->setVisible(shown == Layout::recording);
    _recorded->setVisible(shown == Layout::recorded);
    _cancel->setVisible(_isCancelVisible);
    _recordingTime->setText(_elapsedText);
    _recordedTime->setText(shownTimeText());
    const bool playing = _recorder->getAudioPlayerState() == platform::PlayerState::playing;
    _playIcon->setName(playing ? QStringLiteral("pause_circle") : QStringLiteral("play"));
    update();
}

void RecordButton::widthChanged() {
    if (_shownWidth == kWideWidth) {
        _widthTimer = _clock.after(kCancelDelay, this, [this] {
            _isCancelVisible = true;
            rebuild();
        });
    } else {
        _isCancelVisible = false;
        rebuild();
    }
}

void RecordButton::reset() {
    _animation.cancel();
    _animationCompleted = false;
    _timer.cancel();
    _isRecordingLayout = false;
    _isRecordedLayout = false;
    _isCancelVisible = false;
    _elapsedText = QStringLiteral("00:00");
    _seconds = 0;
}

void RecordButton::startTimer() {
    _timer.cancel();
    _timer = _clock.after(std::chrono::seconds(1), this, [this] { tick(); });
}

void RecordButton::tick() {
    ++_seconds;
    _elapsedText = elapsedTextFor(_seconds);
    startTimer();
    rebuild();
}

void RecordButton::runAnimationForward() {
    _animation.cancel();
    _animation = _clock.after(kShowAnimation, this, [this] {
        _animationCompleted = true;
        rebuild();
    });
}

bool RecordButton::anyChatStreaming() const {
    return _chatState->eitherStreaming();
}

QCoro::Task<> RecordButton::microphoneTap() {
    QPointer<RecordButton> self(this);
    std::shared_ptr<RecorderController> recorder = _recorder;
    // Not waited for: a first tap without the permission only asks.
    runDetached(_accesses->sendMicrophonePermission());
    if (!_accesses->isMicrophoneGranted) co_return;
    recorder->recordAreaActivityCallBack(true);
    const std::optional<QString> path = co_await recorder->audioRecordStart();
    if (!self) co_return;
    if (!path) {
        // A recording that did not start must not look like one.
        recorder->recordAreaActivityCallBack(false);
        reset();
        rebuild();
        co_return;
    }
    _isRecordingLayout = true;
    startTimer();
    runAnimationForward();
    rebuild();
}

QCoro::Task<> RecordButton::stopTap() {
    _isRecordingLayout = false;
    _isRecordedLayout = true;
    _timer.cancel();
    rebuild();
    std::shared_ptr<RecorderController> recorder = _recorder;
    co_await recorder->audioRecordStop();
}

QCoro::Task<> RecordButton::cancelTap() {
    QPointer<RecordButton> self(this);
    std::shared_ptr<RecorderController> recorder = _recorder;
    co_await recorder->audioRecordStop();
    if (!self) co_return;
    reset();
    recorder->recordAreaActivityCallBack(false);
}

QCoro::Task<> RecordButton::playPauseTap() {
    std::shared_ptr<RecorderController> recorder = _recorder;
    if (recorder->getAudioPlayerState() == platform::PlayerState::playing) {
        co_await recorder->onStop();
    } else {
        co_await recorder->onPlay();
    }
}

void RecordButton::discardTap() {
    reset();
    _recorder->recordAreaActivityCallBack(false);
}

QCoro::Task<> RecordButton::toTextTap() {
    if (anyChatStreaming()) co_return;
    QPointer<RecordButton> self(this);
    std::shared_ptr<RecorderController> recorder = _recorder;
    std::shared_ptr<QueryChatElementController> queryChat = _queryChat;
    std::shared_ptr<QuickChatElementController> quickChat = _quickChat;
    std::shared_ptr<WindowFeaturesController> windowFeatures = _windowFeatures;
    std::shared_ptr<OrviUserController> users = _users;
    platform::Clock& clock = _clock;
    IdTokenProvider& idTokens = _idTokens;
    co_await recorder->audioRecordStop();
    auto chatOf = [&] {
        const WindowType type = windowFeatures->windowFeatures.windowType;
        if (type == WindowType::queryWindow) return 1;
        if (type == WindowType::quickWindowShort || type == WindowType::quickWindowLong ||
            type == WindowType::quickWindowResult)
            return 2;
        return 0;
    };
    const int started = chatOf();
    if (started == 1) queryChat->startVoiceGenerating();
    if (started == 2) quickChat->startVoiceGenerating();
    const QString userNo = users->getOrviUserNo();
    auto dictating =
        OrvinaDictationServices::orvinaDictationRequest(clock, idTokens, recorder->lastRecordingPath(), userNo);
    const std::optional<QString> transcript = co_await dictating;
    const int now = chatOf();
    if (transcript) {
        if (self) _field.setText(*transcript);
        recorder->recordAreaActivityCallBack(false);
    }
    // Without a transcript the chip keeps its recording for another try, but
    // the chat must not stay in the transcribing state, refusing every send.
    if (now == 1) queryChat->stopVoiceGenerating();
    if (now == 2) quickChat->stopVoiceGenerating();
}

void RecordButton::paintEvent(QPaintEvent*) {
    if (targetWidth() != kWideWidth) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kit::color(kWideFill));
    p.drawRoundedRect(rect(), kit::kRowRadius, kit::kRowRadius);
}

}  // namespace orvina
