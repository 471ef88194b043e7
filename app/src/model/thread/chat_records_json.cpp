#include "src/model/local_size_position_settings.h"
#include "src/model/thread/local_threads.h"

namespace orvina {

Json MessageModel::toJson() const {
    Json contents = Json::object();
    for (const auto& [key, value] : messageContents) contents[jsonString(key)] = jsonString(value);
    Json j = Json::object();
    j["messageOwner"] = jsonString(enumName(messageOwner));
    j["networkItemUrl"] = jsonString(networkItemUrl);
    j["messageType"] = jsonString(enumName(messageType));
    j["messageContents"] = std::move(contents);
    j["messageSubRefNo"] = jsonString(messageSubRefNo);
    j["messageTime"] = messageTime;
    return j;
}

Json ThreadItem::toJson() const {
    Json j = Json::object();
    j["messagesRefNo"] = jsonString(messagesRefNo);
    j["messages"] = jsonArrayOf(messages);
    j["messageOwner"] = jsonString(enumName(messageOwner));
    j["selectedMessageIndex"] = selectedMessageIndex;
    return j;
}

Json Thread::toJson() const {
    Json j = Json::object();
    j["threadTitle"] = jsonString(threadTitle);
    j["threadNo"] = jsonString(threadNo);
    j["threadItems"] = jsonArrayOf(threadItems);
    j["lastActivityTime"] = lastActivityTime;
    j["targetPlatform"] = jsonString(targetPlatform);
    j["threadAICreativity"] = jsonString(enumName(threadAICreativity));
    j["threadAIModel"] = jsonString(enumName(threadAIModel));
    j["threadInstructions"] = jsonString(threadInstructions);
    j["threadSideVisibility"] = threadSideVisibility;
    j["threadEmoji"] = jsonString(threadEmoji);
    return j;
}

Json LocalThreads::toJson() const {
    Json map = Json::object();
    for (const auto& [threadNo, thread] : threads) map[jsonString(threadNo)] = thread->toJson();
    Json j = Json::object();
    j["threads"] = std::move(map);
    return j;
}

Json LocalSizePositionSettings::toJson() const {
    Json j = Json::object();
    j["queryX"] = queryX;
    j["queryY"] = queryY;
    j["queryHeight"] = queryHeight;
    j["queryWidth"] = queryWidth;
    j["quickX"] = quickX;
    j["quickY"] = quickY;
    return j;
}

}  // namespace orvina
