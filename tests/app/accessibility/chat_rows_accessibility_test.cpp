// The chat page's message list as assistive technology sees it: a long
// thread's rows on screen are read back through the real AT-SPI bus, at its
// newest end and after scrolling to its first question.
#include <QScrollArea>
#include <QScrollBar>

#include "src/screen/query/query_screens/chat/chat_screen.h"
#include "tests/app/accessibility/atspi_client.h"
#include "tests/app/screens/screen_fixture.h"

namespace orvina {
namespace {

using test::AtspiClient;
using test::AtspiNode;

class ChatRowsAccessibility : public test::ScreenTest {
protected:
    void SetUp() override {
        auto client = AtspiClient::connect();
        ASSERT_TRUE(client) << "no accessibility bus in this session";
        _client.emplace(std::move(*client));
    }
    // The names of the labels under the main window.
    QStringList labels() {
        const auto app = _client->ownApplication();
        EXPECT_TRUE(app) << "this program never appeared on the accessibility bus";
        if (!app) return {};
        QStringList out;
        for (const AtspiNode& n : _client->walk(*app))
            if (n.role == QStringLiteral("label")) out << n.name;
        return out;
    }
    std::optional<AtspiClient> _client;
};

TEST_F(ChatRowsAccessibility, ALongThreadsRowsOnScreenAreReadAtItsEndAndAtItsTop) {
    storeLongThread(200);
    open(1, 1);
    const auto question = [](int turn) {
        return QStringLiteral("Question %1: how long should the beans rest after roasting?").arg(turn);
    };
    const auto answers = [](const QStringList& labels) {
        return std::count_if(labels.begin(), labels.end(),
                             [](const QString& l) { return l.startsWith(QStringLiteral("Resting lets")); });
    };
    ChatScreen* page = frame()->chatScreen();
    ASSERT_EQ(page->rows().size(), 200);
    const QStringList atEnd = labels();
    EXPECT_TRUE(atEnd.contains(question(198))) << "the newest question";
    EXPECT_GE(answers(atEnd), 1);

    QScrollBar* bar = page->messageList()->verticalScrollBar();
    for (int step = 0; bar->value() > 0 && step < 100; ++step) {
        bar->setValue(0);
        test::drainEvents();
    }
    ASSERT_EQ(bar->value(), 0);
    const QStringList atTop = labels();
    EXPECT_TRUE(atTop.contains(question(0))) << "the first question";
    EXPECT_TRUE(atTop.contains(question(2)));
    EXPECT_GT(answers(atTop), answers(atEnd)) << "the first answers join the newest ones";
}

}  // namespace
}  // namespace orvina
