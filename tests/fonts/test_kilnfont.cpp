// System fonts: face lookup, ABC widths, two-level and anti-aliased drawing, bad handles.
#include "platform/KilnFont.h"
#include "platform/ShiftJis.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

namespace {

// Checks system fonts through the integer handles that KilnFont gives out, from face lookup to
// drawn pixels. The drawing tests point a font at a plain block of 32-bit pixels and draw between
// Begin and End. Measure then finds the box and the alpha values of the ink, so drawings are
// judged by position and coverage and not against stored pictures. Character codes are code page
// 932, one or two bytes in a uint16_t. The face tests need the IPA Gothic fonts installed.
constexpr uint16_t kHiraganaA = 0x82A0; // あ
constexpr uint16_t kKanjiNichi = 0x93FA; // 日

// The box starts inside out, so the first inked pixel sets all four sides. Right and bottom are
// exclusive: a lone pixel at x = 10 gives left 10 and right 11. With no ink, right stays -1 and
// alphas is empty.
struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    std::set<unsigned> alphas;
};

// Only the alpha byte decides what counts as ink, and w serves as both width and row stride, so
// rows must follow each other without a gap.
Ink Measure(const std::vector<uint32_t>& px, int w, int h)
{
    Ink ink;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned a = px[size_t(y) * w + x] >> 24;
            if (!a) continue;
            ink.alphas.insert(a);
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x + 1);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y + 1);
        }
    return ink;
}

TEST(KilnFont, SystemFaceNamesResolveToIpaGothic)
{
    // Debian links fonts-japanese-gothic.ttf to the IPA face; compare the real files.
    const auto real = [](const std::string& p) { return std::filesystem::canonical(p).filename().string(); };
    EXPECT_EQ(real(KilnFont::FindFontFile(SJ("ＭＳ ゴシック"))), "ipag.ttf");
    EXPECT_EQ(real(KilnFont::FindFontFile(SJ("ＭＳ Ｐゴシック"))), "ipagp.ttf");
}

TEST(KilnFont, AsciiSpellingsOfTheFaceNamesResolveToIpaGothicToo)
{
    // canonical follows links to the real file and throws when the path does not exist, so a
    // failed lookup fails the test as well.
    const auto real = [](const std::string& p) { return std::filesystem::canonical(p).filename().string(); };
    EXPECT_EQ(real(KilnFont::FindFontFile("MS Gothic")), "ipag.ttf");
    EXPECT_EQ(real(KilnFont::FindFontFile("MS PGothic")), "ipagp.ttf");
}

TEST(KilnFont, AFaceTheMachineLacksFallsToOneWithKana)
{
    // Without a Japanese preference fontconfig would give a Latin face, and text would vanish.
    const int font = KilnFont::Create("No Such Face Sablewick", 24, 400, false);
    ASSERT_GE(font, 0);
    EXPECT_TRUE(KilnFont::HasGlyph(font, 0x82A0)); // hiragana a
    KilnFont::Release(font);
}

TEST(KilnFont, WidthsOfFixedAndProportionalFaces)
{
    const int fixed = KilnFont::Create(SJ("ＭＳ ゴシック"), 24, 400, false);
    const int prop = KilnFont::Create(SJ("ＭＳ Ｐゴシック"), 24, 400, false);
    ASSERT_GE(fixed, 0);
    ASSERT_GE(prop, 0);
    EXPECT_EQ(KilnFont::GetSize(fixed), 24);
    for (uint16_t code : {kHiraganaA, kKanjiNichi}) {
        KilnFont::AbcWidths w;
        ASSERT_TRUE(KilnFont::GetCharWidth(fixed, code, &w));
        EXPECT_GT(w.b, 12);
        EXPECT_GE(w.a, 0);
        EXPECT_EQ(w.a + w.b + w.c, 24) << "a full-width character advances one em";
    }
    KilnFont::AbcWidths fi, pi, fm;
    ASSERT_TRUE(KilnFont::GetCharWidth(fixed, 'i', &fi));
    ASSERT_TRUE(KilnFont::GetCharWidth(prop, 'i', &pi));
    ASSERT_TRUE(KilnFont::GetCharWidth(fixed, 'm', &fm));
    // Half of the size 24; a + b + c is the full advance, blank margins included.
    EXPECT_EQ(fi.a + fi.b + fi.c, 12) << "half-width in the fixed face";
    EXPECT_EQ(fm.a + fm.b + fm.c, 12);
    EXPECT_LT(pi.a + pi.b + pi.c, 12) << "narrow in the proportional face";
    // A code with no character in code page 932 measures as an empty box.
    KilnFont::AbcWidths none;
    // The call still succeeds for such a code; false is kept for cases such as a bad handle.
    EXPECT_TRUE(KilnFont::GetCharWidth(fixed, 0x85A0, &none));
    EXPECT_EQ(none.b, 0);
    KilnFont::Release(fixed);
    KilnFont::Release(prop);
}

TEST(KilnFont, DrawsTwoLevelOrAntialiasedInsideTheCell)
{
    const int font = KilnFont::Create(SJ("ＭＳ ゴシック"), 24, 400, false);
    ASSERT_GE(font, 0);
    KilnFont::AbcWidths w;
    KilnFont::GetCharWidth(font, kHiraganaA, &w);
    for (bool aa : {false, true}) {
        SCOPED_TRACE(aa ? "anti-aliased" : "two-level");
        // A fresh, fully transparent block for each pass, so ink from the two-level pass can't
        // count in the other.
        std::vector<uint32_t> px(64 * 64, 0);
        KilnFont::SetDestination(font, {px.data(), 64, 64, 64});
        ASSERT_TRUE(KilnFont::Begin(font));
        ASSERT_TRUE(aa ? KilnFont::DrawCharAntialias(font, 10, 20, 0xFFFFFFFFu, kHiraganaA)
                       : KilnFont::DrawChar(font, 10, 20, 0xFFFFFFFFu, kHiraganaA));
        KilnFont::End(font);
        const Ink ink = Measure(px, 64, 64);
        EXPECT_GE(ink.left, 10);
        // The right edge is expected at x + b, give or take a pixel: the margin a is not part of
        // the sum, so a caller that wants it adds it to x.
        EXPECT_LE(ink.right, 10 + w.b + 1);
        EXPECT_GE(ink.right, 10 + w.b - 1);
        EXPECT_GE(ink.top, 20);
        EXPECT_LE(ink.bottom, 20 + 24);
        // Guards against a stray speck passing as a glyph: the ink must be more than 14 of the
        // cell's 24 rows high.
        EXPECT_GT(ink.bottom - ink.top, 14);
        if (aa)
            EXPECT_GT(ink.alphas.size(), 8u);
        else
            EXPECT_EQ(ink.alphas, std::set<unsigned>{255});
        // White ink stays white; colour bits are those of the colour.
        for (uint32_t p : px)
            if (p) {
                // Coverage goes into alpha alone: a half-covered white pixel is 0x80FFFFFF, not
                // 0x80808080.
                EXPECT_EQ(p & 0xFFFFFF, 0xFFFFFFu);
            }
    }
    // Outside Begin ... End nothing is drawn.
    EXPECT_FALSE(KilnFont::DrawChar(font, 0, 0, 0xFFFFFFFFu, kHiraganaA));
    KilnFont::Release(font);
}

TEST(KilnFont, ClipsAtTheBlockEdges)
{
    const int font = KilnFont::Create(SJ("ＭＳ ゴシック"), 24, 400, false);
    ASSERT_GE(font, 0);
    // The last 16 pixels lie past the 16 x 16 block and keep a marker value that shows any write
    // beyond its end.
    std::vector<uint32_t> px(16 * 16 + 16, 0xDEADBEEFu);
    std::fill(px.begin(), px.begin() + 16 * 16, 0);
    KilnFont::SetDestination(font, {px.data(), 16, 16, 16});
    KilnFont::Begin(font);
    // The 24-pixel cell spans -6 to 17 across and -8 to 15 down, so it crosses the left, top and
    // right edges.
    KilnFont::DrawCharAntialias(font, -6, -8, 0xFFFFFFFFu, kKanjiNichi);
    // From (8, 4) the cell reaches past the right and bottom edges.
    KilnFont::DrawCharAntialias(font, 8, 4, 0xFFFFFFFFu, kKanjiNichi);
    KilnFont::End(font);
    for (size_t i = 16 * 16; i < px.size(); ++i) EXPECT_EQ(px[i], 0xDEADBEEFu);
    // Some ink must remain, or drawing nothing at all would pass the marker check.
    EXPECT_FALSE(Measure(std::vector<uint32_t>(px.begin(), px.begin() + 256), 16, 16).alphas.empty());
    KilnFont::Release(font);
}

TEST(KilnFont, BadHandlesAndFacesDoNothing)
{
    EXPECT_EQ(KilnFont::GetSize(-1), -1);
    // Handles run from 0 to kMaxFonts - 1, so this is the first one out of range.
    EXPECT_EQ(KilnFont::GetSize(KilnFont::kMaxFonts), -1);
    EXPECT_EQ(KilnFont::GetSize(12345), -1);
    // Starts non-zero, so the 0 expected in b shows that a failed call clears the widths.
    KilnFont::AbcWidths w{5, 5, 5};
    EXPECT_FALSE(KilnFont::GetCharWidth(-1, 'a', &w));
    EXPECT_EQ(w.b, 0);
    EXPECT_FALSE(KilnFont::Begin(-1));
    EXPECT_FALSE(KilnFont::DrawCharAntialias(300, 0, 0, 0xFFFFFFFFu, 'a'));
    KilnFont::Release(-1);
    KilnFont::Release(999);
    EXPECT_EQ(KilnFont::Create(SJ("ＭＳ ゴシック"), 0, 400, false), -1);
    EXPECT_EQ(KilnFont::CreateFromFile("/nonexistent/font.ttf", 24, 400, false), -1);
}

TEST(KilnFont, CodePageConversion)
{
    // A code above 0xFF is a lead byte followed by a trail byte, and a result of 0 means no
    // character. 0x4142 gives 0 because 0x41 is a plain 'A' and can't start a pair.
    EXPECT_EQ(KilnFont::ToUnicode(kHiraganaA), 0x3042u);
    EXPECT_EQ(KilnFont::ToUnicode('A'), uint32_t('A'));
    EXPECT_EQ(KilnFont::ToUnicode(0xB1), 0xFF71u); // half-width katakana
    EXPECT_EQ(KilnFont::ToUnicode(0x82), 0u);      // a lone lead byte
    EXPECT_EQ(KilnFont::ToUnicode(0x4142), 0u);    // not a lead byte
}

} // namespace
