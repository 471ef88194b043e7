#pragma once

#include <QString>

#include "platform/platform_list_fetcher.h"

namespace orvina::host {

// A plain GET of the backend's platform list through the HTTP layer. The
// backend's base address comes from ORVINA_BACKEND_URL unless given; it is
// used only when https, or http to a loopback host.
class HttpPlatformListFetcher final : public PlatformListFetcher {
public:
    static constexpr const char* kPath = "/appRequest/System/Platforms";
    static constexpr int kTimeoutMs = 15000;

    HttpPlatformListFetcher();
    explicit HttpPlatformListFetcher(QString baseUrl);

    QCoro::Task<std::optional<QByteArray>> fetch() override;

private:
    QString _baseUrl;
};

}  // namespace orvina::host
