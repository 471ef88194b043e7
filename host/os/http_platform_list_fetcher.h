#pragma once

#include <QString>

#include <chrono>
#include <memory>
#include <vector>

#include "os/platform_list_fetcher.h"

namespace orvina::platform {
class Clock;
namespace http {
class StreamedReply;
}
}  // namespace orvina::platform

namespace orvina::host {

// A plain GET of the backend's platform list through the HTTP layer, ended
// after a total time limit so that a server that answers slowly, or not at
// all, never keeps the default buttons waiting for ever. The address is used
// only when https, or http to a loopback host.
class HttpPlatformListFetcher final : public PlatformListFetcher {
public:
    static constexpr const char* kPath = "/appRequest/System/Platforms";
    // The environment file's key for the list's address.
    static constexpr const char* kAddressKey = "OV_SYSTEM_PLATFORMS_API_URL";
    static constexpr std::chrono::milliseconds kTimeLimit{10000};

    // The address from the environment (see addressFromEnvironment()). The
    // time limit runs on `clock`, which must outlive the fetcher.
    explicit HttpPlatformListFetcher(platform::Clock& clock);
    HttpPlatformListFetcher(platform::Clock& clock, QString address, std::chrono::milliseconds timeLimit = kTimeLimit);
    // Ends the fetches still under way: their requests read the clock, which
    // may go right after the fetcher, while a fetch may outlive it. Each
    // such fetch then gives no list, and says nothing.
    ~HttpPlatformListFetcher() override;

    // The list's address on a backend's base address.
    static QString addressOnBase(QString base);
    // ORVINA_BACKEND_URL (a base address) when set; otherwise kAddressKey of
    // the environment file the library reads (Env::pathFor from the folder
    // of libApp.so). Empty when neither names one.
    static QString addressFromEnvironment();

    QCoro::Task<std::optional<QByteArray>> fetch() override;

private:
    platform::Clock& _clock;
    QString _address;
    std::chrono::milliseconds _timeLimit;
    // The requests of the fetches begun; those that ended have expired.
    std::vector<std::weak_ptr<platform::http::StreamedReply>> _requests;
};

}  // namespace orvina::host
