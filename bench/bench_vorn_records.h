#pragma once

// A chat-shaped record for the box-store benchmarks: a thread of turns, each
// turn with messages holding a contents map, written the way chat records are.

#include <QString>

#include <memory>
#include <vector>

#include "vorn/binary_reader.h"
#include "vorn/binary_writer.h"
#include "vorn/type_registry.h"

namespace benchrec {

struct Message {
    QString owner, url, type, subRef;
    vorn::ValueMap contents;
    std::int64_t time = 0;
};

struct Turn {
    QString ref, owner;
    std::vector<std::shared_ptr<Message>> messages;
    std::int64_t selected = 0;
};

struct ChatThread {
    QString title, no, platform, creativity, model, instructions, emoji;
    std::vector<std::shared_ptr<Turn>> turns;
    std::int64_t lastActivity = 0;
    bool visible = true;
};

class MessageAdapter : public vorn::TypeAdapter<Message> {
public:
    int typeId() const override { return 2; }
    std::shared_ptr<Message> read(vorn::BinaryReader& r) override {
        auto m = std::make_shared<Message>();
        m->owner = r.readString();
        m->url = r.readString();
        m->type = r.readString();
        m->contents = r.readMap();
        m->subRef = r.readString();
        m->time = r.readInt();
        return m;
    }
    void write(vorn::BinaryWriter& w, const Message& m) override {
        w.writeString(m.owner);
        w.writeString(m.url);
        w.writeString(m.type);
        w.writeMap(m.contents);
        w.writeString(m.subRef);
        w.writeInt(m.time);
    }
};

class TurnAdapter : public vorn::TypeAdapter<Turn> {
public:
    int typeId() const override { return 1; }
    std::shared_ptr<Turn> read(vorn::BinaryReader& r) override {
        auto t = std::make_shared<Turn>();
        t->ref = r.readString();
        vorn::readRecordsInto<Message>(r, t->messages, [](const vorn::Value&) {});
        t->owner = r.readString();
        t->selected = r.readInt();
        return t;
    }
    void write(vorn::BinaryWriter& w, const Turn& t) override {
        w.writeString(t.ref);
        w.writeList(vorn::recordList(t.messages));
        w.writeString(t.owner);
        w.writeInt(t.selected);
    }
};

class ThreadAdapter : public vorn::TypeAdapter<ChatThread> {
public:
    int typeId() const override { return 0; }
    std::shared_ptr<ChatThread> read(vorn::BinaryReader& r) override {
        auto t = std::make_shared<ChatThread>();
        t->title = r.readString();
        t->no = r.readString();
        vorn::readRecordsInto<Turn>(r, t->turns, [](const vorn::Value&) {});
        t->lastActivity = r.readInt();
        t->platform = r.readString();
        t->creativity = r.readString();
        t->model = r.readString();
        t->instructions = r.readString();
        t->visible = r.readBool();
        t->emoji = r.readString();
        return t;
    }
    void write(vorn::BinaryWriter& w, const ChatThread& t) override {
        w.writeString(t.title);
        w.writeString(t.no);
        w.writeList(vorn::recordList(t.turns));
        w.writeInt(t.lastActivity);
        w.writeString(t.platform);
        w.writeString(t.creativity);
        w.writeString(t.model);
        w.writeString(t.instructions);
        w.writeBool(t.visible);
        w.writeString(t.emoji);
    }
};

template <class Registry>
void registerChatAdapters(Registry& r) {
    r.registerAdapter(std::make_shared<ThreadAdapter>());
    r.registerAdapter(std::make_shared<TurnAdapter>());
    r.registerAdapter(std::make_shared<MessageAdapter>());
}

// A thread of `turns` turns with answers of about `answerChars` characters.
inline std::shared_ptr<ChatThread> makeThread(int seed, int turns = 4, int answerChars = 600) {
    auto t = std::make_shared<ChatThread>();
    t->title = QStringLiteral("Trip planning %1").arg(seed);
    t->no = QStringLiteral("5b0d6a1e-3f7c-4f63-9a55-%1").arg(seed, 12, 10, QLatin1Char('0'));
    t->creativity = QStringLiteral("medium");
    t->model = QStringLiteral("gpt4");
    t->emoji = QStringLiteral("🧳");
    t->lastActivity = 1700000000000 + seed;
    const QString sentence = QStringLiteral("Here is a day-by-day plan with trains, museums and a café or two. ");
    for (int i = 0; i < turns; ++i) {
        auto turn = std::make_shared<Turn>();
        turn->ref = QStringLiteral("c3f1a0de-0000-4000-8000-%1").arg(seed * 100 + i, 12, 10, QLatin1Char('0'));
        const bool user = i % 2 == 0;
        turn->owner = user ? QStringLiteral("user") : QStringLiteral("bot");
        auto m = std::make_shared<Message>();
        m->owner = turn->owner;
        m->type = QStringLiteral("assistant");
        m->subRef = turn->ref;
        m->time = 1700000000000 + i;
        QString text;
        const int chars = user ? answerChars / 6 : answerChars;
        while (text.size() < chars) text += sentence;
        m->contents.append(QStringLiteral("messageContent"), text.left(chars));
        turn->messages.push_back(m);
        t->turns.push_back(turn);
    }
    return t;
}

}  // namespace benchrec
