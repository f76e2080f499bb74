// The software path's request table: each owner's requests in table order, whatever holes other
// owners leave, checked against a plain scan of the whole table.
#include "runtime/SoftRequestQueue.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct Request {
    bool inUse = false;
    int owner = -1;
    int tag = 0;
};

constexpr int kSlots = 64;
using Queue = SoftRequestQueue<Request, kSlots, 8>;

// The tags of owner's requests as a scan of the whole table finds them.
std::vector<int> Scanned(const Queue& q, int owner)
{
    std::vector<int> tags;
    for (const Request& r : q.items)
        if (r.inUse && r.owner == owner) tags.push_back(r.tag);
    return tags;
}

std::vector<int> Visited(const Queue& q, int owner)
{
    std::vector<int> tags;
    q.ForEachOf(owner, [&](const Request& r) { tags.push_back(r.tag); });
    return tags;
}

// Owners 0-7 have chains of their own; -1, 8 and 500 share the last one.
const int kOwners[] = {0, 1, 2, 7, -1, 8, 500};

TEST(SoftRequestQueue, EachOwnerSeesItsOwnRequestsInTableOrder)
{
    Queue q;
    std::mt19937 rng(5);
    int tag = 0;
    for (int step = 0; step < 20000; ++step) {
        const int owner = kOwners[rng() % std::size(kOwners)];
        if (rng() % 4 == 0) {
            q.FreeOf(owner);
        } else if (Request* r = q.Take(owner)) {
            r->tag = ++tag;
        } else {
            int used = 0;
            for (const Request& x : q.items) used += x.inUse;
            ASSERT_EQ(used, kSlots) << "a request was refused while the table had room";
        }
        for (int o : kOwners) {
            ASSERT_EQ(Visited(q, o), Scanned(q, o)) << "owner " << o << " at step " << step;
            ASSERT_EQ(q.CountOf(o), int(Scanned(q, o).size()));
        }
    }
}

TEST(SoftRequestQueue, AHoleBelowAnOwnersRequestsIsVisitedFirst)
{
    Queue q;
    q.Take(1)->tag = 10; // slot 0
    q.Take(2)->tag = 20; // slot 1
    q.Take(2)->tag = 21; // slot 2
    q.FreeOf(1);
    q.Take(2)->tag = 22; // slot 0, the first free place
    EXPECT_EQ(Visited(q, 2), (std::vector<int>{22, 20, 21}));
    q.FreeOf(2);
    EXPECT_TRUE(Visited(q, 2).empty());
    q.Take(2)->tag = 30;
    EXPECT_EQ(Visited(q, 2), (std::vector<int>{30}));
    EXPECT_EQ(q.items[0].tag, 30);
}

TEST(SoftRequestQueue, AFullTableRefusesUntilAnOwnerIsFreed)
{
    Queue q;
    for (int i = 0; i < kSlots; ++i) ASSERT_NE(q.Take(i % 3), nullptr);
    EXPECT_EQ(q.Take(0), nullptr);
    EXPECT_TRUE(q.FirstDrop());
    EXPECT_FALSE(q.FirstDrop());
    q.FreeOf(1);
    EXPECT_NE(q.Take(5), nullptr);
    EXPECT_EQ(q.CountOf(5), 1);
    q.Clear();
    EXPECT_EQ(q.CountOf(0), 0);
    EXPECT_TRUE(q.FirstDrop());
}

} // namespace
