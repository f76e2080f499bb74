// TGA reading: every image type in both row orders, run-length packets across rows, colour
// maps, and the refusals.
#include "diblib/Dib.h"
#include "diblib/TGALoader.h"
#include "PictureFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

using fixture::Bytes;

namespace {

constexpr int kW = 5, kH = 3;

// Repeating the top three bits in the low ones spans the full byte range: 0 stays 0, 16 becomes
// 132 and 31 becomes 255.
uint8_t Expand5(unsigned c) { return uint8_t((c << 3) | (c >> 2)); }

// Palette index of pixel (x, y), top row first; long equal runs so that run packets cross
// row ends (rows 0 and 1 end and start with index 7).
int IndexAt(int x, int y)
{
    // Stored top row first, 7 repeats five times across the first row end and 4 three times across
    // the second. Stored bottom row first, the rows meet as 9, 7 and 4, 1, with no equal pixels at
    // the joins.
    static const int k[kH][kW] = {{1, 2, 7, 7, 7}, {7, 7, 3, 4, 4}, {4, 5, 6, 0, 9}};
    return k[y][x];
}

// For the largest index, 9, the sum is 0x5DF68D. It stays within 24 bits, so the opaque alpha is
// not disturbed.
uint32_t MapColor(int i) { return 0xFF000000 | uint32_t(i * 0x0A1B2C + 0x030201) ; }

// The type is the TGA image type: 1 mapped, 2 true colour, 3 grey, with 8 added for the run-length
// forms.
struct TgaCase {
    const char* name;
    int type;
    int depth;
    bool topFirst;
};
// ctest lists the case by its name, not its bytes.
static void PrintTo(const TgaCase& c, std::ostream* os) { *os << c.name; }

// Stored pixel bytes of one pixel and the ARGB it must become.
void PixelOf(const TgaCase& c, int x, int y, Bytes& out, uint32_t* expect)
{
    const int i = IndexAt(x, y);
    switch (c.depth) {
    case 8:
        // Mapped and grey pictures store the same byte; the type decides whether it means a
        // palette entry or a grey level.
        out.push_back(uint8_t(i));
        *expect = c.type == 3 ? 0xFF000000 | (i * 0x010101u) : MapColor(i) ;
        break;
    case 16: {
        const unsigned r = (i * 5) & 31, g = (i * 3 + 1) & 31, b = 31 - i;
        // Odd indices also set the attribute bit. The expected colour ignores it, so a reader that
        // took it for alpha or red would fail. Index 9 has red 45 & 31 = 13, green 28 and blue 22.
        const unsigned v = (r << 10) | (g << 5) | b | (i & 1 ? 0x8000 : 0);
        fixture::Put16(out, v);
        *expect = 0xFF000000 | (Expand5(r) << 16) | (Expand5(g) << 8) | Expand5(b);
        break;
    }
    case 24: {
        const uint32_t col = MapColor(i);
        out.push_back(uint8_t(col));
        out.push_back(uint8_t(col >> 8));
        out.push_back(uint8_t(col >> 16));
        *expect = col;
        break;
    }
    default: {
        // Alpha runs from 0 for index 0 to 9 x 28 = 252. The zero case shows that a fully
        // transparent pixel keeps both its alpha and its colour.
        const uint32_t col = (MapColor(i) & 0xFFFFFF) | (uint32_t(i * 28) << 24);
        fixture::Put32(out, col);
        *expect = col;
        break;
    }
    }
}

// Builds the file and fills `expect` on the way, so the bytes and the colours they must give come
// from the same indices.
Bytes MakeCase(const TgaCase& c, uint32_t expect[kH][kW])
{
    fixture::TgaSpec s;
    s.imageType = uint8_t(c.type);
    s.width = kW;
    s.height = kH;
    s.depth = uint8_t(c.depth);
    s.descriptor = c.topFirst ? 0x20 : 0;
    if (c.type == 1 || c.type == 9) {
        s.mapType = 1;
        // Ten entries cover the indices 0 to 9 that the picture uses.
        s.mapLength = 10;
        s.mapEntrySize = 24;
        for (int i = 0; i < 10; ++i) {
            const uint32_t col = MapColor(i);
            s.map.push_back(uint8_t(col));
            s.map.push_back(uint8_t(col >> 8));
            s.map.push_back(uint8_t(col >> 16));
        }
    }
    Bytes raw;
    for (int row = 0; row < kH; ++row) {
        // `row` is the position in the file and y the row in the picture. `expect` is filled by y,
        // so it is upright for both orders.
        const int y = c.topFirst ? row : kH - 1 - row;
        for (int x = 0; x < kW; ++x) PixelOf(c, x, y, raw, &expect[y][x]);
    }
    // The whole picture is packed in one go and not row by row, which is what lets equal pixels
    // join across a row end.
    s.data = c.type >= 9 ? fixture::RlePack(raw, c.depth / 8) : raw;
    return fixture::MakeTga(s);
}

void ExpectUpright(Dib& dib, const uint32_t expect[kH][kW])
{
    ASSERT_EQ(dib.Width(), kW);
    ASSERT_EQ(dib.AbsHeight(), kH);
    // Converting first gives every depth the same ARGB form to compare, but it changes the
    // caller's bitmap, so the checks on depth and row order must come before this helper.
    ASSERT_TRUE(dib.Convert(32, 0));
    for (int y = 0; y < kH; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(dib.GetRow(y));
        for (int x = 0; x < kW; ++x) EXPECT_EQ(row[x], expect[y][x]) << "pixel " << x << "," << y;
    }
}

} // namespace

class TgaType : public ::testing::TestWithParam<TgaCase> {};

TEST_P(TgaType, LoadsUpright)
{
    const TgaCase c = GetParam();
    uint32_t expect[kH][kW];
    const Bytes f = MakeCase(c, expect);
    Dib dib;
    ASSERT_TRUE(TGALoader::LoadFromMemory(f.data(), f.size(), dib));
    // The loader keeps the depth of the file; it does not widen 16-bit or mapped pixels by itself.
    EXPECT_EQ(dib.Depth(), c.depth);
    // Uncompressed types keep the file's row order; run-length ones are always bottom-up.
    EXPECT_EQ(dib.IsTopDown(), c.type < 9 && c.topFirst);
    ExpectUpright(dib, expect);
}

TEST_P(TgaType, TruncatedFileIsRefused)
{
    uint32_t expect[kH][kW];
    Bytes f = MakeCase(GetParam(), expect);
    // One missing byte is enough: the load has to fail as a whole instead of returning a picture
    // with an unfinished last pixel.
    f.pop_back();
    Dib dib;
    EXPECT_FALSE(TGALoader::LoadFromMemory(f.data(), f.size(), dib));
}

// Each accepted pairing of type and depth appears in both row orders, so the two tests above cover
// raw and run-length reading alike.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, TgaType,
    ::testing::Values(TgaCase{"Mapped", 1, 8, false}, TgaCase{"MappedTop", 1, 8, true},
                      TgaCase{"True16", 2, 16, false}, TgaCase{"True16Top", 2, 16, true},
                      TgaCase{"True24", 2, 24, false}, TgaCase{"True24Top", 2, 24, true},
                      TgaCase{"True32", 2, 32, false}, TgaCase{"True32Top", 2, 32, true},
                      TgaCase{"Grey", 3, 8, false}, TgaCase{"GreyTop", 3, 8, true},
                      TgaCase{"RleMapped", 9, 8, false}, TgaCase{"RleMappedTop", 9, 8, true},
                      TgaCase{"Rle16", 10, 16, false}, TgaCase{"Rle16Top", 10, 16, true},
                      TgaCase{"Rle24", 10, 24, false}, TgaCase{"Rle24Top", 10, 24, true},
                      TgaCase{"Rle32", 10, 32, false}, TgaCase{"Rle32Top", 10, 32, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TgaRle, RunCrossingARowContinuesOnTheNextRow)
{
    fixture::TgaSpec s;
    s.imageType = 10;
    s.width = 3;
    s.height = 2;
    s.depth = 24;
    s.descriptor = 0x20;
    // One run of 4 (crosses the end of the top row), then a raw packet of 2.
    s.data = {0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9};
    const Bytes f = fixture::MakeTga(s);
    Dib dib;
    ASSERT_TRUE(TGALoader::LoadFromMemory(f.data(), f.size(), dib));
    // The low seven bits of a packet header hold the count minus one and the top bit marks a run:
    // 0x83 repeats one pixel four times, 0x01 is followed by two literal pixels.
    const uint8_t* top = dib.GetRow(0);
    const uint8_t* bottom = dib.GetRow(1);
    EXPECT_EQ(Bytes(top, top + 9), (Bytes{1, 2, 3, 1, 2, 3, 1, 2, 3}));
    // The fourth copy of the run opens the bottom row and the two literal pixels complete it.
    EXPECT_EQ(Bytes(bottom, bottom + 9), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(TgaRle, PacketBeyondTheLastPixelIsCutAndExtraDataIgnored)
{
    fixture::TgaSpec s;
    s.imageType = 10;
    s.width = 2;
    s.height = 1;
    s.depth = 32;
    s.data = {0xFF, 1, 2, 3, 4, 0x00}; // a run of 128 for 2 pixels, then a dangling header
    const Bytes f = fixture::MakeTga(s);
    Dib dib;
    // The picture is full after two pixels, so the other 126 of the run are dropped. The last
    // header announces a literal pixel that has no bytes, yet this is no error because nothing
    // more is needed.
    ASSERT_TRUE(TGALoader::LoadFromMemory(f.data(), f.size(), dib));
    EXPECT_EQ(Bytes(dib.GetRow(0), dib.GetRow(0) + 8), (Bytes{1, 2, 3, 4, 1, 2, 3, 4}));
}

TEST(TgaHeader, SeventeenBytesIsRefused)
{
    // A TGA header takes 18 bytes, so this one ends a byte early.
    Bytes f(17, 0);
    f[2] = 2;
    Dib dib;
    EXPECT_FALSE(TGALoader::LoadFromMemory(f.data(), f.size(), dib));
}

TEST(TgaHeader, MissingFileIsRefused)
{
    Dib dib;
    EXPECT_FALSE(TGALoader::Load("/nonexistent/sable/none.tga", dib));
}

TEST(TgaHeader, LongIdAndSkippedMapComeBeforeThePixels)
{
    fixture::TgaSpec s;
    s.imageType = 2;
    s.width = 1;
    s.height = 1;
    s.depth = 24;
    // 255 is the longest id its one-byte length can express. The pixel starts at 18 + 255 + 30 =
    // 303, and the fillers 0xAB and 0xCD would show up in it if either block were not skipped in
    // full.
    s.id = Bytes(255, 0xAB);
    s.mapType = 1;
    s.mapLength = 10;
    s.mapEntrySize = 24;
    s.map = Bytes(30, 0xCD);
    s.data = {7, 8, 9};
    const Bytes f = fixture::MakeTga(s);
    Dib dib;
    ASSERT_TRUE(TGALoader::LoadFromMemory(f.data(), f.size(), dib));
    EXPECT_EQ(Bytes(dib.GetRow(0), dib.GetRow(0) + 3), (Bytes{7, 8, 9}));
}

TEST(TgaHeader, SkippedFifteenBitMapTakesTwoBytesAnEntry)
{
    fixture::TgaSpec s;
    s.imageType = 3;
    s.width = 1;
    s.height = 1;
    s.depth = 8;
    s.mapType = 1;
    s.mapLength = 3;
    s.mapEntrySize = 15;
    // Three entries of 15 bits take 3 x 2 = 6 bytes. Rounding 15 / 8 down would skip three bytes
    // and read 0xCD as the pixel.
    s.map = Bytes(6, 0xCD);
    s.data = {42};
    const Bytes f = fixture::MakeTga(s);
    Dib dib;
    ASSERT_TRUE(TGALoader::LoadFromMemory(f.data(), f.size(), dib));
    EXPECT_EQ(dib.GetRow(0)[0], 42);
    // A grey picture gets the grey ramp as its palette, not the colours of the map in the file.
    EXPECT_EQ(dib.Palette()[42].red, 42);
}

struct MapCase {
    const char* name;
    uint16_t first;
    uint16_t length;
    int pixel;         // index stored
    uint32_t expected; // ARGB after conversion
};
// ctest lists the case by its name, not its bytes.
static void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class TgaMap : public ::testing::TestWithParam<MapCase> {};

// Map entry i has colour (i + 1) in each channel; entry i lands at index first + i.
TEST_P(TgaMap, EntriesLandAtTheirIndex)
{
    const MapCase c = GetParam();
    // Raw and run-length mapped pictures must treat the colour map the same way.
    for (int type : {1, 9}) {
        fixture::TgaSpec s;
        s.imageType = uint8_t(type);
        s.width = 1;
        s.height = 1;
        s.depth = 8;
        s.mapType = 1;
        s.firstIndex = c.first;
        s.mapLength = c.length;
        s.mapEntrySize = 24;
        // The byte wraps for long maps: entry 254 holds 255 and entry 255 holds 0.
        for (int i = 0; i < c.length; ++i)
            for (int k = 0; k < 3; ++k) s.map.push_back(uint8_t(i + 1));
        // Header 0x80 is a run of a single pixel.
        s.data = type == 1 ? Bytes{uint8_t(c.pixel)} : Bytes{0x80, uint8_t(c.pixel)};
        const Bytes f = fixture::MakeTga(s);
        Dib dib;
        ASSERT_TRUE(TGALoader::LoadFromMemory(f.data(), f.size(), dib)) << "type " << type;
        ASSERT_TRUE(dib.Convert(32, 0));
        EXPECT_EQ(*reinterpret_cast<const uint32_t*>(dib.GetRow(0)), c.expected) << "type " << type;
    }
}

// With first index 5, pixel 6 uses map entry 1, which holds 2. Pixel 3 lies before the map and
// pixel 20 beyond a map of 16, so both keep their grey level. The map of 300 has more entries than
// a palette can take, and all 900 bytes must be passed to reach the pixel.
INSTANTIATE_TEST_SUITE_P(
    Maps, TgaMap,
    ::testing::Values(MapCase{"Full", 0, 256, 200, 0xFFC9C9C9}, MapCase{"ShortMapGreyBeyond", 0, 16, 20, 0xFF141414},
                      MapCase{"FirstIndexHonoured", 5, 4, 6, 0xFF020202}, MapCase{"BelowFirstIndexIsGrey", 5, 4, 3, 0xFF030303},
                      MapCase{"LongMapSkippedPast", 0, 300, 254, 0xFFFFFFFF}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefuseCase {
    const char* name;
    fixture::TgaSpec spec;
};
// ctest lists the case by its name, not its bytes.
static void PrintTo(const RefuseCase& c, std::ostream* os) { *os << c.name; }

class TgaRefuse : public ::testing::TestWithParam<RefuseCase> {};

// Refusal is a plain false for bad types, bad depths, bad maps and bad sizes alike.
TEST_P(TgaRefuse, IsFalse)
{
    const Bytes f = fixture::MakeTga(GetParam().spec);
    Dib dib;
    EXPECT_FALSE(TGALoader::LoadFromMemory(f.data(), f.size(), dib));
}

// Describes a small zero-filled picture; a map type other than 0 adds a map of one entry. Each
// case then departs from a loadable file through its arguments.
static fixture::TgaSpec Spec(uint8_t type, uint8_t depth, uint16_t w, uint16_t h, uint8_t mapType = 0, uint8_t entry = 0)
{
    fixture::TgaSpec s;
    s.imageType = type;
    s.depth = depth;
    s.width = w;
    s.height = h;
    s.mapType = mapType;
    s.mapEntrySize = entry;
    s.mapLength = mapType ? 1 : 0;
    s.map = mapType ? Bytes(entry / 8, 0) : Bytes{};
    // The cap of 64 bytes still covers a 2 x 2 picture at any depth used here. Widening w first
    // matters: 65535 x 65535 does not fit in an int.
    s.data = Bytes(std::min<size_t>(size_t(w) * h * 4, 64), 0);
    return s;
}

// The last case declares about 17 GB of pixels but carries 64 bytes, so its size has to be checked
// against the data at hand.
INSTANTIATE_TEST_SUITE_P(
    Cases, TgaRefuse,
    ::testing::Values(RefuseCase{"Depth15", Spec(2, 15, 2, 2)}, RefuseCase{"Rle15", Spec(10, 15, 2, 2)},
                      RefuseCase{"Type11", Spec(11, 8, 2, 2)}, RefuseCase{"Type0", Spec(0, 24, 2, 2)},
                      RefuseCase{"MappedWithoutMap", Spec(1, 8, 2, 2)},
                      RefuseCase{"Mapped32BitEntries", Spec(1, 8, 2, 2, 1, 32)},
                      RefuseCase{"Mapped16BitPixels", Spec(1, 16, 2, 2, 1, 24)},
                      RefuseCase{"Grey24", Spec(3, 24, 2, 2)}, RefuseCase{"ZeroWidth", Spec(2, 24, 0, 2)},
                      RefuseCase{"ZeroHeight", Spec(10, 24, 2, 0)},
                      RefuseCase{"HugeAndShort", Spec(2, 32, 65535, 65535)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TgaAlpha, ThirtyTwoBitKeepsItsFourthByteOthersAreOpaque)
{
    fixture::TgaSpec s = Spec(2, 32, 2, 1);
    // The first pixel has a zero fourth byte, which must survive and not be replaced by 0xFF.
    s.data = {1, 2, 3, 0, 4, 5, 6, 0xFF};
    Bytes f = fixture::MakeTga(s);
    Dib dib;
    ASSERT_TRUE(TGALoader::LoadFromMemory(f.data(), f.size(), dib));
    ASSERT_TRUE(dib.Convert(32, 0));
    const uint32_t* px = reinterpret_cast<const uint32_t*>(dib.GetRow(0));
    EXPECT_EQ(px[0], 0x00030201u);
    EXPECT_EQ(px[1], 0xFF060504u);

    fixture::TgaSpec s16 = Spec(2, 16, 2, 1);
    // Low byte first, these are the words 0x7FFF and 0xFFFF, which differ in the attribute bit
    // alone.
    s16.data = {0xFF, 0x7F, 0xFF, 0xFF}; // attribute bit clear and set: both white, opaque
    f = fixture::MakeTga(s16);
    // The same bitmap is loaded a second time, so the new picture has to replace the 32-bit one,
    // depth included.
    ASSERT_TRUE(TGALoader::LoadFromMemory(f.data(), f.size(), dib));
    ASSERT_TRUE(dib.Convert(32, 0));
    // The row pointer is fetched again because the earlier one belongs to the picture just
    // replaced.
    px = reinterpret_cast<const uint32_t*>(dib.GetRow(0));
    EXPECT_EQ(px[0], 0xFFFFFFFFu);
    EXPECT_EQ(px[1], 0xFFFFFFFFu);
}

TEST(TgaHeader, BytesPerMapEntry)
{
    // Entry sizes round up to whole bytes, so 15 bits need two bytes just as 16 do.
    EXPECT_EQ(TGALoader::BytesPerMapEntry(8), 1);
    EXPECT_EQ(TGALoader::BytesPerMapEntry(15), 2);
    EXPECT_EQ(TGALoader::BytesPerMapEntry(16), 2);
    EXPECT_EQ(TGALoader::BytesPerMapEntry(24), 3);
    EXPECT_EQ(TGALoader::BytesPerMapEntry(32), 4);
}
