// BMP reading and writing, palettes, RLE8, expansion to 32 bits.
#include "diblib/Dib.h"
#include "PictureFixtures.h"

#include <gtest/gtest.h>

#include <cstring>

using fixture::Bytes;
using fixture::Picture;

namespace {

// A 5 x 3 picture (odd width: exercises row padding, nibble and bit packing) using only the
// colours of a 2-entry palette (for 1 bit) or of a 16-entry palette.
const uint32_t kPal16[16] = {0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808080,
                             0xFF102030, 0xFFA0B0C0, 0xFF123456, 0xFF654321, 0xFFFEDCBA, 0xFF010203,
                             0xFF0F0F0F, 0xFFF0F0F0, 0xFF777777, 0xFF999999};
// Rows run top to bottom. The fifteen values differ, so a swapped row or column shows up as a
// wrong colour, and none exceeds 14, so each fits a nibble.
const int kIdx[3][5] = {{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}, {10, 11, 12, 13, 14}};

// Widens 5 bits to 8 by repeating the top three bits in the low end, so the range ends stay exact:
// 0 gives 0, 31 gives 255, and 16 gives 128 | 4 = 132.
uint8_t Expand5(unsigned c) { return uint8_t((c << 3) | (c >> 2)); }

// Encodes the picture at a depth; returns the stored rows (in the order the sign of height
// asks for) and the palette, plus the ARGB each pixel must expand to.
struct Encoded {
    Bytes palette;
    Bytes pixels;
    // Top row first whatever the stored order, so one expectation serves both signs of the height.
    Picture expect;
};

// Rows are built top first in zeroed, padded buffers and only put into stored order at the end, so
// the packing code below never deals with direction.
Encoded Encode(int depth, bool topDown)
{
    const int w = 5, h = 3;
    Encoded e;
    e.expect = Picture{w, h, std::vector<uint32_t>(w * h)};
    // BMP rows are padded to a multiple of 4 bytes. Five pixels need 4 bytes at 1 bit (36 / 32 = 1
    // word), 8 at 8 bits (71 / 32 = 2 words) and 16 at 24 bits (151 / 32 = 4 words).
    const int pitch = ((w * depth + 31) / 32) * 4;
    std::vector<Bytes> rows(h, Bytes(pitch, 0));
    // The palette has all 2^depth entries because BmpOf leaves clrUsed at 0, which means a full
    // palette. At 8 bits the entries past the sixteenth are greys that no pixel uses. The fourth
    // byte is stored as 0, yet the expected colours are opaque, so the reader has to supply the
    // alpha.
    if (depth <= 8) {
        const int n = 1 << depth;
        for (int i = 0; i < n; ++i) {
            const uint32_t c = i < 16 ? kPal16[i] : 0xFF000000 | (i * 0x010101);
            fixture::Put32(e.palette, c & 0x00FFFFFF);
        }
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Bytes& r = rows[y];
            int idx = kIdx[y][x];
            switch (depth) {
            case 1:
                // One bit can only hold index 0 or 1, so the expected colour must come from the
                // reduced index too.
                idx &= 1;
                // The leftmost pixel sits in the highest bit: x = 4 is shifted left by 3.
                r[x >> 3] |= uint8_t(idx << (7 - (x & 7)));
                e.expect.px[y * w + x] = kPal16[idx];
                break;
            case 4:
                // Even columns take the high nibble, so indices 5 and 6 side by side are stored as
                // 0x56.
                r[x >> 1] |= uint8_t(idx << ((x & 1) ? 0 : 4));
                e.expect.px[y * w + x] = kPal16[idx];
                break;
            case 8:
                r[x] = uint8_t(idx);
                e.expect.px[y * w + x] = kPal16[idx];
                break;
            case 16: {
                // Each channel follows a different formula so that exchanged channels are noticed.
                // Index 14 gives 2, 29 and 3. The blue term cannot go negative, since the largest
                // index gives 31 - 28.
                const unsigned rr = (idx * 7) & 31, gg = (idx * 11 + 3) & 31, bb = (31 - idx * 2) & 31;
                // Odd indices also set the unused top bit. The expectation ignores it, so a reader
                // that let it leak into red or alpha would fail.
                const unsigned v = (rr << 10) | (gg << 5) | bb | (idx & 1 ? 0x8000 : 0);
                r[2 * x] = uint8_t(v);
                r[2 * x + 1] = uint8_t(v >> 8);
                e.expect.px[y * w + x] = 0xFF000000 | (Expand5(rr) << 16) | (Expand5(gg) << 8) | Expand5(bb);
                break;
            }
            case 24: {
                // Only blue, green and red are stored, in that order; the 0xFF alpha in the
                // expected word has to come from the expansion.
                const uint32_t c = kPal16[idx];
                r[3 * x] = uint8_t(c);
                r[3 * x + 1] = uint8_t(c >> 8);
                r[3 * x + 2] = uint8_t(c >> 16);
                e.expect.px[y * w + x] = c;
                break;
            }
            case 32: {
                // Alpha varies with the index, from 0 for index 0 to 238 for index 14, which
                // proves that 32-bit pixels keep their stored alpha instead of being forced
                // opaque.
                const uint32_t c = (kPal16[idx] & 0xFFFFFF) | (uint32_t(idx * 17) << 24);
                fixture::Bytes le;
                fixture::Put32(le, c);
                memcpy(&r[4 * x], le.data(), 4);
                e.expect.px[y * w + x] = c;
                break;
            }
            }
        }
    for (int i = 0; i < h; ++i) {
        // A bottom-up file starts with the last picture row, so i = 0 picks row 2 of the three.
        const Bytes& r = rows[topDown ? i : h - 1 - i];
        e.pixels.insert(e.pixels.end(), r.begin(), r.end());
    }
    return e;
}

// A failed ASSERT here returns from this helper only; the calling test carries on with its next
// statement.
void ExpectPicture(const Dib& dib, const Picture& p)
{
    ASSERT_FALSE(dib.IsEmpty());
    ASSERT_EQ(dib.Width(), p.width);
    ASSERT_EQ(dib.AbsHeight(), p.height);
    uint32_t* argb = dib.ToArgbBuffer();
    ASSERT_NE(argb, nullptr);
    for (int y = 0; y < p.height; ++y) {
        // The ARGB buffer keeps the row order of the Dib but has no row padding, so only the row
        // index is mirrored: in a bottom-up picture of three rows, the top one is memory row 2.
        const int memRow = dib.IsTopDown() ? y : p.height - 1 - y;
        for (int x = 0; x < p.width; ++x)
            EXPECT_EQ(argb[memRow * p.width + x], p.At(x, y)) << "pixel " << x << "," << y;
    }
    Dib::FreeBlock(argb);
}

// Fills e with the expected picture and returns the matching file. Both come from the same Encode
// call, so they cannot drift apart.
Bytes BmpOf(int depth, bool topDown, Encoded* e)
{
    *e = Encode(depth, topDown);
    fixture::BmpSpec s;
    s.width = 5;
    // A negative height marks the rows as stored top first.
    s.height = topDown ? -3 : 3;
    s.depth = uint16_t(depth);
    s.palette = e->palette;
    s.pixels = e->pixels;
    return fixture::MakeBmp(s);
}

} // namespace

struct DepthCase {
    int depth;
    bool topDown;
};
// Printed as its test name, e.g. Depth4TopDown.
static void PrintTo(const DepthCase& c, std::ostream* os)
{
    *os << "Depth" << c.depth << (c.topDown ? "TopDown" : "BottomUp");
}

// Both tests below run for six depths in both row orders, twelve cases each.
class BmpDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(BmpDepth, LoadsAndExpands)
{
    Encoded e;
    const Bytes file = BmpOf(GetParam().depth, GetParam().topDown, &e);
    Dib dib;
    ASSERT_TRUE(dib.LoadBmpFromMemory(file.data(), file.size(), kDibMaskAll));
    EXPECT_EQ(dib.Depth(), GetParam().depth);
    // Loading keeps the row order of the file rather than flipping it, and ExpectPicture relies on
    // this flag to find the rows.
    EXPECT_EQ(dib.IsTopDown(), GetParam().topDown);
    EXPECT_EQ(dib.Header()->biCompression, 0u);
    ExpectPicture(dib, e.expect);
}

TEST_P(BmpDepth, SaveAndLoadRoundTrip)
{
    Encoded e;
    const Bytes file = BmpOf(GetParam().depth, GetParam().topDown, &e);
    Dib dib;
    ASSERT_TRUE(dib.LoadBmpFromMemory(file.data(), file.size(), kDibMaskAll));
    // Must be created before the file is saved and outlive the reload: the path is relative, and
    // this object makes its folder the current directory.
    fixture::ScratchDir dir;
    const std::string path = dir / "round.bmp";
    ASSERT_TRUE(dib.SaveBmp(path.c_str()));
    const Bytes saved = fixture::ReadFile(path);
    // 54 bytes are the 14-byte file header plus the 40-byte info header; without this check the
    // read at offset 22 could run past a short file.
    ASSERT_GE(saved.size(), 54u);
    int32_t height;
    // The height lies 8 bytes into the info header, at 14 + 8 = 22. memcpy is used because that
    // offset is not aligned for an int32_t.
    memcpy(&height, &saved[22], 4);
    EXPECT_EQ(height, 3) << "saved bottom-up with a positive height";
    Dib back;
    ASSERT_TRUE(back.LoadBmp(path.c_str(), kDibMaskAll));
    EXPECT_FALSE(back.IsTopDown());
    ExpectPicture(back, e.expect);
}

// The generated names must be unique and made of letters, digits or underscores, which the PrintTo
// text satisfies.
INSTANTIATE_TEST_SUITE_P(AllDepths, BmpDepth,
                         ::testing::Values(DepthCase{1, false}, DepthCase{1, true}, DepthCase{4, false},
                                           DepthCase{4, true}, DepthCase{8, false}, DepthCase{8, true},
                                           DepthCase{16, false}, DepthCase{16, true}, DepthCase{24, false},
                                           DepthCase{24, true}, DepthCase{32, false}, DepthCase{32, true}),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

TEST(Bmp, SixteenBitWhiteStaysWhite)
{
    fixture::BmpSpec s;
    s.width = 2;
    s.height = 1;
    s.depth = 16;
    // Two little-endian words, 0xFFFF and 0x7C00. The first has the unused top bit set and must
    // still be plain white; the second has only the five red bits set. Two 16-bit pixels fill 4
    // bytes, so no padding follows.
    s.pixels = {0xFF, 0xFF, 0x00, 0x7C};
    const Bytes f = fixture::MakeBmp(s);
    Dib dib;
    ASSERT_TRUE(dib.LoadBmpFromMemory(f.data(), f.size(), kDibMaskAll));
    uint32_t* argb = dib.ToArgbBuffer();
    EXPECT_EQ(argb[0], 0xFFFFFFFFu);
    EXPECT_EQ(argb[1], 0xFFFF0000u);
    Dib::FreeBlock(argb);
}

// --- Palette counts ----------------------------------------------------------------------------

TEST(BmpPalette, TwentyFourBitWithClrUsedHasNoPaletteAndSkipsIt)
{
    fixture::BmpSpec s;
    s.width = 1;
    s.height = 1;
    s.depth = 24;
    s.clrUsed = 256;
    // The 1024 filler bytes move the pixels to offset 14 + 40 + 1024 = 1078. A reader that took
    // 24-bit pixels from offset 54 would return 0x55 instead of 1.
    s.palette = Bytes(1024, 0x55);
    s.pixels = {1, 2, 3, 0};
    const Bytes f = fixture::MakeBmp(s);
    Dib dib;
    ASSERT_TRUE(dib.LoadBmpFromMemory(f.data(), f.size(), kDibMaskAll));
    EXPECT_EQ(dib.PaletteCount(), 0);
    // The count is cleared in memory as well, so the header agrees with a block that holds no
    // palette.
    EXPECT_EQ(dib.Header()->biClrUsed, 0u);
    EXPECT_EQ(dib.GetRow(0)[0], 1);
    EXPECT_EQ(dib.GetRow(0)[2], 3);
}

struct ClrUsedCase {
    int depth;
    uint32_t clrUsed;
    int fileEntries; // palette entries actually stored in the file
    // When set, the reader gets no pixel offset and must work it out from clrUsed: five entries
    // put the pixels at 54 + 5 * 4 = 74.
    bool offBitsZero;
    bool loads;
};
// Printed as its test name, e.g. Depth8Used16Stored16.
static void PrintTo(const ClrUsedCase& c, std::ostream* os)
{
    *os << "Depth" << c.depth << "Used" << c.clrUsed << "Stored" << c.fileEntries;
}

class BmpClrUsed : public ::testing::TestWithParam<ClrUsedCase> {};

// Pixels are index 1 (and index 255 for 8 bits, beyond a short palette): a short palette
// reads as zeroed entries, a long one is skipped past.
TEST_P(BmpClrUsed, PaletteAlwaysCoversEveryIndex)
{
    const ClrUsedCase c = GetParam();
    fixture::BmpSpec s;
    s.width = 2;
    s.height = 1;
    s.depth = uint16_t(c.depth);
    s.clrUsed = c.clrUsed;
    s.offBitsZero = c.offBitsZero;
    // Plain addition, so high entries carry into green: entry 255 is 0x0010212F. The expectations
    // below add in the same way.
    for (int i = 0; i < c.fileEntries; ++i) fixture::Put32(s.palette, 0x00102030 + i);
    if (c.depth == 1) s.pixels = {0x40, 0, 0, 0}; // 0 1
    else s.pixels = {1, 255, 0, 0};
    const Bytes f = fixture::MakeBmp(s);
    Dib dib;
    ASSERT_EQ(dib.LoadBmpFromMemory(f.data(), f.size(), kDibMaskAll), c.loads);
    if (!c.loads) {
        EXPECT_TRUE(dib.IsEmpty());
        return;
    }
    // The palette in memory has 2^depth entries whatever the file declares, so no pixel index can
    // reach past it.
    EXPECT_EQ(dib.PaletteCount(), 1 << c.depth);
    uint32_t* argb = dib.ToArgbBuffer();
    // With only one stored entry, index 1 falls on a zeroed one, which expands to opaque black.
    const uint32_t want1 = c.fileEntries > 1 ? 0xFF102031u : 0xFF000000u;
    // Index 1 is the second pixel in the 1-bit data but the first in the 8-bit data.
    EXPECT_EQ(argb[c.depth == 1 ? 1 : 0], want1);
    if (c.depth == 8) {
        const uint32_t want255 = c.fileEntries > 255 ? 0xFF102030u + 255 : 0xFF000000u;
        EXPECT_EQ(argb[1], want255);
    }
    Dib::FreeBlock(argb);
}

// The last two counts overflow 32-bit byte arithmetic: 2^30 entries of 4 bytes make 2^32, which
// wraps to 0 and would look harmless. They must be refused by count, before any such product is
// trusted.
INSTANTIATE_TEST_SUITE_P(
    Counts, BmpClrUsed,
    ::testing::Values(ClrUsedCase{1, 0, 2, false, true},      // 2^depth implied
                      ClrUsedCase{1, 1, 1, false, true},      // short: entry 1 zeroed
                      ClrUsedCase{1, 5, 5, true, true},       // long, pixels right after it
                      ClrUsedCase{8, 16, 16, true, true},     // short 8-bit palette
                      ClrUsedCase{8, 300, 300, true, true},   // more than 256, skipped past
                      ClrUsedCase{8, 0, 256, false, true},    // full
                      ClrUsedCase{8, 0xFFFFFFFF, 4, false, false}, // absurd count: refused before allocating
                      ClrUsedCase{4, 1u << 30, 16, false, false}),
    [](const auto& info) { return ::testing::PrintToString(info.param); });

TEST(BmpPalette, OffBitsZeroReadsRightAfterThePalette)
{
    fixture::BmpSpec s;
    s.width = 1;
    s.height = 1;
    s.depth = 8;
    s.clrUsed = 4;
    s.offBitsZero = true;
    for (int i = 0; i < 4; ++i) fixture::Put32(s.palette, 0x00010101 * (i + 1));
    // The four stored entries place this byte at 54 + 16 = 70. Starting at 54 would read 1 from
    // the first entry, and assuming a full 256-entry palette would run past the end of the file.
    s.pixels = {3, 0, 0, 0};
    const Bytes f = fixture::MakeBmp(s);
    Dib dib;
    ASSERT_TRUE(dib.LoadBmpFromMemory(f.data(), f.size(), kDibMaskAll));
    EXPECT_EQ(dib.GetRow(0)[0], 3);
}

TEST(BmpPalette, OffBitsSkipsAGap)
{
    fixture::BmpSpec s;
    s.width = 1;
    s.height = 1;
    s.depth = 24;
    // The pixels start at 14 + 40 + 10 = 64, and the gap is filled with 0xEE, so reading from 54
    // would not give 9.
    s.extraGap = 10;
    s.pixels = {9, 8, 7, 0};
    const Bytes f = fixture::MakeBmp(s);
    Dib dib;
    ASSERT_TRUE(dib.LoadBmpFromMemory(f.data(), f.size(), kDibMaskAll));
    EXPECT_EQ(dib.GetRow(0)[0], 9);
}

// --- Refusals ---------------------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    // Either changes the spec and leaves the bytes empty, so that the test builds the file
    // afterwards, or fills the bytes itself when the damage has to be done to a finished file.
    void (*mutate)(fixture::BmpSpec&, Bytes&);
};
// ctest lists the case by its name, not its bytes.
static void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class BmpRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(BmpRefusal, LeavesTheDibEmpty)
{
    fixture::BmpSpec s;
    s.width = 4;
    s.height = 2;
    s.depth = 24;
    // Exactly enough for two rows of 12 bytes, so the unmodified spec is complete and cutting it
    // to 23 leaves it one byte short.
    s.pixels = Bytes(24, 7);
    Bytes f;
    GetParam().mutate(s, f);
    if (f.empty()) f = fixture::MakeBmp(s);
    Dib dib;
    ASSERT_TRUE(dib.Create(2, 2, 8)); // a failed load must not keep the old picture
    EXPECT_FALSE(dib.LoadBmpFromMemory(f.data(), f.size(), kDibMaskAll));
    EXPECT_TRUE(dib.IsEmpty());
}

// Several cases aim at size arithmetic. INT32_MIN has no positive counterpart in 32 bits, so it
// cannot simply be negated. 30000 x 30000 at 4 bytes is 3,600,000,000, more than a signed 32-bit
// integer holds. The run-length case declares 5000 bytes of data but supplies two.
INSTANTIATE_TEST_SUITE_P(
    Cases, BmpRefusal,
    ::testing::Values(
        RefusalCase{"NotBM", [](fixture::BmpSpec& s, Bytes& f) { f = fixture::MakeBmp(s); f[0] = 'X'; }},
        RefusalCase{"V5Header", [](fixture::BmpSpec& s, Bytes&) { s.infoSize = 124; }},
        RefusalCase{"Bitfields", [](fixture::BmpSpec& s, Bytes&) { s.compression = 3; }},
        RefusalCase{"Depth2", [](fixture::BmpSpec& s, Bytes&) { s.depth = 2; }},
        RefusalCase{"ShortPixels", [](fixture::BmpSpec& s, Bytes&) { s.pixels.resize(23); }},
        RefusalCase{"ZeroWidth", [](fixture::BmpSpec& s, Bytes&) { s.width = 0; }},
        RefusalCase{"NegativeWidth", [](fixture::BmpSpec& s, Bytes&) { s.width = -4; }},
        RefusalCase{"HugeHeight", [](fixture::BmpSpec& s, Bytes&) { s.height = 0x7FFFFFFF; }},
        RefusalCase{"MinHeight", [](fixture::BmpSpec& s, Bytes&) { s.height = INT32_MIN; }},
        RefusalCase{"HugeBoth", [](fixture::BmpSpec& s, Bytes&) { s.width = 30000; s.height = 30000; s.depth = 32; }},
        RefusalCase{"ShortHeader", [](fixture::BmpSpec& s, Bytes& f) { f = fixture::MakeBmp(s); f.resize(30); }},
        RefusalCase{"RleLongerThanFile", [](fixture::BmpSpec& s, Bytes&) { s.depth = 8; s.compression = 1; s.sizeImage = 5000; s.pixels = {0, 1}; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Bmp, DepthMaskRefuses)
{
    Encoded e;
    const Bytes f = BmpOf(8, false, &e);
    Dib dib;
    EXPECT_FALSE(dib.LoadBmpFromMemory(f.data(), f.size(), kDibMaskAll & ~kDibMask8));
    // The same object loads the same bytes once the mask allows 8 bits, so the refusal above was
    // due to the mask alone and left the object usable.
    EXPECT_TRUE(dib.LoadBmpFromMemory(f.data(), f.size(), kDibMask8));
}

TEST(Bmp, MissingFileIsFalse)
{
    Dib dib;
    EXPECT_FALSE(dib.LoadBmp("/nonexistent/sable/none.bmp", kDibMaskAll));
}

// --- RLE8 -------------------------------------------------------------------------------------

struct RleCase {
    const char* name;
    int width, height;
    Bytes stream;
    // The heights are positive, so the first row listed is the bottom of the picture. Every case
    // is 4 wide, which makes the pitch 4 with no padding.
    std::vector<Bytes> rows; // expected memory rows (pitch bytes each), first row in memory first
};
// ctest lists the case by its name, not its bytes.
static void PrintTo(const RleCase& c, std::ostream* os) { *os << c.name; }

class BmpRle : public ::testing::TestWithParam<RleCase> {};

TEST_P(BmpRle, Decodes)
{
    const RleCase& c = GetParam();
    fixture::BmpSpec s;
    s.width = c.width;
    s.height = c.height;
    s.depth = 8;
    s.compression = 1;
    // One palette entry is enough although the streams use higher indices, because the test
    // compares raw index bytes and not colours.
    s.clrUsed = 1;
    s.palette = {1, 2, 3, 0};
    s.pixels = c.stream;
    const Bytes f = fixture::MakeBmp(s);
    Dib dib;
    ASSERT_TRUE(dib.LoadBmpFromMemory(f.data(), f.size(), kDibMaskAll));
    // The rows are stored unpacked after loading, so the header must no longer claim run-length
    // data.
    EXPECT_EQ(dib.Header()->biCompression, 0u);
    const int pitch = dib.GetPitch();
    for (size_t r = 0; r < c.rows.size(); ++r)
        EXPECT_EQ(Bytes(dib.Bits() + r * pitch, dib.Bits() + (r + 1) * pitch), c.rows[r]) << "memory row " << r;
}

// A pair is a count and a value; a leading 0 starts an escape: 0 ends the line, 1 ends the bitmap,
// 2 moves by the next two bytes, and larger numbers announce literals padded to an even length. In
// Delta, the 7 leaves the position at column 1 of row 0, and the move by 2 and 1 leads to column 3
// of row 1, where the 8 lands. Skipped pixels read as 0. Oversized runs, literals and moves must
// not write past the block.
INSTANTIATE_TEST_SUITE_P(
    Streams, BmpRle,
    ::testing::Values(
        RleCase{"RunsAndEndOfLine", 4, 2, {2, 5, 2, 6, 0, 0, 1, 9, 0, 1}, {{5, 5, 6, 6}, {9, 0, 0, 0}}},
        RleCase{"OddLiteralSkipsPad", 4, 1, {0, 3, 1, 2, 3, 0xAA, 1, 4, 0, 1}, {{1, 2, 3, 4}}},
        RleCase{"Delta", 4, 3, {1, 7, 0, 2, 2, 1, 1, 8, 0, 1}, {{7, 0, 0, 0}, {0, 0, 0, 8}, {0, 0, 0, 0}}},
        RleCase{"RunContinuesIntoNextRow", 4, 2, {6, 3, 0, 1}, {{3, 3, 3, 3}, {3, 3, 0, 0}}},
        RleCase{"RunPastTheBlockIsCut", 4, 1, {255, 4, 255, 4, 0, 1}, {{4, 4, 4, 4}}},
        RleCase{"LiteralPastTheBlockIsCut", 4, 1, {0, 6, 1, 2, 3, 4, 5, 6, 0, 1}, {{1, 2, 3, 4}}},
        RleCase{"NoEndOfBitmap", 4, 2, {2, 1}, {{1, 1, 0, 0}, {0, 0, 0, 0}}},
        RleCase{"DeltaPastTheLastRowEnds", 4, 2, {1, 1, 0, 2, 0, 9, 1, 2}, {{1, 0, 0, 0}, {0, 0, 0, 0}}},
        RleCase{"TruncatedCommand", 4, 1, {2, 1, 0}, {{1, 1, 0, 0}}},
        RleCase{"HugeDeltaX", 4, 2, {0, 2, 255, 0, 0, 2, 255, 0, 9, 9, 0, 1}, {{0, 0, 0, 0}, {0, 0, 0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BmpRle, TwentyFourBitRowsDecodeByteWise)
{
    fixture::BmpSpec s;
    s.width = 1;
    s.height = 1;
    s.depth = 24;
    s.compression = 1;
    // The run length counts bytes, not pixels: three bytes of 0x40 make one grey pixel, and the
    // fourth byte of the row stays 0 as padding.
    s.pixels = {3, 0x40, 0, 1};
    const Bytes f = fixture::MakeBmp(s);
    Dib dib;
    ASSERT_TRUE(dib.LoadBmpFromMemory(f.data(), f.size(), kDibMaskAll));
    EXPECT_EQ(Bytes(dib.Bits(), dib.Bits() + 4), (Bytes{0x40, 0x40, 0x40, 0}));
}

// --- Saving -----------------------------------------------------------------------------------

TEST(BmpSave, EmptyDibReturnsFalseAndLeavesTheFile)
{
    fixture::ScratchDir dir;
    const std::string path = dir / "thumb.bmp";
    const Bytes old = {'o', 'l', 'd'};
    ASSERT_TRUE(fixture::WriteFile(path, old));
    Dib empty;
    // An empty picture has to be refused before the target is opened for writing, since opening
    // would already truncate the existing file.
    EXPECT_FALSE(empty.SaveBmp(path.c_str()));
    EXPECT_EQ(fixture::ReadFile(path), old);
}

TEST(BmpSave, TopDownIsWrittenReversedWithPositiveHeight)
{
    Dib dib;
    // The negative height creates a top-down block. One 24-bit pixel pads to 4 bytes, so the two
    // rows take the 8 bytes cleared next.
    ASSERT_TRUE(dib.Create(1, -2, 24));
    memset(dib.Bits(), 0, 8);
    dib.GetRow(0)[0] = 0x11; // top
    dib.GetRow(1)[0] = 0x22; // bottom
    size_t size = 0;
    uint8_t* file = dib.EncodeBmp(&size);
    ASSERT_NE(file, nullptr);
    // 14 + 40 header bytes and two rows of 4, with no palette at 24 bits. The second file row
    // therefore begins at 58.
    ASSERT_EQ(size, 54u + 8u);
    EXPECT_EQ(file[54], 0x22) << "bottom row first";
    EXPECT_EQ(file[58], 0x11);
    int32_t h;
    memcpy(&h, file + 22, 4);
    EXPECT_EQ(h, 2);
    // The encoded file belongs to the caller and is released with FreeBlock.
    Dib::FreeBlock(file);
}

// --- Blocks -----------------------------------------------------------------------------------

TEST(DibBlocks, CreateRefusesBadSizesAndDepths)
{
    Dib dib;
    EXPECT_FALSE(dib.Create(0, 4, 24));
    EXPECT_FALSE(dib.Create(4, 4, 12));
    EXPECT_FALSE(dib.Create(40000, 4, 24));
    EXPECT_TRUE(dib.IsEmpty());
    // Three 1-bit pixels still take a full 4-byte row. The new block also comes with a palette
    // whose second entry has full red, without any call to set it.
    ASSERT_TRUE(dib.Create(3, 3, 1));
    EXPECT_EQ(dib.GetPitch(), 4);
    EXPECT_EQ(dib.PaletteCount(), 2);
    EXPECT_EQ(dib.Palette()[1].red, 255);
}

TEST(DibBlocks, AttachRefusesNull)
{
    Dib dib;
    ASSERT_TRUE(dib.Create(2, 2, 8));
    uint8_t* bits = dib.Bits();
    uint8_t other[4];
    EXPECT_FALSE(dib.Attach(nullptr, DibGlobalFixed, other, DibGlobalFixed));
    // A refused Attach must leave the current block in place, so the pointer taken earlier still
    // matches.
    EXPECT_EQ(dib.Bits(), bits);
}

TEST(DibBlocks, GreyPalettes)
{
    Dib dib;
    ASSERT_TRUE(dib.Create(2, 2, 4));
    dib.SetGreyPalette();
    // Sixteen greys spread over 0 to 255 in steps of 255 / 15 = 17, so entry 9 is 153 and entry 15
    // reaches 255 exactly.
    EXPECT_EQ(dib.Palette()[9].green, 153);
    EXPECT_EQ(dib.Palette()[15].blue, 255);
}
