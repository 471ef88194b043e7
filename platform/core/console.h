#pragma once

#include <QString>

#include <functional>

namespace orvina::platform {

// The one sink for diagnostic lines. Lines go to standard error unless a
// test installed a sink of its own. Never print secrets through it.
class Console {
public:
    using Sink = std::function<void(const QString& line)>;
    static void print(const QString& line);
    // Installs a sink; an empty one restores standard error. Returns the old sink.
    static Sink setSink(Sink sink);
};

}  // namespace orvina::platform
