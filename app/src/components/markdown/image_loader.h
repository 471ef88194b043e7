#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace orvina::markdown {

// Loads the images Markdown refers to: local files (a path or a file: URL)
// and http(s) addresses; every other scheme fails. done runs once on the
// event loop, unless context is gone by then.
class ImageLoader {
public:
    virtual ~ImageLoader() = default;
    virtual void load(const QString& source, QObject* context, std::function<void(std::optional<QImage>)> done) = 0;
};

// The loader in use (the network and file one, unless a test installed another).
ImageLoader& imageLoader();
void setImageLoader(ImageLoader* loader);

}  // namespace orvina::markdown
