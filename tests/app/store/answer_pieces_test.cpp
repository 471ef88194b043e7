// An answer's pieces after a crash: the store directory is copied while the
// writer still runs (what a crash leaves on disk: every acknowledged write),
// and a second engine opens the copy as the next start would.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>

#include "src/services/store/adapters/chat_adapters.h"
#include "src/services/store/answer_pieces.h"
#include "src/services/store/vorn_helper.h"
#include "tests/support/chat_fixtures.h"
#include "tests/support/run_task.h"
#include "vorn/vorn_impl.h"

using namespace orvina;
using namespace orvina::test;

namespace {

// What the removal of kept pieces waits on.
orvina::platform::SystemClock wallClock;

const QString kUser = QStringLiteral("U7");

struct Engine {
    explicit Engine(const QString& path) {
        registerChatAdapters(engine);
        engine.init(path);
    }
    VornHelper helper() { return VornHelper(nullptr, &engine); }
    vorn::VornImpl engine;
};

ThreadPtr threadWithAnswer(const QString& answer) {
    return makeThread(
        "t1",
        {makeItem("q", MessageOwner::user, {makeMessage("qm", MessageOwner::user, {{"messageContent", "Why?"}}, 10)}),
         makeItem("a", MessageOwner::bot, {makeMessage("am", MessageOwner::bot, {{"messageContent", answer}}, 20)})});
}

QString answerOf(const ThreadPtr& thread) {
    return thread->threadItems.last()->messages.last()->messageContents.value("messageContent");
}

void copyDirectory(const QString& from, const QString& to) {
    for (const QFileInfo& f : QDir(from).entryInfoList(QDir::Files)) QFile::copy(f.filePath(), to + "/" + f.fileName());
}

QString piecesFile(const QString& dir) { return dir + "/" + AnswerPieces::boxName(kUser).toLower() + ".vorn"; }

}  // namespace

TEST(AnswerPiecesTest, PiecesLeftByACrashAreAppliedOnceToTheirThreadAndThenRemoved) {
    const QStringList pieces = {"Hello, ", "wor", QString::fromUtf8("ld \xE2\x98\x95 \xF0\x9F\x98\x80"), "!"};
    const QString whole = pieces.join(QString());
    struct Row {
        const char* name;
        std::optional<QString> stored;  // the stored answer before the crash; none: no thread
        int tornBytes;                  // cut from the pieces file's end, as a torn last write
        std::optional<QString> after;   // the stored answer after the restart
    };
    const Row rows[] = {
        {"pieces over the empty answer", QString(), 0, whole},
        {"thread saved whole at a switch, pieces went on", pieces.first(), 0, whole},
        {"thread saved whole after its pieces", whole + "\n\nThere was an error", 0, whole + "\n\nThere was an error"},
        {"thread saved whole, stopped with nothing more", whole, 0, whole},
        {"pieces of a thread that is gone", std::nullopt, 0, std::nullopt},
        {"last piece torn", QString(), 3, pieces.mid(0, 3).join(QString())},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir running;
        QTemporaryDir crashed;
        {
            Engine before(running.path());
            if (row.stored) runTask(before.helper().saveThread(threadWithAnswer(*row.stored), "query_threads", kUser));
            AnswerPieces writer(wallClock, kUser, {ThreadNo("t1"), ItemRefNo("a"), MessageRefNo("am")}, 1234,
                                AIModel::gemini, &before.engine);
            for (const QString& piece : pieces) ASSERT_TRUE(runTask(writer.append(piece)));
            copyDirectory(running.path(), crashed.path());
            runTask(writer.remove());
        }
        if (row.tornBytes > 0) {
            QFile file(piecesFile(crashed.path()));
            ASSERT_TRUE(file.resize(file.size() - row.tornBytes));
        }

        {
            Engine after(crashed.path());
            const ThreadPtr thread = runTask(after.helper().getThread(ThreadNo("t1"), kUser));
            ASSERT_EQ(thread != nullptr, row.after.has_value());
            if (row.after) {
                EXPECT_EQ(answerOf(thread), *row.after);
                EXPECT_EQ(thread->threadItems.size(), 2);
                const bool applied = *row.after != *row.stored;
                EXPECT_EQ(thread->threadAIModel, applied ? AIModel::gemini : AIModel::gpt4);
                EXPECT_EQ(thread->threadItems.last()->messages.last()->messageTime, applied ? 1234 : 20);
            }
            auto box = runTask(after.engine.openBox<vorn::Value>(AnswerPieces::boxName(kUser)));
            EXPECT_EQ(box->length(), 0u);
            runTask(box->settled());
            EXPECT_EQ(QFileInfo(piecesFile(crashed.path())).size(), 0);
        }

        // A second start finds nothing left to apply.
        if (row.after) {
            Engine again(crashed.path());
            EXPECT_EQ(answerOf(runTask(again.helper().getThread(ThreadNo("t1"), kUser))), *row.after);
        }
    }
}

// Two answers' pieces in one box (one still revealing its rest after a stop
// while the next types) keep apart, and removing one leaves the other.
TEST(AnswerPiecesTest, AnswersInOneBoxKeepTheirOwnPieces) {
    QTemporaryDir running;
    QTemporaryDir crashed;
    {
        Engine before(running.path());
        ThreadPtr two = threadWithAnswer(QString());
        two->threadNo = "t2";
        runTask(before.helper().saveThread(threadWithAnswer(QString()), "query_threads", kUser));
        runTask(before.helper().saveThread(two, "query_threads", kUser));
        AnswerPieces first(wallClock, kUser, {ThreadNo("t1"), ItemRefNo("a"), MessageRefNo("am")}, 1, AIModel::gpt4,
                           &before.engine);
        AnswerPieces second(wallClock, kUser, {ThreadNo("t2"), ItemRefNo("a"), MessageRefNo("am")}, 2, AIModel::gpt4,
                            &before.engine);
        ASSERT_TRUE(runTask(first.append("one ")));
        ASSERT_TRUE(runTask(second.append("two ")));
        ASSERT_TRUE(runTask(first.append("more")));
        ASSERT_TRUE(runTask(second.append("again")));
        runTask(first.remove());
        EXPECT_FALSE(runTask(first.append("late")));
        copyDirectory(running.path(), crashed.path());
        runTask(second.remove());
    }
    Engine after(crashed.path());
    EXPECT_EQ(answerOf(runTask(after.helper().getThread(ThreadNo("t1"), kUser))), QString());
    EXPECT_EQ(answerOf(runTask(after.helper().getThread(ThreadNo("t2"), kUser))), "two again");
}
