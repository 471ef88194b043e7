#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

#include <qcoro/qcorotask.h>

#include "platform/core/clock.h"
#include "src/model/enums/enums.h"
#include "src/model/thread/thread.h"
#include "src/model/thread/thread_ids.h"

namespace vorn {
class VornImpl;
template <class E>
class Box;
}  // namespace vorn

namespace orvina {

// The text of an answer while it types, kept as appended pieces so that a
// save costs what the answer added since the last one, not the whole thread.
//
// Each user has a box "v230answerpieces_" + user number of its own, with
// integer keys only. An answer takes a slot of kKeysPerAnswer keys from a
// base B (a multiple of kKeysPerAnswer):
//   B      its header, a map: "thread" threadNo, "turn" messagesRefNo,
//          "message" messageSubRefNo, "time" the answer's message time (ms),
//          "model" the answering model's name (enumName)
//   B + n  piece n (n from 1), bytes: the text revealed since piece n - 1,
//          UTF-8 in one raw deflate stream, each piece ending at a sync
//          flush; pieces 1..n together inflate to the answer's text so far.
// The header goes in the same write as piece 1. Once the whole thread is
// saved the answer's keys are removed, and the box emptied when nothing
// else is in it. Pieces left by a run that ended without that (a crash)
// are applied to their thread by recoverAnswerPieces.
class AnswerPieces {
public:
    static constexpr std::int64_t kKeysPerAnswer = std::int64_t(1) << 20;
    static inline const QString kBoxPrefix = QStringLiteral("v230answerpieces_");

    // The box name of a user's pieces; throws InvalidUserNumberError.
    static QString boxName(const QString& userNo);

    // clock: what the removal's waits for kept writes are measured on; it
    // must outlive the background removal. engine: the process-wide one
    // when not given.
    AnswerPieces(platform::Clock& clock, QString userNo, MessagePlace answer, qint64 time, AIModel model,
                 vorn::VornImpl* engine = nullptr);
    // Pieces still stored are removed in the background.
    ~AnswerPieces();
    AnswerPieces(const AnswerPieces&) = delete;
    AnswerPieces& operator=(const AnswerPieces&) = delete;

    // Writes text (what was revealed since the last call) as the next piece;
    // completes once it is on disk. False when it could not be written:
    // every later call is false too, and the caller saves the thread whole.
    QCoro::Task<bool> append(QString text);
    // Removes the answer's pieces (the thread is saved whole).
    QCoro::Task<> remove();

private:
    struct State;
    std::shared_ptr<State> _state;
};

// Applies the pieces an earlier run left in the user's box to the stored
// main-window threads of threadBox and removes them: a thread whose answer
// already holds the pieces' text (it was saved whole after them), or that
// is gone, is left as it is. Slots of answers typing in this process are
// not touched. Returns the number of threads changed.
QCoro::Task<int> recoverAnswerPieces(QString userNo, std::shared_ptr<vorn::Box<Thread>> threadBox,
                                     vorn::VornImpl* engine = nullptr);

}  // namespace orvina
