// Pictures written by an independent encoder (ImageMagick) load pixel-exact: each TGA and BMP
// variant of a generated picture is compared with the picture's PNG, decoded by ImageMagick to
// raw RGBA bytes. ImageMagick 6 writes TGA rows in its own row order and only sets the origin
// flag from -orient, so the bottom-up files are made from the flipped picture (ImageMagick's own
// -auto-orient reads them back upright).
#include "diblib/Dib.h"
#include "diblib/TGALoader.h"
#include "PictureFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

bool HaveConvert() { return system("command -v convert >/dev/null 2>&1") == 0; }

bool Shell(const std::string& cmd) { return system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// The generated pictures, made once per test in a scratch folder: 851 colours, the same with a
// patterned alpha, 200, 16 and 2 colours.
struct Sources {
    fixture::ScratchDir dir;
    bool ok = false;
    Sources()
    {
        const std::string base = dir / "tc.png";
        ok = Shell("convert -size 37x23 xc:black -channel R -fx 'i/w' -channel G -fx 'j/h' -channel B -fx "
                 "'((i*j)%7)/7' +channel -depth 8 '" + base + "'") &&
             Shell("convert '" + base + "' \\( -size 37x23 xc:black -fx '((i+2*j)%9)/8' \\) -alpha off -compose "
                 "CopyOpacity -composite -depth 8 '" + (dir / "tca.png") + "'") &&
             Shell("convert '" + base + "' -colors 200 -depth 8 '" + (dir / "c200.png") + "'") &&
             Shell("convert '" + base + "' -colors 16 -depth 8 '" + (dir / "c16.png") + "'") &&
             Shell("convert '" + base + "' -monochrome -depth 8 '" + (dir / "bw.png") + "'");
    }
};

struct MagickCase {
    const char* name;
    const char* source; // PNG in the scratch folder
    const char* args;   // ImageMagick options before the output
    const char* output; // file name, with a format prefix when needed
    int depth;          // depth the reader must report
    bool alpha;         // compare the alpha channel too
};
// ctest lists the case by its name, not its bytes.
static void PrintTo(const MagickCase& c, std::ostream* os) { *os << c.name; }

class Magick : public ::testing::TestWithParam<MagickCase> {};

TEST_P(Magick, LoadsPixelExact)
{
    if (!HaveConvert()) GTEST_FAIL() << "ImageMagick's convert is not installed (scripts/deps.sh installs it)";
    const MagickCase c = GetParam();
    Sources src;
    ASSERT_TRUE(src.ok);
    const std::string png = src.dir / c.source;
    std::string out = c.output;
    const size_t colon = out.find(':');
    const std::string prefix = colon == std::string::npos ? "" : out.substr(0, colon + 1);
    const std::string file = src.dir / (colon == std::string::npos ? out : out.substr(colon + 1));
    ASSERT_TRUE(Shell("convert '" + png + "' " + c.args + " " + prefix + "'" + file + "'"));
    const std::string raw = src.dir / "ref.rgba";
    ASSERT_TRUE(Shell("convert '" + png + "' -depth 8 'rgba:" + raw + "'"));
    const fixture::Bytes ref = fixture::ReadFile(raw);
    ASSERT_EQ(ref.size(), 37u * 23u * 4u);

    Dib dib;
    const bool isTga = file.size() > 4 && file.compare(file.size() - 4, 4, ".tga") == 0;
    ASSERT_TRUE(isTga ? TGALoader::Load(file.c_str(), dib) : dib.LoadBmp(file.c_str(), kDibMaskAll));
    EXPECT_EQ(dib.Depth(), c.depth);
    ASSERT_EQ(dib.Width(), 37);
    ASSERT_EQ(dib.AbsHeight(), 23);
    ASSERT_TRUE(dib.Convert(32, 0));
    int wrong = 0;
    for (int y = 0; y < 23; ++y) {
        const uint8_t* row = dib.GetRow(y);
        for (int x = 0; x < 37; ++x) {
            const uint8_t* r = &ref[(size_t(y) * 37 + x) * 4];
            const uint8_t* p = row + 4 * x;
            const bool same = p[0] == r[2] && p[1] == r[1] && p[2] == r[0] && (!c.alpha || p[3] == r[3]) &&
                              (c.alpha || p[3] == 0xFF);
            if (!same && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": got BGRA " << int(p[0]) << " " << int(p[1]) << " "
                              << int(p[2]) << " " << int(p[3]) << ", want RGBA " << int(r[0]) << " " << int(r[1]) << " "
                              << int(r[2]) << " " << int(r[3]);
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, Magick,
    ::testing::Values(
        MagickCase{"Tga24Raw", "tc.png", "-flip -orient BottomLeft -type TrueColor -compress None", "a.tga", 24, false},
        MagickCase{"Tga24RawTop", "tc.png", "-type TrueColor -compress None -orient TopLeft", "a.tga", 24, false},
        MagickCase{"Tga24Rle", "tc.png", "-flip -orient BottomLeft -type TrueColor -compress RLE", "a.tga", 24, false},
        MagickCase{"Tga24RleTop", "tc.png", "-type TrueColor -compress RLE -orient TopLeft", "a.tga", 24, false},
        MagickCase{"Tga32Raw", "tca.png", "-flip -orient BottomLeft -compress None", "a.tga", 32, true},
        MagickCase{"Tga32RawTop", "tca.png", "-compress None -orient TopLeft", "a.tga", 32, true},
        MagickCase{"Tga32Rle", "tca.png", "-flip -orient BottomLeft -compress RLE", "a.tga", 32, true},
        MagickCase{"Tga32RleTop", "tca.png", "-compress RLE -orient TopLeft", "a.tga", 32, true},
        MagickCase{"TgaMapped", "c200.png", "-flip -orient BottomLeft -type Palette -compress None", "a.tga", 8, false},
        MagickCase{"TgaMappedTop", "c200.png", "-type Palette -compress None -orient TopLeft", "a.tga", 8, false},
        MagickCase{"TgaMappedRle", "c200.png", "-flip -orient BottomLeft -type Palette -compress RLE", "a.tga", 8, false},
        MagickCase{"TgaMappedRleTop", "c200.png", "-type Palette -compress RLE -orient TopLeft", "a.tga", 8, false},
        MagickCase{"Bmp24", "tc.png", "-type TrueColor", "BMP3:a.bmp", 24, false},
        MagickCase{"Bmp32", "tca.png", "-define bmp3:alpha=true", "BMP3:a.bmp", 32, true},
        MagickCase{"Bmp8", "c200.png", "-type Palette -compress None", "BMP3:a.bmp", 8, false},
        MagickCase{"Bmp8Rle", "c200.png", "-type Palette -compress RLE", "BMP3:a.bmp", 8, false},
        MagickCase{"Bmp4", "c16.png", "-colors 16 -type Palette -compress None", "BMP3:a.bmp", 4, false},
        MagickCase{"Bmp1", "bw.png", "-type Bilevel", "BMP3:a.bmp", 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
