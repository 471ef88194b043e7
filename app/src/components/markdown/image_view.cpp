#include "src/components/markdown/image_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QUrl>

#include "src/components/buttons/button_chip.h"

namespace orvina::markdown {

namespace {
const QString kLoadImage = QStringLiteral("Load image");
const QString kLocalImage = QStringLiteral("Images from files on this computer are not shown");
const QString kLoading = QStringLiteral("Loading image…");
const QString kFailed = QStringLiteral("Image could not be loaded");

QString tooLargeText(QSize size) {
    if (size.isValid())
        return QStringLiteral("Image too large to show (%1 × %2 pixels)").arg(size.width()).arg(size.height());
    return QStringLiteral("Image too large to show (over %1 MB)").arg(kMaxImageBytes / (1024 * 1024));
}
}  // namespace

ImageView::ImageView(platform::Clock& clock, QString source, const QFont& font, const QColor& color, QSize box,
                     QWidget* parent)
    : QWidget(parent), _clock(clock), _source(std::move(source)), _box(box) {
    setFont(font);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    _label = new QLabel(this);
    _label->setFont(font);
    _label->setWordWrap(true);
    QPalette pal = _label->palette();
    pal.setColor(QPalette::WindowText, color);
    _label->setPalette(pal);
    row->addWidget(_label, 1);
    if (isFetchableImageAddress(_source)) {
        setStatus(QStringLiteral("Image from %1").arg(QUrl(_source).host()));
        ButtonChipArgs args;
        args.label = kLoadImage;
        args.onTap = [this] { load(); };
        args.height = 24;
        _button = new ButtonChip(std::move(args), this);
        _button->setObjectName(QStringLiteral("loadImageButton"));
        row->addWidget(_button, 0);
    } else {
        setStatus(kLocalImage);
    }
}

void ImageView::setStatus(const QString& text) {
    _label->setText(text);
    _label->setVisible(!text.isEmpty());
    updateGeometry();
}

QString ImageView::statusText() const { return _image.isNull() ? _label->text() : QString(); }

void ImageView::load() {
    if (_loading || !_image.isNull() || !isFetchableImageAddress(_source)) return;
    _loading = true;
    if (_button) _button->hide();
    setStatus(kLoading);
    imageLoader().load(_clock, _source, this, [this](LoadedImage result) { showResult(result); });
}

void ImageView::showResult(const LoadedImage& result) {
    _loading = false;
    switch (result.status) {
    case LoadedImage::Status::loaded:
        _image = result.image;
        setStatus(QString());
        break;
    case LoadedImage::Status::tooLarge: setStatus(tooLargeText(result.size)); break;
    case LoadedImage::Status::failed:
        setStatus(kFailed);
        if (_button) _button->show();
        break;
    }
    updateGeometry();
    update();
}

void ImageView::setAvailableWidth(int width) {
    if (width == _width) return;
    _width = width;
    updateGeometry();
}

QSize ImageView::sizeHint() const {
    if (_image.isNull()) {
        const QSize hint = layout()->sizeHint();
        return _width > 0 ? hint.boundedTo(QSize(_width, QWIDGETSIZE_MAX)) : hint;
    }
    QSize size = _image.size();
    if (_box.isValid()) return size.scaled(_box, Qt::KeepAspectRatio);
    if (_width > 0 && size.width() > _width) size = size.scaled(_width, QWIDGETSIZE_MAX, Qt::KeepAspectRatio);
    return size;
}

void ImageView::paintEvent(QPaintEvent*) {
    if (_image.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), _image);
}

}  // namespace orvina::markdown
