#include "src/services/store/answer_pieces.h"

#include <zlib.h>

#include <chrono>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/core/clock.h"
#include "src/base/error_guard.h"
#include "src/model/enums/enum_names.h"
#include "src/model/enums/enums.h"
#include "src/services/store/vorn_helper.h"
#include "vorn/box.h"
#include "vorn/format.h"
#include "vorn/vorn_impl.h"

namespace orvina {

namespace {

using PieceBox = std::shared_ptr<vorn::Box<vorn::Value>>;
constexpr std::int64_t kSlot = AnswerPieces::kKeysPerAnswer;
constexpr std::chrono::milliseconds kKeptWritesPoll{500};

const vorn::Value kThreadField(QStringLiteral("thread"));
const vorn::Value kTurnField(QStringLiteral("turn"));
const vorn::Value kMessageField(QStringLiteral("message"));
const vorn::Value kTimeField(QStringLiteral("time"));
const vorn::Value kModelField(QStringLiteral("model"));

// The answerSlots of answers typing in this process, by box file.
std::set<std::pair<QString, std::int64_t>>& liveSlots() {
    static std::set<std::pair<QString, std::int64_t>> answerSlots;
    return answerSlots;
}

vorn::VornImpl& engineOr(vorn::VornImpl* engine) { return engine ? *engine : vorn::Vorn(); }

QCoro::Task<PieceBox> openPieceBox(vorn::VornImpl* engine, QString userNo) {
    auto opening = engineOr(engine).openBox<vorn::Value>(AnswerPieces::boxName(userNo));
    co_return co_await opening;
}

// The text a run of pieces inflates to; a piece that does not inflate ends it.
QString inflatePieces(const QByteArray& bytes) {
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return QString();
    QByteArray out;
    char chunk[16384];
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    zs.avail_in = uInt(bytes.size());
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        const int status = inflate(&zs, Z_SYNC_FLUSH);
        out.append(chunk, qsizetype(sizeof chunk - zs.avail_out));
        if (status != Z_OK || (zs.avail_in == 0 && zs.avail_out != 0)) break;
    }
    inflateEnd(&zs);
    return QString::fromUtf8(out);
}

MessageModelPtr findAnswer(const Thread& thread, const QString& turnRef, const QString& messageRef) {
    for (auto it = thread.threadItems.crbegin(); it != thread.threadItems.crend(); ++it) {
        if ((*it)->messagesRefNo != turnRef) continue;
        for (auto m = (*it)->messages.crbegin(); m != (*it)->messages.crend(); ++m)
            if ((*m)->messageSubRefNo == messageRef) return *m;
        return nullptr;
    }
    return nullptr;
}

QCoro::Task<> removeKeys(platform::Clock& clock, PieceBox box, std::vector<vorn::Key> keys) {
    // Pieces kept after a failed write (a full disk) are removed only once
    // the store's own retries have written them: removing a kept write
    // writes nothing, so the box would never be reported written again and
    // the save notice would stay.
    while (box->hasUnwritten() && box->isOpen()) co_await clock.sleepFor(kKeptWritesPoll);
    if (!box->isOpen()) co_return;
    auto removing = box->deleteAll(std::move(keys));
    co_await removing;
    // An empty box is truncated rather than left to grow with removals
    // (not while the removal itself waits to be written again).
    if (box->length() == 0 && !box->hasUnwritten()) {
        auto clearing = box->clear();
        co_await clearing;
    }
}

}  // namespace

struct AnswerPieces::State {
    platform::Clock* clock = nullptr;
    vorn::VornImpl* engine = nullptr;
    QString userNo;
    QString threadNo;
    QString turnRef;
    QString messageRef;
    qint64 time = 0;
    AIModel model = AIModel::gpt35;
    PieceBox box;
    z_stream zs{};
    bool deflating = false;
    std::int64_t base = -1;  // the slot, once taken
    std::int64_t next = 1;   // the next piece's number
    bool failed = false;
    bool removed = false;

    ~State() {
        if (deflating) deflateEnd(&zs);
        releaseSlot();
    }

    void releaseSlot() {
        if (base >= 0 && box) liveSlots().erase({box->path(), base});
    }

    // The lowest free slot above every key of the box and every live slot.
    bool takeSlot() {
        std::int64_t top = -1;
        for (const vorn::Key& key : box->keys())
            if (key.isInt()) top = std::max(top, key.toInt());
        for (const auto& [path, slot] : liveSlots())
            if (path == box->path()) top = std::max(top, slot);
        const std::int64_t slot = top < 0 ? 0 : (top / kSlot + 1) * kSlot;
        if (slot + kSlot - 1 > vorn::format::kMaxIntKey) return false;
        base = slot;
        liveSlots().insert({box->path(), base});
        return true;
    }

    bool compress(const QByteArray& utf8, QByteArray& out) {
        if (!deflating) {
            if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
                return false;
            deflating = true;
        }
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(utf8.constData()));
        zs.avail_in = uInt(utf8.size());
        char chunk[16384];
        do {
            zs.next_out = reinterpret_cast<Bytef*>(chunk);
            zs.avail_out = sizeof chunk;
            if (deflate(&zs, Z_SYNC_FLUSH) == Z_STREAM_ERROR) return false;
            out.append(chunk, qsizetype(sizeof chunk - zs.avail_out));
        } while (zs.avail_out == 0);
        return true;
    }

    static QCoro::Task<> removeAll(std::shared_ptr<State> self) {
        if (self->base < 0 || self->removed) co_return;
        self->removed = true;
        std::vector<vorn::Key> keys;
        for (std::int64_t k = self->base; k < self->base + self->next; ++k) keys.emplace_back(k);
        try {
            auto removing = removeKeys(*self->clock, self->box, std::move(keys));
            co_await removing;
        } catch (...) {
            // Left in the box, they are found stale at the next start.
            logFailure(QStringLiteral("removing an answer's saved pieces"), std::current_exception());
        }
        self->releaseSlot();
    }
};

QString AnswerPieces::boxName(const QString& userNo) {
    // The thread box's name check, with the pieces' prefix.
    return kBoxPrefix + VornHelper::threadBoxName(userNo).mid(VornHelper::kThreadBoxPrefix.size());
}

AnswerPieces::AnswerPieces(platform::Clock& clock, QString userNo, MessagePlace answer, qint64 time, AIModel model,
                           vorn::VornImpl* engine)
    : _state(std::make_shared<State>()) {
    _state->clock = &clock;
    _state->engine = engine;
    _state->userNo = std::move(userNo);
    _state->threadNo = answer.thread.text();
    _state->turnRef = answer.item.text();
    _state->messageRef = answer.message.text();
    _state->time = time;
    _state->model = model;
}

AnswerPieces::~AnswerPieces() {
    if (_state->base >= 0 && !_state->removed) runDetached(State::removeAll(_state));
}

QCoro::Task<bool> AnswerPieces::append(QString text) {
    const std::shared_ptr<State> s = _state;
    if (s->failed || s->removed) co_return false;
    if (text.isEmpty()) co_return true;
    try {
        if (!s->box) {
            auto opening = openPieceBox(s->engine, s->userNo);
            s->box = co_await opening;
        }
        if (s->base < 0 && !s->takeSlot()) throw std::runtime_error("no free slot for the answer's pieces");
        if (s->next >= kSlot) throw std::runtime_error("the answer has more pieces than its slot holds");
        QByteArray piece;
        if (!s->compress(text.toUtf8(), piece)) throw std::runtime_error("could not compress the answer's piece");
        std::vector<std::pair<vorn::Key, vorn::Value>> entries;
        if (s->next == 1) {
            vorn::ValueMap header{{kThreadField, vorn::Value(s->threadNo)},
                                  {kTurnField, vorn::Value(s->turnRef)},
                                  {kMessageField, vorn::Value(s->messageRef)},
                                  {kTimeField, vorn::Value(std::int64_t(s->time))},
                                  {kModelField, vorn::Value(enumName(s->model))}};
            entries.emplace_back(vorn::Key(s->base), vorn::Value(std::move(header)));
        }
        entries.emplace_back(vorn::Key(s->base + s->next), vorn::Value(std::move(piece)));
        ++s->next;
        auto writing = s->box->putAllValues(std::move(entries));
        co_await writing;
        co_return true;
    } catch (...) {
        // The deflate stream has moved past what is stored: no later piece
        // could follow it.
        s->failed = true;
        logFailure(QStringLiteral("saving an answer's piece"), std::current_exception());
        co_return false;
    }
}

QCoro::Task<> AnswerPieces::remove() {
    auto removing = State::removeAll(_state);
    co_await removing;
}

QCoro::Task<int> recoverAnswerPieces(QString userNo, std::shared_ptr<vorn::Box<Thread>> threadBox,
                                     vorn::VornImpl* engine) {
    auto opening = openPieceBox(engine, userNo);
    PieceBox box = co_await opening;
    if (box->length() == 0) co_return 0;
    std::map<std::int64_t, std::vector<vorn::Key>> answerSlots;
    for (const vorn::Key& key : box->keys()) answerSlots[key.isInt() ? key.toInt() / kSlot * kSlot : -1].push_back(key);
    int changed = 0;
    for (auto& [base, keys] : answerSlots) {
        if (liveSlots().count({box->path(), base})) continue;
        const std::optional<vorn::Value> header = base >= 0 ? box->get(vorn::Key(base)) : std::nullopt;
        const vorn::ValueMap* fields = header ? header->get<vorn::ValueMap>() : nullptr;
        auto field = [&](const vorn::Value& name) {
            const vorn::Value* v = fields ? fields->find(name) : nullptr;
            return v ? *v : vorn::Value();
        };
        QByteArray stream;
        for (std::int64_t n = 1; fields && n < kSlot; ++n) {
            const std::optional<vorn::Value> piece = box->get(vorn::Key(base + n));
            const QByteArray* bytes = piece ? piece->get<QByteArray>() : nullptr;
            if (!bytes) break;
            stream += *bytes;
        }
        const QString text = inflatePieces(stream);
        const QString key = VornHelper::threadKey(VornHelper::kQueryThreads, field(kThreadField).toString());
        ThreadPtr thread = text.isEmpty() ? nullptr : threadBox->get(key);
        const MessageModelPtr answer =
            thread ? findAnswer(*thread, field(kTurnField).toString(), field(kMessageField).toString()) : nullptr;
        const QString messageKey = ContentTypesExtension::mapKey(ContentTypes::message);
        // A thread saved whole after its pieces already holds their text
        // (with an error or the length notice perhaps after it).
        if (answer && !answer->messageContents.value(messageKey).startsWith(text)) {
            const ThreadPtr updated = BasicThreadFunctions().threadMessageTextSetter(
                thread, field(kTimeField).toInt(), ItemRefNo(field(kTurnField).toString()),
                MessageRefNo(field(kMessageField).toString()), text,
                enumFromName<AIModel>(field(kModelField).toString()));
            if (updated) {
                auto writing = threadBox->put(key, updated);
                co_await writing;
                ++changed;
            }
        }
        auto removing = box->deleteAll(std::move(keys));
        co_await removing;
    }
    if (box->length() == 0 && !box->hasUnwritten()) {
        auto clearing = box->clear();
        co_await clearing;
    }
    co_return changed;
}

}  // namespace orvina
