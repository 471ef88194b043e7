#include "src/components/kit_accessible.h"
#include "src/screen/listening/listening_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

#include "src/components/buttons/button_chip.h"
#include "src/components/kit_icon.h"
#include "src/constants/kit_style.h"
#include "src/model/recorder/recorder_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/base/host_channels.h"
#include "src/screen/window_parts.h"
#include "src/base/error_guard.h"
#include "src/utils/hotkeys/hotkey_operations.h"

namespace orvina {

namespace {

constexpr QRgb kPageBackground = kit::darkAt(0xCC);
constexpr int kBoxWidth = 344;
constexpr int kBoxHeight = 130;
constexpr int kWaveHeight = 85;
constexpr int kKeyGlyph = 14;

// The key glyphs after a chip's label. The Command glyph reads "Ctrl", the
// key it is on Linux.
QWidget* keyGlyphs(std::initializer_list<const char*> names) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (const char* name : names) {
        if (QLatin1String(name) == QLatin1String("cmd_icon")) {
            auto* ctrl = new QLabel(QStringLiteral("Ctrl"));
            const kit::TextStyle style = kit::textStyle(kit::TextRole::small);
            ctrl->setFont(style.font);
            ctrl->setStyleSheet(kit::textColorSheet(kit::kBright));
            ctrl->setFixedHeight(kKeyGlyph);
            layout->addWidget(ctrl);
            continue;
        }
        layout->addWidget(new KitIcon(QString::fromLatin1(name), kKeyGlyph, kit::kBright));
    }
    return row;
}

// The centred box: faint fill, faint 1 px border, radius 12.
class ListeningBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kit::color(kit::kFaint), 1));
        p.setBrush(kit::color(kit::kFaint));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kit::kBoxRadius, kit::kBoxRadius);
    }
};

}  // namespace

// ---- the waveform ----

VoiceWaveformView::VoiceWaveformView(RecorderController& recorder, QWidget* parent)
    : QWidget(parent), _recorder(recorder) {
    setObjectName(QStringLiteral("VoiceWaveform"));
    _recorder.listen(this, [this] { update(); });
}

void VoiceWaveformView::showEvent(QShowEvent*) {
    if (!_timer) _timer = startTimer(16);
}

void VoiceWaveformView::hideEvent(QHideEvent*) {
    if (_timer) killTimer(_timer);
    _timer = 0;
}

void VoiceWaveformView::timerEvent(QTimerEvent*) {
    _phase += _recorder.waveformController().speed;
    update();
}

void VoiceWaveformView::paintEvent(QPaintEvent*) {
    const VoiceWaveformSettings& wave = _recorder.waveformController();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double mid = height() / 2.0;
    const double amplitude = std::max(0.0, wave.amplitude);
    // A flat line at silence, never taller than the view.
    const double peak = std::min(mid - 2, amplitude * (mid - 4));
    const int curves = 3;
    for (int c = 0; c < curves; ++c) {
        QColor colour = wave.color;
        colour.setAlphaF(c == 0 ? 0.9 : 0.35);
        p.setPen(QPen(colour, c == 0 ? 1.6 : 1.0));
        QPainterPath path;
        const double scale = 1.0 - c * 0.3;
        for (int x = 0; x <= width(); x += 2) {
            const double t = double(x) / std::max(1, width());
            // Tapered at both ends, so the curve starts and ends on the line.
            const double envelope = std::pow(std::sin(M_PI * t), 2);
            const double y =
                mid + peak * scale * envelope * std::sin(2 * M_PI * wave.frequency * t * (1 + c * 0.15) + _phase + c);
            if (x == 0) {
                path.moveTo(x, y);
            } else {
                path.lineTo(x, y);
            }
        }
        p.drawPath(path);
    }
}

// ---- the screen ----

ListeningScreen::ListeningScreen(const ListeningWindowParts& parts, WindowType windowType, QWidget* parent)
    : QWidget(parent),
      _windowType(windowType),
      _host(parts.host),
      _recorder(parts.recorder),
      _windowFeatures(parts.windowFeatures),
      _hotkeys(parts.hotkeyOperations) {
    nameWindow(this, QStringLiteral("Listening"));
    setObjectName(QStringLiteral("ListeningScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kit::color(kPageBackground));
    setPalette(pal);

    _recorder->waveformController().frequency = 2;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* box = new ListeningBox(this);
    box->setFixedSize(kBoxWidth, kBoxHeight);
    outer->addWidget(box, 0, Qt::AlignCenter);

    auto* wave = new VoiceWaveformView(*_recorder, box);
    wave->setGeometry(0, 0, kBoxWidth, kWaveHeight);
    _noMicrophone = new QLabel(QStringLiteral("No microphone found: connect one to dictate."), box);
    const kit::TextStyle dim = kit::textStyle(kit::TextRole::dimBody);
    _noMicrophone->setFont(dim.font);
    _noMicrophone->setStyleSheet(kit::textColorSheet(dim.color));
    _noMicrophone->setAlignment(Qt::AlignCenter);
    _noMicrophone->setGeometry(0, 0, kBoxWidth, kWaveHeight);

    auto* chips = new QWidget(box);
    auto* row = new QHBoxLayout(chips);
    row->setContentsMargins(8, 0, 0, 0);
    row->setSpacing(8);
    auto chip = [&](const QString& label, QWidget* glyphs, std::function<QCoro::Task<>()> action) {
        ButtonChipArgs args;
        args.label = label;
        args.trailing = glyphs;
        args.highlight = true;
        args.theme = ButtonChipTheme::light;
        args.onTap = [action = std::move(action)] { runDetached(action()); };
        auto* c = new ButtonChip(std::move(args), chips);
        // Named by its label alone, not by the key names drawn after it.
        c->setAccessibleName(label.trimmed());
        row->addWidget(c);
        return c;
    };
    _askAi = chip(QStringLiteral("Ask AI "), keyGlyphs({"cmd_icon", "send_icon"}), [this] { return askAi(); });
    _copy = chip(QStringLiteral("Copy "), keyGlyphs({"cmd_icon", "c_key_icon"}), [this] { return copy(); });
    _cancel = chip(QStringLiteral("Cancel "), keyGlyphs({"esc_icon"}), [this] { return cancel(); });
    chips->adjustSize();
    chips->move((kBoxWidth - chips->width()) / 2 - 4, kWaveHeight);

    const bool microphone = _recorder->hasMicrophone();
    _noMicrophone->setVisible(!microphone);
    wave->setVisible(microphone);
    if (microphone && !_recorder->isRecording())
        runDetached(
            [](std::shared_ptr<RecorderController> r) -> QCoro::Task<> { co_await r->audioRecordStart(); }(_recorder));

    _recorder->onAmpChange();
    _windowFeatures->listen(this, [this] { reconcile(); });
}

ListeningScreen::~ListeningScreen() {
    _recorder->onAmpChangeStop();
    _host->hotkeyRegisterRefreshMacSide();
}

void ListeningScreen::reconcile() {
    const bool ours = _windowType == WindowType::listeningWindow;
    if (ours && !_recorder->isFollowingAmplitude()) _recorder->onAmpChange();
    if (!ours && _recorder->isFollowingAmplitude()) _recorder->onAmpChangeStop();
}

// The chips and the keys run the same actions; the system-wide key set
// (registered while the window type is the listening window) points at them.
QCoro::Task<> ListeningScreen::askAi() { return _hotkeys->listeningScreenAskAi(); }
QCoro::Task<> ListeningScreen::copy() { return _hotkeys->listeningScreenCopy(); }
QCoro::Task<> ListeningScreen::cancel() { return _hotkeys->listeningScreenCancel(); }

}  // namespace orvina
