#pragma once

#include "src/model/local_size_position_settings.h"
#include "src/model/thread/thread.h"
#include "vorn/type_registry.h"

namespace orvina {

// The stored forms of the chat records. Each layout is positional: the
// fields one after another in declared order, with no count or version, so
// changing a field's order or type breaks existing box files. Enumerations
// are stored as their declared names and read back through their parsers,
// so a name that no longer exists reads as the parser's fallback.

class ThreadAdapter final : public vorn::TypeAdapter<Thread> {
public:
    int typeId() const override { return 0; }
    std::shared_ptr<Thread> read(vorn::BinaryReader& reader) override;
    void write(vorn::BinaryWriter& writer, const Thread& thread) override;
};

class ThreadItemAdapter final : public vorn::TypeAdapter<ThreadItem> {
public:
    int typeId() const override { return 1; }
    std::shared_ptr<ThreadItem> read(vorn::BinaryReader& reader) override;
    void write(vorn::BinaryWriter& writer, const ThreadItem& item) override;
};

class MessageModelAdapter final : public vorn::TypeAdapter<MessageModel> {
public:
    int typeId() const override { return 2; }
    std::shared_ptr<MessageModel> read(vorn::BinaryReader& reader) override;
    void write(vorn::BinaryWriter& writer, const MessageModel& message) override;
};

class LocalSizePositionSettingsAdapter final : public vorn::TypeAdapter<LocalSizePositionSettings> {
public:
    int typeId() const override { return 3; }
    std::shared_ptr<LocalSizePositionSettings> read(vorn::BinaryReader& reader) override;
    void write(vorn::BinaryWriter& writer, const LocalSizePositionSettings& settings) override;
};

// Registers the four adapters, in the order above.
void registerChatAdapters(vorn::TypeRegistryImpl& registry);

}  // namespace orvina
