#pragma once

#include <QList>
#include <QUrl>

#include "src/components/buttons/icon_buttons.h"

namespace orvina::test {

// Records the addresses it is asked to open; installed for its lifetime.
struct ScopedRecordingUrlOpener : UrlOpener {
    ScopedRecordingUrlOpener() { setUrlOpener(this); }
    ~ScopedRecordingUrlOpener() override { setUrlOpener(nullptr); }
    bool openUrl(const QUrl& url) override {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

}  // namespace orvina::test
