#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "src/model/enums/enums.h"
#include "src/model/thread/thread_ids.h"
#include "src/utils/chat_actions/answer_stream.h"

namespace orvina {

class AnswerPieces;
class OrviUserController;
class QueryChatElementController;
class QueryThreadsOperations;

// A main-chat answer's target: each revealed step goes into the answer
// message of the shown thread (announced to the newest row), and the answer
// is saved as it grows. The message gets its start time and the thread the
// answer's model when typing begins.
//
// While the answer types, what it revealed since the last save is written
// at most every kSaveInterval as a piece of its own; the whole thread is
// written when its thread stops being the shown one, at the end and at
// quit, and then the pieces go. Writing the thread at every step made the
// bytes written grow with the square of the answer's length. Should a piece
// fail, the thread is written whole at each interval instead.
class MainChatAnswer final : public AnswerTarget, public std::enable_shared_from_this<MainChatAnswer> {
public:
    static constexpr std::chrono::milliseconds kSaveInterval{250};

    // clock dates the answer and paces its saves; it must outlive the answer.
    MainChatAnswer(platform::Clock& clock, std::shared_ptr<QueryChatElementController> chat,
                   std::shared_ptr<OrviUserController> users, std::shared_ptr<QueryThreadsOperations> operations,
                   MessagePlace place, AIModel model);
    ~MainChatAnswer() override;

    bool chatStreaming() const override;
    QString& pendingText() override;
    void endStreaming(bool whole) override;
    QCoro::Task<bool> begin() override;
    // A switch of the shown thread: the thread is written at once.
    bool wantsStepNow() const override { return isShown() != _wasShown; }
    QCoro::Task<bool> revealed(const QString& step) override;
    QCoro::Task<> finished(AnswerEnd end) override;

    // Puts text into the answer message (of the shown thread, else of the
    // stored one) and stores the thread; aiModel, when given, becomes the
    // thread's. False when the message is nowhere.
    QCoro::Task<bool> store(QString text, std::optional<AIModel> aiModel = std::nullopt);

private:
    bool isShown() const;
    // Sets text into the shown thread's answer and announces it to the newest row.
    void show(const QString& text);

    platform::Clock& _clock;
    std::shared_ptr<QueryChatElementController> _chat;
    std::shared_ptr<OrviUserController> _users;
    std::shared_ptr<QueryThreadsOperations> _operations;
    MessagePlace _place;
    AIModel _model;
    qint64 _time = 0;
    std::unique_ptr<AnswerPieces> _pieces;
    qsizetype _inPieces = 0;
    qint64 _savedAt = 0;
    bool _unsaved = false;
    bool _wasShown = false;
    // What has been revealed so far.
    QString _answer;
    // At quit the revealed text is written as the program goes.
    QObject _quitWatch;
};

}  // namespace orvina
