// The animated text: layout (wrapping, hanging closing marks, newlines at the bottom, inline
// tags, half-width characters), its bounded text store, the staggered character clock and the
// phases.
#include "TextWorld.h"

#include "files/KilnFontSprite.h"
#include "files/LfdWriter.h"
#include "platform/KilnSprite.h"
#include "platform/ShiftJis.h"
#include "runtime/FontFx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using textworld::Positions;

class FontFxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        textworld::Enter();
        fx = FontFx::Create(CRenderer::CreateFontSpriteFromFile("t.lfd", "t.lag", 1, 3192, 0), -1, nullptr,
                            nullptr, nullptr);
    }
    void TearDown() override { fx->Release(); }
    FontFx* fx = nullptr;
};

std::string Bytes(const FontFx& fx, int index)
{
    const CListNode* n = fx.Chars().First();
    for (int i = 0; n && i < index; ++i) n = n->Next();
    if (!n) return "";
    return std::string(static_cast<const CFontFxChar*>(n)->effect.bytes, 2);
}

TEST_F(FontFxTest, LayoutTable)
{
    // A two-byte glyph of the software font advances 24 pixels on lines of 24.
    const struct {
        const char* utf8;
        FontFxRect rect;
        int lineSpacing;
        const char* positions;
        int endX, endY;
    } table[] = {
        // the fifth character reaches the right edge and wraps
        {"あいうえお", {0, 0, 100, 200}, 0, "0,0 24,0 48,0 72,0 0,24", 24, 24},
        // a character ending exactly on the edge wraps too
        {"あいうえ", {0, 0, 96, 200}, 0, "0,0 24,0 48,0 0,24", 24, 24},
        // the three closing marks hang past the edge; the character after them wraps
        {"あいう。え", {0, 0, 96, 200}, 0, "0,0 24,0 48,0 72,0 0,24", 24, 24},
        {"あいう、え", {0, 0, 96, 200}, 0, "0,0 24,0 48,0 72,0 0,24", 24, 24},
        {"あいう」え", {0, 0, 96, 200}, 0, "0,0 24,0 48,0 72,0 0,24", 24, 24},
        // line spacing is added at a wrap
        {"あいうえ", {0, 0, 96, 200}, 8, "0,0 24,0 48,0 0,32", 24, 32},
        // a newline moves down line spacing + 24 + 2
        {"あ\nい", {10, 0, 200, 200}, 8, "10,0 10,34", 34, 34},
        // a newline reaching the bottom stops the layout; the end is the pen after it
        {"あ\nい", {0, 0, 200, 26}, 0, "0,0", 0, 26},
        // a wrap reaching the bottom stops; the character stays where it was placed
        {"あいう", {0, 0, 48, 24}, 0, "0,0 24,0", 0, 24},
        // a pen at or past the edge at the end moves to a new line of a fixed 24
        {"あ。", {0, 0, 48, 200}, 8, "0,0 24,0", 0, 24},
    };
    for (const auto& row : table) {
        fx->SetLineSpacing(row.lineSpacing);
        fx->SetText(SJ(row.utf8), row.rect);
        EXPECT_EQ(Positions(*fx), row.positions) << row.utf8;
        EXPECT_EQ(fx->EndX(), row.endX) << row.utf8;
        EXPECT_EQ(fx->EndY(), row.endY) << row.utf8;
    }
}

TEST_F(FontFxTest, InlineTags)
{
    fx->SetTagRect(1, {0, 0, 10, 8});
    const struct {
        const char* text;
        const char* positions;
    } table[] = {
        {"[x=10]\x82\xa0", "10,0"},        // decimal
        {"[x=0x10]\x82\xa0", "16,0"},      // hexadecimal
        {"[x=-0x2]\x82\xa0", "-2,0"},
        {"[y=-4]\x82\xa0", "0,-4"},
        {"[y:12]\x82\xa0", "0,12"},        // the byte after the letter is skipped whatever it is
        {"[x10]\x82\xa0", "0,0"},          // ... so the number here is "0"
        {"\x82\xa0[n]\x82\xa0", "0,0 0,26"}, // a break without line spacing
        {"[t=1]\x82\xa0", "0,8 10,0"},     // an image cell centred on the line, 10 wide
        {"[q=5]\x82\xa0", "0,0"},          // other letters are ignored
        {"[x=]\x82\xa0", "0,0"},           // no number: nothing
        {"\x82\xa0[x=5", "0,0"},           // no closing bracket: the rest is not read
        {"\x82\xa0\x82", "0,0"},           // a lone lead byte before the NUL shows nothing
        // A move stops at the screen's size (640 x 480), so repeated large moves cannot overflow.
        {"[y=2147483647][y=2147483647]\x82\xa0", "0,960"},
        {"[y=2147483647][y=-2147483647][y=2147483647]\x82\xa0", "0,480"},
        {"[x=-9999][y=-0x80000000]\x82\xa0", "-640,480"},
    };
    for (const auto& row : table) {
        fx->SetLineSpacing(8);
        fx->SetText(row.text, {0, 0, 600, 400});
        EXPECT_EQ(Positions(*fx), row.positions) << row.text;
    }
    const CFontFxChar* cell = static_cast<const CFontFxChar*>(fx->Chars().First());
    fx->SetText("[t=1]", {0, 0, 600, 400});
    cell = static_cast<const CFontFxChar*>(fx->Chars().First());
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->kind, CFontFxChar::ImageCell);
    EXPECT_EQ(cell->cell, 1);
    EXPECT_EQ(cell->height, 8);
}

TEST(FontFxTags, ValuesFromTheThirdByte)
{
    const struct {
        const char* tag;
        bool found;
        int value;
    } table[] = {
        {"x=12", true, 12}, {"x=0x1F", true, 31}, {"x=0XfF", true, 255}, {"x=-7", true, -7},
        {"x=ab3", true, 3}, {"x1", false, 0},     {"x", false, 0},       {"x=-", false, 0},
        {"x2147483647", true, 147483647}, {"x=99999999999", true, 2147483647},
        {"x=-0x80000000", true, 2147483647}, // no 32-bit twin: the largest value
        {"x=-0xFFFFFFFF", true, 1},
    };
    for (const auto& row : table) {
        int v = 0;
        EXPECT_EQ(FontFxText::TagValue(row.tag, &v), row.found) << row.tag;
        if (row.found) {
            EXPECT_EQ(v, row.value) << row.tag;
        }
    }
}

TEST_F(FontFxTest, SingleBytesBecomeFullWidthWithVoicedMarksMerged)
{
    const struct {
        const char* text;
        std::vector<const char*> chars; // UTF-8
    } table[] = {
        {"A1 z", {"Ａ", "１", "　", "ｚ"}},
        {"\xb6\xde", {"ガ"}},            // ｶﾞ
        {"\xca\xdf\xcd\xde", {"パ", "ベ"}}, // ﾊﾟﾍﾞ
        {"\xb3\xde", {"ヴ"}},            // ｳﾞ
        {"\xb1\xde", {"ア", "゛"}},      // ｱ cannot take the mark
        {"\xb6\xdf", {"カ", "゜"}},      // nor ｶ the semi-voiced one
        {"\xa1\xa2\xa3\xa4\xb0\xdd", {"。", "「", "」", "、", "ー", "ン"}},
        {"~\\\x7f", {"～", "＼", "　"}},
    };
    for (const auto& row : table) {
        fx->SetText(row.text, {0, 0, 600, 400});
        ASSERT_EQ(fx->CharCount(), int(row.chars.size())) << row.text;
        for (size_t i = 0; i < row.chars.size(); ++i) EXPECT_EQ(Bytes(*fx, int(i)), SJ(row.chars[i])) << row.text;
    }
    // Half-width characters have no exemption from wrapping: "｡" at the edge wraps.
    fx->SetText("\x82\xa0\x82\xa0\x82\xa0\xa1", {0, 0, 96, 200});
    EXPECT_EQ(Positions(*fx), "0,0 24,0 48,0 0,24");
}

TEST_F(FontFxTest, TheTextStoreIsBounded)
{
    const std::string line(1000, 'a');
    fx->SetText(line.c_str(), {0, 0, 100000, 100000});
    for (int i = 0; i < 6; ++i) fx->AddText(line.c_str(), {0, 0, 100000, 100000});
    EXPECT_EQ(strlen(fx->FullText()), size_t(FontFx::kFullTextBytes - 1));
    // Two-byte characters are never split at the bound.
    std::string kana;
    for (int i = 0; i < 2100; ++i) kana += "\x82\xa0";
    fx->SetText("ab", {0, 0, 100000, 100000});
    fx->AddText(kana.c_str(), {0, 0, 100000, 100000});
    EXPECT_EQ(strlen(fx->FullText()), size_t(FontFx::kFullTextBytes - 2));
    EXPECT_EQ(fx->CharCount(), 2 + 2100); // the layout still reads each text whole
}

TEST_F(FontFxTest, AddTextAfterClearTextActsAsSetText)
{
    fx->SetText("\x82\xa0\x82\xa0", {0, 0, 600, 400});
    fx->ClearText();
    EXPECT_EQ(fx->CharCount(), 0);
    EXPECT_EQ(fx->EndX(), 48); // pen and end stay
    fx->AddText("\x82\xa2", {24, 24, 600, 400});
    EXPECT_STREQ(fx->FullText(), "\x82\xa2");
    EXPECT_EQ(Positions(*fx), "24,24");
    fx->AddText("\x82\xa4", {24, 24, 600, 400});
    EXPECT_STREQ(fx->FullText(), "\x82\xa2\x82\xa4");
    EXPECT_EQ(Positions(*fx), "24,24 48,24");
}

TEST_F(FontFxTest, EmptyTextIsInEveryPhase)
{
    fx->SetText("", {0, 0, 600, 400});
    for (int p = 0; p < 4; ++p) EXPECT_TRUE(fx->AllInPhase(p));
}

// Records the effect time each character's appear callback sees; ends the phase at 0.1 s.
std::vector<std::pair<char, float>> gSeen;
int RecordAppear(FontFxEffect* e)
{
    gSeen.emplace_back(e->bytes[1], e->time);
    return e->time >= 0.1f - 1e-6f;
}

TEST_F(FontFxTest, CharactersStartOneDelayAfterAnother)
{
    FontFx* t = FontFx::Create(fx->GetFontSprite(), -1, RecordAppear, nullptr, nullptr);
    t->SetCharDelay(0.05f);
    t->SetText("\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8", {0, 0, 600, 400}); // あいうえお
    gSeen.clear();
    t->SetTime(0.2f);
    t->Update();
    // The fifth character starts at 0.2 s; every earlier one is delay x k behind the clock.
    ASSERT_EQ(gSeen.size(), 5u);
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(gSeen[size_t(k)].second, 0.2f - 0.05f * float(k), 1e-5f) << k;
    // The first character ended its phase at its own clock 0.2: its show time counts from there.
    const auto* first = static_cast<const CFontFxChar*>(t->Chars().First());
    EXPECT_EQ(first->phase, 1);
    EXPECT_NEAR(first->phaseStart, 0.2f, 1e-6f);
    gSeen.clear();
    t->SetTime(0.01f); // before the second character's start
    t->Update();
    EXPECT_EQ(gSeen.size(), 0u); // the first is shown (no show callback), the rest not started
    // With no delay all run on one clock.
    t->SetCharDelay(0.0f);
    t->SetText("\x82\xa0\x82\xa2\x82\xa4", {0, 0, 600, 400});
    gSeen.clear();
    t->SetTime(0.03f);
    t->Update();
    ASSERT_EQ(gSeen.size(), 3u);
    for (const auto& s : gSeen) EXPECT_FLOAT_EQ(s.second, 0.03f);
    t->SetFontSprite(-1); // the sprite is the fixture's
    t->Release();
}

TEST_F(FontFxTest, ForNewShowsOnlyCharactersStillAppearing)
{
    fx->SetText("\x82\xa0\x82\xa2\x82\xa4", {0, 0, 600, 400});
    auto* c = static_cast<CFontFxChar*>(fx->Chars().First());
    auto* d = static_cast<CFontFxChar*>(c->Next());
    d->phase = 2;
    fx->ForNew(CMessageWindow::OnPlain);
    EXPECT_EQ(c->phase, 1);
    EXPECT_EQ(c->effect.colour, 0xFFFFFFFFu);
    EXPECT_EQ(d->phase, 2);
    EXPECT_FALSE(fx->AllInPhase(1));
    fx->ResetNodes();
    EXPECT_TRUE(fx->AllInPhase(0));
    EXPECT_EQ(c->effect.colour, 0xFFFFFFFFu); // kept with the character bytes
    EXPECT_EQ(Bytes(*fx, 0), "\x82\xa0");
}

TEST_F(FontFxTest, DrawQueuesEveryVisibleGlyphOfItsSprite)
{
    fx->SetText("\x82\xa0\x82\xa2\x82\xa4", {0, 0, 600, 400});
    CRenderer::ResetFontSprite(fx->GetFontSprite());
    fx->Draw();
    EXPECT_EQ(CRenderer::CountQueuedGlyphs(fx->GetFontSprite()), 0); // not started: no size yet
    fx->ForNew(CMessageWindow::OnPlain);
    CRenderer::ResetFontSprite(fx->GetFontSprite());
    fx->Draw();
    EXPECT_EQ(CRenderer::CountQueuedGlyphs(fx->GetFontSprite()), 3);
    static_cast<CFontFxChar*>(fx->Chars().First())->phase = 3; // gone
    CRenderer::ResetFontSprite(fx->GetFontSprite());
    fx->Draw();
    EXPECT_EQ(CRenderer::CountQueuedGlyphs(fx->GetFontSprite()), 2);
}

} // namespace

namespace {

// A bitmap font of size 16 made in memory, without sheet textures: "あ" 2 + 14 + 0 wide, "い"
// 1 + 20 + 3 (wider than the cell), "A" 0 + 8 + 1; nothing else. The 3D path's text calls go
// to it, so the layout sees exactly these widths.
class FakeFontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        textworld::Enter();
        SystemManager::UseDirect3D = 1;
        KilnFontSprite::Initialize();
        std::vector<LfdGlyph> t = LfdWriter::EmptyGlyphTable();
        t[0x82A0] = {0, 0, 0, 14, 16, 2, 14, 0};
        t[0x82A2] = {0, 20, 0, 40, 16, 1, 20, 3};
        t[0x8260] = {0, 40, 0, 48, 16, 0, 8, 1}; // "Ａ", the full-width form of "A"
        const std::vector<uint8_t> file = LfdWriter::Build(16, 256, 256, {"s0"}, t.data());
        sprite = KilnFontSprite::CreateFromMemory(file.data(), file.size(), nullptr, 1, 3192, 0);
        t[0x82A4] = {0, 0, 20, 16, 36, 0, 16, 0}; // the fallback font also has "う"
        const std::vector<uint8_t> wider = LfdWriter::Build(16, 256, 256, {"s0"}, t.data());
        fallback = KilnFontSprite::CreateFromMemory(wider.data(), wider.size(), nullptr, 1, 3192, 0);
        ASSERT_GE(sprite, 0);
        fx = FontFx::Create(sprite, -1, nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        if (fx) fx->Release(); // releases sprite
        KilnFontSprite::Release(fallback);
        SystemManager::UseDirect3D = 0;
    }
    int Queued(int slot) { return KilnSprite::GetQueuedCount(KilnFontSprite::GetSlot(slot)->sprites[0]); }
    int sprite = -1, fallback = -1;
    FontFx* fx = nullptr;
};

TEST_F(FakeFontTest, AdvancesComeFromTheGlyphWidthsAndTheCharacterSpacing)
{
    fx->SetCharSpacing(3);
    // あ 16 + 3, い 24 + 3, A 9 + 3; a line is 16 high.
    fx->SetText("\x82\xa0\x82\xa2" "A\x82\xa0", {10, 5, 200, 100});
    EXPECT_EQ(Positions(*fx), "10,5 29,5 56,5 68,5");
    EXPECT_EQ(fx->EndX(), 87);
    fx->SetText("\x82\xa0\x82\xa0\x82\xa0", {0, 0, 40, 100}); // 19, 38, then 57 wraps
    EXPECT_EQ(Positions(*fx), "0,0 19,0 0,16");
}

TEST_F(FakeFontTest, AGlyphTheFontLacksIsAFallbackGlyphDrawnOnlyWithAFallbackFont)
{
    fx->SetText("\x82\xa0\x82\xa4", {0, 0, 200, 100}); // う is not in the font
    const auto* missing = static_cast<const CFontFxChar*>(fx->Chars().Last());
    EXPECT_EQ(missing->kind, CFontFxChar::FallbackGlyph);
    EXPECT_EQ(missing->widthA, 0);
    EXPECT_EQ(missing->widthB, 16); // the cell size
    EXPECT_EQ(missing->widthC, 0);
    EXPECT_EQ(missing->x, 16);
    fx->ForNew(CMessageWindow::OnPlain);
    KilnFontSprite::ResetSprites(sprite);
    KilnFontSprite::ResetSprites(fallback);
    fx->Draw();
    EXPECT_EQ(Queued(sprite), 1); // あ; う has no fallback font to draw it
    fx->SetFallbackFontSprite(fallback);
    KilnFontSprite::ResetSprites(sprite);
    fx->Draw();
    EXPECT_EQ(Queued(sprite), 1);
    EXPECT_EQ(Queued(fallback), 2); // a shadow and the character
}

} // namespace
