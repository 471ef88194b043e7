#include "platform/core/console.h"

#include <cstring>

namespace orvina::platform {

Q_LOGGING_CATEGORY(lcOrvina, "orvina")
Q_LOGGING_CATEGORY(lcOrvinaHost, "orvina.host")

namespace {
Console::Sink& sink() {
    static Console::Sink s;
    return s;
}
}  // namespace

void Console::print(const QString& line) { print(lcOrvina(), line); }

void Console::print(const QLoggingCategory& category, const QString& line) {
    if (!category.isInfoEnabled()) return;
    if (sink()) {
        sink()(line);
        return;
    }
    QMessageLogger(nullptr, 0, nullptr, category.categoryName()).info("%s", line.toUtf8().constData());
}

Console::Sink Console::setSink(Sink s) {
    Sink old = std::move(sink());
    sink() = std::move(s);
    return old;
}

bool Console::isOurCategory(const char* category) {
    return category && (std::strcmp(category, "orvina") == 0 || std::strncmp(category, "orvina.", 7) == 0);
}

}  // namespace orvina::platform
