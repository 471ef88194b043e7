#pragma once

#include <QByteArray>

#include <optional>

#include <qcoro/qcorotask.h>

namespace orvina::host {

// Reads the selection bar's platform list from the backend.
class PlatformListFetcher {
public:
    virtual ~PlatformListFetcher() = default;
    // The response body, or nothing when the address is invalid or the read
    // failed (the reason is printed).
    virtual QCoro::Task<std::optional<QByteArray>> fetch() = 0;
};

}  // namespace orvina::host
