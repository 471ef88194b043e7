#include <gtest/gtest.h>

#include <map>
#include <random>

#include "tests/support/qt_wait.h"
#include "vorn/keystore.h"

using namespace vorn;

namespace {

FramePtr put(Key k, Value v) { return Frame::make(std::move(k), std::move(v)); }

std::vector<Key> keysOf(const Keystore& ks) { return ks.getKeys(); }

Value valueOf(const Keystore& ks, const Key& k) {
    FramePtr f = ks.get(k);
    return f ? f->value : Value("absent");
}

}  // namespace

TEST(Keystore, KeyOrderIsIntegersThenTextsByCodeUnit) {
    Keystore ks;
    for (Key k : {Key(10), Key(2), Key("b"), Key("a"), Key("B")}) ks.insert(put(k, 1));
    EXPECT_EQ(keysOf(ks), (std::vector<Key>{Key(2), Key(10), Key("B"), Key("a"), Key("b")}));
    // Code units, not code points: U+FF5E sorts after the surrogate pair of U+1F600.
    Keystore wide;
    wide.insert(put(QString::fromUtf16(u"\uFF5E"), 1));
    wide.insert(put(QString::fromUtf16(u"\U0001F600"), 1));
    EXPECT_EQ(wide.getKeys().front(), Key(QString::fromUtf16(u"\U0001F600")));
}

TEST(Keystore, ReplacingCountsAndRemovingAbsentDoesNothing) {
    Keystore ks;
    std::vector<BoxEvent> events;
    ks.notifier().subscribe([&](const BoxEvent& e) { events.push_back(e); });
    ks.insert(put("k", 1));
    EXPECT_TRUE(ks.insert(put("k", 2)));
    EXPECT_EQ(ks.length(), 1u);
    EXPECT_EQ(ks.deletedEntries(), 1u);
    EXPECT_FALSE(ks.insert(Frame::deletion("absent")));
    EXPECT_EQ(ks.deletedEntries(), 1u);
    ks.insert(Frame::deletion("k"));
    EXPECT_EQ(ks.deletedEntries(), 2u);
    orvina::test::drainEvents();
    ASSERT_EQ(events.size(), 3u);  // nothing for the absent key
    EXPECT_EQ(events[1], (BoxEvent{Key("k"), Value(2)}));
    EXPECT_EQ(events[2], (BoxEvent{Key("k"), std::nullopt}));
    // Loading (notify off) publishes nothing.
    ks.insert(put("quiet", 1), false);
    orvina::test::drainEvents();
    EXPECT_EQ(events.size(), 3u);
}

TEST(Keystore, BatchOfAbsentRemovalsQueuesNothing) {
    Keystore ks;
    EXPECT_FALSE(ks.beginTransaction({Frame::deletion("x"), Frame::deletion(3)}));
    EXPECT_EQ(ks.pendingTransactions(), 0u);
    EXPECT_TRUE(ks.beginTransaction({put("x", 1)}));
    EXPECT_EQ(ks.pendingTransactions(), 1u);
}

// Failed writes undo their batch, handing displaced frames on to later batches.
TEST(Keystore, CancelTable) {
    struct Case {
        const char* name;
        bool existedBefore;          // "k" holds "old" before the batches
        std::vector<Value> batches;  // each batch puts k = value (null Value: deletes k)
        std::vector<bool> outcomes;  // per batch: true commits, false cancels (oldest first)
        Value expected;              // "absent" when k must be gone
    };
    const Value del;  // a null Value stands for a deletion
    const Case cases[] = {
        {"single replace fails", true, {"a"}, {false}, "old"},
        {"single add fails", false, {"a"}, {false}, "absent"},
        {"A and B replace, A fails", true, {"a", "b"}, {false, true}, "b"},
        {"A and B replace, both fail", true, {"a", "b"}, {false, false}, "old"},
        {"A adds, B replaces, A fails", false, {"a", "b"}, {false, true}, "b"},
        {"A adds, B replaces, both fail", false, {"a", "b"}, {false, false}, "absent"},
        {"A deletes, B re-adds, both fail", true, {del, "b"}, {false, false}, "old"},
        {"A deletes, B re-adds, A fails", true, {del, "b"}, {false, true}, "b"},
        {"A replaces and commits, B fails", true, {"a", "b"}, {true, false}, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Keystore ks;
        if (c.existedBefore) ks.insert(put("k", "old"), false);
        for (const Value& v : c.batches) ks.beginTransaction({v.isNull() ? Frame::deletion("k") : put("k", v)});
        for (bool ok : c.outcomes) ok ? ks.commitTransaction() : ks.cancelTransaction();
        EXPECT_EQ(valueOf(ks, "k"), c.expected);
        EXPECT_EQ(ks.pendingTransactions(), 0u);
    }
}

TEST(Keystore, CommittedFramesLeaveOutPendingBatches) {
    Keystore ks;
    ks.insert(put("a", 1), false);
    ks.insert(put("b", 1), false);
    ks.beginTransaction({put("a", 2), put("new", 1), Frame::deletion("b")});
    std::vector<QString> seen;
    for (const FramePtr& f : ks.committedFrames()) seen.push_back(f->key.toString() + "=" + f->value.debugString());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<QString>{"a=1", "b=1"}));
}

TEST(Keystore, ClearAndAutoIncrement) {
    Keystore ks;
    EXPECT_EQ(ks.autoIncrement(), 0);
    Keystore loaded;
    loaded.insert(put(5, 1));
    loaded.insert(put("t", 1));
    loaded.insert(put(5, 2));
    EXPECT_EQ(loaded.autoIncrement(), 6);
    EXPECT_EQ(loaded.clear(), 2u);
    EXPECT_EQ(loaded.length(), 0u);
    EXPECT_EQ(loaded.deletedEntries(), 0u);
    EXPECT_EQ(loaded.autoIncrement(), 0);
}

// The skip list against std::map under random inserts and removals.
TEST(IndexableSkipList, MatchesAnOrderedMap) {
    IndexableSkipList list(7);
    std::map<std::int64_t, int> model;
    std::mt19937 rng(11);
    int lastHeight = list.height();
    for (int i = 0; i < 20000; ++i) {
        const std::int64_t k = rng() % 2000;
        if (rng() % 3 == 0) {
            EXPECT_EQ(list.remove(Key(k)) != nullptr, model.erase(k) == 1);
        } else {
            list.insert(Key(k), Frame::make(k, i));
            model[k] = i;
        }
        EXPECT_LE(list.height(), IndexableSkipList::kMaxHeight);
        EXPECT_LE(list.height(), lastHeight + 1);
        lastHeight = list.height();
    }
    ASSERT_EQ(list.length(), model.size());
    auto it = model.begin();
    for (const FramePtr& f : list.values()) {
        EXPECT_EQ(f->key.toInt(), it->first);
        EXPECT_EQ(f->value.toInt(), it->second);
        ++it;
    }
    for (std::int64_t k = 0; k < 2000; ++k) EXPECT_EQ(list.get(Key(k)) != nullptr, model.count(k) == 1);
}

TEST(IndexableSkipList, HeightDropsWhenTheTopNodeGoes) {
    // Find a seed whose first insertion raises the height, then remove it.
    for (std::uint32_t seed = 0; seed < 100; ++seed) {
        IndexableSkipList list(seed);
        list.insert(Key(1), Frame::make(1, 1));
        if (list.height() == 1) continue;
        EXPECT_EQ(list.height(), 2);  // at most one level per insertion
        list.remove(Key(1));
        EXPECT_EQ(list.height(), 1);
        return;
    }
    FAIL() << "no seed raised the height";
}
