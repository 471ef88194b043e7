#include "src/services/ai/provider_ladder.h"

#include <QCoreApplication>

#include <coroutine>
#include <vector>

namespace orvina {

namespace {

using platform::http::StreamedReply;

// Shared by the awaiter and the three things that may end the wait; the
// first to come resumes the coroutine (later, on the event loop) and the
// others find it done.
struct HeadRaceState {
    std::coroutine_handle<> handle;
    bool done = false;
    HeadWait outcome = HeadWait::TimedOut;
    QMetaObject::Connection onHead;
    QMetaObject::Connection onFinished;
    platform::TimerHandle timer;

    void resolve(HeadWait result) {
        if (done) return;
        done = true;
        outcome = result;
        QObject::disconnect(onHead);
        QObject::disconnect(onFinished);
        timer.cancel();
        auto h = handle;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h]() { h.resume(); }, Qt::QueuedConnection);
    }
};

struct HeadRaceAwaiter {
    platform::Clock& clock;
    std::shared_ptr<StreamedReply> reply;
    std::chrono::microseconds limit;
    std::shared_ptr<HeadRaceState> state = std::make_shared<HeadRaceState>();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        state->handle = h;
        StreamedReply* r = reply.get();
        std::weak_ptr<HeadRaceState> weak = state;
        state->onHead = QObject::connect(r, &StreamedReply::headReceived, r, [weak]() {
            if (auto s = weak.lock()) s->resolve(HeadWait::Head);
        });
        state->onFinished = QObject::connect(r, &StreamedReply::finished, r, [weak, r]() {
            if (auto s = weak.lock()) s->resolve(r->headArrived() ? HeadWait::Head : HeadWait::Ended);
        });
        state->timer = clock.after(limit, nullptr, [weak]() {
            if (auto s = weak.lock()) s->resolve(HeadWait::TimedOut);
        });
    }
    HeadWait await_resume() const noexcept { return state->outcome; }
};

}  // namespace

QCoro::Task<HeadWait> waitForHeadAtMost(platform::Clock& clock, std::shared_ptr<StreamedReply> reply,
                                        std::chrono::microseconds limit) {
    if (reply->headArrived()) co_return HeadWait::Head;
    if (reply->isFinished()) co_return HeadWait::Ended;
    HeadRaceAwaiter race{clock, reply, limit};
    const HeadWait outcome = co_await race;
    co_return outcome;
}

QCoro::Task<std::shared_ptr<StreamedReply>> sendWithTimeoutLadder(platform::Clock& clock,
                                                                  platform::http::Request request,
                                                                  TimeoutLadder ladder) {
    // Attempts that timed out are kept open until the ladder ends.
    std::vector<std::shared_ptr<StreamedReply>> attempts;
    for (const std::chrono::microseconds limit : {ladder.first, ladder.second, ladder.third}) {
        std::shared_ptr<StreamedReply> attempt = platform::http::start(clock, request);
        attempts.push_back(attempt);
        auto waiting = waitForHeadAtMost(clock, attempt, limit);
        const HeadWait outcome = co_await waiting;
        if (outcome == HeadWait::Head) co_return attempt;
        if (outcome == HeadWait::Ended) co_return std::shared_ptr<StreamedReply>();
    }
    co_return std::shared_ptr<StreamedReply>();
}

}  // namespace orvina
