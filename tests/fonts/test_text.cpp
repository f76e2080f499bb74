// Text on the screen in both render paths: fonts made by the font maker, LAG textures shared by
// name, glyph widths per path, the software glyph queue, and a rendered line of Japanese text
// in each path compared by bounding box and ink colour (saved as pictures in the build tree).
#include "files/FontBuilder.h"
#include "files/KilnFile.h"
#include "files/KilnFontSprite.h"
#include "files/KilnLagLoader.h"
#include "files/LfdWriter.h"
#include "platform/Kiln.h"
#include "platform/Kiln3D.h"
#include "platform/KilnFont.h"
#include "platform/KilnLog.h"
#include "platform/KilnTexture.h"
#include "platform/ShiftJis.h"
#include "runtime/CRenderer.h"
#include "runtime/CRendererText.h"
#include "runtime/SystemManager.h"
#include "tests/GlTestWindow.h"
#include "tests/TestFiles.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kW = 640;
constexpr int kH = 480;
const char* const kLineUtf8 = "日本語の文字を表示します。";
constexpr int kLineChars = 13;

SDL_Window* gWindow = nullptr;

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// One hidden window with a GL 3.3 context, a scratch folder as the current directory, and a
// 24-pixel font "fonts\test.lfd" + "fonts\test.lag" made from IPA Gothic for the test's text.
void SetUpWorld()
{
    if (gWindow) return;
    SDL_GLContext context = nullptr;
    OpenGlTestWindow("fonts", kW, kH, &gWindow, &context);
    if (::testing::Test::HasFatalFailure()) return;
    Kiln3D::SetViewParameters(1, float(kW), float(kH), 100.0f);
    Kiln::SetScreenInfo(kW, kH, true);

    ASSERT_TRUE(testfiles::EnterProcessScratchFolder("sable-fonts"));

    FontBuilder::Options o;
    o.fontFile = KilnFont::FindFontFile(SJ("ＭＳ ゴシック"));
    o.size = 24;
    o.sheetSide = 128; // small sheets, so the text spreads over several
    o.sheetPrefix = "test";
    FontBuilder::Result r;
    std::string error;
    std::vector<uint16_t> codes = FontBuilder::CodesOfText(SJ(kLineUtf8));
    for (uint16_t c : FontBuilder::CharacterSet("ascii")) codes.push_back(c);
    ASSERT_TRUE(FontBuilder::Build(o, codes, &r, &error)) << error;
    ASSERT_GE(r.sheetCount, 2);
    WriteFile("fonts/test.lfd", r.lfd);
    WriteFile("fonts/test.lag", r.lag);
    ASSERT_TRUE(KilnFile::Init("fonts", "fonts.bin"));
    for (int c = 1; c <= 9; ++c) KilnFile::SetCategoryPath(c, "");
}

void StartPath(bool library)
{
    SystemManager::UseDirect3D = library ? 1 : 0;
    CRenderer::Init();
    CRenderer::ResetText();
    if (library) Kiln3D::SetFilterEnable(false);
    CRenderer::Clear(1, 0xFF000000u, 1.0f, 0, nullptr);
    CRenderer::SetBlendMode(BlendAlpha);
}

struct Ink {
    int left = kW, top = kH, right = 0, bottom = 0;
    int pixels = 0;
    uint32_t brightest = 0; // the pixel with the largest channel sum
};

// Bounding box of every pixel that is not black, and the brightest pixel.
Ink MeasureFrame(const std::vector<uint32_t>& px)
{
    Ink ink;
    int best = -1;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t p = px[size_t(y) * kW + x] & 0xFFFFFF;
            if (!p) continue;
            ++ink.pixels;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x + 1);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y + 1);
            const int sum = int(p & 0xFF) + int((p >> 8) & 0xFF) + int(p >> 16);
            if (sum > best) {
                best = sum;
                ink.brightest = p;
            }
        }
    return ink;
}

int CountColour(const std::vector<uint32_t>& px, uint32_t rgb, int tolerance)
{
    int n = 0;
    for (uint32_t p : px) {
        bool near = true;
        for (int s = 0; s < 24; s += 8) near &= std::abs(int((p >> s) & 0xFF) - int((rgb >> s) & 0xFF)) <= tolerance;
        n += near ? 1 : 0;
    }
    return n;
}

std::vector<uint32_t> Frame()
{
    std::vector<uint32_t> px(size_t(kW) * kH, 0);
    EXPECT_TRUE(CRenderer::ReadFrame(px.data(), kW, kH));
    return px;
}

std::string PicturePath(const char* name) { return std::string(SABLE_BUILD_DIR) + "/tests/" + name; }

class TextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUpWorld();
        if (!gWindow) GTEST_FAIL() << "no window (SDL_VIDEODRIVER=offscreen gives one without a display)";
    }
};

// --- Textures from LAG archives -----------------------------------------------------------------

TEST_F(TextTest, LagTexturesAreSharedByArchiveAndImageName)
{
    const int a = KilnTexture::CreateFromLAG("test.lag", "test00", 1);
    ASSERT_GE(a, 0);
    EXPECT_EQ(KilnTexture::GetWidth(a), 128);
    EXPECT_EQ(KilnTexture::GetRefCount(a), 1);
    EXPECT_EQ(KilnTexture::CreateFromLAG("test.lag", "test00", 1), a);
    EXPECT_EQ(KilnTexture::GetRefCount(a), 2);
    // Asked in capitals: found under the lower-case name, keyed by the name as asked, and the
    // same pixels: the texture is shared by content.
    const int caps = KilnTexture::CreateFromLAG("test.lag", "TEST00", 1);
    EXPECT_EQ(caps, a);
    EXPECT_EQ(KilnTexture::GetRefCount(a), 3);
    const int second = KilnTexture::CreateFromLAG("test.lag", "test01", 1);
    ASSERT_GE(second, 0);
    EXPECT_NE(second, a);
    EXPECT_EQ(KilnTexture::CreateFromLAG("test.lag", "nothing", 1), -1);
    EXPECT_EQ(KilnTexture::CreateFromLAG("missing.lag", "test00", 1), -1);
    // Glyph sheets keep their coverage alone: one byte a texel.
    EXPECT_EQ(KilnTexture::GetBytesPerTexel(a), 1);
    EXPECT_EQ(KilnTexture::GetBytesPerTexel(second), 1);
    for (int i = 0; i < 2; ++i) KilnTexture::Release(a);
    EXPECT_EQ(KilnTexture::GetRefCount(a), 1);
    KilnTexture::Release(caps);
    EXPECT_FALSE(KilnTexture::IsValid(a));
    KilnTexture::Release(second);
}

TEST_F(TextTest, ALongTextureNameIsCutBetweenCharacters)
{
    const uint32_t px[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    const int t = KilnTexture::CreateFromPixels(px, 2, 2, 2);
    ASSERT_GE(t, 0);
    // 128 two-byte characters: 256 bytes, one more than the key holds.
    std::string name;
    for (int i = 0; i < 128; ++i) name += "\x82\xA0";
    ASSERT_GT(name.size(), size_t(KilnTexture::kMaxNameLength));
    KilnTexture::SetName(t, name.c_str());
    EXPECT_EQ(KilnTexture::FindByName(name.substr(0, 254).c_str()), t);
    EXPECT_EQ(KilnTexture::FindByName(name.substr(0, 255).c_str()), -1);
    KilnTexture::Release(t);
}

TEST_F(TextTest, TwoFontSpritesShareTheirSheets)
{
    StartPath(true);
    const int f1 = CRenderer::CreateFontSpriteFromFile("test.lfd", "test.lag", 1, 3192, 0);
    const int f2 = CRenderer::CreateFontSpriteFromFile("test.lfd", "test.lag", 1, 3192, 0);
    ASSERT_GE(f1, 0);
    ASSERT_GE(f2, 0);
    const KilnFontSprite::Slot* s1 = KilnFontSprite::GetSlot(f1);
    const KilnFontSprite::Slot* s2 = KilnFontSprite::GetSlot(f2);
    ASSERT_GE(s1->sheetCount, 2);
    for (int i = 0; i < s1->sheetCount; ++i) {
        ASSERT_GE(s1->textures[i], 0);
        EXPECT_EQ(s1->textures[i], s2->textures[i]);
    }
    const int texture = s1->textures[0];
    const int refs = KilnTexture::GetRefCount(texture);
    CRenderer::ReleaseFontSprite(f2);
    EXPECT_LT(KilnTexture::GetRefCount(texture), refs);
    CRenderer::ReleaseFontSprite(f1);
    EXPECT_FALSE(KilnTexture::IsValid(texture));
    EXPECT_EQ(CRenderer::CreateFontSpriteFromFile("nofont.lfd", "test.lag", 1, 3192, 0), -1);
}

// Two fonts drawn alike (the demo's normal and novel fonts: the same face and size under other
// sheet names) share their sheets; a sheet with any colour but white is kept whole.
TEST_F(TextTest, IdenticalFontsShareTheirSheetsByContent)
{
    StartPath(true);
    FontBuilder::Options o;
    o.fontFile = KilnFont::FindFontFile(SJ("ＭＳ ゴシック"));
    o.size = 24;
    o.sheetSide = 128;
    o.sheetPrefix = "twin";
    FontBuilder::Result r;
    std::string error;
    std::vector<uint16_t> codes = FontBuilder::CodesOfText(SJ(kLineUtf8));
    for (uint16_t c : FontBuilder::CharacterSet("ascii")) codes.push_back(c);
    ASSERT_TRUE(FontBuilder::Build(o, codes, &r, &error)) << error;
    WriteFile("fonts/twin.lfd", r.lfd);
    WriteFile("fonts/twin.lag", r.lag);
    const size_t before = KilnTexture::CountTextureBytes();
    const int f1 = CRenderer::CreateFontSpriteFromFile("test.lfd", "test.lag", 1, 3192, 0);
    const size_t one = KilnTexture::CountTextureBytes() - before;
    const int f2 = CRenderer::CreateFontSpriteFromFile("twin.lfd", "twin.lag", 1, 3192, 0);
    ASSERT_GE(f1, 0);
    ASSERT_GE(f2, 0);
    const KilnFontSprite::Slot* s1 = KilnFontSprite::GetSlot(f1);
    const KilnFontSprite::Slot* s2 = KilnFontSprite::GetSlot(f2);
    ASSERT_EQ(s1->sheetCount, s2->sheetCount);
    for (int i = 0; i < s1->sheetCount; ++i) EXPECT_EQ(s1->textures[i], s2->textures[i]) << i;
    EXPECT_EQ(KilnTexture::CountTextureBytes() - before, one) << "the second font added texels";
    EXPECT_EQ(one, size_t(s1->sheetCount) * 128 * 128) << "one byte a texel";
    // The shared texture stays until the last font goes.
    const int texture = s1->textures[0];
    CRenderer::ReleaseFontSprite(f1);
    EXPECT_TRUE(KilnTexture::IsValid(texture));
    CRenderer::ReleaseFontSprite(f2);
    EXPECT_FALSE(KilnTexture::IsValid(texture));

    std::vector<uint32_t> tinted(16 * 16, 0x00FFFFFFu);
    tinted[5] = 0x80FF0000u;
    const int t = KilnTexture::CreateSheet(tinted.data(), 16, 16);
    EXPECT_EQ(KilnTexture::GetBytesPerTexel(t), 4);
    EXPECT_FALSE(KilnTexture::UpdatePixels(t, 0, 0, 1, 1, tinted.data(), 1)) << "a shared sheet is never changed";
    KilnTexture::Release(t);
}

TEST_F(TextTest, SheetsFromImageFilesNamedBySheetNamePlusExtension)
{
    // Three sheets kept as DDS files s0.dds, s1.dds, s2.dds in the fonts folder.
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> dds(kDdsHeaderSize + 16 * 8 * 4, 0xFF);
        KilnLagLoader::WriteDdsHeader(dds.data(), 16, 8);
        WriteFile("fonts/s" + std::to_string(i) + ".dds", dds);
    }
    std::vector<LfdGlyph> glyphs = LfdWriter::EmptyGlyphTable();
    glyphs['A'] = {2, 0, 0, 8, 8, 0, 8, 0};
    const std::vector<uint8_t> lfd = LfdWriter::Build(8, 16, 8, {"s0", "s1", "s2"}, glyphs.data());
    WriteFile("fonts/three.lfd", lfd);
    const int fs = KilnFontSprite::CreateFromFile("three.lfd", ".dds", 1, 256, 0);
    ASSERT_GE(fs, 0);
    const KilnFontSprite::Slot* s = KilnFontSprite::GetSlot(fs);
    ASSERT_EQ(s->sheetCount, 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_GE(s->textures[i], 0);
        EXPECT_EQ(KilnTexture::FindByName(("s" + std::to_string(i) + ".dds").c_str()), s->textures[i]);
        EXPECT_EQ(KilnTexture::GetWidth(s->textures[i]), 16);
    }
    // A second font shares the textures; once both are gone, so are the textures.
    const int shared = KilnFontSprite::CreateFromFile("three.lfd", ".dds", 1, 256, 0);
    ASSERT_GE(shared, 0);
    EXPECT_EQ(KilnFontSprite::GetSlot(shared)->textures[2], s->textures[2]);
    KilnFontSprite::Release(shared);
    KilnFontSprite::Release(fs);
    EXPECT_EQ(KilnTexture::FindByName("s0.dds"), -1);
    // A sheet whose file is missing keeps no texture; the font is still made.
    std::filesystem::remove("fonts/s1.dds");
    const int again = KilnFontSprite::CreateFromFile("three.lfd", ".dds", 1, 256, 0);
    ASSERT_GE(again, 0);
    EXPECT_GE(KilnFontSprite::GetSlot(again)->textures[0], 0);
    EXPECT_EQ(KilnFontSprite::GetSlot(again)->textures[1], -1);
    KilnFontSprite::Release(again);
    EXPECT_EQ(KilnTexture::FindByName("s0.dds"), -1);
}

TEST_F(TextTest, SystemFontSheetSizedFromTheText)
{
    StartPath(true);
    const int font = KilnFont::Create(SJ("ＭＳ ゴシック"), 14, 400, false);
    ASSERT_GE(font, 0);
    std::string text;
    for (int i = 0; i < 50; ++i) text += std::string{char(0x88), char(0x9F + i)};
    const int fs = KilnFontSprite::Create(text.c_str(), 1, 1024, font, 0, true);
    ASSERT_GE(fs, 0);
    const KilnFontSprite::Slot* s = KilnFontSprite::GetSlot(fs);
    EXPECT_EQ(s->sheetWidth, 256);
    EXPECT_EQ(s->sheetHeight, 256);
    EXPECT_EQ(s->sheetCount, 1);
    EXPECT_EQ(s->fontSize, 14);
    EXPECT_EQ(KilnTexture::GetWidth(s->textures[0]), 256);
    const LfdGlyph& g = s->glyphs[0x889F];
    EXPECT_EQ(g.sheet, 0);
    EXPECT_EQ(g.bottom - g.top, 16);
    EXPECT_EQ(g.right - g.left, g.abcB + 2);
    // Every glyph lies in one of the 16 rows of the sheet.
    for (int i = 0; i < 50; ++i) {
        const LfdGlyph& r = s->glyphs[0x889F + i];
        EXPECT_EQ(r.top % 16, 0);
        EXPECT_LE(r.bottom, 256);
        EXPECT_LE(r.right, 256);
    }
    KilnFontSprite::Release(fs);
    // The empty text: one sheet of 1 x 1 and no glyphs.
    const int empty = KilnFontSprite::Create("", 1, 1024, font, 0, true);
    ASSERT_GE(empty, 0);
    EXPECT_EQ(KilnFontSprite::GetSlot(empty)->sheetWidth, 1);
    EXPECT_EQ(KilnFontSprite::GetSlot(empty)->sheetCount, 1);
    KilnFontSprite::Release(empty);
    const int f128 = KilnFont::Create(SJ("ＭＳ ゴシック"), 128, 400, false);
    const int big = KilnFontSprite::Create("A", 1, 1024, f128, 0, true);
    EXPECT_GE(big, 0) << "128 is accepted";
    KilnFontSprite::Release(big);
    KilnFont::Release(f128);
    KilnFont::Release(font);
}

// --- Glyph widths ------------------------------------------------------------------------------------

TEST_F(TextTest, GlyphWidthsPerPath)
{
    const char* nichi = SJ("日");
    StartPath(true);
    const int lfd = CRenderer::CreateFontSpriteFromFile("test.lfd", "test.lag", 1, 3192, 0);
    ASSERT_GE(lfd, 0);
    int a = 0, b = 0, c = 0, size = 0;
    ASSERT_TRUE(CRenderer::GetGlyphWidths(lfd, nichi, &a, &b, &c));
    EXPECT_GE(b, 14);
    EXPECT_EQ(a + b + c, 24);
    CRenderer::GetFontCellSize(lfd, &size);
    EXPECT_EQ(size, 24);
    const int font = CRenderer::CreateFont(SJ("ＭＳ ゴシック"), 24, false, false);
    ASSERT_GE(font, 0);
    const int sys = CRenderer::CreateFontSprite(SJ("日付"), 1, 1024, font, 0, 1);
    ASSERT_GE(sys, 0);
    int a2 = 0, b2 = 0, c2 = 0;
    ASSERT_TRUE(CRenderer::GetGlyphWidths(sys, nichi, &a2, &b2, &c2));
    KilnFont::AbcWidths w;
    KilnFont::GetCharWidth(font, 0x93FA, &w);
    EXPECT_EQ(std::make_tuple(a2, b2, c2), std::make_tuple(w.a, w.b, w.c));
    EXPECT_EQ(std::make_tuple(a2, b2, c2), std::make_tuple(a, b, c)) << "same face, same size";
    CRenderer::ReleaseFontSprite(sys);
    CRenderer::ReleaseFontSprite(lfd);
    CRenderer::ReleaseFont(font);

    StartPath(false);
    const int sfont = CRenderer::CreateFont(SJ("ＭＳ ゴシック"), 24, false, false);
    EXPECT_EQ(sfont, 1);
    EXPECT_EQ(CRenderer::GetSoftFontSize(sfont), 23);
    const int ssys = CRenderer::CreateFontSprite(SJ("日付"), 1, 1024, sfont, 0, 1);
    EXPECT_EQ(ssys, 2);
    ASSERT_TRUE(CRenderer::GetGlyphWidths(ssys, nichi, &a, &b, &c));
    EXPECT_EQ(std::make_tuple(a, b, c), std::make_tuple(1, 21, 1));
    CRenderer::GetFontCellSize(ssys, &size);
    EXPECT_EQ(size, 23);
    const int slfd = CRenderer::CreateFontSpriteFromFile("test.lfd", "test.lag", 1, 3192, 0);
    ASSERT_TRUE(CRenderer::GetGlyphWidths(slfd, nichi, &a, &b, &c));
    EXPECT_EQ(std::make_tuple(a, b, c), std::make_tuple(1, 22, 1));
    // A font handle that is not a font gives no font sprite.
    EXPECT_EQ(CRenderer::CreateFontSprite("x", 1, 1024, -1, 0, 1), -1);
    EXPECT_EQ(CRenderer::CreateFontSprite("x", 1, 1024, 40, 0, 1), -1);
    EXPECT_FALSE(CRenderer::GetGlyphWidths(-1, nichi, &a, &b, &c));
    CRenderer::GetFontCellSize(-1, &size);
    EXPECT_EQ(size, -1);
}

// --- Software table and queue --------------------------------------------------------------------

TEST_F(TextTest, SoftwareTableAndHandles)
{
    StartPath(false);
    std::vector<int> made;
    for (int i = 0; i < 63; ++i) made.push_back(CRenderer::CreateFont("x", 20, false, false));
    EXPECT_EQ(made.front(), 1);
    EXPECT_EQ(made.back(), 63);
    EXPECT_EQ(CRenderer::CreateFont("x", 20, false, false), -1);
    EXPECT_EQ(CRenderer::CreateFontSpriteFromFile("test.lfd", "test.lag", 1, 3192, 0), -1);
    for (int bad : {-1, 0, 64, 1000}) {
        CRenderer::ReleaseFont(bad);
        CRenderer::ReleaseFontSprite(bad);
        CRenderer::ResetFontSprite(bad);
        CRenderer::DrawText(bad, "abc", 0, 0, 32767.0f, 0xFFFFFFFFu);
        CRenderer::RenderFontSprite(bad);
    }
    EXPECT_EQ(CRenderer::GetSoftFontSize(0), 24); // slot 0 stays reserved
    CRenderer::ReleaseFont(5);
    EXPECT_EQ(CRenderer::CreateFontSpriteFromFile("test.lfd", "test.lag", 1, 3192, 0), 5);
    EXPECT_EQ(CRenderer::GetSoftFontSize(5), 24);
}

TEST_F(TextTest, SoftwareDrawTextWalksByCharacter)
{
    StartPath(false);
    const int fs = CRenderer::CreateFontSpriteFromFile("test.lfd", "test.lag", 1, 3192, 0);
    ASSERT_EQ(fs, 1);
    // A, B and あ: three characters (two bytes each would give two requests and split the pair).
    CRenderer::DrawText(fs, "AB\x82\xA0", 400, 10, 32767.0f, 0xFFFFFFFFu);
    EXPECT_EQ(CRenderer::CountQueuedGlyphs(fs), 3);
    // A lone lead byte at the end is one character; nothing past the NUL is read.
    const char lone[] = {'A', char(0x82), 0, char(0xA0), 'Z', 0};
    CRenderer::DrawText(fs, lone, 400, 40, 32767.0f, 0xFFFFFFFFu);
    EXPECT_EQ(CRenderer::CountQueuedGlyphs(fs), 5);
    const RectF narrow{0, 0, 1.5f, 26};
    CRenderer::DrawChar(fs, "A", &narrow, 32767.0f, 0xFFFFFFFFu);
    EXPECT_EQ(CRenderer::CountQueuedGlyphs(fs), 5);
    // A pair that is no character of the code page (0x8540) and a user-defined code (0xF040)
    // are blanks, as in the 3D path, whose fonts have no glyph for them; ① (0x8740) is drawn.
    CRenderer::ResetFontSprite(fs);
    CRenderer::DrawText(fs, "\x85\x40\xF0\x40\x87\x40", 400, 10, 32767.0f, 0xFFFFFFFFu);
    EXPECT_EQ(CRenderer::CountQueuedGlyphs(fs), 1);
    CRenderer::ResetFontSprite(fs);
    EXPECT_EQ(CRenderer::CountQueuedGlyphs(fs), 0);

    // The queue holds 2048 characters; the rest are dropped, and the log says so once.
    ASSERT_TRUE(KilnLog::Open("queuelog"));
    const RectF cell{0, 0, 26, 26};
    for (int i = 0; i < CRenderer::kGlyphQueueSize + 10; ++i) CRenderer::DrawChar(fs, "A", &cell, 32767.0f, 0xFFFFFFFFu);
    CRenderer::DrawText(fs, "more text", 0, 0, 32767.0f, 0xFFFFFFFFu);
    KilnLog::Close();
    EXPECT_EQ(testfiles::CountInFile("queuelog.html", "glyph queue full"), 1);
    EXPECT_EQ(CRenderer::CountQueuedGlyphs(fs), CRenderer::kGlyphQueueSize);
    CRenderer::ReleaseFontSprite(fs);
    EXPECT_EQ(CRenderer::CountQueuedGlyphs(fs), 0);

    // Drawn: "A" then "あ" starts 12 pixels later, so the kanji's ink starts before x 12 + 24.
    const int f2 = CRenderer::CreateFontSpriteFromFile("test.lfd", "test.lag", 1, 3192, 0);
    CRenderer::ResetFontSprite(f2);
    CRenderer::DrawText(f2, "A\x82\xA0", 100, 100, 32767.0f, 0xFFFFFFFFu);
    CRenderer::RenderFontSprite(f2);
    const Ink ink = MeasureFrame(Frame());
    EXPECT_GE(ink.left, 100);
    EXPECT_LE(ink.right, 100 + 12 + 24 + 2);
    EXPECT_GE(ink.right, 100 + 12 + 16);
}

// --- A line of Japanese text in each path -------------------------------------------------------

// The test line drawn with a font sprite at (40, 100) in the colour: the finished frame.
std::vector<uint32_t> DrawLine(int fontSprite, uint32_t colour)
{
    CRenderer::ResetFontSprite(fontSprite);
    CRenderer::DrawText(fontSprite, SJ(kLineUtf8), 40, 100, 32767.0f, colour);
    CRenderer::CommitFontSprite(fontSprite);
    CRenderer::RenderFontSprite(fontSprite);
    return Frame();
}

// The ink of the line lies where its 24-pixel characters go; shadow: how far a shadow reaches
// past the right and bottom edges.
void ExpectLineBox(const Ink& ink, int shadow)
{
    EXPECT_GE(ink.left, 40);
    EXPECT_LE(ink.left, 46);
    EXPECT_GE(ink.top, 100);
    EXPECT_LE(ink.top, 106);
    EXPECT_LE(ink.bottom, 100 + 26 + shadow);
    EXPECT_GE(ink.bottom, 100 + 18);
    EXPECT_LE(ink.right, 40 + 24 * kLineChars + shadow);
    EXPECT_GE(ink.right, 40 + 24 * (kLineChars - 1));
}

TEST_F(TextTest, RenderedLineLibraryPath)
{
    StartPath(true);
    const int fs = CRenderer::CreateFontSpriteFromFile("test.lfd", "test.lag", 1, 3192, 0);
    ASSERT_GE(fs, 0);
    const std::vector<uint32_t> px = DrawLine(fs, 0xFFFF8000u);
    CRenderer::SaveFrame(PicturePath("fonts_line_library.bmp").c_str());
    const Ink ink = MeasureFrame(px);
    ExpectLineBox(ink, 0);
    EXPECT_GT(ink.pixels, kLineChars * 40);
    // Ink in the text's colour (orange), fully covered pixels exactly.
    EXPECT_GT(CountColour(px, 0xFF8000, 2), kLineChars * 10);
    EXPECT_EQ(CountColour(px, 0x808080, 8), 0) << "the library path draws no shadow";
    CRenderer::ReleaseFontSprite(fs);

    // A save-slot label from a system font draws the same way.
    StartPath(true);
    const int font = CRenderer::CreateFont(SJ("ＭＳ ゴシック"), 24, false, false);
    const int label = CRenderer::CreateFontSprite(SJ(kLineUtf8), 1, 1024, font, 0, 1);
    ASSERT_GE(label, 0);
    const Ink ink2 = MeasureFrame(DrawLine(label, 0xFFFF8000u));
    EXPECT_EQ(ink2.left, ink.left);
    EXPECT_EQ(ink2.right, ink.right);
    EXPECT_EQ(ink2.top, ink.top);
    EXPECT_EQ(ink2.bottom, ink.bottom);
    CRenderer::ReleaseFontSprite(label);
    CRenderer::ReleaseFont(font);
}

TEST_F(TextTest, RenderedLineSoftwarePath)
{
    StartPath(false);
    const int fs = CRenderer::CreateFontSpriteFromFile("test.lfd", "test.lag", 1, 3192, 0);
    ASSERT_GE(fs, 1);
    const std::vector<uint32_t> px = DrawLine(fs, 0x00FF0000u); // alpha plays no part
    CRenderer::SaveFrame(PicturePath("fonts_line_software.bmp").c_str());
    const Ink ink = MeasureFrame(px);
    ExpectLineBox(ink, 2); // the shadow lies two pixels lower and further right
    EXPECT_GT(CountColour(px, 0xFF0000, 2), kLineChars * 10);
    EXPECT_GT(CountColour(px, 0x808080, 2), kLineChars * 5) << "grey shadow";
    CRenderer::ReleaseFontSprite(fs);
}

} // namespace

namespace {

// A glyph drawn into a character's rectangle (as the message text draws each character) stands
// exactly where DrawText puts it, its A width right of the rectangle, pixel for pixel: the two
// frames are the same (DrawText's box carries the one-pixel margin, so it is drawn one pixel up
// and left), no row or column of the glyph dropped by squeezing.
TEST_F(TextTest, DrawCharPlacesTheGlyphAsDrawTextDoes)
{
    StartPath(true);
    const int fs = CRenderer::CreateFontSpriteFromFile("test.lfd", "test.lag", 1, 3192, 0);
    ASSERT_GE(fs, 0);
    int cell = 0;
    CRenderer::GetFontCellSize(fs, &cell);
    for (const char* utf8 : {"の", "す", "本", "日", "。"}) {
        const char* ch = SJ(utf8);
        int a = 0, b = 0, c = 0;
        ASSERT_TRUE(CRenderer::GetGlyphWidths(fs, ch, &a, &b, &c)) << utf8;
        const auto draw = [&](bool asText) {
            StartPath(true);
            CRenderer::ResetFontSprite(fs);
            if (asText) {
                CRenderer::DrawText(fs, ch, 99, 39, 32767.0f, 0xFFFFFFFF);
            } else {
                const RectF rect{100, 40, float(b + 1), float(cell + 1)};
                CRenderer::DrawChar(fs, ch, &rect, 32767.0f, 0xFFFFFFFF);
            }
            CRenderer::CommitFontSprite(fs);
            CRenderer::RenderFontSprite(fs);
            return Frame();
        };
        const std::vector<uint32_t> text = draw(true), single = draw(false);
        ASSERT_GT(MeasureFrame(text).pixels, 0) << utf8;
        int differing = 0;
        for (size_t i = 0; i < text.size(); ++i) differing += (text[i] & 0xFFFFFF) != (single[i] & 0xFFFFFF);
        EXPECT_EQ(differing, 0) << utf8;
        EXPECT_EQ(MeasureFrame(single).left, MeasureFrame(text).left) << utf8;
    }
    CRenderer::ReleaseFontSprite(fs);
}

} // namespace
