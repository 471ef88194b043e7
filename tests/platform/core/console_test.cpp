#include <gtest/gtest.h>

#include <QLoggingCategory>

#include "platform/core/console.h"

using orvina::platform::Console;

namespace {

QStringList gLines;
QtMessageHandler gPrevious = nullptr;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    gLines << QStringLiteral("%1|%2|%3").arg(int(type)).arg(QLatin1String(context.category), message);
}

}  // namespace

// Console lines are info messages of our categories, so Qt's logging rules
// (QT_LOGGING_RULES) switch them off like any other category.
TEST(Console, LinesAreInfoMessagesOfOurCategoriesThatLoggingRulesFilter) {
    gLines.clear();
    gPrevious = qInstallMessageHandler(capture);
    Console::print(QStringLiteral("store: moved"));
    Console::print(orvina::platform::lcOrvinaHost(), QStringLiteral("Orvina: own bus"));
    QLoggingCategory::setFilterRules(QStringLiteral("orvina.host.info=false"));
    Console::print(orvina::platform::lcOrvinaHost(), QStringLiteral("filtered"));
    Console::print(QStringLiteral("still here"));
    QLoggingCategory::setFilterRules(QStringLiteral("orvina*.info=false"));
    Console::print(QStringLiteral("filtered too"));
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(gPrevious);
    const QString info = QString::number(int(QtInfoMsg));
    EXPECT_EQ(gLines, (QStringList{info + "|orvina|store: moved", info + "|orvina.host|Orvina: own bus",
                                   info + "|orvina|still here"}));
    EXPECT_TRUE(Console::isOurCategory("orvina.host"));
    EXPECT_FALSE(Console::isOurCategory("orvinax"));
    EXPECT_FALSE(Console::isOurCategory("qt.qpa.xcb"));
}
