#pragma once

#include <QLoggingCategory>
#include <QString>

#include <functional>

namespace orvina::platform {

// The library's console lines ("orvina") and the host program's
// ("orvina.host"); QT_LOGGING_RULES filters them like any Qt category, for
// example "orvina*.info=false".
Q_DECLARE_LOGGING_CATEGORY(lcOrvina)
Q_DECLARE_LOGGING_CATEGORY(lcOrvinaHost)

// The one sink for diagnostic lines. Each line is an info message of its
// category, which goes to standard error through Qt's message handler, unless
// a test installed a sink of its own. A line whose category is switched off
// goes nowhere. Never print secrets through it.
class Console {
public:
    using Sink = std::function<void(const QString& line)>;
    static void print(const QString& line);
    static void print(const QLoggingCategory& category, const QString& line);
    // Installs a sink; an empty one restores standard error. Returns the old sink.
    static Sink setSink(Sink sink);
    // Whether a message of this category is one of ours (written as it is,
    // without a category prefix, by the program's message handler).
    static bool isOurCategory(const char* category);
};

}  // namespace orvina::platform
