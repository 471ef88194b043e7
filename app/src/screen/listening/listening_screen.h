#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

#include <qcoro/qcorotask.h>

#include "src/model/enums/enums.h"

class QLabel;

namespace orvina {

struct ListeningWindowParts;
class ButtonChip;
class HostChannels;
class HotkeyOperations;
class RecorderController;
class WindowFeaturesController;

// The voice waveform: a few sine curves in the recorder's waveform colour
// whose height follows its amplitude and whose drift follows its speed and
// frequency. Repaints itself while shown.
class VoiceWaveformView : public QWidget {
    Q_OBJECT
public:
    explicit VoiceWaveformView(RecorderController& recorder, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    void timerEvent(QTimerEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    RecorderController& _recorder;  // registered; outlives every screen
    double _phase = 0;
    int _timer = 0;
};

// The listening window: the live waveform of the recording and the chips
// "Ask AI " (the recording as a quick question), "Copy " (its transcript, or
// an AI answer about the captured text, to the clipboard) and "Cancel "
// (stop and close). Made by the root while the window type is the listening
// window. Its keys (Ctrl+Return, Ctrl+C, Escape) run the chips' actions
// system-wide, from 200 ms after the window comes up until it goes (the
// registered ScreenHotkeySets holds them). Going away it stops following
// the level and asks the host once to register the base hotkeys again.
//
// When nothing records yet as it opens, it starts the recording itself;
// without a microphone it says so and the chips still work.
class ListeningScreen : public QWidget {
    Q_OBJECT
public:
    ListeningScreen(const ListeningWindowParts& parts, WindowType windowType, QWidget* parent = nullptr);
    ~ListeningScreen() override;

    ButtonChip* askAiChip() const { return _askAi; }
    ButtonChip* copyChip() const { return _copy; }
    ButtonChip* cancelChip() const { return _cancel; }
    QLabel* noMicrophoneLabel() const { return _noMicrophone; }

    // The three actions, as the chips and keys run them.
    QCoro::Task<> askAi();
    QCoro::Task<> copy();
    QCoro::Task<> cancel();

private:
    void reconcile();

    WindowType _windowType;
    std::shared_ptr<HostChannels> _host;
    std::shared_ptr<RecorderController> _recorder;
    std::shared_ptr<WindowFeaturesController> _windowFeatures;
    std::shared_ptr<HotkeyOperations> _hotkeys;
    ButtonChip* _askAi = nullptr;
    ButtonChip* _copy = nullptr;
    ButtonChip* _cancel = nullptr;
    QLabel* _noMicrophone = nullptr;
};

}  // namespace orvina
