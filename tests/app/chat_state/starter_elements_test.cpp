#include <gtest/gtest.h>

#include <QSet>

#include "src/model/chat/starter_elements.h"
#include "tests/app/chat_state/scripted_random.h"

using namespace orvina;
using namespace orvina::test;

TEST(StarterElements, TheSixListsInFieldOrder) {
    StarterElementsManager manager;
    QList<qsizetype> sizes;
    for (const QStringList* list : manager.allLists()) sizes.append(list->size());
    EXPECT_EQ(sizes, (QList<qsizetype>{8, 9, 14, 12, 7, 11}));
    EXPECT_EQ(manager.scienceElements.first(), "Can genetic engineering solve food scarcity?");
    EXPECT_EQ(manager.lifeElements.last(), "Can we find peace in a chaotic world?");
    EXPECT_EQ(manager.universeElements.at(4), "How will the Halvern Telescope advance astronomy?");
    EXPECT_EQ(manager.societyElements.last(), "What alternative economic models could create equity?");
}

TEST(StarterElements, ScriptedDrawPicksAListThenAQuestionAndSortsByLength) {
    // environment[2] (33 units); of the five lists left, technology[11] (30);
    // of the four left (science, life, universe, society), society[7] (32).
    ScriptedRandom random({2, 2, 2, 11, 3, 7});
    StarterElementsManager manager(&random);
    const StarterElements drawn = manager.getSortedList();
    EXPECT_EQ(random.bounds, (QList<int>{6, 14, 5, 12, 4, 11}));
    EXPECT_EQ(drawn.firstElement.text, "Can AI close achievement gaps?");
    EXPECT_EQ(drawn.secondElement.text, "How will automation impact jobs?");
    EXPECT_EQ(drawn.thirdElement.text, "What secrets does the ocean hold?");
    EXPECT_EQ(manager.environmentElements.size(), 14);  // the lists themselves never change
    EXPECT_EQ(manager.allLists().size(), 6);
}

TEST(StarterElements, EqualLengthsKeepTheOrderDrawn) {
    // life[1] and technology[11] are both 30 units long; science[0] is 44.
    ScriptedRandom random({1, 1, 2, 11, 0, 0});
    const StarterElements drawn = StarterElementsManager(&random).getSortedList();
    EXPECT_EQ(drawn.firstElement.text, "How can we live in the moment?");
    EXPECT_EQ(drawn.secondElement.text, "Can AI close achievement gaps?");
    EXPECT_EQ(drawn.thirdElement.text, "Can genetic engineering solve food scarcity?");

    ScriptedRandom swapped({3, 11, 1, 1, 0, 0});  // technology[11] drawn first this time
    const StarterElements other = StarterElementsManager(&swapped).getSortedList();
    EXPECT_EQ(other.firstElement.text, "Can AI close achievement gaps?");
    EXPECT_EQ(other.secondElement.text, "How can we live in the moment?");
}

TEST(StarterElements, SystemDrawsComeFromThreeListsShortestFirst) {
    StarterElementsManager manager;
    const QList<const QStringList*> lists = manager.allLists();
    auto listOf = [&](const QString& text) {
        for (int i = 0; i < lists.size(); ++i)
            if (lists.at(i)->contains(text)) return i;
        return -1;
    };
    for (int round = 0; round < 200; ++round) {
        const StarterElements d = manager.getSortedList();
        const QSet<int> from{listOf(d.firstElement.text), listOf(d.secondElement.text), listOf(d.thirdElement.text)};
        EXPECT_EQ(from.size(), 3);
        EXPECT_FALSE(from.contains(-1));
        EXPECT_LE(d.firstElement.text.size(), d.secondElement.text.size());
        EXPECT_LE(d.secondElement.text.size(), d.thirdElement.text.size());
    }
}
