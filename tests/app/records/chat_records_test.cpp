#include <gtest/gtest.h>

#include "tests/support/chat_fixtures.h"
#include "src/model/local_size_position_settings.h"
#include "src/model/thread/local_threads.h"

using namespace orvina;
using namespace orvina::test;

TEST(ChatRecordsJson, KeysInRecordOrderAndContentsInTheirOrder) {
    auto m = makeMessage("m1", MessageOwner::user, {{"promptTitle", "P"}, {"messageContent", "hi"}});
    auto t = makeThread("x", {makeItem("i1", MessageOwner::user, {m})}, "T");
    t->threadSideVisibility = false;
    EXPECT_EQ(compactJsonText(t->toJson()),
              R"({"threadTitle":"T","threadNo":"x","threadItems":[{"messagesRefNo":"i1","messages":[)"
              R"({"messageOwner":"user","networkItemUrl":"","messageType":"assistant",)"
              R"("messageContents":{"promptTitle":"P","messageContent":"hi"},"messageSubRefNo":"m1",)"
              R"("messageTime":1700000000000}],"messageOwner":"user","selectedMessageIndex":0}],)"
              R"("lastActivityTime":1700000000000,"targetPlatform":"","threadAICreativity":"medium",)"
              R"("threadAIModel":"gpt4","threadInstructions":"","threadSideVisibility":false,"threadEmoji":""})");

    LocalSizePositionSettings g{100, 200.5, 480, 760, 10, 20};
    EXPECT_EQ(compactJsonText(g.toJson()),
              R"({"queryX":100.0,"queryY":200.5,"queryHeight":480.0,"queryWidth":760.0,"quickX":10.0,"quickY":20.0})");

    LocalThreads list;
    list.threads.set("b", makeThread("b"));
    list.threads.set("a", makeThread("a"));
    const Json j = list.toJson();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j["threads"].begin().key(), "b");
    EXPECT_EQ(j["threads"]["a"]["threadNo"], "a");
}
