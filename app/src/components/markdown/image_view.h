#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QWidget>

#include "src/components/markdown/image_loader.h"

class QLabel;

namespace orvina {
class ButtonChip;
}

namespace orvina::markdown {

// An image a Markdown text refers to, fetched only when the user asks. It
// starts as a placeholder that names the address's host ("Image from
// example.org") with a "Load image" button; the click asks the image loader.
// A local path, a file: address or any other scheme is never read: its
// placeholder says that such images are not shown. An image over the loader's
// limits, or one that fails, becomes a placeholder that says so.
//
// Shown images fit the width given (setAvailableWidth), or within box when
// one is given.
class ImageView : public QWidget {
    Q_OBJECT
public:
    // The fetch is limited on clock, which must outlive the view.
    ImageView(platform::Clock& clock, QString source, const QFont& font, const QColor& color, QSize box = {},
              QWidget* parent = nullptr);

    void setAvailableWidth(int width);
    // The placeholder's words, empty once the image is shown.
    QString statusText() const;
    // The "Load image" button; null for an address that is never fetched.
    ButtonChip* loadButton() const { return _button; }
    bool imageShown() const { return !_image.isNull(); }
    // Fetches the image, as the button does.
    void load();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void setStatus(const QString& text);
    void showResult(const LoadedImage& result);

    platform::Clock& _clock;
    QString _source;
    QSize _box;
    int _width = 0;
    bool _loading = false;
    QLabel* _label = nullptr;
    ButtonChip* _button = nullptr;
    QImage _image;
};

}  // namespace orvina::markdown
