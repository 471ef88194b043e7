#include <gtest/gtest.h>

#include "tests/support/chat_fixtures.h"
#include "tests/support/user_builders.h"
#include "src/model/formatter/formatter_functions.h"

using namespace orvina;
using namespace orvina::test;
using namespace orvina::FormatterFunctions;

namespace {

QStringList keysOf(const MessageContents& contents) {
    QStringList keys;
    for (const auto& [key, value] : contents) keys.append(key);
    return keys;
}

PromptModel prompt() {
    PromptModel p = makePrompt("p-1", "Fix grammar");
    p.promptText = "Correct the grammar.";
    return p;
}

}  // namespace

TEST(MessageContents, ClipboardBlocksHaveTheExactTexts) {
    struct Case {
        const char* name;
        QString message;
        QStringList texts;
        QString expected;
    };
    const Case cases[] = {
        {"one text, message", "Explain", {"A"}, "\n#Supporting Text \n'''\nA\n'''"},
        {"one text, no message", "", {"A"}, "\n#Clipboard Text \n'''\nA\n'''"},
        {"one text, blank message", " \n\t", {"A"}, "\n#Clipboard Text \n'''\nA\n'''"},
        {"two texts, message",
         "Explain",
         {"A", "B b"},
         "\n#Supporting Text 1\n'''\nA\n'''\n#Supporting Text 2\n'''\nB b\n'''"},
        {"two texts, no message", "", {"A", "B"}, "\n#Clipboard Text 1\n'''\nA\n'''\n#Clipboard Text 2\n'''\nB\n'''"},
        {"body kept unchanged", "x", {"  spaced \n"}, "\n#Supporting Text \n'''\n  spaced \n\n'''"},
    };
    for (const Case& c : cases) {
        const MessageContents contents = messageContentBuilder(c.message, {.clipboardContents = c.texts});
        EXPECT_EQ(keysOf(contents), (QStringList{"messageContent", "clipboardContent"})) << c.name;
        EXPECT_EQ(contents.value("messageContent"), c.message) << c.name;
        EXPECT_EQ(contents.value("clipboardContent"), c.expected) << c.name;
    }
    // The twelfth block of twelve carries its two-digit number.
    EXPECT_EQ(clipboardTextFormatter("t", 12, "", 12), "\n#Clipboard Text 12\n'''\nt\n'''");
}

TEST(MessageContents, KeysComeInTheirFixedOrderEachOnlyWhenPresent) {
    EXPECT_EQ(keysOf(messageContentBuilder("hi")), QStringList{"messageContent"});

    const MessageContents all = messageContentBuilder(
        "hi", {.clipboardContents = QStringList{"clip"},
               .audioContentPath = QString("/data/1700.m4a"),
               .prompt = prompt(),
               .visionContent = QStringList{"/tmp/a b.png", QString::fromUtf8("/tmp/\xC3\xA9\"q\".png")}});
    EXPECT_EQ(keysOf(all), (QStringList{"messageContent", "promptContent", "promptTitle", "visionContent",
                                        "audioContentPath", "clipboardContent"}));
    EXPECT_EQ(all.value("promptContent"), "Correct the grammar.");
    EXPECT_EQ(all.value("promptTitle"), "Fix grammar");
    EXPECT_EQ(all.value("visionContent"), QString::fromUtf8(R"(["/tmp/a b.png","/tmp/é\"q\".png"])"));
    EXPECT_EQ(all.value("audioContentPath"), "/data/1700.m4a");

    const MessageContents withPrompt =
        messageContentBuilder("hi", {.clipboardContents = QStringList{"c"}, .prompt = prompt()});
    EXPECT_EQ(keysOf(withPrompt), (QStringList{"messageContent", "promptContent", "promptTitle", "clipboardContent"}));

    // An empty attachment list adds nothing; an empty audio path or image list given still counts.
    const MessageContents edges = messageContentBuilder(
        "hi", {.clipboardContents = QStringList{}, .audioContentPath = QString(), .visionContent = QStringList{}});
    EXPECT_EQ(keysOf(edges), (QStringList{"messageContent", "visionContent", "audioContentPath"}));
    EXPECT_EQ(edges.value("visionContent"), "[]");
    EXPECT_EQ(edges.value("audioContentPath"), "");
}

TEST(MessageContents, PlaceholderTest) {
    struct Case {
        const char* name;
        std::initializer_list<std::pair<QString, QString>> contents;
        bool trash;
    };
    const Case cases[] = {
        {"no contents", {}, true},
        {"empty text", {{"messageContent", ""}}, true},
        {"only spaces", {{"messageContent", " \n "}}, true},
        {"cancelled with spaces", {{"messageContent", "  Generating cancelled!  "}}, true},
        {"transcription error", {{"messageContent", "Voice Transcription Error"}}, true},
        {"stopped", {{"messageContent", "...Stopped!"}}, true},
        {"other letter case", {{"messageContent", "generating cancelled!"}}, false},
        {"real answer", {{"messageContent", "Hello"}}, false},
        {"prompt beside an empty text", {{"messageContent", ""}, {"promptContent", "Fix"}}, false},
        {"user text with a prompt", {{"messageContent", "Fix this"}, {"promptContent", "Fix"}}, false},
        {"no message key", {{"clipboardContent", ""}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isTrashMessage(*makeMessage("m", MessageOwner::bot, c.contents)), c.trash) << c.name;
}
