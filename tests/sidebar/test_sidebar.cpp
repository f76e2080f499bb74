// The side bar and the system-parts overlay, driven by mouse input frame by frame: the band that
// opens the bar and the lines that close it, its slide at each effect speed, sliders, switches
// and their particles, skip and auto with their cool-down, each control's setting; the overlay's
// cursor, click-wait marks and backlog icon lines.
#include <functional>
#include <string>

#include "../PointerInput.h"
#include "../render/RenderFixture.h"
#include "platform/KilnInput.h"
#include "runtime/CRenderer.h"
#include "runtime/CSidebar.h"
#include "runtime/CSpriteManager.h"
#include "runtime/CSystemParts.h"
#include "runtime/CTooltip.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"

namespace {

// A control at (x relative to the bar, y) of 100 x 14 pixels.
SidebarButton At(int x, int y) { return SidebarButton{x, y, 100, 14, 0, y, 100, 14, {}}; }

void LayOutBar()
{
    auto& b = gSettings.Sidebar;
    b = {};
    b.Title = At(20, 10);
    b.Quit = At(20, 30);
    b.Emergency = At(20, 50);
    b.MessageSpeedNormal = At(20, 70);
    b.MessageSpeedFast = At(20, 90);
    b.ModeWindow = At(20, 110);
    b.ModeFull = At(20, 130);
    b.EffectHigh = At(20, 150);
    b.EffectMid = At(20, 170);
    b.EffectLow = At(20, 190);
    b.BgmVolume = At(20, 210);
    b.BgmSwitch = At(20, 230);
    b.VoiceVolume = At(20, 250);
    b.VoiceSwitch = At(20, 270);
    b.SeVolume = At(20, 290);
    b.SeSwitch = At(20, 310);
    b.AutoVolume = At(20, 330);
    b.AutoSwitch = At(20, 350);
    b.EffectSwitch = At(20, 370);
    b.CharaVoice[0] = At(20, 390);
    // The edge controls sit in the strip a closed bar shows (bar x 583: x 593-630).
    b.Skip = SidebarButton{10, 400, 40, 14, 0, 400, 40, 14, {}};
    b.Auto = SidebarButton{10, 420, 40, 14, 0, 420, 40, 14, {}};
    b.Save = SidebarButton{10, 440, 40, 14, 0, 440, 40, 14, {}};
    b.Load = SidebarButton{10, 460, 40, 14, 0, 460, 40, 14, {}};
}

void Input(int x, int y, bool left, bool right = false) { testinput::Pointer(x, y, left, right); }

void Frame(int x, int y, bool left = false)
{
    Input(x, y, left);
    CSidebar::Update();
}

class SidebarTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        WriteResource("parts\\sidebarparts.tga", EncodeTga(SolidPicture(128, 512, 0xFFFFFFFF), true));
        WriteResource("parts\\systemparts.tga", EncodeTga(SolidPicture(96, 72, 0xFFFFFFFF), true));
        StartPath(false);
        KilnInput::Reset();
        gSettings.Screen.Width = 640;
        gSettings.Screen.Height = 480;
        gSettings.Effect.Speed = 1;
        gSettings.Voice.MaxVoices = 1;
        gSettings.Text.FastText = false;
        snprintf(gSettings.Adventure.SystemParts, sizeof gSettings.Adventure.SystemParts, "parts\\systemparts.tga");
        LayOutBar();
        gGameState.sidebarEnabled = 1;
        SystemManager::SkipMode = 0;
        SystemManager::WindowHidden = 0;
        SystemManager::EmergencyShown = 0;
        SystemManager::SavePageOpen = SystemManager::LoadPageOpen = 0;
        CSidebar::Init();
        CSystemParts::Load();
    }
    void TearDown() override
    {
        CSidebar::ClosePage();
        SystemManager::SavePageOpen = SystemManager::LoadPageOpen = 0;
        RenderTest::TearDown();
    }
    // Opens the bar and lets it and the start-up glide settle: its left edge is then 425.
    void OpenFully()
    {
        Frame(620, 100);
        for (int i = 0; i < 300; ++i) Frame(500, 470);
        ASSERT_EQ(CSidebar::SidebarState, CSidebar::Open);
        ASSERT_EQ(int(CSidebar::BarX()), 425);
    }
    // A click (press, then release) on the control at bar-relative x, screen y.
    void Click(int relX, int y)
    {
        const int x = int(CSidebar::BarX()) + relX;
        Frame(x, y, true);
        Frame(x, y, false);
    }
};

// Strictly inside x 608-640 and y 0-305 opens the bar; an open bar closes at x 425 or 640.
TEST_F(SidebarTest, OpenBandAndCloseLines)
{
    struct Row {
        int x, y;
        bool opens;
    };
    const Row band[] = {{608, 100, false}, {609, 1, true}, {639, 304, true}, {620, 305, false}, {620, 0, false}, {640, 100, false}};
    for (const Row& r : band) {
        CSidebar::Init();
        Frame(r.x, r.y);
        EXPECT_EQ(CSidebar::SidebarState == CSidebar::Open, r.opens) << r.x << "," << r.y;
    }
    const struct {
        int x;
        bool closes;
    } lines[] = {{426, false}, {639, false}, {425, true}, {640, true}};
    for (const auto& l : lines) {
        CSidebar::Init();
        Frame(620, 100);
        Frame(l.x, 100);
        EXPECT_EQ(CSidebar::SidebarState == CSidebar::Closing, l.closes) << l.x;
    }
}

// After opening, the bar has come 158 - 158 / d^k in after k frames, d = Effect/Speed x 0.4 + 1;
// closing divides the position by d until it falls below 1.
TEST_F(SidebarTest, SlideAtEachSpeed)
{
    for (int speed = 1; speed <= 3; ++speed) {
        gSettings.Effect.Speed = speed;
        CSidebar::Init();
        Frame(620, 100);
        const float d = float(speed) * 0.4f + 1.0f;
        float opening = 158.0f;
        for (int k = 1; k <= 6; ++k) {
            Frame(500, 470);
            opening /= d;
            EXPECT_NEAR(CSidebar::Position(), 158.0f - opening, 1e-3f) << "speed " << speed << " frame " << k;
        }
        Frame(400, 470); // leaves: closing
        float position = CSidebar::Position();
        int frames = 0;
        while (CSidebar::SidebarState != CSidebar::Closed && frames < 100) {
            Frame(400, 470);
            position /= d;
            ++frames;
            EXPECT_NEAR(CSidebar::Position(), position, 1e-3f);
        }
        EXPECT_LT(CSidebar::Position(), 1.0f);
        EXPECT_LT(frames, 100);
    }
}

// A press on the last column inside a 100-pixel slider gives 99; one on its left edge column is
// outside it and changes nothing.
TEST_F(SidebarTest, SliderColumns)
{
    OpenFully();
    gSettings.Bgm.Volume = 50;
    Click(20, 215); // the left edge column
    EXPECT_EQ(gSettings.Bgm.Volume, 50);
    Click(20 + 99, 215);
    EXPECT_EQ(gSettings.Bgm.Volume, 99);
    Click(20 + 1, 215);
    EXPECT_EQ(gSettings.Bgm.Volume, 1);
}

// A switch press toggles it and throws a particle, its picture cut 35 pixels left (16 for a
// character voice) when the switch was just turned off; particles fall and fade out.
TEST_F(SidebarTest, SwitchesAndParticles)
{
    OpenFully();
    gSettings.Bgm.Switch = true;
    Click(50, 235);
    EXPECT_FALSE(gSettings.Bgm.Switch);
    const CSidebar::SwitchParticle* p = CSidebar::Particles();
    ASSERT_TRUE(p[0].active);
    // The switch's picture starts at the sheet's left edge: the other state's box, 35 pixels to
    // its left, is clipped to the sheet.
    EXPECT_EQ(p[0].sourceX, 0);
    EXPECT_EQ(p[0].sourceWidth, 100 - 35);
    // Started at bar x + x (445) and moved by vx once in the press frame and once in the release's.
    EXPECT_NEAR(p[0].x, 425 + 20 + 2 * p[0].vx, 1e-3f);
    Click(50, 235);
    EXPECT_TRUE(gSettings.Bgm.Switch);
    ASSERT_TRUE(p[1].active);
    EXPECT_EQ(p[1].sourceX, 0);
    EXPECT_EQ(p[1].sourceWidth, 100);
    gSettings.Voice.CharaVoice[0] = true;
    Click(50, 395);
    EXPECT_FALSE(gSettings.Voice.CharaVoice[0]);
    ASSERT_TRUE(p[2].active);
    EXPECT_EQ(p[2].sourceX, 0);
    EXPECT_EQ(p[2].sourceWidth, 100 - 16);
    EXPECT_GE(p[2].vx, -2.0f);
    EXPECT_LE(p[2].vx, 2.0f);
    for (int i = 0; i < 100; ++i) Frame(500, 470);
    for (int i = 0; i < CSidebar::kParticles; ++i) EXPECT_FALSE(p[i].active) << i;
}

// Holding the left button on Skip toggles skip once it is held, then every 10 / S frames; two
// presses on Auto within the cool-down toggle it once. Both work while the bar is closed.
TEST_F(SidebarTest, SkipAndAutoCooldown)
{
    for (int speed = 1; speed <= 3; ++speed) {
        gSettings.Effect.Speed = speed;
        CSidebar::Init();
        for (int i = 0; i < 300; ++i) Frame(300, 470); // the glide settles: bar x 583
        SystemManager::SkipMode = 0;
        const int x = 583 + 20;
        std::string toggles;
        for (int frame = 0; frame < 25; ++frame) {
            const uint8_t before = SystemManager::SkipMode;
            Frame(x, 405, true);
            toggles += SystemManager::SkipMode != before ? 'T' : '.';
        }
        std::string expected;
        const int cooldown = 10 / speed;
        for (int frame = 0; frame < 25; ++frame) expected += (frame >= 1 && (frame - 1) % cooldown == 0) ? 'T' : '.';
        EXPECT_EQ(toggles, expected) << "speed " << speed;
        Frame(x, 405, false);
        for (int i = 0; i < 12; ++i) Frame(300, 470);

        gSettings.Automode.Switch = false;
        Frame(x, 425, true);
        Frame(x, 425, false);
        Frame(x, 425, true);
        Frame(x, 425, false);
        EXPECT_TRUE(gSettings.Automode.Switch) << "speed " << speed;
    }
}

// Each control's press and the setting it changes.
TEST_F(SidebarTest, EachControlsSetting)
{
    struct Row {
        const char* name;
        int relX, y;
        std::function<void()> before;
        std::function<bool()> after;
    };
    const Row rows[] = {
        {"Emergency", 50, 55, [] { SystemManager::EmergencyShown = 0; }, [] { return SystemManager::EmergencyShown == 1; }},
        {"MessageSpeedFast", 50, 95, [] { gSettings.Text.FastText = false; }, [] { return gSettings.Text.FastText; }},
        {"MessageSpeedNormal", 50, 75, [] { gSettings.Text.FastText = true; }, [] { return !gSettings.Text.FastText; }},
        {"ModeFull", 50, 135, [] { gSettings.Screen.Window = true; }, [] { return !gSettings.Screen.Window; }},
        {"ModeWindow", 50, 115, [] { gSettings.Screen.Window = false; }, [] { return gSettings.Screen.Window; }},
        {"EffectMid", 50, 175, [] { gSettings.Effect.Speed = 1; }, [] { return gSettings.Effect.Speed == 2; }},
        {"EffectLow", 50, 195, [] { gSettings.Effect.Speed = 1; }, [] { return gSettings.Effect.Speed == 3; }},
        {"EffectHigh", 50, 155, [] { gSettings.Effect.Speed = 3; }, [] { return gSettings.Effect.Speed == 1; }},
        {"VoiceVolume", 20 + 30, 255, [] { gSettings.Voice.Volume = 0; }, [] { return gSettings.Voice.Volume == 30; }},
        {"VoiceSwitch", 50, 275, [] { gSettings.Voice.Switch = true; }, [] { return !gSettings.Voice.Switch; }},
        {"SeVolume", 20 + 40, 295, [] { gSettings.Se.Volume = 0; }, [] { return gSettings.Se.Volume == 40; }},
        {"SeSwitch", 50, 315, [] { gSettings.Se.Switch = false; }, [] { return gSettings.Se.Switch; }},
        {"AutoVolume", 20 + 70, 335, [] { gSettings.Automode.Speed = 0; }, [] { return gSettings.Automode.Speed == 70; }},
        {"AutoSwitch", 50, 355, [] { gSettings.Automode.Switch = false; }, [] { return gSettings.Automode.Switch; }},
        {"EffectSwitch", 50, 375, [] { gSettings.Effect.Switch = true; }, [] { return !gSettings.Effect.Switch; }},
        {"Save", 20, 445, [] {}, [] { return SystemManager::SavePageOpen == 1; }},
    };
    for (const Row& r : rows) {
        CSidebar::Init();
        gSettings.Effect.Speed = 1;
        OpenFully();
        r.before();
        const int x = int(CSidebar::BarX()) + r.relX;
        Frame(x, r.y, true);
        // The press was spent on the control: what is updated after the bar in this frame (the
        // page the button opened) sees the button up.
        MouseData after;
        KilnInput::GetMouseData(&after);
        EXPECT_NE(after.leftState, KilnInput::StatePressed) << r.name;
        Frame(x, r.y, false);
        EXPECT_TRUE(r.after()) << r.name;
        CSidebar::ClosePage();
    }
    // Load opens the load page, which is built anew.
    CSidebar::Init();
    OpenFully();
    CSidebar::BuiltPage = 5;
    Frame(425 + 20, 465, true); // the page opens and builds System/SavePage in the same frame
    EXPECT_EQ(SystemManager::LoadPageOpen, 1) << "Load";
    EXPECT_EQ(CSidebar::BuiltPage, gSettings.System.SavePage);
}

// While a page is open, the window is hidden or the script switched the bar off, the bar does
// not move or react.
TEST_F(SidebarTest, FrozenWhilePageOpenHiddenOrOff)
{
    const std::function<void(bool)> freezes[] = {
        [](bool on) { SystemManager::SavePageOpen = on; },
        [](bool on) { SystemManager::WindowHidden = on; },
        [](bool on) { gGameState.sidebarEnabled = on ? 0 : 1; },
    };
    for (const auto& freeze : freezes) {
        CSidebar::Init();
        freeze(true);
        Frame(620, 100);
        EXPECT_EQ(CSidebar::SidebarState, CSidebar::Closed);
        freeze(false);
        CSidebar::ClosePage();
    }
}

// The overlay: the icon lines of the backlog for a scroll position and a line count.
TEST(SystemParts, IconLines)
{
    struct Row {
        int scroll, count, first, lines;
    };
    const Row rows[] = {{4, 5, 0, 5}, {99, 100, 82, 17}, {0, 0, 0, 1}, {20, 30, 3, 17}, {16, 17, 0, 17}};
    for (const Row& r : rows) {
        int first = -1, lines = -1;
        CSystemParts::IconLines(r.scroll, r.count, &first, &lines);
        EXPECT_EQ(first, r.first) << r.scroll << "/" << r.count;
        EXPECT_EQ(lines, r.lines) << r.scroll << "/" << r.count;
    }
}

// The blink alpha falls by 8 x S a frame (two passes) and wraps back to 255: a period of 32 / S
// frames, kept however long the game runs.
TEST_F(SidebarTest, OverlayBlinkPeriod)
{
    for (int speed = 1; speed <= 2; ++speed) {
        gSettings.Effect.Speed = speed;
        CSystemParts::Load();
        EXPECT_EQ(CSystemParts::BlinkColour() >> 24, 255u);
        const unsigned start = CSystemParts::BlinkColour();
        int period = 0;
        for (int frame = 1; frame <= 64; ++frame) {
            CSystemParts::Update();
            CSystemParts::Draw();
            if (CSystemParts::BlinkColour() == start) {
                period = frame;
                break;
            }
        }
        EXPECT_EQ(period, 32 / speed);
        for (int frame = 0; frame < 64000; ++frame) CSystemParts::Update();
        EXPECT_EQ(CSystemParts::BlinkColour(), start); // a whole number of periods
    }
}

// The cursor cell follows the state set this frame; the click-wait mark shows only with its flag,
// without auto mode, with the bar not open, no page or hidden window.
TEST_F(SidebarTest, OverlayCursorAndClickWaitMark)
{
    Input(300, 200, false);
    struct Row {
        const char* name;
        bool mark, autoMode, barOpen, page, hidden, hardwareCursor;
        int quads; // cursor + mark
    };
    const Row rows[] = {
        {"cursor only", false, false, false, false, false, false, 1},
        {"mark", true, false, false, false, false, false, 2},
        {"auto mode hides the mark", true, true, false, false, false, false, 1},
        {"open bar hides the mark", true, false, true, false, false, false, 1},
        {"page hides the mark", true, false, false, true, false, false, 1},
        {"hidden window hides the mark", true, false, false, false, true, false, 1},
        {"hardware cursor: the mark alone", true, false, false, false, false, true, 1},
    };
    for (const Row& r : rows) {
        gGameState.clickWaitMark1 = r.mark;
        gGameState.autoMode = r.autoMode;
        CSidebar::SidebarState = r.barOpen ? CSidebar::Open : CSidebar::Closed;
        SystemManager::LoadPageOpen = r.page;
        SystemManager::WindowHidden = r.hidden;
        gSettings.System.UseHardwareCursor = r.hardwareCursor;
        CSystemParts::Update();
        EXPECT_EQ(CRenderer::CountQueuedQuads(CSystemParts::Sprite()), r.quads) << r.name;
    }
    gGameState.clickWaitMark1 = 0;
    gGameState.autoMode = 0;
    CSidebar::SidebarState = CSidebar::Closed;
    SystemManager::LoadPageOpen = 0;
    SystemManager::WindowHidden = 0;
    gSettings.System.UseHardwareCursor = false;
}

} // namespace

namespace {

// The tooltip at each effect speed: the frames until its picture is loaded and until it shows,
// the same time in seconds at every speed; after the pointer leaves, the counter drains by 4 x S
// a frame, landing on 0 at speeds 1 and 2 (the picture stays loaded) and stepping past it at 3.
TEST_F(SidebarTest, TooltipTiming)
{
    WriteResource("parts\\tip.tga", EncodeTga(SolidPicture(40, 20, 0xFFFFFFFF), true));
    for (int speed = 1; speed <= 3; ++speed) {
        gSettings.Effect.Speed = speed;
        CTooltip::Reset();
        int loadedAt = -1, shownAt = -1;
        for (int frame = 1; frame <= 200 && shownAt < 0; ++frame) {
            CTooltip::Request("parts\\tip.tga", 300, 200);
            CTooltip::Draw();
            if (loadedAt < 0 && CTooltip::Image() != -1) loadedAt = frame;
            if (loadedAt > 0 && frame > loadedAt && CTooltip::Counter() >= 100) shownAt = frame;
        }
        const int build = (100 - 8 * speed + 4 * speed - 1) / (4 * speed) + 1; // first request at 100 or more
        EXPECT_EQ(loadedAt, build) << "speed " << speed;
        EXPECT_EQ(shownAt - loadedAt, (25 + speed - 1) / speed) << "speed " << speed;
        // The same time in seconds at every speed, within a frame of 1/20 s.
        EXPECT_NEAR(shownAt * speed / 60.0, 50 / 60.0, 0.1) << "speed " << speed;
        EXPECT_FLOAT_EQ(CTooltip::X(), 300 - 40 - 16);
        EXPECT_FLOAT_EQ(CTooltip::Y(), 200 - 20 - 16);
        for (int i = 0; i < 200; ++i) CTooltip::Request("parts\\tip.tga", 300, 200), CTooltip::Draw();
        EXPECT_EQ(CTooltip::Counter(), 200 - 4 * speed); // capped at 200 by the request, then drawn
        for (int i = 0; i < 100; ++i) CTooltip::Draw();
        EXPECT_EQ(CTooltip::Counter(), 0);
        if (speed < 3) {
            EXPECT_NE(CTooltip::Image(), -1) << "speed " << speed; // landed on 0: kept
        } else {
            EXPECT_EQ(CTooltip::Image(), -1) << "speed " << speed; // stepped past 0: released
            EXPECT_STREQ(CTooltip::Name(), "");
        }
        CTooltip::Release();
    }
}

// Near the top-left corner the tooltip is clamped to (0, 0); an empty path is ignored.
TEST_F(SidebarTest, TooltipClampsAndIgnoresEmptyPaths)
{
    WriteResource("parts\\tip.tga", EncodeTga(SolidPicture(40, 20, 0xFFFFFFFF), true));
    gSettings.Effect.Speed = 1;
    CTooltip::Reset();
    for (int i = 0; i < 30; ++i) CTooltip::Request("", 10, 10), CTooltip::Draw();
    EXPECT_EQ(CTooltip::Counter(), 0);
    for (int i = 0; i < 30; ++i) CTooltip::Request("parts\\tip.tga", 10, 10), CTooltip::Draw();
    ASSERT_NE(CTooltip::Image(), -1);
    EXPECT_FLOAT_EQ(CTooltip::X(), 0.0f);
    EXPECT_FLOAT_EQ(CTooltip::Y(), 0.0f);
    CTooltip::Release();
}

} // namespace
