#include "src/screen/query/query_screens/chat/messages/user_message_bubble.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "platform/core/display_text.h"
#include "src/model/clipboard/clipboard_controller.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/kit_icon.h"
#include "src/components/markdown/markdown_view.h"
#include "src/components/overlay/popup_service.h"
#include "src/components/markdown/custom_markdown_configs.h"
#include "src/constants/kit_style.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/base/error_guard.h"
#include "src/services/files/image_file_reader.h"
#include "src/screen/query/query_screens/chat/messages/bubble_pieces.h"
#include "src/screen/query/query_screens/chat/messages/message_actions.h"

namespace orvina {

namespace {

constexpr QRgb kFill = kit::kFaint;
constexpr QRgb kPreviewFill = kit::kPictureFill;
constexpr QRgb kDotOff = kit::kLight;
constexpr QRgb kBroken = kit::kInert;
constexpr int kPreviewWidth = 300;
constexpr int kPreviewMaxHeight = 128;
constexpr int kSlideHeight = 200;

// A preview pop-up's box around a scrolling content, at most 128 high.
QWidget* previewBox(QWidget* content) {
    auto* box = new BubbleFrame(kPreviewFill, kit::kLight, 1, 8);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* scroll = new QScrollArea;
    // What it holds takes the focus, and the list scrolls to it.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("background: transparent"));
    content->adjustSize();
    scroll->setWidget(content);
    layout->addWidget(scroll);
    const int inner = kPreviewWidth - 16;
    const int height = std::min(content->height(), kPreviewMaxHeight - 16);
    scroll->setFixedSize(inner, std::max(height, 1));
    box->setFixedSize(kPreviewWidth, std::max(height, 1) + 16);
    return box;
}

QStringList decodePaths(const QString& json) {
    QStringList out;
    for (const QJsonValue& v : QJsonDocument::fromJson(json.toUtf8()).array())
        if (v.isString()) out << v.toString();
    return out;
}

}  // namespace

PromptContentButton::PromptContentButton(QString promptText, const QString& label, QWidget* parent)
    : QWidget(parent), _promptText(std::move(promptText)) {
    setObjectName(QStringLiteral("prompt"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSizeConstraint(QLayout::SetFixedSize);
    // The prompt's title came from the backend: shown made safe.
    _chip = ghostChip(
        platform::displaySafeText(label), {}, [this] { open(); }, new KitIcon(QStringLiteral("sparkles"), 16, kit::kDim));
    row->addWidget(_chip);
}

PopupRoute* PromptContentButton::open() {
    auto* text = new QLabel(_promptText);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(kit::font(kit::FontFace::sfpro400, 11));
    QPalette pal = text->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(kit::kDim));
    text->setPalette(pal);
    text->setFixedWidth(kPreviewWidth - 16);
    text->setMinimumHeight(text->heightForWidth(kPreviewWidth - 16));
    return PopupService::open(this, previewBox(text),
                              {.placement = PopupPlacement{.target = _chip,
                                                           .targetAnchor = Qt::AlignLeft | Qt::AlignVCenter,
                                                           .followerAnchor = Qt::AlignHCenter | Qt::AlignTop,
                                                           .offset = QPoint(13, 17)}});
}

ClipboardContentButton::ClipboardContentButton(platform::Clock& clock, QString clipboardText,
                                               std::function<void()> previewToggle, QWidget* parent)
    : QWidget(parent),
      _clock(clock),
      _clipboardText(std::move(clipboardText)),
      _previewToggle(std::move(previewToggle)) {
    setObjectName(QStringLiteral("clipboard"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSizeConstraint(QLayout::SetFixedSize);
    _chip = ghostChip(
        QStringLiteral("Clipboard Content"), {}, [this] { open(); },
        new KitIcon(QStringLiteral("document"), 16, kit::kDim));
    row->addWidget(_chip);
}

PopupRoute* ClipboardContentButton::open() {
    if (_previewToggle) _previewToggle();
    // Made anew on each opening; its code blocks never know the clipboard.
    QPointer<ClipboardContentButton> self(this);
    auto* view = new markdown::MarkdownView(_clock, MarkdownConfigs::previewConfig([self] {
                                                if (self && self->_preview) self->_preview->refreshCodeBlocks();
                                            }));
    view->setMaxWidth(kPreviewWidth - 16);
    view->setSelectable(true);
    view->setMarkdown(_clipboardText);
    _preview = view;
    auto toggle = _previewToggle;
    return PopupService::open(this, previewBox(view),
                              {.placement = PopupPlacement{.target = _chip,
                                                           .targetAnchor = Qt::AlignCenter,
                                                           .followerAnchor = Qt::AlignHCenter | Qt::AlignTop,
                                                           .offset = QPoint(-63, 17)},
                               .onClosed = [toggle] {
                                   if (toggle) toggle();
                               }});
}

VisionContentWidget::VisionContentWidget(platform::Clock& clock, QStringList paths, int maxWidth, QWidget* parent)
    : QWidget(parent), _paths(std::move(paths)), _maxWidth(maxWidth) {
    setObjectName(QStringLiteral("vision"));
    _images.resize(_paths.size());
    _broken.resize(_paths.size());
    setFixedSize(std::max(maxWidth, 32), kSlideHeight + 16);
    setCursor(Qt::OpenHandCursor);
    // Each file is read and decoded off the window's thread, scaled to what
    // the slide shows; the slide is empty until then, and shows the broken
    // picture when the path is no longer an image file it may read.
    const qreal ratio = std::max<qreal>(1, qApp->devicePixelRatio());
    const QSize cover = (QSizeF(std::max(maxWidth - 16, 16), kSlideHeight) * ratio).toSize();
    QPointer<VisionContentWidget> self(this);
    for (int i = 0; i < _paths.size(); ++i) {
        ++_pending;
        runDetached([](platform::Clock& clock, QPointer<VisionContentWidget> self, int i, QString path,
                       QSize cover) -> QCoro::Task<> {
            auto reading = readImageFile(clock, path, {.cover = cover});
            ImageFile image = co_await reading;
            if (!self) co_return;
            --self->_pending;
            if (image.ok())
                self->_images[i] = std::move(image.image);
            else
                self->_broken[i] = true;
            self->update();
        }(clock, self, i, _paths[i], cover));
    }
}

void VisionContentWidget::showImage(int index) {
    const int clamped = std::clamp(index, 0, std::max(count() - 1, 0));
    if (clamped == _current) return;
    _current = clamped;
    update();
}

void VisionContentWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF slide = QRectF(rect()).adjusted(8, 8, -8, -8);
    QPainterPath clip;
    clip.addRoundedRect(slide, 6, 6);
    p.save();
    p.setClipPath(clip);
    const QImage image = _images.value(_current);
    if (!_broken.value(_current) && image.isNull()) {
        // Still being read: nothing yet.
    } else if (!image.isNull()) {
        const QSizeF fitted = QSizeF(image.size()).scaled(slide.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(slide.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), image);
    } else {
        p.drawPixmap(QPointF(slide.center() - QPointF(12, 12)), kitIconPixmap(QStringLiteral("photo"), 24, kBroken));
    }
    p.restore();
    // The faint overlay and border stand in front of the image.
    paintKitBox(p, slide, kFill, kit::kFaint, 6, 1);
    const int n = count();
    const qreal dot = 6, gap = 4;
    qreal x = slide.center().x() - (n * dot + (n - 1) * gap) / 2;
    const qreal y = slide.bottom() - 10 - dot;
    for (int i = 0; i < n; ++i, x += dot + gap) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(i == _current ? kit::kBright : kDotOff));
        p.drawEllipse(QRectF(x, y, dot, dot));
    }
}

void VisionContentWidget::mousePressEvent(QMouseEvent* event) { _pressX = int(event->position().x()); }

void VisionContentWidget::mouseReleaseEvent(QMouseEvent* event) {
    const int dx = int(event->position().x()) - _pressX;
    if (dx <= -30)
        showImage(_current + 1);
    else if (dx >= 30)
        showImage(_current - 1);
}

void VisionContentWidget::wheelEvent(QWheelEvent* event) {
    const int dx = event->angleDelta().x();
    if (dx < 0)
        showImage(_current + 1);
    else if (dx > 0)
        showImage(_current - 1);
    else
        event->ignore();
}

ButtonChip* VoiceGeneratingButton::escButton(std::function<void()> stop) {
    return ghostChip(QStringLiteral("Stop  "), {QStringLiteral("Esc ")}, std::move(stop));
}

VoiceGeneratingButton::VoiceGeneratingButton(std::function<void()> stop, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("voice"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->setSizeConstraint(QLayout::SetFixedSize);
    auto* thinking = new QLabel(QStringLiteral("Thinking..."));
    thinking->setFont(kit::font(kit::FontFace::sfpro400, 14));
    QPalette pal = thinking->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(kit::kDim));
    thinking->setPalette(pal);
    row->addWidget(thinking);
    row->addWidget(escButton(std::move(stop)));
}

UserMessageBubble::UserMessageBubble(const MessageRowContext& context, UserBubbleArgs args, QWidget* parent)
    : QWidget(parent),
      _clock(context.clock),
      _args(std::move(args)),
      _isTextMessageNotEmpty(!_args.text.trimmed().isEmpty()),
      _window(context.window),
      _chat(context.chat),
      _clipboard(context.clipboard),
      _actions(context.makeActions()) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    _frame = new BubbleFrame(kFill, kit::kFaint, 1, kit::kBoxRadius);
    outer->addWidget(_frame);
    _column = new QVBoxLayout(_frame);
    _column->setContentsMargins(8, 8, 8, 8);
    _column->setSpacing(0);
    _column->setSizeConstraint(QLayout::SetFixedSize);
    _clipboardSeen = _clipboard.clipboardText;
    _markdown = new markdown::MarkdownView(
        _clock, MarkdownConfigs::bubbleConfig([this] { return _clipboard.clipboardText; }, [this] { rebuild(); }),
        _frame);
    _markdown->setObjectName(QStringLiteral("markdown"));
    _markdown->setSelectable(true);
    connect(_markdown, &markdown::MarkdownView::selectionChanged, this,
            [this](bool present, const QString& text) { reportMessageSelection(_clipboard, present, text); });
    rebuild();
}

UserMessageBubble::~UserMessageBubble() = default;

void UserMessageBubble::setArgs(UserBubbleArgs args) {
    _args = std::move(args);
    rebuild();
}

void UserMessageBubble::rebuild() {
    // Everything but the Markdown view is made anew.
    // The images are kept while they stay the same: they are read from
    // their files once.
    const int maxWidth = bubbleMaxWidth(_window) - 16;
    const QStringList visionPaths = _args.visionContent ? decodePaths(*_args.visionContent) : QStringList();
    VisionContentWidget* keptVision =
        _vision && !_args.isVoiceGenerating && _args.visionContent && _vision->paths() == visionPaths &&
                _vision->maxWidth() == maxWidth
            ? _vision
            : nullptr;
    while (QLayoutItem* item = _column->takeAt(0)) {
        if (QWidget* w = item->widget(); w && w != _markdown && w != keptVision) w->deleteLater();
        delete item;
    }
    _prompt = nullptr;
    _clipboardChip = nullptr;
    _vision = nullptr;
    const auto gap = [this] {
        auto* spacer = new QWidget;
        spacer->setObjectName(QStringLiteral("gap"));
        spacer->setFixedSize(1, 8);
        _column->addWidget(spacer);
    };
    const bool voice = _args.isVoiceGenerating;
    const bool hasPrompt = _args.promptContent.has_value();
    const bool hasClipboard = _args.clipboardContent.has_value();
    const QString trimmed = _args.text.trimmed();
    _markdown->setHidden(voice || trimmed.isEmpty());
    if (!voice && !trimmed.isEmpty()) {
        _markdown->setMaxWidth(maxWidth);
        _markdown->setMarkdown(trimmed);
        if (_clipboard.clipboardText != _clipboardSeen) {
            _clipboardSeen = _clipboard.clipboardText;
            _markdown->refreshCodeBlocks();
        }
        _column->addWidget(_markdown, 0, Qt::AlignLeft);
    }
    if (!voice && _isTextMessageNotEmpty && (hasPrompt || hasClipboard)) gap();
    if (voice) {
        auto actions = _actions;
        _column->addWidget(new VoiceGeneratingButton([actions] { actions->stopVoice(); }), 0, Qt::AlignLeft);
        return;
    }
    if (_args.visionContent) {
        gap();
        _vision = keptVision ? keptVision : new VisionContentWidget(_clock, visionPaths, maxWidth);
        _column->addWidget(_vision, 0, Qt::AlignLeft);
        gap();
    }
    if (hasPrompt) {
        _prompt = new PromptContentButton(*_args.promptContent,
                                          _args.promptTitle ? *_args.promptTitle : QStringLiteral("Prompt Content"));
        _column->addWidget(_prompt, 0, Qt::AlignLeft);
    }
    if (hasPrompt && hasClipboard) gap();
    if (hasClipboard) {
        _clipboardChip = new ClipboardContentButton(_clock, *_args.clipboardContent, _args.previewToggle);
        _column->addWidget(_clipboardChip, 0, Qt::AlignLeft);
    }
}

QStringList UserMessageBubble::shownParts() const {
    QStringList out;
    for (int i = 0; i < _column->count(); ++i)
        if (QWidget* w = _column->itemAt(i)->widget(); w && !w->isHidden()) out << w->objectName();
    return out;
}

}  // namespace orvina
