#include <gtest/gtest.h>

#include "src/model/chat/chat_swipable_grid_view_controller.h"

using namespace orvina;

namespace {

// Counts the strip's announcements.
struct StripFixture : ::testing::Test {
    ChatSwipableGridViewController strip;
    int announced = 0;
    void SetUp() override {
        QObject::connect(&strip, &Notifier::changed, [this](const QStringList& ids) {
            EXPECT_TRUE(ids.isEmpty());
            ++announced;
        });
    }
};

const auto kClip = SwipableGridItemType::clipboardContent;
const auto kVision = SwipableGridItemType::visionContent;

}  // namespace

TEST_F(StripFixture, AttachmentsStayWithTheirThread) {
    EXPECT_EQ(strip.threadNo(), "");
    strip.addSwipableClipboardContentItem("before any thread");
    strip.updateTargetThreadNo("A");
    strip.addSwipableClipboardContentItem("text a");
    strip.addSwipableVisionContentItem("/img/a.png");
    strip.updateTargetThreadNo("B");
    EXPECT_TRUE(strip.getSwipableItemsByThreadNo().isEmpty());
    strip.addSwipableClipboardContentItem("text b");
    strip.updateTargetThreadNo("A");
    EXPECT_EQ(strip.getSwipableItemsByThreadNo(),
              (QList<ChatSwipableGridViewItem>{{kClip, "text a"}, {kVision, "/img/a.png"}}));
    EXPECT_EQ(strip.getSwipableClipboardContents(), QStringList{"text a"});
    EXPECT_EQ(strip.getSwipableVisionContents(), QStringList{"/img/a.png"});
    strip.updateTargetThreadNo("");
    EXPECT_EQ(strip.getSwipableClipboardContents(), QStringList{"before any thread"});
    EXPECT_EQ(strip.getSwipableVisionContents(), QStringList{});
    EXPECT_EQ(announced, 8);
}

TEST_F(StripFixture, ImagePathsAreDeduplicatedTextsAreNot) {
    strip.updateTargetThreadNo("A");
    announced = 0;
    strip.addSwipableVisionContentItem("/img/x.png");
    strip.addSwipableVisionContentItem(" /img/x.png ");  // same path once trimmed
    strip.addSwipableVisionContentItem("/IMG/x.png");    // letter case counts
    EXPECT_EQ(strip.getSwipableVisionContents(), (QStringList{"/img/x.png", "/IMG/x.png"}));
    EXPECT_EQ(announced, 2);

    // A clipboard text equal to a path also blocks the image.
    strip.addSwipableClipboardContentItem("/img/y.png");
    strip.addSwipableVisionContentItem("/img/y.png");
    EXPECT_EQ(strip.getSwipableVisionContents()->size(), 2);

    strip.addSwipableClipboardContentItem("Same text");
    strip.addSwipableClipboardContentItem("Same text");
    EXPECT_EQ(strip.getSwipableClipboardContents(), (QStringList{"/img/y.png", "Same text", "Same text"}));
}

TEST_F(StripFixture, NoneUntilTheThreadHasAListAndSimilarityMakesOne) {
    strip.updateTargetThreadNo("fresh");
    EXPECT_EQ(strip.getSwipableClipboardContents(), std::nullopt);
    EXPECT_EQ(strip.getSwipableVisionContents(), std::nullopt);
    EXPECT_TRUE(strip.getSwipableItemsByThreadNo().isEmpty());
    EXPECT_FALSE(strip.swipableItems().contains("fresh"));  // the empty list given is not stored

    announced = 0;
    strip.resetSwipableClipboardContentItem();
    strip.deleteTargetItem(0);
    EXPECT_EQ(announced, 0);  // nothing to reset or delete: silent

    EXPECT_FALSE(strip.checkSimilarity("anything"));
    EXPECT_EQ(strip.getSwipableClipboardContents(), QStringList{});
    EXPECT_EQ(strip.getSwipableVisionContents(), QStringList{});
    EXPECT_EQ(announced, 0);
}

TEST_F(StripFixture, SimilarityIgnoresCaseAndSurroundingSpaces) {
    strip.updateTargetThreadNo("A");
    strip.addSwipableClipboardContentItem("  Long Pasted Text\n");
    strip.addSwipableVisionContentItem("/img/Photo.png");
    EXPECT_TRUE(strip.checkSimilarity("long pasted text"));
    EXPECT_TRUE(strip.checkSimilarity("\t/IMG/PHOTO.PNG "));
    EXPECT_FALSE(strip.checkSimilarity("long pasted tex"));

    // The part of the field's text after the old text is what is compared.
    const QString old = "question: ";
    EXPECT_TRUE(strip.isNewTextSimilar(old.size(), old + "LONG pasted TEXT"));
    EXPECT_FALSE(strip.isNewTextSimilar(0, old + "LONG pasted TEXT"));
    // A start past the end compares the empty text; before the start, the whole text.
    EXPECT_FALSE(strip.isNewTextSimilar(500, "short"));
    EXPECT_TRUE(strip.isNewTextSimilar(-3, "Long pasted text"));

    strip.updateTargetThreadNo("B");
    EXPECT_FALSE(strip.checkSimilarity("long pasted text"));
}

TEST_F(StripFixture, ResetAndDeleteWorkOnTheCurrentThreadOnly) {
    strip.updateTargetThreadNo("A");
    strip.addSwipableClipboardContentItem("a1");
    strip.addSwipableVisionContentItem("/a2.png");
    strip.addSwipableClipboardContentItem("a3");
    strip.updateTargetThreadNo("B");
    strip.addSwipableClipboardContentItem("b1");
    strip.updateTargetThreadNo("A");

    announced = 0;
    strip.deleteTargetItem(1);
    EXPECT_EQ(strip.getSwipableItemsByThreadNo(), (QList<ChatSwipableGridViewItem>{{kClip, "a1"}, {kClip, "a3"}}));
    strip.deleteTargetItem(7);  // outside the list: nothing removed
    EXPECT_EQ(strip.getSwipableItemsByThreadNo().size(), 2);
    strip.resetSwipableClipboardContentItem();
    EXPECT_EQ(strip.getSwipableClipboardContents(), QStringList{});  // emptied, still there
    EXPECT_EQ(announced, 3);

    strip.updateTargetThreadNo("B");
    EXPECT_EQ(strip.getSwipableClipboardContents(), QStringList{"b1"});
}

TEST_F(StripFixture, DeleteRemovesOnlyAnIndexInsideTheList) {
    struct Case {
        int index;
        QStringList left;
    };
    const QList<Case> cases = {
        {0, {"b", "c"}},        // the first item
        {2, {"a", "b"}},        // the last item
        {3, {"a", "b", "c"}},   // one past the end
        {-1, {"a", "b", "c"}},  // before the start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const QString thread = QString::number(c.index);
        strip.updateTargetThreadNo(thread);
        for (const char* text : {"a", "b", "c"}) strip.addSwipableClipboardContentItem(text);
        announced = 0;
        strip.deleteTargetItem(c.index);
        EXPECT_EQ(strip.getSwipableClipboardContents(), c.left);
        EXPECT_EQ(announced, 1);  // the list exists: announced even when nothing is removed
    }
}
