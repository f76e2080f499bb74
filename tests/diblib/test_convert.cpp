// Depth conversions and the median-cut quantiser.
#include "diblib/Dib.h"
#include "diblib/DibQuantizer.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// A 24-bit Dib filled with one colour per pixel from f(x, y) -> 0xRRGGBB.
template <typename F> void Make24(Dib& dib, int w, int h, F f)
{
    // ASSERT returns from this helper alone, so after a failed Create the calling test still runs
    // on.
    ASSERT_TRUE(dib.Create(w, h, 24));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The low byte of the colour is blue and comes first in memory: 0x336699 is stored as
            // 99 66 33.
            const uint32_t c = f(x, y);
            uint8_t* p = dib.GetRow(y) + 3 * x;
            p[0] = uint8_t(c);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c >> 16);
        }
}

// Two pixels share a byte and the even column takes the high nibble: x = 2 reads byte 1 shifted by
// 4, x = 3 the same byte unshifted.
int Index4(const Dib& dib, int x, int y) { return (dib.GetRow(y)[x >> 1] >> ((x & 1) ? 0 : 4)) & 15; }
// The leftmost pixel is the top bit of its byte: x = 0 shifts by 7, x = 8 is again the top bit, of
// byte 1.
int Bit1(const Dib& dib, int x, int y) { return (dib.GetRow(y)[x >> 3] >> (7 - (x & 7))) & 1; }

} // namespace

TEST(ConvertTo1, FlatGreyStartsWhiteAndSpreadsItsError)
{
    Dib dib;
    Make24(dib, 6, 3, [](int, int) { return 0x808080u; });
    ASSERT_TRUE(dib.Convert(1, 0));
    EXPECT_EQ(dib.Depth(), 1);
    EXPECT_EQ(dib.PaletteCount(), 2);
    // Memory row 0 is processed first; its first pixel is 128 (white), which pushes -127 x 8
    // onto the next one: -1016 / 42 = -24, 128 - 24 = 104: black.
    const int memTop = dib.AbsHeight() - 1; // GetRow counts from the top; memory row 0 is the bottom
    EXPECT_EQ(Bit1(dib, 0, memTop), 1);
    EXPECT_EQ(Bit1(dib, 1, memTop), 0);
    // Half-tone overall: between a third and two thirds white.
    int white = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) white += Bit1(dib, x, y);
    // Of the 18 pixels 6 to 12 may be white. The range leaves the exact dither pattern open but
    // catches a conversion that loses the error and turns flat grey all white or all black.
    EXPECT_GT(white, 5);
    EXPECT_LT(white, 13);
}

TEST(ConvertTo1, BlackAndWhiteStayExact)
{
    Dib dib;
    // Pure black and white leave no error to spread, so a pixel must not disturb its neighbours.
    // Nine columns push the last pixel into a second byte of the row.
    Make24(dib, 9, 2, [](int x, int) { return x & 1 ? 0xFFFFFFu : 0; });
    ASSERT_TRUE(dib.Convert(1, 0));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 9; ++x) EXPECT_EQ(Bit1(dib, x, y), x & 1);
}

TEST(ConvertTo4, GreyTakesTheTopFourBits)
{
    Dib dib;
    // 0x9F is 159 and 159 >> 4 = 9. Palette entry 9 is the grey 9 x 17 = 153, so the round trip
    // does not give 159 back.
    Make24(dib, 3, 1, [](int x, int) { return x == 0 ? 0x9F9F9Fu : x == 1 ? 0xFFFFFFu : 0u; });
    ASSERT_TRUE(dib.Convert(4, 0));
    EXPECT_EQ(Index4(dib, 0, 0), 9);
    EXPECT_EQ(dib.Palette()[9].red, 153);
    EXPECT_EQ(Index4(dib, 1, 0), 15);
    EXPECT_EQ(Index4(dib, 2, 0), 0);
    // Pixels 0 and 1 fill byte 0; pixel 2 uses the high nibble of byte 1 and its low nibble
    // belongs to no pixel.
    EXPECT_EQ(dib.GetRow(0)[1] & 0x0F, 0) << "odd width leaves the last low nibble 0";
}

TEST(ConvertTo8, GreyIsTheWeightedSum)
{
    Dib dib;
    // Pure green, then pure red, so each result shows one weight alone: 37230 >> 8 = 145 for green
    // and 18615 >> 8 = 72 for red.
    Make24(dib, 2, 1, [](int x, int) { return x ? 0xFF0000u : 0x00FF00u; });
    ASSERT_TRUE(dib.Convert(8, 0));
    EXPECT_EQ(dib.GetRow(0)[0], (0 * 73 + 255 * 146) >> 8);
    EXPECT_EQ(dib.GetRow(0)[1], (255 * 73) >> 8);
}

TEST(ConvertTo8, OrderedDitherOfMidGreySplitsBetweenTwoLevels)
{
    Dib dib;
    Make24(dib, 8, 8, [](int, int) { return 0x808080u; });
    // Mode 1 at 8 bits selects the ordered dither onto a colour cube, where mode 0 gives plain
    // grey.
    ASSERT_TRUE(dib.Convert(8, 1));
    std::map<int, int> counts;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ++counts[dib.GetRow(y)[x]];
    // 128 = 2 x 51 + 26; thresholds below 26 come from the 33 Bayer values 0..32.
    EXPECT_EQ(counts[36 * 3 + 6 * 3 + 3], 33);
    // 33 and 31 add up to all 64 pixels, so no third palette index can occur. The index weighs the
    // three channel levels by 36, 6 and 1: level 3 in each gives 129, level 2 gives 86.
    EXPECT_EQ(counts[36 * 2 + 6 * 2 + 2], 31);
    // A cube level stands for a multiple of 51, so level 3 must read 153 and level 2 must read
    // 102.
    const RgbQuad up = dib.Palette()[36 * 3 + 6 * 3 + 3];
    EXPECT_EQ(up.red, 153);
    EXPECT_EQ(dib.Palette()[36 * 2 + 6 * 2 + 2].green, 102);
    // Six levels in three channels take entries 0 to 215, so 240 lies outside the cube.
    EXPECT_EQ(dib.Palette()[240].blue, 240) << "entries past the cube keep the grey ramp";
}

TEST(ConvertTo16, TruncatesOrCarries)
{
    Dib dib;
    Make24(dib, 4, 1, [](int, int) { return 0x0004FFu; }); // red 0, green 4, blue 255
    Dib carry;
    Make24(carry, 4, 1, [](int, int) { return 0x0004FFu; });
    ASSERT_TRUE(dib.Convert(16, 0));
    ASSERT_TRUE(carry.Convert(16, 1));
    for (int x = 0; x < 4; ++x) {
        // The 16-bit pixel is stored low byte first, with blue in bits 0 to 4, green in 5 to 9 and
        // red in 10 to 14.
        const unsigned t = dib.GetRow(0)[2 * x] | dib.GetRow(0)[2 * x + 1] << 8;
        EXPECT_EQ(t & 31, 31u);
        EXPECT_EQ((t >> 5) & 31, 0u);
        EXPECT_EQ(t & 0x8000, 0u);
        const unsigned c = carry.GetRow(0)[2 * x] | carry.GetRow(0)[2 * x + 1] << 8;
        // Five bits keep multiples of 8. Green 4 gives 0 and carries 4; the next pixel has 4 + 4 =
        // 8, gives 1 and carries nothing, so the pattern repeats every two pixels.
        EXPECT_EQ((c >> 5) & 31, unsigned(x & 1)) << "green 4 alternates 0, 1";
        // Blue 255 leaves a remainder of 7 each time; carrying it on must not push the channel
        // past 31 into the green bits.
        EXPECT_EQ(c & 31, 31u);
    }
}

TEST(ConvertTo24, FromPaletteAndBack)
{
    Dib dib;
    // The negative height asks for a top-down bitmap, and the conversion has to keep that order.
    ASSERT_TRUE(dib.Create(3, -2, 8));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) dib.GetRow(y)[x] = uint8_t(x * 40 + y);
    ASSERT_TRUE(dib.Convert(24, 0));
    EXPECT_TRUE(dib.IsTopDown());
    EXPECT_EQ(dib.Depth(), 24);
    // Byte 6 is where pixel 2 starts. Its index is 2 x 40 + 1 = 81, and the grey palette that
    // Create set up turns it into 81 in each channel.
    EXPECT_EQ(dib.GetRow(1)[6], 81);
    EXPECT_EQ(dib.GetRow(1)[7], 81);
}

TEST(ConvertTo32, KeepsTheFourthByteOf32BitAndMakesOthersOpaque)
{
    Dib dib;
    ASSERT_TRUE(dib.Create(1, 1, 32));
    dib.Bits()[3] = 0x12;
    // Converting to the depth the bitmap already has succeeds and must not overwrite the fourth
    // byte with 0xFF.
    ASSERT_TRUE(dib.Convert(32, 0));
    EXPECT_EQ(dib.Bits()[3], 0x12);
    Dib d24;
    Make24(d24, 1, 1, [](int, int) { return 0x123456u; });
    ASSERT_TRUE(d24.Convert(32, 0));
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(d24.Bits()), 0xFF123456u);
}

TEST(Convert, RefusesEmptyAndUnknownDepths)
{
    Dib dib;
    // Nothing has been created yet, so even the supported depths must fail.
    for (int depth : {1, 4, 8, 16, 24, 32}) EXPECT_FALSE(dib.Convert(depth, 0));
    Make24(dib, 2, 2, [](int, int) { return 0u; });
    EXPECT_FALSE(dib.Convert(7, 0));
    // A refused depth leaves the picture as it was.
    EXPECT_EQ(dib.Depth(), 24);
}

// --- Quantiser ----------------------------------------------------------------------------

TEST(Quantize, OneColourGivesOneBox)
{
    Dib dib;
    Make24(dib, 5, 4, [](int, int) { return 0x336699u; });
    // Mode 2 selects the median-cut quantiser, here with room for 16 colours.
    ASSERT_TRUE(dib.Convert(4, 2));
    EXPECT_EQ(dib.Depth(), 4);
    const RgbQuad* pal = dib.Palette();
    EXPECT_EQ(pal[0].red, 0x33);
    EXPECT_EQ(pal[0].green, 0x66);
    EXPECT_EQ(pal[0].blue, 0x99);
    // Entries without a box are black and not left over from an earlier palette.
    for (int i = 1; i < 16; ++i) EXPECT_EQ(pal[i].red | pal[i].green | pal[i].blue, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(Index4(dib, x, y), 0);
}

TEST(Quantize, TwoColoursApartInRedSplitOnRed)
{
    std::vector<uint8_t> rgb;
    // Bytes are blue, green, red, so the two groups of three pixels differ in the last byte alone.
    for (int i = 0; i < 6; ++i) rgb.insert(rgb.end(), {10, 20, uint8_t(i < 3 ? 30 : 200)});
    DibQuantizer q;
    ASSERT_TRUE(q.Build(rgb.data(), 6, 1, 16));
    // Sixteen boxes are allowed, but two distinct colours can fill no more than two.
    ASSERT_EQ(q.BoxCount(), 2);
    EXPECT_NE(q.Map(10, 20, 30), q.Map(10, 20, 200));
    RgbQuad pal[16];
    q.FillPalette(pal, 16);
    EXPECT_EQ(pal[q.Map(10, 20, 30)].red, 30);
    EXPECT_EQ(pal[q.Map(10, 20, 200)].red, 200);
}

// One pixel at the low end of an axis and many at the high end: walking towards the median
// reaches the largest value, and the split must still leave the upper half its colour.
TEST(Quantize, SplitNeverLeavesAnEmptyHalf)
{
    std::vector<uint8_t> rgb;
    rgb.insert(rgb.end(), {0, 0, 0});
    for (int i = 0; i < 10; ++i) rgb.insert(rgb.end(), {0, 0, 200});
    DibQuantizer q;
    ASSERT_TRUE(q.Build(rgb.data(), 11, 1, 2));
    ASSERT_EQ(q.BoxCount(), 2);
    // With two colours in two filled boxes, one box must hold the single black pixel and the other
    // the ten red ones.
    for (int i = 0; i < q.BoxCount(); ++i) EXPECT_GT(q.BoxAt(i).count, 0u) << "box " << i;
    RgbQuad pal[2];
    q.FillPalette(pal, 2);
    EXPECT_EQ(pal[q.Map(0, 0, 0)].red, 0);
    EXPECT_EQ(pal[q.Map(0, 0, 200)].red, 200);
}

TEST(Quantize, GradientFillsEveryBoxAndMapsNearby)
{
    Dib dib;
    Make24(dib, 64, 16, [](int x, int y) { return uint32_t(x * 4) << 16 | uint32_t(y * 16) << 8 | uint32_t(255 - x * 4); });
    // Convert works in place, so a second, identical picture keeps the original colours for the
    // comparison.
    Dib copy;
    Make24(copy, 64, 16, [](int x, int y) { return uint32_t(x * 4) << 16 | uint32_t(y * 16) << 8 | uint32_t(255 - x * 4); });
    ASSERT_TRUE(dib.Convert(8, 2));
    EXPECT_EQ(dib.Depth(), 8);
    int worst = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) {
            const RgbQuad p = dib.Palette()[dib.GetRow(y)[x]];
            const uint8_t* s = copy.GetRow(y) + 3 * x;
            worst = std::max({worst, std::abs(p.blue - s[0]), std::abs(p.green - s[1]), std::abs(p.red - s[2])});
        }
    // The 1024 pixels all differ in colour and share 256 entries, so some error is unavoidable.
    // The limit equals one step of green between rows; red and blue move by 4 per column.
    EXPECT_LE(worst, 16);

    std::vector<uint8_t> rgb;
    // All three bytes depend on i modulo 256, so there are 256 distinct colours, each occurring 16
    // times. Filling 256 boxes therefore means one colour to a box.
    for (int i = 0; i < 4096; ++i) rgb.insert(rgb.end(), {uint8_t(i * 7), uint8_t(i * 13), uint8_t(i)});
    DibQuantizer q;
    ASSERT_TRUE(q.Build(rgb.data(), 64, 64, 256));
    EXPECT_EQ(q.BoxCount(), 256);
    for (int i = 0; i < q.BoxCount(); ++i) EXPECT_GT(q.BoxAt(i).count, 0u);
}

TEST(Quantize, EightBitModeMayAskForFewerColours)
{
    Dib dib;
    Make24(dib, 32, 1, [](int x, int) { return uint32_t(x * 8) << 16; });
    // The low bits choose the quantiser and the upper 16 bits its number of colours, here 4
    // instead of 256.
    ASSERT_TRUE(dib.Convert(8, 2 | (4 << 16)));
    std::map<int, int> used;
    for (int x = 0; x < 32; ++x) ++used[dib.GetRow(0)[x]];
    // The depth stays 8 bits, but the 32 shades of red must spread over exactly four indices.
    EXPECT_EQ(used.size(), 4u);
}
