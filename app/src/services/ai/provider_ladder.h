#pragma once

#include <chrono>
#include <memory>

#include <qcoro/qcorotask.h>

#include "platform/http/http_client.h"

namespace orvina {

// How long each attempt of a provider request waits for its response head.
struct TimeoutLadder {
    std::chrono::microseconds first = std::chrono::seconds(5);
    std::chrono::microseconds second = std::chrono::seconds(60);
    std::chrono::microseconds third = std::chrono::seconds(15);
};

enum class HeadWait { Head, Ended, TimedOut };

// Waits on clock until the reply's head arrives, the reply ends without
// one, or the limit passes, whichever comes first.
QCoro::Task<HeadWait> waitForHeadAtMost(platform::Clock& clock, std::shared_ptr<platform::http::StreamedReply> reply,
                                        std::chrono::microseconds limit);

// Sends the request and, each time an attempt's head does not arrive within
// its wait, sends it again, three attempts in all. Gives the first attempt
// whose head arrived within its own wait; an attempt that timed out stays
// open while the later ones wait, and whatever it brings is ignored (it is
// released when the ladder ends). Gives nullptr when the last wait runs out
// or the waited-for attempt ends without a head (a transport failure). The
// waits and the attempts' own time limits are measured on clock.
QCoro::Task<std::shared_ptr<platform::http::StreamedReply>> sendWithTimeoutLadder(platform::Clock& clock,
                                                                                  platform::http::Request request,
                                                                                  TimeoutLadder ladder = {});

}  // namespace orvina
