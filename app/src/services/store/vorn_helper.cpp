#include "src/services/store/vorn_helper.h"

#include <QDir>

#include <algorithm>

#include "platform/core/console.h"
#include "src/base/error_guard.h"
#include "src/services/store/adapters/chat_adapters.h"
#include "src/services/store/answer_pieces.h"
#include "src/services/store/store_location.h"
#include "vorn/vorn_impl.h"

namespace orvina {

namespace {

bool isBoxSafe(const QString& userNo) {
    if (userNo.isEmpty()) return false;
    for (QChar c : userNo) {
        const char16_t u = c.unicode();
        const bool ok =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!ok) return false;
    }
    return true;
}

using ThreadBox = std::shared_ptr<vorn::Box<Thread>>;

// The thread boxes whose answer pieces were applied since they opened.
std::vector<std::weak_ptr<vorn::BoxBase>>& recoveredBoxes() {
    static std::vector<std::weak_ptr<vorn::BoxBase>> boxes;
    return boxes;
}

bool wasRecovered(const ThreadBox& box) {
    auto& boxes = recoveredBoxes();
    std::erase_if(boxes, [](const std::weak_ptr<vorn::BoxBase>& b) { return b.expired(); });
    return std::any_of(boxes.begin(), boxes.end(), [&](const auto& b) { return b.lock() == box; });
}

// The user's thread box. The first time it is opened, the pieces of answers
// an earlier run left unfinished are applied to it before anything reads it.
QCoro::Task<ThreadBox> openThreadBox(vorn::VornImpl* engine, QString userNo) {
    const QString name = VornHelper::threadBoxName(userNo);
    auto opening = engine->openBox<Thread>(name);
    ThreadBox box = co_await opening;
    if (!wasRecovered(box)) {
        try {
            auto recovering = recoverAnswerPieces(userNo, box, engine);
            if (const int changed = co_await recovering; changed > 0)
                platform::Console::print(
                    QStringLiteral("store: %1 unfinished answer(s) restored from their saved pieces").arg(changed));
        } catch (...) {
            logFailure(QStringLiteral("restoring unfinished answers"), std::current_exception());
        }
        if (!wasRecovered(box)) recoveredBoxes().push_back(box);
    }
    co_return box;
}

QCoro::Task<std::shared_ptr<vorn::Box<LocalSizePositionSettings>>> openSettingsBox(vorn::VornImpl* engine) {
    auto opening = engine->openBox<LocalSizePositionSettings>(VornHelper::kSettingsBox);
    co_return co_await opening;
}

QCoro::Task<> putThread(ThreadBox box, QString key, ThreadPtr thread) {
    auto writing = box->put(key, std::move(thread));
    co_await writing;
}

QCoro::Task<> removeThread(ThreadBox box, QString key) {
    auto writing = box->remove(key);
    co_await writing;
}

}  // namespace

VornHelper::VornHelper(std::shared_ptr<StreamingStopper> stopper, vorn::VornImpl* engine)
    : _stopper(std::move(stopper)), _engine(engine) {}

vorn::VornImpl& VornHelper::engine() const { return _engine ? *_engine : vorn::Vorn(); }

void VornHelper::stopStreaming(const std::shared_ptr<StreamingStopper>& stopper) {
    if (stopper)
        stopper->streamingStop();
    else
        platform::Console::print(QStringLiteral("store: no main-window chat to stop streaming"));
}

QString VornHelper::threadBoxName(const QString& userNo) {
    if (!isBoxSafe(userNo))
        throw InvalidUserNumberError(
            "the user number can name no thread box: it must be letters, digits, '_' and '-' only");
    return kThreadBoxPrefix + userNo;
}

QCoro::Task<> VornHelper::initVorn() {
    vorn::VornImpl& e = engine();
    registerChatAdapters(e);
    // A store left in an earlier place (the Orvina/Orvina data folder, or
    // before it the cache) is moved once; if that fails it is used where it
    // is, untouched, and the move is tried again next start.
    QString directory = getDirectory();
    for (const QString& earlier : {earlierStoreDirectory(), oldStoreDirectory()}) {
        const StoreMove moved = moveStoreDirectory(earlier, directory);
        if (!moved.message.isEmpty()) platform::Console::print(moved.message);
        if (moved.outcome == StoreMove::Outcome::Failed) {
            directory = earlier;
            break;
        }
    }
    // The chats go only to a folder no other user can reach into. (A move
    // never puts a store through a link: a rename onto one fails.)
    requireTrustedDataFolder(directory);
    // The earlier data folder goes once nothing is left in it.
    QDir().rmdir(earlierDataDirectory());
    if (&e == &vorn::Vorn())
        vorn::VornX::initForApp(directory);
    else
        e.init(directory);
    co_return;
}

QString VornHelper::getDirectory() const { return storeDirectory(); }

QCoro::Task<> VornHelper::saveThread(ThreadPtr thread, QString kind, QString userNo) {
    const ChangeStream::Sender changes = _changes.sender();
    auto opening = openThreadBox(&engine(), userNo);
    auto box = co_await opening;
    auto writing = putThread(box, threadKey(kind, thread->threadNo), thread);
    co_await writing;
    changes.add(kind);
}

QCoro::Task<ThreadPtr> VornHelper::getThread(ThreadNo threadNo, QString userNo) {
    auto opening = openThreadBox(&engine(), userNo);
    auto box = co_await opening;
    co_return box->get(threadKey(kQueryThreads, threadNo.text()));
}

QCoro::Task<QList<ThreadPtr>> VornHelper::getThreadsByType(QString userNo) {
    auto opening = openThreadBox(&engine(), userNo);
    auto box = co_await opening;
    const QString prefix = kQueryThreads + u'/';
    QList<ThreadPtr> threads;
    for (const vorn::Key& key : box->keys()) {
        if (!key.isString() || !key.toString().startsWith(prefix)) continue;
        if (auto t = box->get(key.toString())) threads.append(std::move(t));
    }
    co_return threads;
}

namespace {

// Reads the stored main-window thread, changes one field on the stored
// object itself and puts it back; nothing happens when it is not stored.
// Returns whether it wrote.
template <class Change>
QCoro::Task<bool> updateField(vorn::VornImpl* engine, ThreadNo threadNo, QString userNo, Change change) {
    auto opening = openThreadBox(engine, userNo);
    auto box = co_await opening;
    const QString key = VornHelper::threadKey(VornHelper::kQueryThreads, threadNo.text());
    ThreadPtr thread = box->get(key);
    if (!thread) co_return false;
    change(*thread);
    auto writing = putThread(box, key, thread);
    co_await writing;
    co_return true;
}

}  // namespace

QCoro::Task<> VornHelper::updateThreadTitle(ThreadNo threadNo, QString title, QString userNo) {
    const ChangeStream::Sender changes = _changes.sender();
    auto task = updateField(&engine(), threadNo, userNo, [title](Thread& t) { t.threadTitle = title; });
    if (co_await task) changes.add(kQueryThreads);
}

QCoro::Task<> VornHelper::updateEmoji(ThreadNo threadNo, QString emoji, QString userNo) {
    const ChangeStream::Sender changes = _changes.sender();
    auto task = updateField(&engine(), threadNo, userNo, [emoji](Thread& t) { t.threadEmoji = emoji; });
    if (co_await task) changes.add(kQueryThreads);
}

QCoro::Task<> VornHelper::updateThreadSideVisibility(ThreadNo threadNo, QString userNo) {
    const ChangeStream::Sender changes = _changes.sender();
    auto task = updateField(&engine(), threadNo, userNo, [](Thread& t) { t.threadSideVisibility = false; });
    if (co_await task) changes.add(kQueryThreads);
}

QCoro::Task<> VornHelper::updateAIModel(ThreadNo threadNo, AIModel model, QString userNo) {
    auto task = updateField(&engine(), threadNo, userNo, [model](Thread& t) { t.threadAIModel = model; });
    co_await task;  // no event
}

QCoro::Task<> VornHelper::updateThreadInstructions(ThreadNo threadNo, QString instructions, QString userNo) {
    const ChangeStream::Sender changes = _changes.sender();
    auto task =
        updateField(&engine(), threadNo, userNo, [instructions](Thread& t) { t.threadInstructions = instructions; });
    if (co_await task) changes.add(kQueryThreads);
}

QCoro::Task<> VornHelper::updateCreativity(ThreadNo threadNo, AICreativity creativity, QString userNo) {
    const ChangeStream::Sender changes = _changes.sender();
    auto task =
        updateField(&engine(), threadNo, userNo, [creativity](Thread& t) { t.threadAICreativity = creativity; });
    if (co_await task) changes.add(kQueryThreads);
}

QCoro::Task<> VornHelper::updateThreadTargetMessage(MessagePlace place, QString text, qint64 messageTime,
                                                    std::optional<MessageOwner> owner, std::optional<MessageType> type,
                                                    QString userNo) {
    const ChangeStream::Sender changes = _changes.sender();
    auto opening = openThreadBox(&engine(), userNo);
    // This object may be gone once the box is open: what is used after the
    // wait is taken now.
    const BasicThreadFunctions functions = _functions;
    const std::shared_ptr<StreamingStopper> stopper = _stopper;
    auto box = co_await opening;
    const QString key = threadKey(kQueryThreads, place.thread.text());
    if (ThreadPtr thread = box->get(key)) {
        ThreadPtr updated =
            functions.threadMessageTextUpdater(thread, messageTime, owner, type, place.item, place.message, text);
        if (!updated) {
            stopStreaming(stopper);
        } else {
            auto writing = putThread(box, key, updated);
            co_await writing;
            changes.add(kQueryThreads);
        }
    }
    changes.add(kQueryThreads);
}

QCoro::Task<> VornHelper::deleteThread(ThreadNo threadNo, QString userNo) {
    const ChangeStream::Sender changes = _changes.sender();
    auto opening = openThreadBox(&engine(), userNo);
    auto box = co_await opening;
    auto writing = removeThread(box, threadKey(kQueryThreads, threadNo.text()));
    co_await writing;
    changes.add(kQueryThreads);
}

QCoro::Task<> VornHelper::deleteSelectedThreads(QList<ThreadNo> threadNos, QString userNo) {
    const ChangeStream::Sender changes = _changes.sender();
    auto opening = openThreadBox(&engine(), userNo);
    auto box = co_await opening;
    // The list is our own copy, so callers cannot change it under the loop.
    for (const ThreadNo& threadNo : threadNos) {
        auto writing = removeThread(box, threadKey(kQueryThreads, threadNo.text()));
        co_await writing;
    }
    changes.add(kQueryThreads);
}

QCoro::Task<> VornHelper::deleteAllThreads(QString userNo) {
    const ChangeStream::Sender changes = _changes.sender();
    auto opening = openThreadBox(&engine(), userNo);
    auto box = co_await opening;
    auto clearing = box->clear();
    co_await clearing;
    changes.add(kQueryThreads);
}

QCoro::Task<> VornHelper::setLocalSizePositionSettings(LocalSizePositionSettingsPtr settings) {
    auto opening = openSettingsBox(&engine());
    auto box = co_await opening;
    auto writing = box->put(kSizePositionKey, std::move(settings));
    co_await writing;
}

QCoro::Task<LocalSizePositionSettingsPtr> VornHelper::getLocalSizePositionSettings() {
    auto opening = openSettingsBox(&engine());
    auto box = co_await opening;
    co_return box->get(kSizePositionKey);
}

}  // namespace orvina
