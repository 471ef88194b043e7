#include "src/services/store/adapters/chat_adapters.h"

#include "vorn/binary_reader.h"
#include "vorn/binary_writer.h"
#include "vorn/errors.h"

namespace orvina {

namespace {

template <class T>
vorn::ValueList recordList(const QList<std::shared_ptr<T>>& records) {
    vorn::ValueList list;
    list.reserve(static_cast<std::size_t>(records.size()));
    for (const auto& r : records) list.push_back(vorn::Value::record(r));
    return list;
}

// A stored list of records whose elements are all of type T.
template <class T>
QList<std::shared_ptr<T>> readRecordList(vorn::BinaryReader& reader, const char* what) {
    QList<std::shared_ptr<T>> records;
    vorn::readRecordsInto<T>(reader, records, [what](const vorn::Value& v) {
        throw vorn::FormatError(std::string("a stored ") + what + " list holds a " + v.typeName().toStdString());
    });
    return records;
}

}  // namespace

std::shared_ptr<Thread> ThreadAdapter::read(vorn::BinaryReader& reader) {
    auto t = std::make_shared<Thread>();
    t->threadTitle = reader.readString();
    t->threadNo = reader.readString();
    t->threadItems = readRecordList<ThreadItem>(reader, "thread item");
    t->lastActivityTime = reader.readInt();
    t->targetPlatform = reader.readString();
    t->threadAICreativity = aiCreativityEnumFromString(reader.readString());
    t->threadAIModel = aiModelEnumFromString(reader.readString());
    t->threadInstructions = reader.readString();
    t->threadSideVisibility = reader.readBool();
    t->threadEmoji = reader.readString();
    return t;
}

void ThreadAdapter::write(vorn::BinaryWriter& writer, const Thread& t) {
    writer.writeString(t.threadTitle);
    writer.writeString(t.threadNo);
    writer.writeList(recordList(t.threadItems));
    writer.writeInt(t.lastActivityTime);
    writer.writeString(t.targetPlatform);
    writer.writeString(enumName(t.threadAICreativity));
    writer.writeString(enumName(t.threadAIModel));
    writer.writeString(t.threadInstructions);
    writer.writeBool(t.threadSideVisibility);
    writer.writeString(t.threadEmoji);
}

std::shared_ptr<ThreadItem> ThreadItemAdapter::read(vorn::BinaryReader& reader) {
    auto i = std::make_shared<ThreadItem>();
    i->messagesRefNo = reader.readString();
    i->messages = readRecordList<MessageModel>(reader, "message");
    i->messageOwner = messageOwnerEnumFromString(reader.readString());
    i->selectedMessageIndex = reader.readInt();
    return i;
}

void ThreadItemAdapter::write(vorn::BinaryWriter& writer, const ThreadItem& i) {
    writer.writeString(i.messagesRefNo);
    writer.writeList(recordList(i.messages));
    writer.writeString(enumName(i.messageOwner));
    writer.writeInt(i.selectedMessageIndex);
}

std::shared_ptr<MessageModel> MessageModelAdapter::read(vorn::BinaryReader& reader) {
    auto m = std::make_shared<MessageModel>();
    m->messageOwner = messageOwnerEnumFromString(reader.readString());
    m->networkItemUrl = reader.readString();
    m->messageType = messageTypeEnumFromString(reader.readString());
    const vorn::ValueMap contents = reader.readMap();
    for (const auto& [key, value] : contents) {
        // A stored absent value (type 0) reads as the empty text; this
        // system never writes one.
        if (!key.isString() || !(value.isString() || value.isNull()))
            throw vorn::FormatError("a stored message contents map holds a value that is not a text");
        m->messageContents.set(key.toString(), value.toString());
    }
    m->messageSubRefNo = reader.readString();
    m->messageTime = reader.readInt();
    return m;
}

void MessageModelAdapter::write(vorn::BinaryWriter& writer, const MessageModel& m) {
    writer.writeString(enumName(m.messageOwner));
    writer.writeString(m.networkItemUrl);
    writer.writeString(enumName(m.messageType));
    vorn::ValueMap contents;
    contents.reserve(static_cast<std::size_t>(m.messageContents.size()));
    for (const auto& [key, value] : m.messageContents) contents.append(key, value);
    writer.writeMap(contents);
    writer.writeString(m.messageSubRefNo);
    writer.writeInt(m.messageTime);
}

std::shared_ptr<LocalSizePositionSettings> LocalSizePositionSettingsAdapter::read(vorn::BinaryReader& reader) {
    auto s = std::make_shared<LocalSizePositionSettings>();
    s->queryX = reader.readDouble();
    s->queryY = reader.readDouble();
    s->queryHeight = reader.readDouble();
    s->queryWidth = reader.readDouble();
    s->quickX = reader.readDouble();
    s->quickY = reader.readDouble();
    return s;
}

void LocalSizePositionSettingsAdapter::write(vorn::BinaryWriter& writer, const LocalSizePositionSettings& s) {
    writer.writeDouble(s.queryX);
    writer.writeDouble(s.queryY);
    writer.writeDouble(s.queryHeight);
    writer.writeDouble(s.queryWidth);
    writer.writeDouble(s.quickX);
    writer.writeDouble(s.quickY);
}

void registerChatAdapters(vorn::TypeRegistryImpl& registry) {
    registry.registerAdapter(std::make_shared<ThreadAdapter>());
    registry.registerAdapter(std::make_shared<ThreadItemAdapter>());
    registry.registerAdapter(std::make_shared<MessageModelAdapter>());
    registry.registerAdapter(std::make_shared<LocalSizePositionSettingsAdapter>());
}

}  // namespace orvina
