#pragma once

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

#include "platform/screen_capture/screen_capturer.h"

namespace orvina::test {

// Answers every capture with `image` written as a PNG at the asked path
// (no image = the user cancelled) and keeps what it was asked, in order
// ("access", then "capture <path>"). Installs itself for its lifetime.
class FakeScreenCapturer final : public platform::ScreenCapturer {
public:
    FakeScreenCapturer() { platform::setScreenCapturer(this); }
    ~FakeScreenCapturer() override { platform::setScreenCapturer(nullptr); }

    QCoro::Task<bool> hasScreenAccess() override {
        calls << QStringLiteral("access");
        co_return access;
    }
    QCoro::Task<std::optional<QString>> captureRegion(QString path) override {
        calls << QStringLiteral("capture ") + path;
        if (!image) co_return std::nullopt;
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!image->save(path, "PNG")) co_return std::nullopt;
        co_return path;
    }

    bool access = true;
    std::optional<QImage> image;
    QStringList calls;
};

}  // namespace orvina::test
