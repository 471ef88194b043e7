#include "src/screen/query/query_screens/chat/chat_swipable_grid_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "src/components/kit_icon.h"
#include "src/components/kit_view.h"
#include "src/components/markdown/markdown_view.h"
#include "src/components/markdown/custom_markdown_configs.h"
#include "src/components/overlay/popup_service.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/base/error_guard.h"
#include "src/services/files/image_file_reader.h"

namespace orvina {

namespace {

constexpr int kPreviewWidth = 300;
constexpr int kPreviewMaxHeight = 128;
constexpr QRgb kPreviewFill = 0xFF262626;

// The preview's box: the image, or the clipboard text, scrolled vertically.
QWidget* makePreview(platform::Clock& clock, const ChatSwipableGridViewItem& item) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("AttachmentPreview"));
    box->setFixedWidth(kPreviewWidth);
    box->setAutoFillBackground(true);
    QPalette pal;
    pal.setColor(QPalette::Window, QColor::fromRgba(kPreviewFill));
    box->setPalette(pal);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* scroll = new QScrollArea;
    // What it holds takes the focus, and the list scrolls to it.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QWidget* content = nullptr;
    if (item.type == SwipableGridItemType::visionContent) {
        // Read off the window's thread; the box takes the picture's height
        // when it is there, or shows the broken picture.
        auto* image = new QLabel;
        const int width = kPreviewWidth - 16;
        image->setFixedWidth(width);
        image->setAlignment(Qt::AlignCenter);
        QPointer<QLabel> label(image);
        QPointer<QWidget> frame(box);
        const qreal ratio = std::max<qreal>(1, qApp->devicePixelRatio());
        runDetached([](platform::Clock& clock, QPointer<QLabel> label, QPointer<QWidget> frame, QString path,
                       int width, qreal ratio) -> QCoro::Task<> {
            auto reading = readImageFile(clock, path, {.cover = QSize(qRound(width * ratio), 1)});
            const ImageFile file = co_await reading;
            if (!label || !frame) co_return;
            QPixmap pixmap;
            if (file.ok()) {
                pixmap = QPixmap::fromImage(file.image.scaledToWidth(qRound(width * ratio), Qt::SmoothTransformation));
                pixmap.setDevicePixelRatio(ratio);
            } else {
                pixmap = kitIconPixmap(QStringLiteral("photo"), 24, kit::kInert);
            }
            label->setPixmap(pixmap);
            label->setFixedHeight(qRound(pixmap.height() / pixmap.devicePixelRatio()));
            frame->setFixedHeight(qMin(kPreviewMaxHeight, label->height() + 16));
        }(clock, label, frame, item.path, width, ratio));
        content = image;
    } else {
        // The whole text as Markdown in the previews' configuration; copying
        // from a code block only redraws the blocks.
        auto holder = std::make_shared<QPointer<markdown::MarkdownView>>();
        auto* view = new markdown::MarkdownView(clock, MarkdownConfigs::previewConfig([holder] {
                                                    if (*holder) (*holder)->refreshCodeBlocks();
                                                }));
        *holder = view;
        view->setMaxWidth(kPreviewWidth - 16);
        view->setSelectable(true);
        view->setMarkdown(item.path);
        content = view;
    }
    content->setObjectName(QStringLiteral("AttachmentPreviewContent"));
    scroll->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turned it on
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    layout->addWidget(scroll);
    const int contentHeight = content->sizeHint().height() + 16;
    box->setFixedHeight(qMin(kPreviewMaxHeight, contentHeight));
    return box;
}

}  // namespace

AttachmentButton::AttachmentButton(platform::Clock& clock, QueryChatElementController& chat,
                                   ChatSwipableGridViewItem item, std::function<void()> deleteAction,
                                   std::function<void()> updateFocusToMessageEdit, QWidget* parent)
    : QWidget(parent),
      _item(std::move(item)),
      _deleteAction(std::move(deleteAction)),
      _updateFocusToMessageEdit(std::move(updateFocusToMessageEdit)),
      _clock(clock),
      _chat(chat) {
    setObjectName(QStringLiteral("AttachmentButton"));
    setFixedSize(kChipWidth, kChipHeight);
    setMouseTracking(true);
    setAccessibleName(label());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(6);
    const bool clipboard = _item.type == SwipableGridItemType::clipboardContent;
    _leftIcon = new KitIcon(clipboard ? QStringLiteral("document") : QStringLiteral("photo"), 16, kit::kDim);
    row->addWidget(_leftIcon);
    auto* text = makeKitLabel(label(), kit::TextRole::row);
    QPalette pal = text->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(kit::kDim));
    text->setPalette(pal);
    row->addWidget(text, 1);
    _clear = new KitIcon(QStringLiteral("cross"), 14, kit::kDim);
    row->addWidget(_clear);
    for (QWidget* w : findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    setCursor(Qt::PointingHandCursor);
}

AttachmentButton::~AttachmentButton() {
    if (_preview) _preview->dismiss();
}

QString AttachmentButton::label() const {
    return _item.type == SwipableGridItemType::clipboardContent ? QStringLiteral("Clipboard Content")
                                                                : QStringLiteral("Vision Content");
}

void AttachmentButton::tapLeftIcon() {
    if (_item.type != SwipableGridItemType::clipboardContent) {
        openPreview();
        return;
    }
    // lastChatText first, so the paste rule does not take the text back out.
    const QString joined = _chat.chatTextController().text() + _item.path;
    auto deleteAction = _deleteAction;
    QueryChatElementController& chat = _chat;
    deleteAction();  // may delete this chip
    chat.setLastFieldText(joined);
    chat.chatTextController().setText(joined);
}

void AttachmentButton::tapClear() {
    auto deleteAction = _deleteAction;
    deleteAction();
}

void AttachmentButton::openPreview() {
    if (_preview) return;
    if (_updateFocusToMessageEdit) _updateFocusToMessageEdit();
    QPointer<AttachmentButton> self(this);
    auto focusToggle = _updateFocusToMessageEdit;
    PopupPlacement placement;
    placement.target = this;
    placement.targetAnchor = Qt::AlignCenter;
    placement.followerAnchor = Qt::AlignCenter;
    placement.offset = QPoint(50, -90);
    _preview =
        PopupService::open(this, makePreview(_clock, _item), {.placement = placement, .onClosed = [self, focusToggle] {
                                                                  if (self) self->update();
                                                                  if (focusToggle) focusToggle();
                                                              }});
    update();
}

void AttachmentButton::setHover(QPoint at) {
    const bool overLeft = _leftIcon->geometry().adjusted(-3, -6, 3, 6).contains(at);
    const bool overClear = _clear->geometry().adjusted(-3, -6, 3, 6).contains(at);
    _isLeftIconHovered = overLeft;
    _isClearHovered = overClear;
    _isChipHovered = !overLeft && !overClear && rect().contains(at);
    refreshIcons();
    update();
}

void AttachmentButton::refreshIcons() {
    const bool clipboard = _item.type == SwipableGridItemType::clipboardContent;
    _leftIcon->setColor(clipboard && _isLeftIconHovered ? kit::kBright : kit::kDim);
    _clear->setColor(_isClearHovered ? kit::kBright : kit::kDim);
}

void AttachmentButton::mouseMoveEvent(QMouseEvent* event) { setHover(event->position().toPoint()); }

void AttachmentButton::leaveEvent(QEvent*) {
    _isChipHovered = _isLeftIconHovered = _isClearHovered = false;
    refreshIcons();
    update();
}

void AttachmentButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    const QPoint at = event->position().toPoint();
    if (_clear->geometry().adjusted(-3, -6, 3, 6).contains(at))
        tapClear();
    else if (_leftIcon->geometry().adjusted(-3, -6, 3, 6).contains(at))
        tapLeftIcon();
    else
        openPreview();
}

void AttachmentButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRgb fill = _isChipHovered || isPreviewOpen() ? kit::kLight : kit::kFaint;
    paintKitBox(p, QRectF(rect()), fill, kit::kLight, kit::kRowRadius);
}

ChatSwipableGridView::ChatSwipableGridView(platform::Clock& clock, QueryChatElementController& chat,
                                           ChatSwipableGridViewController& attachments,
                                           std::function<void()> updateFocusToMessageEdit, QWidget* parent)
    : QWidget(parent),
      _updateFocusToMessageEdit(std::move(updateFocusToMessageEdit)),
      _clock(clock),
      _chat(chat),
      _controller(attachments) {
    setObjectName(QStringLiteral("ChatSwipableGridView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 3, 10, 3);
    _scroll = new QScrollArea;
    // What it holds takes the focus, and the list scrolls to it.
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setFixedHeight(AttachmentButton::kChipHeight);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setWidgetResizable(true);
    auto* host = new QWidget;
    _row = new QHBoxLayout(host);
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(10);
    _row->addStretch(1);
    _scroll->setWidget(host);
    host->setAutoFillBackground(false);  // setWidget turned it on
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    outer->addWidget(_scroll);
    update();
}

void ChatSwipableGridView::update() {
    const QList<ChatSwipableGridViewItem> items = _controller.getSwipableItemsByThreadNo();
    setVisible(!items.isEmpty());
    if (_built && items == _shown) return;
    _built = true;
    _shown = items;
    for (AttachmentButton* chip : _chips) {
        // A chip may be the one whose tap made this update.
        _row->removeWidget(chip);
        chip->hide();
        chip->deleteLater();
    }
    _chips.clear();
    for (int i = 0; i < items.size(); ++i) {
        auto* chip = new AttachmentButton(
            _clock, _chat, items[i], [this, i] { _controller.deleteTargetItem(i); }, _updateFocusToMessageEdit);
        _row->insertWidget(i, chip);
        _chips << chip;
    }
}

}  // namespace orvina
