// The reference-counted node list: linking, moving between lists, unlinking and releasing.
#include "runtime/CNodeList.h"

#include <gtest/gtest.h>

namespace {

// A node that counts its destructions.
struct Counted : CListNode {
    // The counter is borrowed, so it must outlive the node; the tests declare it before their
    // lists, which are therefore destroyed first.
    explicit Counted(int* gone) : gone_(gone) {}
    ~Counted() override { ++*gone_; }
    int* gone_;
};

TEST(NodeList, AppendingANodeOfAnotherListMovesIt)
{
    int gone = 0;
    CNodeList a, b;
    auto* x = new Counted(&gone);
    auto* y = new Counted(&gone);
    auto* z = new Counted(&gone);
    a.AddTail(x);
    a.AddTail(y);
    a.AddTail(z);
    // No Unlink comes first: AddTail itself detaches the node from its old list, so y has to
    // become a's tail with its next link cleared.
    b.AddTail(z); // the last of a
    EXPECT_EQ(a.Count(), 2);
    EXPECT_EQ(a.Last(), y);
    EXPECT_EQ(y->Next(), nullptr);
    EXPECT_EQ(b.First(), z);
    EXPECT_EQ(z->Owner(), &b);
    EXPECT_EQ(z->Prev(), nullptr);
    // The head case, this time into a list that already holds z, so x must link behind it.
    b.AddTail(x); // the first of a
    EXPECT_EQ(a.First(), y);
    EXPECT_EQ(y->Prev(), nullptr);
    EXPECT_EQ(a.Count(), 1);
    EXPECT_EQ(b.Count(), 2);
    EXPECT_EQ(z->Next(), x);
    // A move must not drop the node's reference on the way, or it would be destroyed while being
    // relinked.
    EXPECT_EQ(gone, 0);
}

TEST(NodeList, UnlinkRepairsEveryCase)
{
    int gone = 0;
    CNodeList l;
    CListNode* n[3];
    for (auto*& p : n) {
        p = new Counted(&gone);
        l.AddTail(p);
    }
    // Unlink returns the number of nodes left, here 3 - 1 = 2.
    EXPECT_EQ(l.Unlink(n[1]), 2); // middle
    EXPECT_EQ(n[0]->Next(), n[2]);
    EXPECT_EQ(n[2]->Prev(), n[0]);
    EXPECT_EQ(n[1]->Owner(), nullptr);
    EXPECT_EQ(l.Unlink(n[2]), 1); // last: its previous becomes the last
    EXPECT_EQ(l.Last(), n[0]);
    EXPECT_EQ(n[0]->Next(), nullptr);
    EXPECT_EQ(l.Unlink(n[0]), 0); // only
    EXPECT_EQ(l.First(), nullptr);
    EXPECT_EQ(l.Last(), nullptr);
    // Unlinking released nothing, so each node still has its one reference and must be released
    // here.
    for (CListNode* p : n) p->Release();
    EXPECT_EQ(gone, 3);
}

TEST(NodeList, UnlinkFromAListThatDoesNotHoldTheNodeDoesNothing)
{
    int gone = 0;
    CNodeList a, b;
    auto* x = new Counted(&gone);
    auto* y = new Counted(&gone);
    a.AddTail(x);
    a.AddTail(y);
    EXPECT_EQ(b.Unlink(y), 0);
    EXPECT_EQ(b.First(), nullptr);
    EXPECT_EQ(a.Count(), 2);
    EXPECT_EQ(a.Last(), y);
    EXPECT_EQ(x->Next(), y);
    EXPECT_EQ(y->Owner(), &a);
}

TEST(NodeList, DestroyingANodeTakesItOutOfItsList)
{
    int gone = 0;
    CNodeList l;
    auto* x = new Counted(&gone);
    auto* y = new Counted(&gone);
    l.AddTail(x);
    l.AddTail(y);
    // A new node starts with one reference and AddTail adds none, so this makes two.
    x->AddRef();
    EXPECT_EQ(x->Release(), 1); // count 2: stays
    EXPECT_EQ(l.Count(), 2);
    // The last reference goes while x is still linked; its destruction has to make y the head.
    EXPECT_EQ(x->Release(), 0);
    EXPECT_EQ(gone, 1);
    EXPECT_EQ(l.Count(), 1);
    EXPECT_EQ(l.First(), y);
}

TEST(NodeList, ReleaseAllReleasesEveryNodeAndForgetsThoseStillHeld)
{
    int gone = 0;
    auto* kept = new Counted(&gone);
    {
        CNodeList l;
        l.ReleaseAll(); // empty: nothing
        EXPECT_EQ(l.Count(), 0);
        for (int i = 0; i < 3; ++i) l.AddTail(new Counted(&gone));
        l.AddTail(kept);
        // With two references, kept loses one in ReleaseAll and survives with one.
        kept->AddRef();
        l.ReleaseAll();
        EXPECT_EQ(gone, 3);
        EXPECT_EQ(l.Count(), 0);
        EXPECT_EQ(l.First(), nullptr);
        EXPECT_EQ(kept->Owner(), nullptr);
    }
    // The list is gone; the node that outlived it must not unlink itself from it.
    EXPECT_EQ(kept->Release(), 0);
    EXPECT_EQ(gone, 4);
}

} // namespace
