// LFD bitmap fonts: file checks, the pen walk of DrawText, the font-sprite slots, and the glyph
// sheets laid out from a system font's characters.
#include "files/FontBuilder.h"
#include "files/KilnFontSprite.h"
#include "files/LfdWriter.h"
#include "platform/KilnFont.h"
#include "platform/KilnLog.h"
#include "platform/KilnSprite.h"
#include "platform/ShiftJis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kKanji = 0x889F; // 亜

struct Quads {
    std::vector<KilnFontSprite::GlyphQuad> list;
    static void Add(const KilnFontSprite::GlyphQuad& q, void* user) { static_cast<Quads*>(user)->list.push_back(q); }
};

// A table with glyphs for 'A', 'B' and one kanji: rectangle 10 wide, 18 high, abcA 2.
std::vector<LfdGlyph> SmallTable()
{
    std::vector<LfdGlyph> t = LfdWriter::EmptyGlyphTable();
    t['A'] = {0, 0, 0, 10, 18, 2, 8, 0};
    t['B'] = {0, 10, 0, 20, 18, 2, 8, 0};
    t[kKanji] = {1, 0, 20, 10, 38, 2, 14, 0};
    return t;
}

Quads Layout(const char* text, int size = 16, int x = 100, int y = 50)
{
    const std::vector<LfdGlyph> t = SmallTable();
    Quads q;
    KilnFontSprite::LayoutText(t.data(), size, text, x, y, Quads::Add, &q);
    return q;
}

TEST(LfdPen, LetterTabLetter)
{
    const Quads q = Layout("A\tB");
    ASSERT_EQ(q.list.size(), 2u);
    EXPECT_FLOAT_EQ(q.list[0].destination.x, 102.0f); // pen 100 + abcA
    EXPECT_FLOAT_EQ(q.list[1].destination.x, 100.0f + 8 + 64 + 2);
    EXPECT_FLOAT_EQ(q.list[1].source.x, 10.0f);
    EXPECT_FLOAT_EQ(q.list[1].destination.w, 10.0f);
    EXPECT_FLOAT_EQ(q.list[1].destination.h, 18.0f);
}

TEST(LfdPen, ControlCharactersAndMissingGlyphs)
{
    struct Case {
        const char* text;
        float x;  // the second glyph's destination x
        float y;
    };
    const std::string kanjiA = std::string("\x88\x9F") + "A";
    const std::vector<Case> cases = {
        {"A\nB", 102.0f, 66.0f},            // line feed: back to the start, down one size
        {"AB", 110.0f, 50.0f},              // a one-byte glyph advances size / 2
        {"A B", 118.0f, 50.0f},             // space: size / 2
        {"A\bB", 102.0f - 16 + 8, 50.0f},   // backspace: back one size
        {"AzB", 100.0f + 8 + 16 + 2, 50.0f},        // a one-byte code with no glyph: a whole size
        {"A\x82\xA0" "B", 100.0f + 8 + 16 + 2, 50.0f}, // a two-byte code with no glyph: one size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Quads q = Layout(c.text);
        ASSERT_EQ(q.list.size(), 2u);
        EXPECT_FLOAT_EQ(q.list[1].destination.x, c.x);
        EXPECT_FLOAT_EQ(q.list[1].destination.y, c.y);
    }
    const Quads k = Layout(kanjiA.c_str());
    ASSERT_EQ(k.list.size(), 2u);
    EXPECT_EQ(k.list[0].sheet, 1);
    EXPECT_FLOAT_EQ(k.list[1].destination.x, 100.0f + 16 + 2); // a two-byte glyph advances size
}

TEST(LfdPen, OddSizesCutTowardZero)
{
    // Size 15: a one-byte advance is 7; the pen is a float but each quad starts at its whole part.
    const Quads q = Layout("A\bA\tA", 15, 10, 0);
    ASSERT_EQ(q.list.size(), 3u);
    EXPECT_FLOAT_EQ(q.list[1].destination.x, 10 + 7 - 15 + 2);
    EXPECT_FLOAT_EQ(q.list[2].destination.x, 10 + 7 - 15 + 7 + 60 + 2);
}

TEST(LfdPen, LoneLeadByteAtTheEndIsOneCharacter)
{
    // The lead byte is followed by the NUL: it is taken alone (a one-byte code without a glyph),
    // and nothing after the NUL is read.
    char text[4] = {'A', char(0x88), 0, char(0x9F)};
    const Quads q = Layout(text);
    ASSERT_EQ(q.list.size(), 1u);
    std::vector<LfdGlyph> t = SmallTable();
    t[0x88] = {0, 0, 0, 4, 4, 0, 4, 0};
    Quads q2;
    KilnFontSprite::LayoutText(t.data(), 16, text, 0, 0, Quads::Add, &q2);
    ASSERT_EQ(q2.list.size(), 2u);
    EXPECT_FLOAT_EQ(q2.list[1].destination.x, 8.0f);
}

// --- File checks -------------------------------------------------------------------------------

TEST(LfdFile, ChecksMagicSheetCountAndLength)
{
    const std::vector<LfdGlyph> t = SmallTable();
    const std::vector<uint8_t> good = LfdWriter::Build(16, 256, 256, {"s0", "s1"}, t.data());
    KilnFontSprite::LfdHeader h{};
    const char* names = nullptr;
    const uint8_t* glyphs = nullptr;
    ASSERT_EQ(KilnFontSprite::ParseLfd(good.data(), good.size(), &h, &names, &glyphs), nullptr);
    EXPECT_EQ(h.fontSize, 16);
    EXPECT_EQ(h.sheetCount, 2);
    EXPECT_STREQ(names + 32, "s1");
    EXPECT_EQ(glyphs, good.data() + 20 + 64);

    std::vector<uint8_t> magic = good;
    magic[2] = 'X';
    EXPECT_STREQ(KilnFontSprite::ParseLfd(magic.data(), magic.size(), &h, nullptr, nullptr),
                 SJ("ＬＦＤファイルではありません"));
    for (int count : {33, -1, 0x7FFFFFFF, int(0x80000000u)}) {
        const std::vector<uint8_t> bad = LfdWriter::BuildWithCount(16, 256, 256, {"s0"}, t.data(), count);
        EXPECT_NE(KilnFontSprite::ParseLfd(bad.data(), bad.size(), &h, nullptr, nullptr), nullptr) << count;
    }
    for (int size : {0, -16, 4097}) {
        const std::vector<uint8_t> bad = LfdWriter::Build(size, 256, 256, {"s0"}, t.data());
        EXPECT_NE(KilnFontSprite::ParseLfd(bad.data(), bad.size(), &h, nullptr, nullptr), nullptr) << size;
    }
    const std::vector<uint8_t> none = LfdWriter::Build(16, 256, 256, {}, t.data());
    EXPECT_EQ(KilnFontSprite::ParseLfd(none.data(), none.size(), &h, nullptr, nullptr), nullptr);
    // Cut anywhere short of the whole glyph table.
    for (size_t cut : {size_t(0), size_t(3), size_t(19), size_t(20 + 63), good.size() - 1})
        EXPECT_NE(KilnFontSprite::ParseLfd(good.data(), cut, &h, nullptr, nullptr), nullptr) << cut;
    // 32 sheets claimed but only one name present.
    const std::vector<uint8_t> few = LfdWriter::BuildWithCount(16, 256, 256, {"s0"}, t.data(), 32);
    EXPECT_NE(KilnFontSprite::ParseLfd(few.data(), few.size(), &h, nullptr, nullptr), nullptr);
}

TEST(LfdFile, ALongSheetNameIsCutBetweenCharacters)
{
    const std::vector<LfdGlyph> t = SmallTable();
    // 16 two-byte characters: 32 bytes, one more than the field holds with its NUL.
    std::string name;
    for (int i = 0; i < 16; ++i) name += "\x82\xA0";
    const std::vector<uint8_t> file = LfdWriter::Build(16, 256, 256, {name}, t.data());
    const char* names = nullptr;
    ASSERT_EQ(KilnFontSprite::ParseLfd(file.data(), file.size(), nullptr, &names, nullptr), nullptr);
    EXPECT_EQ(std::string(names, strnlen(names, 32)), name.substr(0, 30));
}

TEST(LfdFile, GlyphsOnMissingSheetsAreMissing)
{
    std::vector<LfdGlyph> t = SmallTable();
    t['C'] = {2, 0, 0, 8, 8, 0, 8, 0};  // the font has sheets 0 and 1 only
    t['D'] = {-7, 0, 0, 8, 8, 0, 8, 0};
    t['E'] = {1, 0, 0, 8, 8, 0, 8, 0};
    const std::vector<uint8_t> file = LfdWriter::Build(16, 256, 256, {"s0", "s1"}, t.data());
    std::vector<LfdGlyph> out(KilnFontSprite::kGlyphCount);
    KilnFontSprite::CopyGlyphTable(file.data() + 20 + 64, 2, out.data());
    EXPECT_EQ(out['C'].sheet, -1);
    EXPECT_EQ(out['D'].sheet, -1);
    EXPECT_EQ(out['E'].sheet, 1);
    EXPECT_EQ(out[kKanji].abcB, 14);
}

// --- Slots (no sheet textures: sheet source null) -------------------------------------------------

TEST(LfdSlots, CreateDrawAndRelease)
{
    KilnFontSprite::Initialize();
    const std::vector<LfdGlyph> t = SmallTable();
    const std::vector<uint8_t> file = LfdWriter::Build(16, 256, 256, {"s0", "s1"}, t.data());
    const int slot = KilnFontSprite::CreateFromMemory(file.data(), file.size(), nullptr, 1, 3192, 0);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(KilnFontSprite::GetFontSize(slot), 16);
    const KilnFontSprite::Slot* s = KilnFontSprite::GetSlot(slot);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sheetCount, 2);
    EXPECT_EQ(s->textures[0], -1);

    KilnFontSprite::ResetSprites(slot);
    KilnFontSprite::DrawText(slot, "AB\x88\x9F", 0, 0, 32767.0f, 0xFFFFFFFFu);
    EXPECT_EQ(KilnSprite::GetQueuedCount(s->sprites[0]), 2);
    EXPECT_EQ(KilnSprite::GetQueuedCount(s->sprites[1]), 1);
    const RectF r{0, 0, 20, 20};
    EXPECT_EQ(KilnFontSprite::DrawChar(slot, "\x82\xA0", &r, 32767.0f, 0xFFFFFFFFu), 2); // no glyph: still 2
    EXPECT_EQ(KilnFontSprite::DrawChar(slot, "A", &r, 32767.0f, 0xFFFFFFFFu), 1);
    EXPECT_EQ(KilnFontSprite::DrawChar(slot, "", &r, 32767.0f, 0xFFFFFFFFu), 0);
    EXPECT_EQ(KilnSprite::GetQueuedCount(s->sprites[0]), 3);
    int a = -1, b = -1, c = -1;
    EXPECT_TRUE(KilnFontSprite::GetGlyphWidths(slot, "\x88\x9Fxyz", &a, &b, &c));
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 14);
    EXPECT_EQ(c, 0);
    EXPECT_TRUE(KilnFontSprite::GetGlyphWidths(slot, "q", &a, nullptr, nullptr));
    EXPECT_EQ(a, 0);
    KilnFontSprite::ResetSprites(slot);
    EXPECT_EQ(KilnSprite::GetQueuedCount(s->sprites[0]), 0);

    KilnFontSprite::Release(slot);
    EXPECT_EQ(KilnFontSprite::GetSlot(slot), nullptr);
    KilnFontSprite::Finalize();
}

TEST(LfdSlots, BadFilesLeaveTheSlotFree)
{
    KilnFontSprite::Initialize();
    const std::vector<LfdGlyph> t = SmallTable();
    std::vector<uint8_t> magic = LfdWriter::Build(16, 256, 256, {"s0"}, t.data());
    magic[0] = 'X';
    const std::vector<uint8_t> many = LfdWriter::Build(16, 256, 256, std::vector<std::string>(33, "s"), t.data());
    const int first = KilnFontSprite::TakeFreeSlot();
    KilnFontSprite::FreeSlot(first);
    EXPECT_EQ(KilnFontSprite::CreateFromMemory(magic.data(), magic.size(), nullptr, 1, 256, 0), -1);
    EXPECT_EQ(KilnFontSprite::CreateFromMemory(many.data(), many.size(), nullptr, 1, 256, 0), -1);
    EXPECT_EQ(KilnFontSprite::CreateFromMemory(many.data(), 100, nullptr, 1, 256, 0), -1);
    EXPECT_EQ(KilnFontSprite::TakeFreeSlot(), first); // nothing stayed taken
    KilnFontSprite::FreeSlot(first);
    KilnFontSprite::Finalize();
}

TEST(LfdSlots, AFontThatCannotBeReadIsNamedOnStandardError)
{
    KilnFontSprite::Initialize();
    const bool echo = KilnLog::EchoesToStandardError();
    KilnLog::EchoToStandardError(true);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(KilnFontSprite::CreateFromFile("no-such-font.lfd", nullptr, 1, 256, 0), -1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    KilnLog::EchoToStandardError(echo);
    EXPECT_NE(err.find("no-such-font.lfd"), std::string::npos) << err;
    KilnFontSprite::Finalize();
}

TEST(LfdSlots, BadHandlesDoNothing)
{
    for (int slot : {-1, KilnFontSprite::kMaxSlots, 100000, 7}) {
        const RectF r{0, 0, 10, 10};
        KilnFontSprite::DrawText(slot, "abc", 0, 0, 0, 0);
        EXPECT_EQ(KilnFontSprite::DrawChar(slot, "a", &r, 0, 0), 0);
        EXPECT_FALSE(KilnFontSprite::GetGlyphWidths(slot, "a", nullptr, nullptr, nullptr));
        EXPECT_EQ(KilnFontSprite::GetFontSize(slot), -1);
        KilnFontSprite::ResetSprites(slot);
        KilnFontSprite::CommitSprites(slot);
        KilnFontSprite::RenderSprites(slot);
        KilnFontSprite::Release(slot);
        EXPECT_FALSE(KilnFontSprite::FreeSlot(slot));
    }
}

// --- Sheets from a system font ---------------------------------------------------------------------

// Every character measures b = its code's low byte % 7 + 5 (or a fixed width).
struct FakePainter : KilnFontSprite::SheetPainter {
    int fixedB = -1;
    int sheets = 0;
    int measured = 0;
    std::map<uint16_t, int> draws;
    void Measure(uint16_t code, int* a, int* b, int* c) override
    {
        ++measured;
        *a = 1;
        *b = fixedB >= 0 ? fixedB : (code & 0xFF) % 7 + 5;
        *c = 1;
    }
    bool AddSheet() override
    {
        ++sheets;
        return true;
    }
    void Draw(int, int, int, uint16_t code) override { ++draws[code]; }
};

TEST(FontSheets, SheetSizeFromTheText)
{
    int w = 0, h = 0;
    KilnFontSprite::PlanSheetSize(100, 16, 4096, 4096, &w, &h); // size 14, 100 bytes
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 256);
    KilnFontSprite::PlanSheetSize(1, 26, 4096, 4096, &w, &h);   // one byte: at least the cell
    EXPECT_EQ(w, 32);
    KilnFontSprite::PlanSheetSize(0, 26, 4096, 4096, &w, &h);   // empty: 1 x 1
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    KilnFontSprite::PlanSheetSize(100000, 26, 2048, 1024, &w, &h); // the device's limits
    EXPECT_EQ(w, 2048);
    EXPECT_EQ(h, 1024);
}

TEST(FontSheets, Size14With100BytesGivesOneSheetOf16Rows)
{
    // 50 distinct two-byte characters, 12 pixels wide: cell 16, 256 / 14 = 18 a row.
    std::string text;
    for (int i = 0; i < 50; ++i) {
        text += char(0x88);
        text += char(0x9F + i);
    }
    std::vector<LfdGlyph> glyphs = LfdWriter::EmptyGlyphTable();
    FakePainter p;
    p.fixedB = 12;
    ASSERT_EQ(KilnFontSprite::BuildSheets(text.c_str(), 14, 256, 256, glyphs.data(), p), 1);
    EXPECT_EQ(p.sheets, 1);
    const LfdGlyph& first = glyphs[0x889F];
    EXPECT_EQ(first.sheet, 0);
    EXPECT_EQ(first.left, 0);
    EXPECT_EQ(first.right, 14);
    EXPECT_EQ(first.bottom, 16);
    EXPECT_EQ(first.abcB, 12);
    const LfdGlyph& row1 = glyphs[0x889F + 18]; // the 19th goes to the second row
    EXPECT_EQ(row1.top, 16);
    EXPECT_EQ(row1.left, 0);
    // 16 rows: 16 x 18 = 288 characters fit; the 289th needs a second sheet.
    std::string big;
    for (int i = 0; i < 289; ++i) {
        big += char(0x89 + i / 188);
        big += char(0x40 + i % 188);
    }
    std::vector<LfdGlyph> g2 = LfdWriter::EmptyGlyphTable();
    FakePainter p2;
    p2.fixedB = 12;
    EXPECT_EQ(KilnFontSprite::BuildSheets(big.c_str(), 14, 256, 256, g2.data(), p2), 2);
    EXPECT_EQ(g2[0x8940].sheet, 0);
    EXPECT_EQ(g2[uint16_t(0x89 + 288 / 188) << 8 | (0x40 + 288 % 188)].sheet, 1);
}

TEST(FontSheets, RepeatsAreFoundBeforeTheFitTest)
{
    // A row full up to its end; the repeated character must not be measured or placed again.
    std::vector<LfdGlyph> glyphs = LfdWriter::EmptyGlyphTable();
    FakePainter p;
    p.fixedB = 30;
    // Sheet 64 wide: one 32-wide cell a row (32 + 32 = 64 is not < 64), 64 / 18 = 3 rows.
    ASSERT_EQ(KilnFontSprite::BuildSheets("AAABBBCCCAAA", 16, 64, 64, glyphs.data(), p), 1);
    EXPECT_EQ(p.measured, 3);
    EXPECT_EQ(p.draws['A'], 1);
    EXPECT_EQ(glyphs['C'].top, 36);
}

TEST(FontSheets, RowsComeFromTheHeightAndNarrowOnesFillGaps)
{
    std::vector<LfdGlyph> glyphs = LfdWriter::EmptyGlyphTable();
    struct Widths : FakePainter {
        void Measure(uint16_t code, int* a, int* b, int* c) override
        {
            *a = 0;
            *b = code == 'n' ? 2 : (code == 'W' || code == 'X') ? 40 : 60;
            *c = 0;
        }
    } p;
    // A wide, low sheet: 128 x 40 holds two rows of cell 18 (counting from the width would give
    // seven, five of them below the sheet's bottom).
    ASSERT_EQ(KilnFontSprite::BuildSheets("WXYZnV", 16, 128, 40, glyphs.data(), p), 2);
    EXPECT_EQ(glyphs['X'].left, 42);
    EXPECT_EQ(glyphs['Y'].top, 18); // 84 + 62 does not fit the first row
    EXPECT_EQ(glyphs['Z'].left, 62);
    EXPECT_EQ(glyphs['Z'].top, 18);
    EXPECT_EQ(glyphs['n'].sheet, 0); // a narrow one fills the gap of the upper row
    EXPECT_EQ(glyphs['n'].top, 0);
    EXPECT_EQ(glyphs['n'].left, 84);
    EXPECT_EQ(glyphs['V'].sheet, 1);
    EXPECT_EQ(glyphs['V'].top, 0);
    for (uint16_t c : {'W', 'X', 'Y', 'Z', 'n', 'V'}) EXPECT_LE(glyphs[c].bottom, 40);
}

TEST(FontSheets, TooManySheetsOrTooWideFails)
{
    std::string text;
    for (int i = 0; i < 40; ++i) text += char('0' + i);
    std::vector<LfdGlyph> glyphs = LfdWriter::EmptyGlyphTable();
    FakePainter p;
    p.fixedB = 20;
    // One character a sheet: the 32nd sheet is refused, so 31 characters at most.
    EXPECT_EQ(KilnFontSprite::BuildSheets(text.substr(0, 31).c_str(), 16, 24, 20, glyphs.data(), p), 31);
    glyphs = LfdWriter::EmptyGlyphTable();
    EXPECT_EQ(KilnFontSprite::BuildSheets(text.substr(0, 32).c_str(), 16, 24, 20, glyphs.data(), p), -1);
    // A character wider than the sheet, or a sheet lower than a cell, never fits.
    glyphs = LfdWriter::EmptyGlyphTable();
    p.fixedB = 40;
    EXPECT_EQ(KilnFontSprite::BuildSheets("A", 16, 32, 32, glyphs.data(), p), -1);
    p.fixedB = 4;
    EXPECT_EQ(KilnFontSprite::BuildSheets("A", 16, 32, 10, glyphs.data(), p), -1);
    EXPECT_EQ(KilnFontSprite::BuildSheets("", 16, 1, 1, glyphs.data(), p), 1);
}

TEST(FontSheets, TheCodePageSetHoldsTheNecAndIbmRows)
{
    const std::vector<uint16_t> cp932 = FontBuilder::CharacterSet("cp932");
    const std::vector<uint16_t> jis = FontBuilder::CharacterSet("jis0208");
    auto has = [](const std::vector<uint16_t>& set, uint16_t code) {
        return std::find(set.begin(), set.end(), code) != set.end();
    };
    // ①, ㎝, Ⅲ (NEC row 13), 﨑, 髙 (NEC-selected IBM rows), 髙 again in the IBM rows, and 亜.
    for (uint16_t code : {0x8740, 0x8770, 0x8756, 0xED95, 0xEEE0, 0xFBFC, 0x889F}) {
        EXPECT_TRUE(has(cp932, code)) << std::hex << code;
        EXPECT_EQ(has(jis, code), code == 0x889F) << std::hex << code;
    }
    // No code without a character, nor a user-defined one.
    for (uint16_t code : {0x8540, 0x879F, 0xF040, 0xF9FC, 0x827F})
        EXPECT_FALSE(has(cp932, code)) << std::hex << code;
    EXPECT_GT(cp932.size(), jis.size() + 700);
}

TEST(FontSheets, SystemFontSizeLimit)
{
    KilnFontSprite::Initialize();
    const int f129 = KilnFont::Create(SJ("ＭＳ ゴシック"), 129, 400, false);
    ASSERT_GE(f129, 0);
    EXPECT_EQ(KilnFontSprite::Create("A", 1, 1024, f129, 0, true), -1);
    EXPECT_EQ(KilnFontSprite::Create("A", 1, 1024, -1, 0, true), -1);
    const int taken = KilnFontSprite::TakeFreeSlot();
    EXPECT_EQ(taken, 0); // the failures left every slot free
    KilnFontSprite::FreeSlot(taken);
    KilnFont::Release(f129);
    KilnFontSprite::Finalize();
}

} // namespace
