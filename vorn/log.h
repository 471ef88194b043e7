#pragma once

#include <QString>

#include <functional>

namespace vorn {

// Where the engine's diagnostic lines go ("Recovering corrupted box." and
// the like). Standard error until the application points it elsewhere,
// e.g. at its console: vorn::setLogSink([](const QString& l) { Console::print(l); }).
using LogSink = std::function<void(const QString& line)>;

// Installs a sink; an empty one restores standard error. Returns the old sink.
LogSink setLogSink(LogSink sink);

// Prints one line through the current sink.
void log(const QString& line);

}  // namespace vorn
