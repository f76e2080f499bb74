// Dib::Resize: smooth-step weights, exact end points of the 640 x 480 thumbnail, nearest
// pixels for palette depths, and the refusals.
#include "diblib/Dib.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A 24- or 32-bit Dib whose every byte of pixel (x, y) is f(x, y).
template <typename F> void FillBytes(Dib& dib, F f)
{
    const int bpp = dib.Depth() / 8;
    for (int y = 0; y < dib.AbsHeight(); ++y)
        for (int x = 0; x < dib.Width(); ++x)
            for (int k = 0; k < bpp; ++k) dib.GetRow(y)[x * bpp + k] = uint8_t(f(x, y));
}

uint8_t ByteAt(const Dib& dib, int x, int y, int k = 0) { return dib.GetRow(y)[x * (dib.Depth() / 8) + k]; }

} // namespace

TEST(Resize, UniformPictureStaysUniform)
{
    Dib dib;
    ASSERT_TRUE(dib.Create(17, 9, 32));
    FillBytes(dib, [](int, int) { return 255; });
    ASSERT_TRUE(dib.Resize(6, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            for (int k = 0; k < 4; ++k) ASSERT_EQ(ByteAt(dib, x, y, k), 255);
}

TEST(Resize, SameSizeReproducesTheSource)
{
    Dib dib;
    ASSERT_TRUE(dib.Create(7, 5, 24));
    FillBytes(dib, [](int x, int y) { return x * 31 + y * 17; });
    ASSERT_TRUE(dib.Resize(7, 5));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(ByteAt(dib, x, y), uint8_t(x * 31 + y * 17));
}

// Enlarging 5 columns to 9: every other output column lies half-way (f = 0.5, w1 = 128).
TEST(Resize, HalfWayWeightIs128)
{
    Dib dib;
    ASSERT_TRUE(dib.Create(5, 2, 24));
    const int src[5] = {0, 100, 200, 100, 0};
    FillBytes(dib, [&](int x, int) { return src[x]; });
    ASSERT_TRUE(dib.Resize(9, 2));
    const int expect[9] = {0, 50, 100, 150, 200, 150, 100, 50, 0};
    for (int x = 0; x < 9; ++x) EXPECT_EQ(ByteAt(dib, x, 0), expect[x]) << "column " << x;
}

// Steps of a quarter: f = 0.25 gives w1 = 40, 0.75 gives 216.
TEST(Resize, QuarterWeightsFollowTheSmoothStep)
{
    Dib dib;
    ASSERT_TRUE(dib.Create(2, 2, 24));
    FillBytes(dib, [](int x, int) { return x ? 255 : 0; });
    ASSERT_TRUE(dib.Resize(5, 2));
    // out = (256 x (w0 x 0 + w1 x 255)) >> 16 = w1 x 255 >> 8
    const int expect[5] = {0, 40 * 255 >> 8, 128 * 255 >> 8, 216 * 255 >> 8, 255};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(ByteAt(dib, x, 0), expect[x]) << "column " << x;
}

TEST(Resize, ThumbnailOf640x480EndPointsAreExact)
{
    for (bool topDown : {false, true}) {
        Dib dib;
        ASSERT_TRUE(dib.Create(640, topDown ? -480 : 480, 32));
        // Bytes: blue = x low, green = x high, red = y low, alpha = y high.
        for (int y = 0; y < 480; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(dib.GetRow(y));
            for (int x = 0; x < 640; ++x)
                row[x] = uint32_t(x & 255) | uint32_t(x >> 8) << 8 | uint32_t(y & 255) << 16 | uint32_t(y >> 8) << 24;
        }
        ASSERT_TRUE(dib.Resize(129, 92));
        EXPECT_EQ(dib.Width(), 129);
        EXPECT_EQ(dib.Height(), topDown ? -92 : 92);
        EXPECT_EQ(dib.GetPitch(), 129 * 4);
        const uint32_t* first = reinterpret_cast<const uint32_t*>(dib.Bits());
        const uint32_t* last = reinterpret_cast<const uint32_t*>(dib.Bits() + 91 * dib.GetPitch());
        // Memory row 0 of the output is memory row 0 of the source; memory row 91 is 479.
        const int srcRow0 = topDown ? 0 : 479, srcRow479 = topDown ? 479 : 0;
        auto pixel = [](int x, int y) {
            return uint32_t(x & 255) | uint32_t(x >> 8) << 8 | uint32_t(y & 255) << 16 | uint32_t(y >> 8) << 24;
        };
        EXPECT_EQ(first[0], pixel(0, srcRow0));
        EXPECT_EQ(first[128], pixel(639, srcRow0));
        EXPECT_EQ(last[0], pixel(0, srcRow479));
        EXPECT_EQ(last[128], pixel(639, srcRow479));
    }
}

// Output column 1 of the thumbnail sits at 4.9921875: index 4, w1 = trunc(256 f f (3 - 2f)) = 255.
TEST(Resize, ThumbnailSecondColumnWeight)
{
    Dib dib;
    ASSERT_TRUE(dib.Create(640, 480, 24));
    FillBytes(dib, [](int x, int) { return x >= 5 ? 255 : 0; });
    ASSERT_TRUE(dib.Resize(129, 92));
    EXPECT_EQ(ByteAt(dib, 1, 0), (255 * 255) >> 8);
    EXPECT_EQ(ByteAt(dib, 0, 0), 0);
    EXPECT_EQ(ByteAt(dib, 2, 0), 255);
}

TEST(Resize, PaletteDepthsTakeTheNearestPixelLowerAtExactlyHalf)
{
    for (int depth : {1, 4, 8, 16}) {
        Dib dib;
        ASSERT_TRUE(dib.Create(5, 2, depth));
        memset(dib.Bits(), 0, dib.GetPitch() * 2);
        // Column values 0 1 0 1 0 as indices (16 bits: the word).
        for (int y = 0; y < 2; ++y)
            for (int x = 1; x < 5; x += 2) {
                uint8_t* row = dib.GetRow(y);
                if (depth == 1) row[0] |= uint8_t(0x80 >> x);
                if (depth == 4) row[x >> 1] |= uint8_t(1 << ((x & 1) ? 0 : 4));
                if (depth == 8) row[x] = 1;
                if (depth == 16) row[2 * x] = 1;
            }
        ASSERT_TRUE(dib.Resize(9, 2)) << depth;
        // Half-way columns (odd) take their lower neighbour: 0 0 1 1 0 0 1 1 0.
        const int expect[9] = {0, 0, 1, 1, 0, 0, 1, 1, 0};
        const uint8_t* row = dib.GetRow(0);
        for (int x = 0; x < 9; ++x) {
            int v = 0;
            if (depth == 1) v = (row[x >> 3] >> (7 - (x & 7))) & 1;
            if (depth == 4) v = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
            if (depth == 8) v = row[x];
            if (depth == 16) v = row[2 * x] | row[2 * x + 1] << 8;
            EXPECT_EQ(v, expect[x]) << "depth " << depth << " column " << x;
        }
        EXPECT_EQ(dib.PaletteCount(), depth <= 8 ? 1 << depth : 0);
    }
}

TEST(Resize, OnePixelOutputTakesTheLastSourcePixel)
{
    Dib dib;
    ASSERT_TRUE(dib.Create(4, 3, 24));
    FillBytes(dib, [](int x, int y) { return x * 10 + y; });
    ASSERT_TRUE(dib.Resize(1, 1));
    // Memory row 2 (bottom-up: the top picture row, index 0 from the top).
    EXPECT_EQ(dib.Bits()[0], uint8_t(3 * 10 + 0));
}

struct BadResize {
    int srcW, srcH, dstW, dstH;
};
// Printed as its test name, e.g. From4x4ToMinus3x4.
static void PrintTo(const BadResize& c, std::ostream* os)
{
    auto size = [os](int v) { *os << (v < 0 ? "Minus" : "") << (v < 0 ? -v : v); };
    *os << "From";
    size(c.srcW);
    *os << "x";
    size(c.srcH);
    *os << "To";
    size(c.dstW);
    *os << "x";
    size(c.dstH);
}

class ResizeRefusal : public ::testing::TestWithParam<BadResize> {};

TEST_P(ResizeRefusal, LeavesTheBitmapUnchanged)
{
    const BadResize c = GetParam();
    Dib dib;
    ASSERT_TRUE(dib.Create(c.srcW, c.srcH, 24));
    memset(dib.Bits(), 0x5A, dib.GetPitch() * dib.AbsHeight());
    const uint8_t* bits = dib.Bits();
    EXPECT_FALSE(dib.Resize(c.dstW, c.dstH));
    EXPECT_EQ(dib.Bits(), bits);
    EXPECT_EQ(dib.Width(), c.srcW);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResizeRefusal,
                         ::testing::Values(BadResize{4, 4, 0, 4}, BadResize{4, 4, 4, 0}, BadResize{4, 4, -3, 4},
                                           BadResize{1, 4, 8, 8}, BadResize{4, 1, 8, 8}, BadResize{4, 4, 100000, 2}),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

TEST(Resize, EmptyDibIsFalse)
{
    Dib dib;
    EXPECT_FALSE(dib.Resize(10, 10));
}
