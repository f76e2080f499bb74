// Key-frame tracks and ease curves: values of every curve kind at known times, the wrapping and
// non-wrapping reads at the track's ends, the search on keys out of order, and the table's
// limits (no keys, a full table, release).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/KilnMemory.h"
#include "runtime/KilnAnimation.h"

namespace {

namespace KA = KilnAnimation;

// Builds key-frame tracks from short key lists, reads them back at chosen times and compares the
// values. The fixture gives its tests a fresh table and drops it afterwards; a helper creates a
// slot, sets its keys, then prepares it before any read. Reads go through the slot number, with -1
// standing for a refused slot. The ease formulas are plain functions of their arguments, so their
// test runs without a table.
struct Key {
    float time, value;
};

class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(KA::Initialize()); }
    void TearDown() override { KA::Finalize(); }

    // Returns the slot without checking it and leaves its release to the caller or to TearDown's
    // Finalize. Keys are stored in the order given, so a test can pass times out of order on
    // purpose.
    static int Track(const std::vector<Key>& keys)
    {
        const int t = KA::Create(int(keys.size()));
        for (size_t i = 0; i < keys.size(); ++i) KA::SetKey(t, unsigned(i), keys[i].time, keys[i].value);
        KA::Prepare(t);
        return t;
    }
};

const std::vector<Key> kTwo = {{0, 10}, {1, 30}};
const std::vector<Key> kHill = {{0, 0}, {1, 10}, {2, 0}};
const std::vector<Key> kFlat = {{0, 5}, {1, 5}};
const std::vector<Key> kOne = {{0, 7}};

TEST_F(AnimationTest, ValuesOfEveryKind)
{
    // On kTwo a wrapping read at 1.5 lands on 0.5, halfway, so 20. The Bezier rows weigh start,
    // middle and end by 0.25, 0.5 and 0.25: with the middle at 30 that is 2.5 + 15 + 7.5 = 25,
    // with the middle at 10 it is 15. A kind with no curve, 9, reads 0.
    const struct {
        const std::vector<Key>* keys;
        int kind;
        float time;
        float expected;
        bool wrap;
    } table[] = {
        {&kTwo, KA::AnimationLinear, 0.5f, 20, true},
        {&kTwo, KA::AnimationLinear, 1.0f, 10, true},  // the last time reads the start again
        {&kTwo, KA::AnimationLinear, 1.5f, 20, true},
        {&kTwo, KA::AnimationLinear, 1.0f, 30, false}, // unless the read does not wrap
        {&kTwo, KA::AnimationStep, 1.0f, 30, false},
        {&kTwo, KA::AnimationLinear, 7.0f, 30, false},
        {&kTwo, KA::AnimationLinear, -0.25f, 10, true}, // before the first key: the first key
        {&kTwo, KA::AnimationLinear, -3.0f, 10, false},
        {&kTwo, KA::AnimationStep, 0.5f, 10, true},
        {&kTwo, KA::AnimationPolynomial, 0.5f, 20, true},
        {&kTwo, KA::AnimationLagrangeOut, 0.5f, 30, true},
        {&kTwo, KA::AnimationLagrangeIn, 0.5f, 10, true},
        {&kTwo, KA::AnimationBezierOut, 0.5f, 25, true},
        {&kTwo, KA::AnimationBezierIn, 0.5f, 15, true},
        {&kTwo, KA::AnimationHermite, 0.5f, 20, true},
        {&kTwo, 9, 0.5f, 0, true},
        {&kHill, KA::AnimationHermite, 0.5f, 6.25f, true},
        {&kHill, KA::AnimationPolynomial, 0.5f, 7.5f, true},
        {&kHill, KA::AnimationLinear, 1.5f, 5, true},
        {&kHill, KA::AnimationStep, 1.5f, 10, true},
    };
    for (const auto& row : table) {
        const int t = Track(*row.keys);
        ASSERT_GE(t, 0);
        EXPECT_NEAR(KA::GetValue(t, row.time, row.kind, row.wrap), row.expected, 1e-4)
            << "kind " << row.kind << " at " << row.time << (row.wrap ? "" : " (not wrapping)");
        KA::Release(t);
    }
}

TEST_F(AnimationTest, FlatSegmentsAndSingleKeysHoldTheirValue)
{
    const int flat = Track(kFlat);
    const int one = Track(kOne);
    // A curve whose weights did not add up to one would drift away from 5 between two equal keys.
    // The single key is also read before and after its time, wrapping or not.
    for (int kind = 0; kind <= 7; ++kind) {
        for (float time : {0.0f, 0.3f, 0.5f, 0.99f}) EXPECT_FLOAT_EQ(KA::GetValue(flat, time, kind), 5) << kind;
        for (float time : {0.0f, 0.5f, 3.0f, -1.0f})
            for (bool wrap : {true, false}) EXPECT_FLOAT_EQ(KA::GetValue(one, time, kind, wrap), 7) << kind;
    }
    // Every key at time 0: every read uses time 0.
    const int zero = Track({{0, 4}, {0, 4}, {0, 9}});
    // With no length to wrap by, the read must give the first key's 4, not the 9 of the last key
    // at the same time.
    EXPECT_FLOAT_EQ(KA::GetValue(zero, 5.0f, KA::AnimationStep), 4);
    // The number a refused Create returns can be read like any other and gives 0.
    EXPECT_FLOAT_EQ(KA::GetValue(-1, 0.5f, KA::AnimationLinear), 0);
}

TEST_F(AnimationTest, SearchStaysInsideTheKeysAndEnds)
{
    // The last two fields are the indices of the neighbouring keys, with -1 at either end.
    const KA::AnimationKey ordered[] = {{0, 0, -1, 1}, {1, 0, 0, 2}, {2, 0, 1, 3}, {3, 0, 2, -1}};
    EXPECT_EQ(KA::FindSegment(ordered, -5.0f, 4), 0);
    EXPECT_EQ(KA::FindSegment(ordered, 0.5f, 4), 0);
    EXPECT_EQ(KA::FindSegment(ordered, 2.5f, 4), 2);
    // A segment is named by its left key. The exact last time still belongs to segment 2, so a
    // read there reaches the last value by interpolation; later times give the last key itself.
    EXPECT_EQ(KA::FindSegment(ordered, 3.0f, 4), 2);
    EXPECT_EQ(KA::FindSegment(ordered, 99.0f, 4), 3);
    EXPECT_EQ(KA::FindSegment(ordered, 1.0f, 1), 0);
    // Keys out of order and times outside them: the search ends inside the array.
    const KA::AnimationKey shuffled[] = {{0, 0, -1, 1}, {5, 0, 0, 2}, {1, 0, 1, 3}, {3, 0, 2, 4}, {2, 0, 3, -1}};
    // NAN compares false with everything, so a search steered by comparisons alone could miss its
    // stopping condition. No particular segment is right for these keys, hence the range check.
    for (float time : {-1.0f, 0.0f, 0.5f, 1.5f, 2.5f, 4.0f, 6.0f, NAN, INFINITY}) {
        const int found = KA::FindSegment(shuffled, time, 5);
        EXPECT_GE(found, 0);
        EXPECT_LE(found, 4);
    }
    const int t = Track({{0, 1}, {5, 2}, {1, 3}, {3, 4}, {2, 5}});
    for (float time : {0.5f, 2.5f, 4.9f, NAN}) EXPECT_TRUE(std::isfinite(KA::GetValue(t, time, KA::AnimationLinear)));
}

TEST_F(AnimationTest, CreateReleaseAndKeyIndices)
{
    EXPECT_EQ(KA::Create(0), -1);
    EXPECT_EQ(KA::Create(-2), -1);
    EXPECT_FALSE(KA::Release(-1));
    const int t = KA::Create(3);
    ASSERT_GE(t, 0);
    // Key 0 is left unset and counts as time 0, value 0, which the linear read at 1.0 below relies
    // on.
    KA::SetKey(t, 4, 2.0f, 8.0f); // index n + 1 sets key 1
    KA::SetKey(t, 2, 4.0f, 8.0f);
    EXPECT_FLOAT_EQ(KA::GetValue(t, 2.0f, KA::AnimationStep), 8);
    EXPECT_FLOAT_EQ(KA::GetValue(t, 1.0f, KA::AnimationLinear), 4); // halfway from key 0's 0
    EXPECT_TRUE(KA::Release(t));
    EXPECT_FALSE(KA::Release(t));
    KA::SetKey(t, 0, 1.0f, 1.0f); // a released slot ignores keys
    EXPECT_FLOAT_EQ(KA::GetValue(t, 0.5f, KA::AnimationLinear), 0);
}

TEST_F(AnimationTest, AFullTableRefusesAndFinalizeGivesTheMemoryBack)
{
    KA::Finalize();
    // Counted after the fixture's table is gone, so the later comparison covers just the small
    // table and its tracks.
    const size_t blocks = KilnMemory::BlockCount();
    ASSERT_TRUE(KA::Initialize(3));
    int slots[3];
    for (int& s : slots) s = KA::Create(2);
    EXPECT_EQ(slots[0], 0);
    EXPECT_EQ(slots[2], 2);
    EXPECT_EQ(KA::Create(1), -1);
    KA::Release(slots[1]);
    EXPECT_EQ(KA::Create(4), 1); // first free first
    EXPECT_EQ(KA::CountInUse(), 3);
    KA::Finalize();
    EXPECT_EQ(KilnMemory::BlockCount(), blocks);
    // TearDown finalizes once more after this, so Finalize has to cope with having no table.
    EXPECT_EQ(KA::Create(1), -1); // no table
}

TEST(EaseFormulas, StepsAndCurves)
{
    EXPECT_FLOAT_EQ(KA::Linear(0, 100, 10, 3), 30);
    // Step i weighs i, and 1 to 10 add up to 55: after three steps 1 + 2 + 3 = 6 parts are
    // covered. Decelerate takes the large steps first, 10 + 9 + 8 = 27.
    EXPECT_FLOAT_EQ(KA::Accelerate(0, 100, 10, 3), 100.0f * 6 / 55);
    EXPECT_FLOAT_EQ(KA::Decelerate(0, 100, 10, 3), 100.0f * 27 / 55);
    for (auto ease : {KA::Linear, KA::Accelerate, KA::Decelerate}) {
        EXPECT_FLOAT_EQ(ease(-4, 12, 7, 0), -4);
        EXPECT_FLOAT_EQ(ease(-4, 12, 7, 7), 12);
    }
    EXPECT_FLOAT_EQ(KA::Bezier(0, 10, 20, 0.5f), 10);
    EXPECT_FLOAT_EQ(KA::Bezier(10, 30, 30, 0.5f), 25);
    EXPECT_FLOAT_EQ(KA::Bezier(3, 7, -2, 1.0f), -2);
    const float abc[3] = {3, 7, -2};
    // The three values sit at positions 0, 0.5 and 1, so the position 0.25 below is s = 0.5 in the
    // quadratic: 3 + 2 + 1.625 = 6.625.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(KA::Lagrange(abc[0], abc[1], abc[2], i * 0.5f), abc[i], 1e-5) << i;
    // Quadratic through (0, 3), (1, 7), (2, -2) at s = 0.5.
    EXPECT_NEAR(KA::Lagrange(3, 7, -2, 0.25f), 3 + 0.5f * 4 + 0.5f * -0.5f * (-13.0f / 2), 1e-4);
    const KA::HermiteWeights h = KA::HermiteBasis(0.5f);
    EXPECT_FLOAT_EQ(h.h00, 0.5f);
    EXPECT_FLOAT_EQ(h.h01, 0.5f);
    EXPECT_FLOAT_EQ(h.h10, 0.125f);
    EXPECT_FLOAT_EQ(h.h11, -0.125f);
}

} // namespace
