#include "vorn/frame.h"

namespace vorn {

FramePtr Frame::deletion(Key k) {
    auto f = std::make_shared<Frame>(std::move(k), Value());
    f->deleted = true;
    return f;
}

FramePtr Frame::toLazy(const FramePtr& frame) {
    if (frame->deleted) return frame;
    auto f = std::make_shared<Frame>(frame->key, Value());
    f->lazy = true;
    f->length = frame->length;
    f->offset = frame->offset;
    return f;
}

std::size_t Frame::hash() const {
    std::size_t h = key.hash();
    h = h * 31 + qHash(value.debugString());
    h = h * 31 + (length ? *length + 1 : 0);
    h = h * 31 + (deleted ? 1 : 0);
    return h;
}

QString Frame::toString() const {
    const QString len = length ? QString::number(*length) : QStringLiteral("null");
    if (deleted) return QStringLiteral("Frame.deleted(key: %1, length: %2)").arg(key.debugString(), len);
    if (lazy)
        return QStringLiteral("Frame.lazy(key: %1, length: %2, offset: %3)")
            .arg(key.debugString(), len, QString::number(offset));
    return QStringLiteral("Frame(key: %1, value: %2, length: %3, offset: %4)")
        .arg(key.debugString(), value.debugString(), len, QString::number(offset));
}

}  // namespace vorn
