#include "src/utils/chat_actions/answer_stream.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/core/clock.h"
#include "src/base/error_guard.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/services/ai/orvina_assistant_services.h"

namespace orvina {

namespace {

// Base wait of the typing loop per model, in microseconds. Keyed by the
// model, so a model added to AIModel without a wait fails the build (-Wswitch).
constexpr int typingBaseDelayUs(AIModel model) {
    switch (model) {
    case AIModel::gpt35: return 1000;
    case AIModel::claudeHaiku: return 1000;
    case AIModel::gpt4: return 4000;
    case AIModel::gemini: return 4000;
    case AIModel::groqMixtral: return 1000;
    case AIModel::groqLlma: return 2000;
    case AIModel::claudeOpus: return 4000;
    case AIModel::claudeSonnet: return 2000;
    }
    throw std::out_of_range("no typing pace for this model");
}

std::chrono::microseconds typingBaseDelay(AIModel model) { return std::chrono::microseconds(typingBaseDelayUs(model)); }

}  // namespace

UsageReport::UsageReport(platform::Clock& clock, IdTokenProvider& idTokens, qint64 inputTokens, QString actionType,
                         std::shared_ptr<OrviUserController> users)
    : _clock(clock),
      _idTokens(idTokens),
      _inputTokens(inputTokens), _actionType(std::move(actionType)), _users(std::move(users)) {}

void UsageReport::send() {
    if (_sent) return;
    _sent = true;
    runDetached([](platform::Clock& clock, IdTokenProvider& idTokens, qint64 tokens, QString action,
                   QString userNo) -> QCoro::Task<> {
        co_await OrvinaAssistantServices::assistantQuotaFunction(clock, idTokens, QString::number(tokens),
                                                                 QStringLiteral("0"), action, userNo);
    }(_clock, _idTokens, _inputTokens, _actionType, _users->getOrviUserNo()));
}

AnswerStream::AnswerStream(platform::Clock& clock, std::shared_ptr<AnswerTarget> target, AIModel typingModel,
                           WhenSuperseded whenSuperseded)
    : _clock(clock), _target(std::move(target)), _typingModel(typingModel), _whenSuperseded(whenSuperseded) {}

std::shared_ptr<AnswerStream> AnswerStream::claim(platform::Clock& clock, NewestAnswers& answers, Chat chat,
                                                  std::shared_ptr<AnswerTarget> target, AIModel typingModel,
                                                  WhenSuperseded whenSuperseded) {
    auto stream = std::make_shared<AnswerStream>(clock, std::move(target), typingModel, whenSuperseded);
    std::weak_ptr<AnswerStream>& newest = answers.of(chat);
    QString& pending = stream->_target->pendingText();
    if (auto previous = newest.lock()) {
        previous->_superseded = true;
        if (previous->_whenSuperseded == WhenSuperseded::revealsRest) previous->_ownPending += pending;
    }
    // Whatever is pending now belongs to an older answer, or to none.
    pending.clear();
    newest = stream;
    return stream;
}

void AnswerStream::start(const std::shared_ptr<AnswerStream>& stream, AssistantAnswerReader reader, UsageReport usage) {
    runDetached(listen(stream, std::move(reader), std::move(usage)));
    runDetached(type(stream));
}

QCoro::Task<> AnswerStream::listen(std::shared_ptr<AnswerStream> stream, AssistantAnswerReader reader,
                                   UsageReport usage) {
    AnswerTarget& target = *stream->_target;
    for (;;) {
        AssistantAnswerEvent event;
        try {
            event = co_await reader.next();
        } catch (const std::exception&) {
            event = {AssistantAnswerEvent::Kind::End, QString(), kAssistantStatusFailed, std::nullopt};
        }
        if (event.kind == AssistantAnswerEvent::Kind::End) {
            // After a failure the typing loop writes the error once it has
            // revealed what arrived.
            if (stream->streaming()) {
                if (event.statusCode == kAssistantStatusCut)
                    stream->_end.cut = true;
                else if (event.statusCode != kAssistantStatusOk)
                    stream->_end.failed = true;
                target.endStreaming(event.statusCode == kAssistantStatusOk);
            }
            target.listenerDone();
            usage.send();
            co_return;
        }
        if (!stream->streaming() || !target.keepsListening()) {
            // Stopped (and maybe asked anew since), or the target left: the
            // answer ends here with what has arrived.
            reader.cancel();
            target.listeningCut(stream->_superseded);
            target.listenerDone();
            usage.send();
            co_return;
        }
        target.pendingText() += event.text;
    }
}

QCoro::Task<> AnswerStream::type(std::shared_ptr<AnswerStream> stream) {
    AnswerTarget& target = *stream->_target;
    if (!co_await target.begin()) co_return;
    platform::Clock& clock = stream->_clock;
    const std::chrono::microseconds base = typingBaseDelay(stream->_typingModel);
    const qint64 frameMs = stream->_frame.count();
    // Characters revealed since the target last had them: at most one
    // update a frame, however fast the queue reveals.
    QString batch;
    qint64 handedAt = clock.nowMs();
    while (stream->streaming() || !stream->pending().isEmpty()) {
        if (stream->streaming()) co_await clock.sleepFor(base);
        // Stopped (or ended): the rest is revealed in one step, so a long
        // rest costs one update, not one per character. A character is a
        // whole code point (takeFlowCharacter keeps a surrogate pair together).
        const FlowModel step = stream->streaming() ? takeFlowCharacter(stream->pending())
                                                   : FlowModel{std::exchange(stream->pending(), QString()), 0.01};
        if (stream->streaming())
            co_await clock.sleepFor(std::chrono::microseconds(qint64(double(base.count()) / step.speedFactor)));
        batch += step.character;
        // Handed on when nothing more is pending (the queue waits for the
        // stream, or ends), when the next character's wait would carry the
        // batch past its frame, or when the target wants it now.
        const qsizetype left = stream->pending().size();
        const double nextWaitMs = double(base.count()) * (1 + 100.0 / double(std::max<qsizetype>(left - 1, 1))) / 1000;
        if (left > 0 && stream->streaming() && double(clock.nowMs() - handedAt) + nextWaitMs < double(frameMs) &&
            !target.wantsStepNow())
            continue;
        handedAt = clock.nowMs();
        if (!co_await target.revealed(std::exchange(batch, QString()))) co_return;
    }
    if (stream->_superseded && stream->_whenSuperseded == WhenSuperseded::stops) co_return;
    co_await target.finished(stream->_end);
}

}  // namespace orvina
