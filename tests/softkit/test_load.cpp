// SoftSurface::Load and the kit's plane and picture holder: which reader a file goes to, alpha
// and colour keys, replacing and failing loads, saving as a 24-bit BMP.
#include "diblib/Dib.h"
#include "files/PackWriter.h"
#include "platform/SoftSurface.h"
#include "../diblib/PictureFixtures.h"

#include <gtest/gtest.h>

#include <cstring>

using fixture::Bytes;

namespace {

// A 3 x 2 true-colour TGA, rows stored top-first or bottom-first, every pixel distinct.
Bytes Tga(int depth, bool topFirst, int type = 2)
{
    fixture::TgaSpec s;
    s.imageType = uint8_t(type);
    s.width = 3;
    s.height = 2;
    s.depth = uint8_t(depth);
    // Bit 0x20 of the descriptor marks the first stored row as the top one; without it the file
    // starts with the bottom row.
    s.descriptor = topFirst ? 0x20 : 0;
    Bytes raw;
    for (int r = 0; r < 2; ++r) {
        // Turns the stored row into the picture row: stored bottom-first, the first row holds y =
        // 1. The pixel values depend on y, not r, so both orders describe the same picture.
        const int y = topFirst ? r : 1 - r;
        for (int x = 0; x < 3; ++x) {
            // TGA stores blue, green, red and then alpha.
            raw.insert(raw.end(), {uint8_t(10 * x + y), uint8_t(100 + y), uint8_t(200 + x)});
            if (depth == 32) raw.push_back(uint8_t(x * 60 + y * 7));
        }
    }
    // Type 10 is the run-length form of true colour, whose packets count whole pixels, so the
    // packer needs the pixel size of 3 or 4 bytes.
    s.data = type == 10 ? fixture::RlePack(raw, depth / 8) : raw;
    return fixture::MakeTga(s);
}

// Must stay in step with the values Tga() writes. At depth 32, pixel (2, 1) is 0x7FCA6515; at
// depth 24 there is no stored alpha and the loader is expected to supply 0xFF.
uint32_t TgaPixel(int depth, int x, int y)
{
    const uint32_t a = depth == 32 ? uint32_t(x * 60 + y * 7) : 0xFF;
    return a << 24 | uint32_t(200 + x) << 16 | uint32_t(100 + y) << 8 | uint32_t(10 * x + y);
}

// A 24-bit BMP, 3 x 2, whose top-left pixel is magenta and so is one more pixel.
Bytes MagentaBmp()
{
    fixture::BmpSpec s;
    s.width = 3;
    // A negative height means the rows are stored top-down, so the first bytes are the top-left
    // pixel.
    s.height = -2;
    s.depth = 24;
    // Pixels are blue, green, red. Each row has 9 bytes of colour and 3 of padding, since BMP rows
    // are padded to a multiple of four. The magenta ones are (0, 0) and (1, 1).
    s.pixels = {0xFF, 0, 0xFF, 1, 2, 3, 4, 5, 6, 0, 0, 0, 7, 8, 9, 0xFF, 0, 0xFF, 10, 11, 12, 0, 0, 0};
    return fixture::MakeBmp(s);
}

} // namespace

TEST(SoftPathTest, Extensions)
{
    EXPECT_EQ(SoftPath::GetExtension("pict\\bg01.TGA"), "TGA");
    // Only a dot after the last separator counts, and a name without one is returned whole.
    EXPECT_EQ(SoftPath::GetExtension("a.b\\noext"), "noext");
    EXPECT_EQ(SoftPath::GetExtension("tga"), "tga");
    EXPECT_EQ(SoftPath::GetExtension("x/y.tgax"), "tgax");
    // "ソ" is 0x83 0x5C in Shift-JIS: its trail byte is not a separator.
    EXPECT_EQ(SoftPath::GetExtension("\x83\x5C.bmp"), "bmp");
    // The trail byte 0x41 equals an ASCII 'A', so a lowering that went byte by byte would turn it
    // into 0x61 and change the character.
    std::string s = "TGA\x83\x41";
    SoftPath::ToLower(s);
    EXPECT_EQ(s, "tga\x83\x41");
}

struct TgaLoadCase {
    const char* name;
    int depth;
    int type;
};
// ctest lists the case by its name, not its bytes.
static void PrintTo(const TgaLoadCase& c, std::ostream* os) { *os << c.name; }

class SoftLoadTga : public ::testing::TestWithParam<TgaLoadCase> {};

TEST_P(SoftLoadTga, BothRowOrdersGiveTheSameUprightSurface)
{
    const TgaLoadCase c = GetParam();
    fixture::ScratchDir dir;
    for (bool top : {false, true}) {
        // The two files also differ in the case of their extension, so both spellings must reach
        // the TGA reader.
        const std::string path = dir / (top ? "top.TGA" : "bottom.tga");
        ASSERT_TRUE(fixture::WriteFile(path, Tga(c.depth, top, c.type)));
        SoftSurface s;
        ASSERT_EQ(s.Load(path.c_str()), 0);
        EXPECT_TRUE(s.IsLoaded());
        // The alpha flag is set for 24-bit files too, whose pixels all come out with alpha 0xFF.
        EXPECT_TRUE(s.HasAlpha());
        EXPECT_FALSE(s.HasColorKey());
        ASSERT_EQ(s.Width(), 3);
        ASSERT_EQ(s.Height(), 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(s.Row(y)[x], TgaPixel(c.depth, x, y)) << x << "," << y << " top " << top;
    }
}

INSTANTIATE_TEST_SUITE_P(Types, SoftLoadTga,
                         ::testing::Values(TgaLoadCase{"Raw24", 24, 2}, TgaLoadCase{"Raw32", 32, 2},
                                           TgaLoadCase{"Rle24", 24, 10}, TgaLoadCase{"Rle32", 32, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SoftLoad, BmpIsOpaqueWithTheTopLeftColourAsKey)
{
    fixture::ScratchDir dir;
    const std::string path = dir / "key.bmp";
    ASSERT_TRUE(fixture::WriteFile(path, MagentaBmp()));
    SoftSurface s;
    ASSERT_EQ(s.Load(path.c_str()), 0);
    EXPECT_TRUE(s.IsLoaded());
    EXPECT_FALSE(s.HasAlpha());
    ASSERT_TRUE(s.HasColorKey());
    EXPECT_EQ(s.ColorKey(), 0xFF00FFu);
    // The alpha bytes are 0, which is harmless because the alpha flag is off and the blit goes by
    // the key alone.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(s.Row(y)[x] >> 24, 0u);
    // The file bytes 1, 2, 3 are blue, green and red, which makes 0x030201.
    EXPECT_EQ(s.Row(0)[1], 0x00030201u);

    SoftSurface screen;
    ASSERT_TRUE(screen.CreateImage(3, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) screen.Row(y)[x] = 0xFF444444;
    // Both magenta pixels must leave the grey in place, not just the corner that supplied the key.
    screen.BltConstAlpha(s, {0, 0, 3, 2}, 0, 0, 3, 2, 255);
    EXPECT_EQ(screen.Row(0)[0], 0xFF444444u);
    EXPECT_EQ(screen.Row(1)[1], 0xFF444444u);
    EXPECT_EQ(screen.Row(0)[1] & 0xFFFFFF, 0x030201u);
}

TEST(SoftLoad, ExtensionChoosesTheReader)
{
    fixture::ScratchDir dir;
    // A TGA named .tgax goes to the kit's holder, which also reads TGA but keys and clears alpha.
    const std::string tgax = dir / "pic.tgax";
    ASSERT_TRUE(fixture::WriteFile(tgax, Tga(32, true)));
    SoftSurface s;
    ASSERT_EQ(s.Load(tgax.c_str()), 0);
    EXPECT_FALSE(s.HasAlpha());
    EXPECT_TRUE(s.HasColorKey());
    EXPECT_EQ(s.Row(0)[0] >> 24, 0u);
    // A BMP named .tga goes to the TGA reader and is refused.
    const std::string fake = dir / "pic.tga";
    ASSERT_TRUE(fixture::WriteFile(fake, MagentaBmp()));
    // The surface still holds the picture from the .tgax file here, so the refusal also has to
    // drop that one.
    EXPECT_EQ(s.Load(fake.c_str()), 1);
    EXPECT_FALSE(s.HasImage());
}

TEST(SoftLoad, FailedLoadLeavesTheSurfaceEmpty)
{
    fixture::ScratchDir dir;
    const std::string good = dir / "a.tga";
    ASSERT_TRUE(fixture::WriteFile(good, Tga(24, false)));
    SoftSurface s;
    ASSERT_EQ(s.Load(good.c_str()), 0);
    // Load returns 0 for success and 1 for failure. The good picture loaded before must be gone,
    // so a caller that ignores the result does not draw the old one.
    EXPECT_EQ(s.Load((dir / "missing.tga").c_str()), 1);
    EXPECT_FALSE(s.HasImage());
    EXPECT_FALSE(s.IsLoaded());
    EXPECT_EQ(s.Load((dir / "missing.bmp").c_str()), 1);
    const std::string junk = dir / "junk.bmp";
    // The signature is right but the header is cut short after five bytes.
    ASSERT_TRUE(fixture::WriteFile(junk, Bytes{'B', 'M', 1, 2, 3}));
    EXPECT_EQ(s.Load(junk.c_str()), 1);
}

TEST(SoftLoad, LoadReplacesTheOldPicture)
{
    fixture::ScratchDir dir;
    const std::string a = dir / "a.tga", b = dir / "b.bmp";
    ASSERT_TRUE(fixture::WriteFile(a, Tga(32, false)));
    ASSERT_TRUE(fixture::WriteFile(b, MagentaBmp()));
    SoftSurface s;
    ASSERT_EQ(s.Load(a.c_str()), 0);
    // Going from TGA to BMP and back checks both directions: the alpha flag must not survive into
    // the BMP, nor the BMP's key into the TGA.
    ASSERT_EQ(s.Load(b.c_str()), 0);
    EXPECT_FALSE(s.HasAlpha());
    ASSERT_EQ(s.Load(a.c_str()), 0);
    EXPECT_TRUE(s.HasAlpha());
    EXPECT_FALSE(s.HasColorKey());
}

TEST(SoftLoad, DibSectionModeKeysTheTopLeftPixel)
{
    fixture::ScratchDir dir;
    const std::string b = dir / "b.bmp";
    ASSERT_TRUE(fixture::WriteFile(b, MagentaBmp()));
    SoftSurface s;
    // The mode is set before Load, and the key must come out the same as without it.
    s.SetDibSectionMode(1);
    ASSERT_EQ(s.Load(b.c_str()), 0);
    EXPECT_TRUE(s.IsLoaded());
    EXPECT_EQ(s.ColorKey(), 0xFF00FFu);
}

TEST(SoftPlaneTest, SaveWritesA24BitBmpThatReadsBack)
{
    fixture::ScratchDir dir;
    const std::string a = dir / "a.tga", out = dir / "shot.bmp";
    ASSERT_TRUE(fixture::WriteFile(a, Tga(32, true)));
    SoftPlane plane;
    EXPECT_FALSE(plane.Save(out.c_str())) << "nothing to save";
    ASSERT_EQ(plane.Load(a.c_str()), 0);
    int w = 0, h = 0;
    plane.GetSize(&w, &h);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    ASSERT_TRUE(plane.Save(out.c_str()));
    // The file is read back through Dib, not through the plane that wrote it.
    Dib dib;
    ASSERT_TRUE(dib.LoadBmp(out.c_str(), kDibMaskAll));
    EXPECT_EQ(dib.Depth(), 24);
    // The file is stored bottom-up, yet GetRow counts from the top of the picture, so row y
    // compares directly with picture row y.
    EXPECT_FALSE(dib.IsTopDown());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint8_t* p = dib.GetRow(y) + 3 * x;
            const uint32_t want = TgaPixel(32, x, y);
            // A 24-bit file has no room for alpha, so only the colour of the 32-bit source can be
            // compared.
            EXPECT_EQ(uint32_t(p[0] | p[1] << 8 | p[2] << 16), want & 0xFFFFFF);
        }
}

TEST(SoftDibSectionTest, SizeOnlyAfterALoad)
{
    SoftDibSection holder;
    int w = 0, h = 0;
    EXPECT_EQ(holder.GetSize(&w, &h), 1);
    const Bytes bmp = MagentaBmp();
    // The last argument is the depth of the block to produce, not that of the file: the same
    // 24-bit BMP is refused at 24 and accepted at 32.
    EXPECT_EQ(holder.LoadFromMemory(bmp.data(), bmp.size(), 24), 1) << "only 32-bit blocks";
    ASSERT_EQ(holder.LoadFromMemory(bmp.data(), bmp.size(), 32), 0);
    ASSERT_EQ(holder.GetSize(&w, &h), 0);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    // With a width of 3, index 3 is the first pixel of the second row, file bytes 7, 8, 9. The
    // holder gives it alpha 0xFF, whereas SoftSurface::Load leaves 0 for a BMP.
    EXPECT_EQ(holder.Pixels()[3], 0xFF090807u) << "top-down, opaque";
}

// Pictures inside a folder's pack load like loose files, TGA and BMP alike (and LZSS-stored).
TEST(SoftLoad, PicturesInsideAPackLoad)
{
    fixture::ScratchDir dir;
    std::string error;
    const Bytes tga = Tga(32, false), bmp = MagentaBmp();
    ASSERT_TRUE(PackWriter::WriteFile("pict.bin",
                                      {{"bg.tga", std::vector<uint8_t>(tga.begin(), tga.end()), false},
                                       {"key.bmp", std::vector<uint8_t>(bmp.begin(), bmp.end()), true}},
                                      &error))
        << error;
    SoftSurface s;
    // The folder part names the pack, pict.bin, and the rest names the entry in it. The upper-case
    // name below must find its lower-case entry, and an absent entry fails like a missing file.
    ASSERT_EQ(s.Load("pict\\bg.tga"), 0);
    EXPECT_TRUE(s.HasAlpha());
    EXPECT_EQ(s.Row(1)[2], TgaPixel(32, 2, 1));
    ASSERT_EQ(s.Load("pict\\KEY.BMP"), 0);
    EXPECT_EQ(s.ColorKey(), 0xFF00FFu);
    EXPECT_EQ(s.Load("pict\\none.tga"), 1);
}

// The save thumbnail: the screen saved as a BMP, loaded, shrunk to 129 x 92 and written back
// over the same file.
TEST(SoftPlaneTest, ScreenCaptureBecomesA129x92Thumbnail)
{
    fixture::ScratchDir dir;
    SoftPlane screen;
    screen.Surface().SetDibSectionMode(1);
    ASSERT_TRUE(screen.Surface().Create(640, 480));
    // A 40 x 40 block in the bottom-right corner. Shrunk, it covers roughly the last eight columns
    // and rows of the thumbnail, so the corner pixel lies well inside it, and a flipped picture
    // would show green elsewhere.
    const SoftRect corner{600, 440, 640, 480};
    screen.Surface().Fill(&corner, 0x00FF00);
    ASSERT_TRUE(screen.Save("data001.bmp"));
    Dib thumb;
    ASSERT_TRUE(thumb.LoadBmp("data001.bmp", kDibMaskAll));
    ASSERT_TRUE(thumb.Resize(129, 92));
    // The picture is held in memory by now, so writing over the file it came from loses nothing.
    ASSERT_TRUE(thumb.SaveBmp("data001.bmp"));
    Dib back;
    ASSERT_TRUE(back.LoadBmp("data001.bmp", kDibMaskAll));
    EXPECT_EQ(back.Width(), 129);
    EXPECT_EQ(back.Height(), 92);
    EXPECT_EQ(back.Depth(), 24);
    // The last pixel of the last row: three bytes each, blue first, so index 1 is the green that
    // was filled in.
    const uint8_t* bottomRight = back.GetRow(91) + 3 * 128;
    EXPECT_EQ(bottomRight[1], 0xFF);
    EXPECT_EQ(bottomRight[0], 0);
    EXPECT_EQ(back.GetRow(0)[1], 0) << "top-left stays black";
}
