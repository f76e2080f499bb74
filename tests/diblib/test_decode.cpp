// Dib::DecodeArgb: BMP and TGA files of every row order and the common depths become the same
// upright block of ARGB words (24-bit and palette pictures opaque, 32-bit keeping their alpha).
#include "PictureFixtures.h"
#include "diblib/Dib.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fixture::Bytes;

constexpr int kW = 7, kH = 5; // odd width: 24-bit BMP rows carry padding

uint32_t Expected(int x, int y, int depth)
{
    // Each channel follows its own formula, so swapped channels, rows or columns show up. At (6,
    // 4) red is 181, green 202 and blue 27; alpha is 266 & 255 = 10.
    const uint32_t rgb = uint32_t(x * 30 + 1) << 16 | uint32_t(y * 50 + 2) << 8 | uint32_t(x * y + 3);
    return (depth == 32 ? uint32_t((x * 37 + y * 11) & 255) << 24 : 0xFF000000u) | rgb;
}

// Row `y` counted from the top, stored bytes of `depth` (blue, green, red[, alpha]).
Bytes Row(int y, int depth)
{
    Bytes r;
    for (int x = 0; x < kW; ++x) {
        const uint32_t p = Expected(x, y, depth);
        // Taking the low byte first writes blue, green, red; 32 bits add alpha as a fourth byte,
        // 24 bits stop before it.
        for (int k = 0; k < depth / 8; ++k) r.push_back(uint8_t(p >> (8 * k)));
    }
    return r;
}

Bytes Rows(int depth, bool topFirst, size_t pad)
{
    Bytes out;
    for (int i = 0; i < kH; ++i) {
        // The first row written is picture row 0 for top-first files and row 4 for bottom-first
        // ones.
        const Bytes r = Row(topFirst ? i : kH - 1 - i, depth);
        out.insert(out.end(), r.begin(), r.end());
        out.insert(out.end(), pad, 0);
    }
    return out;
}

// The depth travels with the file because it decides whether the expected alpha is the stored one
// or 0xFF.
struct DecodeCase {
    std::string name;
    Bytes file;
    int depth;
};

std::vector<DecodeCase> Cases()
{
    std::vector<DecodeCase> cases;
    for (int depth : {24, 32})
        for (bool topFirst : {false, true}) {
            const std::string order = topFirst ? "_top_first" : "_bottom_first";
            fixture::BmpSpec b;
            b.width = kW;
            // A negative height is how a BMP says that its top row comes first.
            b.height = topFirst ? -kH : kH;
            b.depth = uint16_t(depth);
            // BMP rows end on a multiple of 4 bytes: 7 x 3 = 21 needs 3 bytes of padding, while 7
            // x 4 = 28 needs none.
            b.pixels = Rows(depth, topFirst, depth == 24 ? (4 - (kW * 3) % 4) % 4 : 0);
            cases.push_back({"bmp" + std::to_string(depth) + order, fixture::MakeBmp(b), depth});
            for (bool rle : {false, true}) {
                fixture::TgaSpec t;
                // Type 2 is raw true colour and type 10 its run-length form.
                t.imageType = rle ? 10 : 2;
                t.width = kW;
                t.height = kH;
                t.depth = uint8_t(depth);
                // Bit 0x20 marks the top row as first; the low bits give the number of alpha bits,
                // 8 for 32-bit pixels.
                t.descriptor = uint8_t((topFirst ? 0x20 : 0) | (depth == 32 ? 8 : 0));
                // TGA rows follow each other without padding.
                const Bytes raw = Rows(depth, topFirst, 0);
                t.data = rle ? fixture::RlePack(raw, depth / 8) : raw;
                cases.push_back({std::string(rle ? "tga_rle" : "tga") + std::to_string(depth) + order, fixture::MakeTga(t), depth});
            }
        }
    return cases;
}

} // namespace

TEST(DecodeArgb, EveryOrderAndDepthGivesTheUprightWords)
{
    for (const DecodeCase& c : Cases()) {
        int w = 0, h = 0;
        // The returned block belongs to the caller and goes back through Dib::FreeBlock.
        uint32_t* px = Dib::DecodeArgb(c.file.data(), c.file.size(), &w, &h);
        ASSERT_NE(px, nullptr) << c.name;
        ASSERT_EQ(w, kW) << c.name;
        ASSERT_EQ(h, kH) << c.name;
        // Rows are packed kW words apart with the top one first, whatever order the file used.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) ASSERT_EQ(px[y * kW + x], Expected(x, y, c.depth)) << c.name << " " << x << "," << y;
        Dib::FreeBlock(px);
    }
}

TEST(DecodeArgb, PaletteIndicesBecomeOpaqueColours)
{
    fixture::BmpSpec b;
    b.width = 3;
    b.height = 2;
    b.depth = 8;
    b.clrUsed = 2;
    // Entries are blue, green, red and a reserved byte, so entry 0 becomes 0xFF1E140A: its zero
    // fourth byte is not taken as alpha.
    b.palette = {10, 20, 30, 0, 40, 50, 60, 0};
    // Each row of three indices is padded to 4 bytes.
    b.pixels = {0, 1, 5, 0, /* bottom row */ 1, 1, 0, 0};
    const Bytes file = fixture::MakeBmp(b);
    int w = 0, h = 0;
    uint32_t* px = Dib::DecodeArgb(file.data(), file.size(), &w, &h);
    ASSERT_NE(px, nullptr);
    // Top row first: the stored second row; index 5 lies past the two entries (zero-filled).
    const uint32_t want[] = {0xFF3C3228, 0xFF3C3228, 0xFF1E140A, 0xFF1E140A, 0xFF3C3228, 0xFF000000};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(px[i], want[i]) << i;
    Dib::FreeBlock(px);
}

TEST(DecodeArgb, RefusesWhatItsReadersRefuse)
{
    // The BMP signature is there, but the file ends long before a full header.
    const Bytes junk = {'B', 'M', 1, 2, 3};
    int w = 0, h = 0;
    EXPECT_EQ(Dib::DecodeArgb(junk.data(), junk.size(), &w, &h), nullptr);
    // A null pointer is refused even when the size claims ten bytes.
    EXPECT_EQ(Dib::DecodeArgb(nullptr, 10, &w, &h), nullptr);
}
