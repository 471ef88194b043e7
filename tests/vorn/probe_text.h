#pragma once

#include <QString>

#include <cstdint>

namespace vorn::test {

// The values the probe's reveal mode writes: a 2 KB thread, and for put n
// a thread whose answer has grown to n % 1500 + 1 characters.
inline QString baseThread(int i) { return QString(2000, QChar(u'a' + i % 26)); }

inline QString revealText(std::int64_t n) {
    static const QString answer = [] {
        QString a;
        while (a.size() < 1500) a += QStringLiteral("The answer types itself out one character at a time. ");
        return a.left(1500);
    }();
    return QString(2000, QLatin1Char('q')) + answer.left(static_cast<qsizetype>(n % 1500 + 1));
}

}  // namespace vorn::test
