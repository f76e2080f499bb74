// The slot table's numbering: first free slot, a search that starts at a given slot, -1 when
// none is free, and every number outside the table ignored.
#include "platform/SlotTable.h"

#include <gtest/gtest.h>

namespace {

struct Item {
    int value = 7; // a fresh item, so a reused slot is seen to be reset
};

using Table = SlotTable<Item, 4>;

TEST(SlotTable, HandsOutTheFirstFreeSlotAndResetsIt)
{
    Table t;
    EXPECT_EQ(t.Alloc(), 0);
    EXPECT_EQ(t.Alloc(), 1);
    EXPECT_EQ(t.Alloc(), 2);
    t.Get(1)->value = 99;
    t.Free(1);
    EXPECT_EQ(t.Get(1), nullptr);
    EXPECT_EQ(t.Alloc(), 1);
    EXPECT_EQ(t.Get(1)->value, 7);
    EXPECT_EQ(t.Alloc(), 3);
    EXPECT_EQ(t.Alloc(), -1);
    EXPECT_EQ(t.CountUsed(), 4);
    t.Clear();
    EXPECT_EQ(t.CountUsed(), 0);
}

TEST(SlotTable, AllocFromAGivenSlot)
{
    struct Case {
        int first;
        int expected;
    };
    // Slot 1 is taken before each case.
    const Case cases[] = {{-5, 0}, {-1, 0}, {0, 0}, {1, 2}, {2, 2}, {3, 3}, {4, -1}, {100, -1}};
    for (const Case& c : cases) {
        Table t;
        t.used[1] = true;
        EXPECT_EQ(t.Alloc(c.first), c.expected) << c.first;
    }
    Table t;
    EXPECT_EQ(t.Alloc(2), 2);
    EXPECT_EQ(t.Alloc(2), 3);
    EXPECT_EQ(t.Alloc(2), -1); // slots 0 and 1 are never reached from 2
    EXPECT_EQ(t.Alloc(), 0);
}

TEST(SlotTable, NumbersOutsideTheTableDoNothing)
{
    Table t;
    for (int i = 0; i < 4; ++i) t.Alloc();
    for (int slot : {-1, -2, 4, 1000}) {
        EXPECT_EQ(t.Get(slot), nullptr) << slot;
        EXPECT_FALSE(t.IsUsed(slot)) << slot;
        t.Free(slot);
    }
    EXPECT_EQ(t.CountUsed(), 4);
}

} // namespace
