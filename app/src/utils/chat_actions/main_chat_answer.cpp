#include "src/utils/chat_actions/main_chat_answer.h"

#include <QCoreApplication>

#include "platform/core/clock.h"
#include "src/base/error_guard.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/services/query_threads_operations.h"
#include "src/services/store/answer_pieces.h"

namespace orvina {

MainChatAnswer::MainChatAnswer(platform::Clock& clock, std::shared_ptr<QueryChatElementController> chat,
                               std::shared_ptr<OrviUserController> users,
                               std::shared_ptr<QueryThreadsOperations> operations, MessagePlace place, AIModel model)
    : _clock(clock),
      _chat(std::move(chat)),
      _users(std::move(users)),
      _operations(std::move(operations)),
      _place(std::move(place)),
      _model(model) {}

MainChatAnswer::~MainChatAnswer() = default;

bool MainChatAnswer::chatStreaming() const { return _chat->queryChatElement()->isStreaming; }
QString& MainChatAnswer::pendingText() { return _chat->messageFlow(); }

void MainChatAnswer::endStreaming(bool whole) {
    if (whole)
        _chat->streamingComplete();
    else
        _chat->streamingStop();
}

bool MainChatAnswer::isShown() const { return _chat->queryChatElement()->thread->threadNo == _place.thread.text(); }

void MainChatAnswer::show(const QString& text) {
    const ThreadPtr shown = _operations->vornHelper().basicThreadFunctions().threadMessageTextSetter(
        _chat->queryChatElement()->thread, _time, _place.item, _place.message, text);
    if (shown) _chat->changeQueryThreadElement(shown, QueryChatElementController::kLastMessageViewId);
}

QCoro::Task<bool> MainChatAnswer::store(QString text, std::optional<AIModel> aiModel) {
    ThreadPtr target = isShown() ? _chat->queryChatElement()->thread : nullptr;
    if (!target) target = co_await _operations->getTargetThreadFromQueryThreads(_place.thread);
    if (!target) co_return false;
    const ThreadPtr changed = _operations->vornHelper().basicThreadFunctions().threadMessageTextSetter(
        target, _time, _place.item, _place.message, text, aiModel);
    if (!changed) co_return false;
    co_await _operations->setTargetThreadToQueryThreads(changed);
    co_return true;
}

// The message gets its start time and the thread its model. The turn was
// stored before the request: the change reaches the disk with the thread's
// next write (the pieces' header holds both for a restart); only a thread
// not stored yet is written now.
QCoro::Task<bool> MainChatAnswer::begin() {
    _time = _clock.nowMs();
    const BasicThreadFunctions& functions = _operations->vornHelper().basicThreadFunctions();
    const ThreadPtr stored = co_await _operations->getTargetThreadFromQueryThreads(_place.thread);
    if (!stored || !functions.threadMessageTextSetter(stored, _time, _place.item, _place.message, QString(), _model)) {
        if (!co_await store(QString(), _model)) co_return false;
    } else if (isShown() && _chat->queryChatElement()->thread != stored) {
        functions.threadMessageTextSetter(_chat->queryChatElement()->thread, _time, _place.item, _place.message,
                                          QString(), _model);
    }
    if (const QString userNo = _users->getOrviUserNo(); !userNo.isEmpty())
        _pieces = std::make_unique<AnswerPieces>(_clock, userNo, _place, _time, _model);
    _savedAt = _clock.nowMs();
    _wasShown = isShown();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, &_quitWatch, [this] {
            auto self = weak_from_this().lock();
            if (!self || !_unsaved) return;
            runDetached([](std::shared_ptr<MainChatAnswer> answer, QString text) -> QCoro::Task<> {
                co_await answer->store(std::move(text));
            }(std::move(self), _answer));
        });
    }
    co_return true;
}

QCoro::Task<bool> MainChatAnswer::revealed(const QString& step) {
    const bool shownNow = isShown();
    const bool leftShown = _wasShown && !shownNow;
    _wasShown = shownNow;
    if (!step.isEmpty()) {
        _answer += step;
        _unsaved = true;
        if (shownNow) show(_answer);
    }
    if (_unsaved && (leftShown || _clock.nowMs() - _savedAt >= kSaveInterval.count())) {
        _unsaved = false;
        const bool whole = leftShown || !_pieces;
        if (!whole && co_await _pieces->append(_answer.mid(_inPieces))) {
            _inPieces = _answer.size();
        } else {
            if (!whole) _pieces.reset();
            if (!co_await store(_answer)) co_return false;
        }
        _savedAt = _clock.nowMs();
    }
    co_return true;
}

QCoro::Task<> MainChatAnswer::finished(AnswerEnd end) {
    if (end.cut) {
        _unsaved = false;
        const QString text = _answer + QStringLiteral("\n\n") + AssistantAnswerReader::kCutNotice;
        if (isShown()) show(text);
        co_await store(text);
    } else if (_unsaved && !end.failed) {
        _unsaved = false;
        co_await store(_answer);
    }
    if (end.failed) {
        _unsaved = false;
        const ApiErrorType error = ApiErrorType::generalError;
        QString text = ApiErrorTypeExtension::errorText(error);
        if (!_answer.isEmpty()) text = _answer + QStringLiteral("\n\n") + text;
        // Announced to the newest row, the answer's: a row still showing the
        // typing mark shows the error at once.
        co_await _operations->updateQueryThreadTargetAnswer(QueryChatElementController::kLastMessageViewId, _place,
                                                            text, ApiErrorTypeExtension::messageOwner(error),
                                                            ApiErrorTypeExtension::messageType(error));
    }
    if (_pieces) co_await _pieces->remove();
}

}  // namespace orvina
