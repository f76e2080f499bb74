// SoftTextDrawer: the face names map to the IPA gothic faces and text lands with its shadow.
#include "platform/ShiftJis.h"
#include "platform/SoftSurface.h"

#include <gtest/gtest.h>

#include <cstring>

// Checks the text drawer through real font files, so a machine without a suitable font fails with
// a message that says so. The tests draw into software surfaces and then count or compare pixels:
// shadow against text colour, repeated draws against each other, and clipped text against the same
// text drawn with room to spare. One drawer is kept across several draws where glyphs left over
// from an earlier draw could matter.
TEST(SoftText, FaceNamesMapToIpaGothic)
{
    const std::string mono = SoftTextDrawer::FindFontFile(SJ("ＭＳ ゴシック"));
    const std::string prop = SoftTextDrawer::FindFontFile(SJ("ＭＳ Ｐゴシック"));
    // An empty path means the lookup found nothing; the test stops here, before the comparisons
    // below could give a misleading failure.
    if (mono.empty()) GTEST_FAIL() << "no font found through fontconfig (scripts/deps.sh installs fonts-ipafont-gothic)";
    EXPECT_NE(mono, prop);
    EXPECT_NE(prop.find("ipagp"), std::string::npos) << prop;
}

TEST(SoftText, DrawsShadowThenColour)
{
    SoftSurface s;
    ASSERT_TRUE(s.CreateImage(120, 40));
    SoftTextDrawer t;
    t.SetFontType(0);
    t.SetQuality(3);
    t.SetHeight(24);
    t.SetColor(0xFF0000);
    t.SetText(SJ("あ%dI"));
    if (!t.Draw(&s, 4, 4)) GTEST_FAIL() << "no font face could be opened";
    // minX and maxX start beyond either end, so the first inked pixel replaces both.
    int red = 0, grey = 0, minX = 1000, maxX = -1;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            const uint32_t p = s.Row(y)[x] & 0xFFFFFF;
            // Only exact colours are counted. Blended edge pixels match neither, yet they still
            // widen the minX to maxX span below.
            if (p == 0xFF0000) ++red;
            if (p == 0x808080) ++grey;
            if (p) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
        }
    EXPECT_GT(red, 20);
    EXPECT_GT(grey, 5) << "the shadow shows where the text does not cover it";
    EXPECT_GE(minX, 4);
    EXPECT_GT(maxX, 40) << "three characters drawn, the % as an ordinary one";
    EXPECT_EQ(s.Row(0)[0], 0u);
}

// Characters are kept once rendered: drawing again gives the same pixels, and a new height is
// rendered afresh rather than taken from the old one.
TEST(SoftText, RedrawAndHeightChangeGiveTheRightPixels)
{
    SoftTextDrawer t;
    t.SetColor(0xFFFFFF);
    t.SetText(SJ("あA"));
    auto draw = [&t](int height, SoftSurface& s) {
        // A new image for each draw keeps ink from the previous one out of the comparison.
        EXPECT_TRUE(s.CreateImage(80, 60));
        t.SetHeight(height);
        return t.Draw(&s, 2, 2);
    };
    auto inkRows = [](const SoftSurface& s) {
        int rows = 0;
        for (int y = 0; y < s.Height(); ++y) {
            bool ink = false;
            for (int x = 0; x < s.Width(); ++x) ink |= (s.Row(y)[x] & 0xFFFFFF) != 0;
            rows += ink ? 1 : 0;
        }
        return rows;
    };
    // The order matters: 24 twice tests reuse, 12 tests that the larger glyphs are not reused, and
    // 24 again tests that the small ones are not kept either.
    SoftSurface first, again, small, big;
    if (!draw(24, first)) GTEST_FAIL() << "no font face could be opened";
    ASSERT_TRUE(draw(24, again));
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) ASSERT_EQ(first.Row(y)[x], again.Row(y)[x]) << x << "," << y;
    ASSERT_TRUE(draw(12, small));
    ASSERT_TRUE(draw(24, big));
    EXPECT_LT(inkRows(small), inkRows(first));
    EXPECT_EQ(inkRows(big), inkRows(first));
}

TEST(SoftText, NothingToDrawIsHarmless)
{
    SoftTextDrawer t;
    t.SetText("");
    SoftSurface s;
    EXPECT_FALSE(t.Draw(nullptr, 0, 0));
    // This surface has no image yet. The result is not checked, only that the call returns.
    t.Draw(&s, 0, 0);
    ASSERT_TRUE(s.CreateImage(4, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) s.Row(y)[x] = 0x12345678u;
    t.SetText("abc");
    t.Draw(&s, -1000, 1000);
    // The extreme coordinates test that position sums far outside the surface are still handled as
    // off the surface.
    t.Draw(&s, kSoftCoordMax, -kSoftCoordMax);
    for (int y = 0; y < 4; ++y) // text wholly off the surface leaves every pixel as it was
        for (int x = 0; x < 4; ++x) ASSERT_EQ(s.Row(y)[x], 0x12345678u) << x << "," << y;
}

// Text hanging over any edge of the surface draws exactly the part of it that falls inside.
TEST(SoftText, TextOverAnEdgeIsClippedToTheSurface)
{
    // The offset of 60 keeps the reference text off the big surface's edges: the leftmost spot,
    // -30, becomes 30, and the topmost, -20, becomes 40.
    constexpr int kBig = 200, kOff = 60;
    SoftTextDrawer t;
    t.SetHeight(24);
    t.SetColor(0x20C0F0);
    t.SetText(SJ("あいAB"));
    SoftSurface big;
    ASSERT_TRUE(big.CreateImage(kBig, kBig));
    // The pattern shifts by 6 from row to row (200 % 97), so text blended at the wrong place shows
    // up. The sum stays within the blue byte: 0x30 + 96 is 144.
    for (int i = 0; i < kBig * kBig; ++i) big.Pixels()[i] = 0xFF102030u + uint32_t(i % 97);
    SoftSurface reference;
    ASSERT_TRUE(reference.CreateImage(kBig, kBig));
    // Together the spots hang over the left, top, right and bottom edges, and {-20, -20} over a
    // corner.
    const struct { int x, y; } spots[] = {{-30, 10}, {20, -15}, {50, 28}, {-20, -20}, {55, 5}};
    for (const auto spot : spots) {
        // The small surface is the big one's window at (kOff, kOff), 80 x 50.
        SoftSurface small;
        ASSERT_TRUE(small.CreateImage(80, 50));
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 80; ++x) small.Row(y)[x] = big.Row(y + kOff)[x + kOff];
        // The reference is restored from the untouched background for each spot, since the last
        // draw left its text there.
        memcpy(reference.Pixels(), big.Pixels(), size_t(kBig) * kBig * 4);
        if (!t.Draw(&reference, spot.x + kOff, spot.y + kOff)) GTEST_FAIL() << "no font face could be opened";
        ASSERT_TRUE(t.Draw(&small, spot.x, spot.y));
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 80; ++x)
                ASSERT_EQ(small.Row(y)[x], reference.Row(y + kOff)[x + kOff]) << spot.x << "," << spot.y << " at " << x << "," << y;
    }
}
