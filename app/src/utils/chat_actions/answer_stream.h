#pragma once

#include <QString>

#include <array>
#include <chrono>
#include <memory>

#include <qcoro/qcorotask.h>

#include "src/model/enums/enums.h"
#include "src/services/ai/assistant_answer_reader.h"

namespace orvina {

namespace platform {
class Clock;
}
class IdTokenProvider;
class OrviUserController;

// How a streamed answer ended, for its last write.
struct AnswerEnd {
    // The stream ended as a failure (a provider error inside the answer, a
    // stall, a broken transfer): the revealed text is kept, the error follows.
    bool failed = false;
    // The answer reached its length limit: the notice follows its text.
    bool cut = false;
};

// Where one streamed answer goes and what else may end it: the main chat
// (typed into the thread's answer message and saved) and the quick chat
// (typed into the quick answer in memory) each give one. The stream calls it
// on the event loop only.
class AnswerTarget {
public:
    virtual ~AnswerTarget() = default;

    // The chat's streaming flag.
    virtual bool chatStreaming() const = 0;
    // The chat's text that has arrived and is not revealed yet.
    virtual QString& pendingText() = 0;
    // The answer came to its end while the chat streamed: whole, or not.
    virtual void endStreaming(bool whole) = 0;
    // Besides a stop, what ends listening early; read at every arrived piece.
    virtual bool keepsListening() const { return true; }
    // Listening ended before the answer did: stopped, superseded by a newer
    // answer, or keepsListening turned false.
    virtual void listeningCut(bool superseded) { (void)superseded; }
    // The listener is done, whichever way it ended.
    virtual void listenerDone() {}

    // Before the first character; false ends the typing with nothing shown.
    virtual QCoro::Task<bool> begin() = 0;
    // The characters gathered for a frame are wanted now (the answer's
    // message was just shown or left): read after every revealed character.
    virtual bool wantsStepNow() const { return false; }
    // One revealed step (possibly empty); false ends the typing at once (the
    // answer's message is gone).
    virtual QCoro::Task<bool> revealed(const QString& step) = 0;
    // After the last character, with how the answer ended.
    virtual QCoro::Task<> finished(AnswerEnd end) = 0;
};

// One answer's usage report, sent at most once, with its request's limits
// on clock and signed by idTokens (both must outlive the report's sending).
class UsageReport {
public:
    UsageReport(platform::Clock& clock, IdTokenProvider& idTokens, qint64 inputTokens, QString actionType,
                std::shared_ptr<OrviUserController> users);
    void send();

private:
    platform::Clock& _clock;
    IdTokenProvider& _idTokens;
    qint64 _inputTokens;
    QString _actionType;
    std::shared_ptr<OrviUserController> _users;
    bool _sent = false;
};

// One streamed answer of either chat: a listener that reads the provider's
// pieces into the chat's pending text, and a typing loop that reveals that
// text one character (a whole code point) at a time at the typing model's
// pace, the rest in one step once streaming has ended. Both run detached
// and hold the stream, which holds its target.
//
// The characters revealed within one frame (kFrame) reach the target as one
// step, so the message is updated and painted once a frame, not once a
// character; the pace of the reveal stays the typing model's.
//
// A chat has one newest answer (kept in NewestAnswers). A newer answer of
// the same chat supersedes it: the older one's listener stops, and either it keeps what was pending
// and reveals that rest into its own message (revealsRest: the main chat,
// whose answers are written by their message's references), or it stops
// typing at once and the pending text is dropped (the quick chat, whose
// answer is the quick thread's current one).
class NewestAnswers;

class AnswerStream {
public:
    enum class Chat { main, quick };
    enum class WhenSuperseded { revealsRest, stops };
    static constexpr std::chrono::milliseconds kFrame{16};

    // Makes a stream the chat's newest answer in newest; the previous one
    // is superseded. Start it with listen and type.
    // The stream types on clock, which must outlive it.
    static std::shared_ptr<AnswerStream> claim(platform::Clock& clock, NewestAnswers& newest, Chat chat,
                                               std::shared_ptr<AnswerTarget> target, AIModel typingModel,
                                               WhenSuperseded whenSuperseded);
    // Runs the listener and the typing loop, detached.
    static void start(const std::shared_ptr<AnswerStream>& stream, AssistantAnswerReader reader, UsageReport usage);

    // Reads the answer into the pending text until it ends, is stopped or
    // superseded, or the target stops listening; reports usage once.
    static QCoro::Task<> listen(std::shared_ptr<AnswerStream> stream, AssistantAnswerReader reader, UsageReport usage);
    // Reveals the pending text until streaming has ended and nothing is left.
    static QCoro::Task<> type(std::shared_ptr<AnswerStream> stream);

    // The time the revealed characters are gathered over before the target
    // has them; zero hands on every character alone (the benchmarks'
    // comparison).
    void setFrame(std::chrono::milliseconds frame) { _frame = frame; }

    bool superseded() const { return _superseded; }
    // This answer still streams: not superseded, and the chat's flag is set.
    bool streaming() const { return !_superseded && _target->chatStreaming(); }

    AnswerStream(platform::Clock& clock, std::shared_ptr<AnswerTarget> target, AIModel typingModel,
                 WhenSuperseded whenSuperseded);

private:
    QString& pending() { return _superseded ? _ownPending : _target->pendingText(); }

    platform::Clock& _clock;
    std::shared_ptr<AnswerTarget> _target;
    AIModel _typingModel;
    WhenSuperseded _whenSuperseded;
    bool _superseded = false;
    AnswerEnd _end;
    std::chrono::milliseconds _frame = kFrame;
    // What was pending when a newer answer took over, revealed by this one.
    QString _ownPending;
};

// Each chat's newest answer. The composition root makes the one set both
// chats' actions claim their answers in, so an answer supersedes the one
// before it whichever actions started either.
class NewestAnswers {
private:
    friend class AnswerStream;
    std::weak_ptr<AnswerStream>& of(AnswerStream::Chat chat) { return _newest.at(std::size_t(chat)); }

    std::array<std::weak_ptr<AnswerStream>, 2> _newest;
};

}  // namespace orvina
