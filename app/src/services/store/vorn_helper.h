#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "src/model/local_size_position_settings.h"
#include "src/model/thread/thread.h"
#include "src/model/thread/basic_thread_functions.h"
#include "src/services/store/change_stream.h"
#include "src/services/store/streaming_stopper.h"

namespace vorn {
class VornImpl;
}

namespace orvina {

// A user number that cannot name a box (anything but letters, digits, '_'
// and '-'): the operation fails before any file is touched.
class InvalidUserNumberError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The one service through which the application reads and writes the chat
// history and the saved window geometry. Each user's threads live in a box of
// their own ("v230threads_" + user number) under "query_threads/<threadNo>"
// (main window) or "quick_threads/<threadNo>" (quick window).
//
// Every instance has its own change stream: an event reaches only the
// listeners of the instance the operation ran through. All instances share
// the one engine and so the same boxes. Records returned are the stored
// objects themselves.
class VornHelper {
public:
    static inline const QString kQueryThreads = QStringLiteral("query_threads");
    static inline const QString kQuickThreads = QStringLiteral("quick_threads");
    static inline const QString kThreadBoxPrefix = QStringLiteral("v230threads_");
    static inline const QString kSettingsBox = QStringLiteral("appLocalSettings");
    static inline const QString kSizePositionKey = QStringLiteral("sizePositionSettings");

    // stopper: the main-window chat, whose streaming a failed answer write
    // ends; without one such a failure is only printed.
    // engine: the engine instance; the process-wide one when not given.
    explicit VornHelper(std::shared_ptr<StreamingStopper> stopper = nullptr, vorn::VornImpl* engine = nullptr);

    // Registers the four chat adapters, moves a store found in the old cache
    // location to the store directory (once), and points the engine at the
    // store directory. A second call fails with the registry's duplicate-id
    // error and changes nothing.
    QCoro::Task<> initVorn();
    // The application data directory followed by "/localfiles".
    QString getDirectory() const;

    QCoro::Task<> saveThread(ThreadPtr thread, QString kind, QString userNo);
    QCoro::Task<ThreadPtr> getThread(ThreadNo threadNo, QString userNo);
    // Every main-window thread, in key order (by threadNo).
    QCoro::Task<QList<ThreadPtr>> getThreadsByType(QString userNo);

    // One field of a stored main-window thread: the thread first, then the
    // value, then the user; a thread not stored changes nothing.
    QCoro::Task<> updateThreadTitle(ThreadNo threadNo, QString title, QString userNo);
    QCoro::Task<> updateEmoji(ThreadNo threadNo, QString emoji, QString userNo);
    QCoro::Task<> updateThreadSideVisibility(ThreadNo threadNo, QString userNo);  // sets it false
    QCoro::Task<> updateAIModel(ThreadNo threadNo, AIModel model, QString userNo);
    QCoro::Task<> updateThreadInstructions(ThreadNo threadNo, QString instructions, QString userNo);
    QCoro::Task<> updateCreativity(ThreadNo threadNo, AICreativity creativity, QString userNo);
    // One message of a stored main-window thread, as
    // BasicThreadFunctions::threadMessageTextUpdater changes it.
    QCoro::Task<> updateThreadTargetMessage(MessagePlace place, QString text, qint64 messageTime,
                                            std::optional<MessageOwner> owner, std::optional<MessageType> type,
                                            QString userNo);

    QCoro::Task<> deleteThread(ThreadNo threadNo, QString userNo);
    QCoro::Task<> deleteSelectedThreads(QList<ThreadNo> threadNos, QString userNo);
    // Clears the user's whole box, quick-window threads included.
    QCoro::Task<> deleteAllThreads(QString userNo);

    QCoro::Task<> setLocalSizePositionSettings(LocalSizePositionSettingsPtr settings);
    QCoro::Task<LocalSizePositionSettingsPtr> getLocalSizePositionSettings();

    ChangeStream& onDataChanged() { return _changes; }
    const BasicThreadFunctions& basicThreadFunctions() const { return _functions; }

    // The box name of a user's threads; throws InvalidUserNumberError.
    static QString threadBoxName(const QString& userNo);
    static QString threadKey(const QString& kind, const QString& threadNo) { return kind + u'/' + threadNo; }

private:
    vorn::VornImpl& engine() const;
    // Stops the main-window chat's streaming through stopper, or says there is none.
    static void stopStreaming(const std::shared_ptr<StreamingStopper>& stopper);

    BasicThreadFunctions _functions;
    ChangeStream _changes;
    std::shared_ptr<StreamingStopper> _stopper;
    vorn::VornImpl* _engine;
};

}  // namespace orvina
