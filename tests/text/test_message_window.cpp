// The message window: the fade of each character at every effect speed, the clock of a novel
// page, the speaker's name, the backlog page, and the frame's opening and closing animation.
#include "TextWorld.h"

#include "platform/ShiftJis.h"
#include "runtime/CChoiceWindow.h"
#include "script/ScriptWindow.h"

#include <gtest/gtest.h>

namespace {

class MessageWindowTest : public ::testing::Test {
protected:
    void SetUp() override { textworld::Enter(); }
    FontFx& Text() { return *CMessageWindow::Text(); }
    const CFontFxChar& First() { return *static_cast<const CFontFxChar*>(Text().Chars().First()); }
};

// Frames of the window's update until the first character leaves its appear phase, and the
// frame at which its fade reached full alpha.
TEST_F(MessageWindowTest, ACharacterFadesInOverTenFramesOfSixty)
{
    const struct {
        int speed, fadeFrames, appearFrames;
    } table[] = {{1, 10, 11}, {2, 5, 6}, {3, 3, 4}};
    for (const auto& row : table) {
        textworld::SetSpeed(row.speed);
        CMessageWindow::SetText(0, "\x82\xa0");
        int full = 0, frames = 0;
        while (First().phase == 0 && frames < 100) {
            CMessageWindow::Update();
            ++frames;
            if (!full && First().effect.alpha == 255) full = frames;
        }
        // The fade counts frames of the text's clock; the phase ends one update after it.
        EXPECT_EQ(full, row.fadeFrames) << "speed " << row.speed;
        EXPECT_EQ(frames, row.appearFrames) << "speed " << row.speed;
        EXPECT_EQ(First().effect.colour, 0xFFFFFFFFu);
    }
}

TEST(MessageWindowCallbacks, VanishTakesSixtyFramesOfSixty)
{
    const struct {
        int speed, frames;
    } table[] = {{1, 60}, {2, 30}, {3, 20}};
    for (const auto& row : table) {
        textworld::SetSpeed(row.speed);
        FontFxEffect e{};
        int calls = 0;
        while (calls < 200) {
            e.time = float(calls) * float(row.speed) / 60.0f;
            ++calls;
            if (CMessageWindow::OnVanish(&e)) break;
        }
        // The fade reaches alpha 0 at frame n; the call after it ends the phase.
        EXPECT_EQ(calls, row.frames + 2) << row.speed;
        EXPECT_EQ(e.alpha, 0);
        EXPECT_EQ(e.colour, 0x00FFFFFFu);
    }
}

TEST(MessageWindowCallbacks, TheFadeDecelerates)
{
    textworld::SetSpeed(1);
    FontFxEffect e{};
    CMessageWindow::OnAppear(&e); // set up
    e.time = 3.0f / 60.0f + 1e-4f;
    CMessageWindow::OnAppear(&e);
    EXPECT_EQ(e.frame, 3);
    EXPECT_EQ(e.alpha, int(255.0f * float(3 * (20 - 3 + 1) / 2) / 55.0f)); // 27 of 55 parts
    EXPECT_EQ(e.colour, uint32_t(e.alpha) << 24 | 0xFFFFFF);
}

TEST_F(MessageWindowTest, FastTextShowsEveryCharacterOnOneClock)
{
    gSettings.Text.FastText = true;
    CMessageWindow::Release();
    CMessageWindow::Reset();
    CMessageWindow::Init(0, "sablewick");
    CMessageWindow::SetText(0, "\x82\xa0\x82\xa2\x82\xa4\x82\xa6");
    for (int i = 0; i < 12; ++i) CMessageWindow::Update();
    EXPECT_TRUE(Text().AllInPhase(1));
}

TEST_F(MessageWindowTest, NormalTextSitsInTheFrameAndNovelTextOnThePage)
{
    CMessageWindow::SetText(0, "\x82\xa0");
    EXPECT_EQ(First().x, 16);
    EXPECT_EQ(First().y, 336 + 32);
    gGameState.novelMode = 1;
    CMessageWindow::SetText(0, "\x82\xa0");
    EXPECT_EQ(First().x, 24);
    EXPECT_EQ(First().y, 24);
}

TEST_F(MessageWindowTest, AppendedTextFadesInFromTheContinuationTime)
{
    gGameState.novelMode = 1;
    CMessageWindow::SetText(0, "\x82\xa0\x82\xa2"); // 4 bytes
    for (int i = 0; i < 40; ++i) CMessageWindow::Update();
    ASSERT_TRUE(Text().AllInPhase(1));
    CMessageWindow::StartContinuation(0);
    EXPECT_FLOAT_EQ(CMessageWindow::ContinuationTime(), 4 * 0.025f);
    CMessageWindow::AddText(0, "\n\x82\xa4"); // a newline is a byte but no character
    EXPECT_EQ(CMessageWindow::TextLength(), 7);
    EXPECT_FLOAT_EQ(CMessageWindow::Clock(), 0.1f);
    EXPECT_EQ(Text().CharCount(), 3);
    CMessageWindow::Update();
    const auto* added = static_cast<const CFontFxChar*>(Text().Chars().Last());
    // The third character starts at 0.1 s on the page's clock, so it has begun at once; the
    // older ones stay shown.
    EXPECT_EQ(added->effect.state, 1);
    EXPECT_EQ(First().phase, 1);
    EXPECT_EQ(First().effect.colour, 0xFFFFFFFFu);
}

TEST_F(MessageWindowTest, TheSpeakerNameIsQueuedOnlyInNormalMode)
{
    strcpy(gGameState.speakerName, "\x96\xbc"); // one character
    gGameState.speakerShown = 1;
    CMessageWindow::SetText(0, "\x82\xa0\x82\xa2");
    CMessageWindow::Update();
    // The first message character (the second has not started) and the name.
    EXPECT_EQ(CRenderer::CountQueuedGlyphs(CMessageWindow::FontSprite()), 2);
    gGameState.novelMode = 1;
    CMessageWindow::Update();
    EXPECT_EQ(CRenderer::CountQueuedGlyphs(CMessageWindow::FontSprite()), 1); // no name
    // A name that fills its field without a NUL (from a save) is read within the field.
    gGameState.novelMode = 0;
    memset(gGameState.speakerName, 'a', sizeof gGameState.speakerName);
    gGameState.padE079[0] = 'b';
    CMessageWindow::Update();
    EXPECT_EQ(CRenderer::CountQueuedGlyphs(CMessageWindow::FontSprite()), 2 + 256);
}

TEST_F(MessageWindowTest, EachModesFontIsLoadedOnceAndKept)
{
    const FontSpriteHandle normal = CMessageWindow::FontSprite();
    const FontSpriteHandle normalChoice = CChoiceWindow::FontSprite();
    ASSERT_NE(normal, -1);
    ASSERT_NE(normalChoice, -1);
    EXPECT_NE(normalChoice, normal); // the choices have a glyph queue of their own
    CMessageWindow::ReloadFont(true);
    const FontSpriteHandle novel = CMessageWindow::FontSprite(), novelChoice = CChoiceWindow::FontSprite();
    EXPECT_NE(novel, -1);
    EXPECT_NE(novel, normal);
    EXPECT_EQ(Text().GetFontSprite(), novel);
    EXPECT_EQ(CRenderer::GetSoftFontSize(normal), 24) << "the normal font is kept";
    // Switching back and forth hands over the kept sprites: neither is released and loaded again
    // (a released sprite loses what it has queued).
    const RectF cell{0, 0, 26, 26};
    CRenderer::ResetFontSprite(novel);
    CRenderer::ResetFontSprite(normal);
    CRenderer::DrawChar(novel, "\x82\xa0", &cell, 32767.0f, 0xFFFFFFFFu);
    CRenderer::DrawChar(normal, "\x82\xa0", &cell, 32767.0f, 0xFFFFFFFFu);
    for (int i = 0; i < 3; ++i) {
        CMessageWindow::ReloadFont(false);
        EXPECT_EQ(CMessageWindow::FontSprite(), normal);
        EXPECT_EQ(CChoiceWindow::FontSprite(), normalChoice);
        EXPECT_EQ(Text().GetFontSprite(), normal);
        CMessageWindow::ReloadFont(true);
        EXPECT_EQ(CMessageWindow::FontSprite(), novel);
        EXPECT_EQ(CChoiceWindow::FontSprite(), novelChoice);
    }
    EXPECT_EQ(CRenderer::CountQueuedGlyphs(novel), 1);
    EXPECT_EQ(CRenderer::CountQueuedGlyphs(normal), 1);
    // Shutdown releases both modes' fonts.
    CMessageWindow::Release();
    for (FontSpriteHandle h : {normal, normalChoice, novel, novelChoice}) EXPECT_EQ(CRenderer::GetSoftFontSize(h), -1) << h;
    CMessageWindow::Reset();
    CMessageWindow::Init(0, "sablewick");
}

std::string gLines[30];
const char* LineText(int i) { return i >= 0 && i < 30 ? gLines[i].c_str() : nullptr; }

TEST_F(MessageWindowTest, BacklogPageShowsSeventeenLinesBeforeTheScrollPosition)
{
    for (auto& l : gLines) l = "\x82\xa0\x82\xa0";
    const struct {
        int scroll, count, glyphs;
    } table[] = {
        {10, 10, 2 * 10}, // below 17: lines 0 to 9
        {30, 30, 2 * 17}, // lines 13 to 29
        {20, 30, 2 * 17}, // lines 3 to 19
    };
    for (const auto& row : table) {
        CRenderer::ResetFontSprite(CMessageWindow::FontSprite());
        CMessageWindow::QueueBacklogPage(row.scroll, row.count, LineText, 0);
        EXPECT_EQ(CRenderer::CountQueuedGlyphs(CMessageWindow::FontSprite()), row.glyphs) << row.scroll;
    }
    // A line stops at 21 characters.
    gLines[0].clear();
    for (int i = 0; i < 30; ++i) gLines[0] += "\x82\xa0";
    CRenderer::ResetFontSprite(CMessageWindow::FontSprite());
    CMessageWindow::QueueBacklogPage(1, 1, LineText, 0);
    EXPECT_EQ(CRenderer::CountQueuedGlyphs(CMessageWindow::FontSprite()), 21);
}

// Frames the frame's animation takes to open and to close at each effect speed.
TEST_F(MessageWindowTest, TheFrameOpensAndClosesInItsFrameCounts)
{
    const struct {
        int speed, open, close;
    } table[] = {{1, 64, 32}, {2, 32, 16}, {3, 22, 11}};
    for (const auto& row : table) {
        textworld::SetSpeed(row.speed);
        ScriptDriver::CmdOpenWindow();
        EXPECT_EQ(gGameState.windowAnim.state, 2);
        int frames = 0;
        while (gGameState.windowAnim.state == 2 && frames < 500) {
            ScriptDriver::DrawWindow();
            ++frames;
        }
        EXPECT_EQ(frames, row.open) << row.speed;
        EXPECT_EQ(gGameState.windowAnim.alpha, 255);
        EXPECT_LT(gGameState.windowAnim.turn, 90.0f * 0.01f); // straightened out
        ScriptDriver::CmdCloseWindow();
        frames = 0;
        while (gGameState.windowAnim.state == 3 && frames < 500) {
            ScriptDriver::DrawWindow();
            ++frames;
        }
        EXPECT_EQ(frames, row.close) << row.speed;
        EXPECT_EQ(gGameState.windowAnim.state, 0);
    }
}

TEST_F(MessageWindowTest, OpenWindowWhileSkippingOrWithoutEffectsOpensAtOnce)
{
    KilnInput::SetKey(KilnInput::DIK_LCONTROL, true);
    KilnInput::Refresh();
    ScriptDriver::CmdOpenWindow();
    EXPECT_EQ(gGameState.windowAnim.state, 1);
    EXPECT_EQ(gGameState.windowAnim.alpha, 255);
    KilnInput::Reset();
    gSettings.Effect.Switch = false;
    gGameState.windowAnim = WindowAnimation{};
    ScriptDriver::CmdOpenWindow();
    EXPECT_EQ(gGameState.windowAnim.state, 1);
    // Nothing in novel mode.
    gGameState.windowAnim = WindowAnimation{};
    gGameState.novelMode = 1;
    ScriptDriver::CmdOpenWindow();
    EXPECT_EQ(gGameState.windowAnim.state, 0);
}

TEST_F(MessageWindowTest, CloseWindowClearsTheTextOnlyInNormalMode)
{
    CMessageWindow::SetText(0, "\x82\xa0\x82\xa2");
    gGameState.speakerShown = 1;
    gGameState.novelMode = 1;
    ScriptDriver::CmdCloseWindow();
    EXPECT_EQ(Text().CharCount(), 2);
    EXPECT_EQ(gGameState.windowAnim.state, 3);
    EXPECT_EQ(gGameState.speakerShown, 0);
    gGameState.novelMode = 0;
    ScriptDriver::CmdCloseWindow();
    EXPECT_EQ(Text().CharCount(), 0);
}

} // namespace
