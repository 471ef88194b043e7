#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#include "src/services/store/adapters/chat_adapters.h"
#include "src/services/store/vorn_helper.h"
#include "tests/support/chat_fixtures.h"
#include "tests/support/qt_wait.h"
#include "vorn/vorn_impl.h"

using namespace orvina;
using namespace orvina::test;

namespace {

class CountingStopper final : public StreamingStopper {
public:
    void streamingStop() override { ++calls; }
    int calls = 0;
};

struct Listener {
    explicit Listener(VornHelper& h) {
        h.onDataChanged().listen(&context, [this](const QString& e) { events << e; });
    }
    QObject context;
    QStringList events;
};

// A store in a temporary directory with its own engine.
class Store : public ::testing::Test {
protected:
    Store() {
        registerChatAdapters(engine);
        engine.init(dir.path());
    }
    QString boxFile(const QString& userNo) const { return dir.path() + "/v230threads_" + userNo.toLower() + ".vorn"; }
    qint64 boxSize(const QString& userNo) const { return QFileInfo(boxFile(userNo)).size(); }
    VornHelper helper() { return VornHelper(stopper, &engine); }

    QTemporaryDir dir;
    vorn::VornImpl engine;
    std::shared_ptr<CountingStopper> stopper = std::make_shared<CountingStopper>();
};

}  // namespace

TEST_F(Store, EachOperationEmitsItsEventsOnItsOwnInstanceOnly) {
    const QString user = "AB12";
    struct Case {
        const char* name;
        std::function<QCoro::Task<>(VornHelper&)> op;
        QStringList events;
        bool writes;
        int stops = 0;
    };
    const std::vector<Case> cases = {
        {"save query",
         [&](VornHelper& h) { return h.saveThread(makeNestedThread("t1"), "query_threads", user); },
         {"query_threads"},
         true},
        {"save quick",
         [&](VornHelper& h) { return h.saveThread(makeThread("q1"), "quick_threads", user); },
         {"quick_threads"},
         true},
        {"title",
         [&](VornHelper& h) { return h.updateThreadTitle(ThreadNo("t1"), "Title", user); },
         {"query_threads"},
         true},
        {"title of absent",
         [&](VornHelper& h) { return h.updateThreadTitle(ThreadNo("nope"), "Title", user); },
         {},
         false},
        {"title of quick",
         [&](VornHelper& h) { return h.updateThreadTitle(ThreadNo("q1"), "Title", user); },
         {},
         false},
        {"emoji", [&](VornHelper& h) { return h.updateEmoji(ThreadNo("t1"), "🙂", user); }, {"query_threads"}, true},
        {"side visibility",
         [&](VornHelper& h) { return h.updateThreadSideVisibility(ThreadNo("t1"), user); },
         {"query_threads"},
         true},
        {"model", [&](VornHelper& h) { return h.updateAIModel(ThreadNo("t1"), AIModel::gemini, user); }, {}, true},
        {"instructions",
         [&](VornHelper& h) { return h.updateThreadInstructions(ThreadNo("t1"), "Short.", user); },
         {"query_threads"},
         true},
        {"creativity",
         [&](VornHelper& h) { return h.updateCreativity(ThreadNo("t1"), AICreativity::determinist, user); },
         {"query_threads"},
         true},
        {"target message found",
         [&](VornHelper& h) {
             return h.updateThreadTargetMessage({ThreadNo("t1"), ItemRefNo("t-2"), MessageRefNo("m-b1b")}, " More.",
                                                1'700'000'100'000, std::nullopt, std::nullopt, user);
         },
         {"query_threads", "query_threads"},
         true},
        {"target message of absent thread",
         [&](VornHelper& h) {
             return h.updateThreadTargetMessage({ThreadNo("nope"), ItemRefNo("t-2"), MessageRefNo("m-b1b")}, "x", 1,
                                                std::nullopt, std::nullopt, user);
         },
         {"query_threads"},
         false},
        {"target turn missing",
         [&](VornHelper& h) {
             return h.updateThreadTargetMessage({ThreadNo("t1"), ItemRefNo("t-9"), MessageRefNo("m-b1b")}, "x", 1,
                                                std::nullopt, std::nullopt, user);
         },
         {"query_threads"},
         false,
         1},
        {"delete absent",
         [&](VornHelper& h) { return h.deleteThread(ThreadNo("nope"), user); },
         {"query_threads"},
         false},
        {"delete selected, none",
         [&](VornHelper& h) { return h.deleteSelectedThreads({}, user); },
         {"query_threads"},
         false},
        {"geometry",
         [&](VornHelper& h) {
             return h.setLocalSizePositionSettings(
                 std::make_shared<LocalSizePositionSettings>(LocalSizePositionSettings{1, 2, 3, 4, 5, 6}));
         },
         {},
         false},
        {"delete selected",
         [&](VornHelper& h) {
             return h.deleteSelectedThreads({ThreadNo("t1"), ThreadNo("nope")}, user);
         },
         {"query_threads"},
         true},
        {"delete", [&](VornHelper& h) { return h.deleteThread(ThreadNo("q1"), user); }, {"query_threads"}, false},
        {"delete all", [&](VornHelper& h) { return h.deleteAllThreads(user); }, {"query_threads"}, false},
    };

    VornHelper quiet = helper();  // read through, never written through
    Listener quietListener(quiet);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VornHelper h = helper();
        Listener l(h), late(h);
        const qint64 before = boxSize(user);
        const int stopsBefore = stopper->calls;
        runTask(c.op(h));
        drainEvents();
        EXPECT_EQ(l.events, c.events);
        EXPECT_EQ(late.events, c.events);
        if (c.writes) {
            EXPECT_GT(boxSize(user), before);
        }
        if (!c.writes && QString(c.name) != "delete all") {
            EXPECT_EQ(boxSize(user), before);
        }
        EXPECT_EQ(stopper->calls - stopsBefore, c.stops);
    }
    auto all = runTask(quiet.getThreadsByType(user));
    EXPECT_TRUE(all.isEmpty());
    drainEvents();
    EXPECT_TRUE(quietListener.events.isEmpty());
}

TEST_F(Store, UpdatesChangeTheStoredObjectsThemselves) {
    VornHelper h = helper();
    auto t = makeNestedThread("T1");
    runTask(h.saveThread(t, "query_threads", "u"));
    EXPECT_EQ(runTask(h.getThread(ThreadNo("T1"), "u")), t);
    EXPECT_EQ(runTask(h.getThread(ThreadNo("t1"), "u")), nullptr);  // keys keep their case

    runTask(h.updateThreadTitle(ThreadNo("T1"), "Renamed", "u"));
    runTask(h.updateAIModel(ThreadNo("T1"), AIModel::groqMixtral, "u"));
    EXPECT_EQ(t->threadTitle, "Renamed");
    EXPECT_EQ(t->threadAIModel, AIModel::groqMixtral);

    runTask(h.updateThreadTargetMessage({ThreadNo("T1"), ItemRefNo("t-2"), MessageRefNo("m-b1a")},
                                        "There was an error generating a response", 1'700'000'200'000,
                                        MessageOwner::system, MessageType::generalError, "u"));
    EXPECT_EQ(t->threadItems[1]->messages[0]->messageType, MessageType::generalError);
    EXPECT_EQ(t->lastActivityTime, 1'700'000'200'000);
}

TEST_F(Store, HistoryOnDiskKeepsUsersApartAndSurvivesAReopen) {
    {
        VornHelper h = helper();
        runTask(h.saveThread(makeNestedThread("b-thread"), "query_threads", "AB12"));
        runTask(h.saveThread(makeThread("a-thread"), "query_threads", "AB12"));
        runTask(h.saveThread(makeThread("0-quick"), "quick_threads", "AB12"));
        runTask(h.saveThread(makeThread("other"), "query_threads", "zz-9_"));
        runTask(h.setLocalSizePositionSettings(
            std::make_shared<LocalSizePositionSettings>(LocalSizePositionSettings{10.5, 20, 480, 760, -3, 4e3})));

        EXPECT_TRUE(QFileInfo::exists(dir.path() + "/v230threads_ab12.vorn"));
        EXPECT_TRUE(QFileInfo::exists(dir.path() + "/v230threads_zz-9_.vorn"));
        EXPECT_TRUE(QFileInfo::exists(dir.path() + "/applocalsettings.vorn"));
        QStringList nos;
        for (const auto& t : runTask(h.getThreadsByType("AB12"))) nos << t->threadNo;
        EXPECT_EQ(nos, (QStringList{"a-thread", "b-thread"}));  // key order, no quick threads
        ASSERT_EQ(runTask(h.getThreadsByType("zz-9_")).size(), 1);
    }
    const Json expected = makeNestedThread("b-thread")->toJson();

    // A fresh engine on the same directory reads what the files hold.
    vorn::VornImpl reopened;
    registerChatAdapters(reopened);
    reopened.init(dir.path());
    // The first engine still holds the box locks; let it go first.
    for (const char* box : {"v230threads_ab12", "v230threads_zz-9_", "applocalsettings"})
        runTask(engine.getBoxWithoutCheckInternal(box)->close());
    VornHelper h(stopper, &reopened);
    auto list = runTask(h.getThreadsByType("AB12"));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1]->toJson(), expected);
    auto g = runTask(h.getLocalSizePositionSettings());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->toJson(), (LocalSizePositionSettings{10.5, 20, 480, 760, -3, 4e3}).toJson());

    runTask(h.deleteAllThreads("AB12"));
    EXPECT_EQ(runTask(h.getThread(ThreadNo("0-quick"), "AB12")), nullptr);
    EXPECT_TRUE(runTask(h.getThreadsByType("AB12")).isEmpty());
    EXPECT_EQ(runTask(h.getThreadsByType("zz-9_")).size(), 1);
}

TEST_F(Store, AUserNumberThatIsNoSafeBoxNameIsRefusedBeforeAnyFile) {
    VornHelper h = helper();
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString& bad : {QString("../x"), QString("a/b"), QString(""), QString("a b"), QString("..."),
                               QString::fromUtf8("ü"), QString::fromUtf8("x\0y", 3)}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_THROW(runTask(h.saveThread(makeThread("t"), "query_threads", bad)), InvalidUserNumberError);
        EXPECT_THROW(runTask(h.getThreadsByType(bad)), InvalidUserNumberError);
        EXPECT_THROW(runTask(h.deleteAllThreads(bad)), InvalidUserNumberError);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QDir parent(dir.path());
    parent.cdUp();
    EXPECT_FALSE(QFileInfo::exists(parent.filePath("x.vorn")));
    EXPECT_FALSE(QFileInfo::exists(parent.filePath("v230threads_..")));
}

TEST(StoreInit, ASecondInitFailsWithTheDuplicateIdErrorAndKeepsTheFirstDirectory) {
    vorn::VornImpl engine;
    VornHelper h(nullptr, &engine);
    EXPECT_TRUE(h.getDirectory().endsWith("/localfiles"));
    runTask(h.initVorn());
    try {
        runTask(h.initVorn());
        ADD_FAILURE() << "second initVorn succeeded";
    } catch (const vorn::VornError& e) {
        EXPECT_EQ(e.message(), "There is already a TypeAdapter for typeId 0.");
    }
}
