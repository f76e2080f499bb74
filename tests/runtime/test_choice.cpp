// The choice window: the layout for one to five choices, the highlight by pointer and keys, the
// decision, bounded tables, and the font sprite it holds without owning.
#include "../render/RenderFixture.h"
#include "platform/Kiln3D.h"
#include "platform/KilnInput.h"
#include "platform/KilnMath.h"
#include "runtime/CBacklog.h"
#include "runtime/CChoiceWindow.h"
#include "runtime/CLayerManager.h"
#include "runtime/CRenderer.h"
#include "runtime/FontFx.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

namespace {

constexpr int kHeaderW = 400, kHeaderH = 300, kBarW = 320, kBarH = 40;

bool gSidebarOpen = false;

class Choice : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        saved = gSettings;
        gSettings.Effect.Speed = 1;
        WriteResource("parts\\choice.tga", EncodeTga(SolidPicture(kHeaderW, kHeaderH, 0xFF202020), false));
        WriteResource("parts\\choicebar.tga", EncodeTga(SolidPicture(kBarW, kBarH, 0xFF0000FF), false));
        WriteResource("parts\\choicebar_over.tga", EncodeTga(SolidPicture(kBarW, kBarH, 0xFFFF0000), false));
        StartPath(false);
        CChoiceWindow::Init();
        KilnInput::Reset();
        KilnInput::SetPadConfig(1, true, 30, 3);
        KilnInput::SetPadKeyMap(0, 0, KilnInput::DIK_UP);
        KilnInput::SetPadKeyMap(0, 1, KilnInput::DIK_DOWN);
        KilnInput::SetPadKeyMap(0, 4, 0x1C);
        LiveState().choiceActive = 0;
        SystemManager::SavePageOpen = SystemManager::LoadPageOpen = 0;
        CBacklog::BacklogOpen = 0;
        gSidebarOpen = false;
        CChoiceWindow::IsSidebarOpen = [] { return gSidebarOpen; };
    }
    void TearDown() override
    {
        CChoiceWindow::Release();
        gSettings = saved;
        RenderTest::TearDown();
    }
    SystemSettings saved;

    void Open(int count)
    {
        CChoiceWindow::Clear();
        for (int i = 0; i < count; ++i) CChoiceWindow::AddChoice(("choice " + std::to_string(i)).c_str());
        CChoiceWindow::Layout();
    }
    // One frame in the system's order: input, the script's poll, the update, the drawing.
    template <class Events> int Frame(Events events)
    {
        KilnInput::BeginPass();
        events();
        KilnInput::Refresh();
        const int result = CChoiceWindow::GetResult();
        CChoiceWindow::Update();
        CChoiceWindow::Draw();
        return result;
    }
    int Frame() { return Frame([] {}); }
    // Lets the window slide into place. In the library path each frame is shown and the next
    // begun, as the program's frame loop does, so the driver's queue does not pile up.
    void Settle()
    {
        for (int i = 0; i < 80; ++i) {
            if (i > 0 && SystemManager::UseDirect3D) {
                Kiln3D::EndScene();
                Kiln3D::Present();
                Kiln3D::BeginScene();
                CRenderer::Clear(1, 0xFF000000, 1.0f, 0, nullptr);
            }
            Frame();
        }
    }
    // The centre of bar i on the screen.
    static int BarX() { return 320; }
    static int BarY(int count, int i) { return kHeaderH / (count + 1) * (i + 1) + kBarH / 2; }
};

TEST_F(Choice, LayoutForOneToFiveChoices)
{
    for (int count = 1; count <= 5; ++count) {
        Open(count);
        EXPECT_EQ(CChoiceWindow::Count(), count);
        EXPECT_EQ(LiveState().choiceActive, 1);
        EXPECT_EQ(CChoiceWindow::Selected(), 0);
        EXPECT_EQ(CChoiceWindow::Slide(), 480.0f);
        for (int i = 0; i < count; ++i) {
            const CChoiceWindow::ChoiceItem& item = CChoiceWindow::Item(i);
            EXPECT_EQ(item.x, 320.0f - kBarW / 2) << count << " " << i;
            EXPECT_EQ(item.y, float(kHeaderH / (count + 1) * (i + 1))) << count << " " << i;
            EXPECT_EQ(item.alpha, 0);
        }
    }
    Open(1);
    EXPECT_EQ(CChoiceWindow::Item(0).y, kHeaderH / 2.0f); // one choice: half the header
}

TEST_F(Choice, AtMostFiveChoicesAndBoundedTexts)
{
    CChoiceWindow::Clear();
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(CChoiceWindow::AddChoice("x"));
    EXPECT_FALSE(CChoiceWindow::AddChoice("sixth"));
    EXPECT_EQ(CChoiceWindow::Count(), 5);
    CChoiceWindow::Clear();
    std::string longText;
    for (int i = 0; i < 700; ++i) longText += "\x82\xA0"; // 1400 bytes
    CChoiceWindow::AddChoice(longText.c_str());
    const std::string kept = CChoiceWindow::Item(0).text;
    EXPECT_EQ(kept.size(), 1022u); // the pair that would not fit is left out whole
    CChoiceWindow::Layout();
    EXPECT_EQ(CChoiceWindow::Count(), 1);
    CChoiceWindow::Clear();
    LiveState().choiceActive = 0;
    CChoiceWindow::Layout(); // nothing to show: the window stays closed
    EXPECT_EQ(LiveState().choiceActive, 0);
}

TEST_F(Choice, InputTable)
{
    using Events = void (*)();
    const struct {
        const char* name;
        int count;
        Events before; // the frame ahead of the deciding one (pointer moves, state set)
        Events decide;
        int result;
        int selected;
    } table[] = {
        {"Enter right after opening", 3, nullptr, [] { KilnInput::SetKey(0x1C, true); }, 0, 0},
        {"up on the first", 3, [] { KilnInput::SetKey(KilnInput::DIK_UP, true); }, nullptr, -1, 0},
        {"down on the last", 2,
         [] {
             KilnInput::SetKey(KilnInput::DIK_DOWN, true);
         },
         [] {
             KilnInput::SetKey(KilnInput::DIK_DOWN, false);
             KilnInput::SetKey(KilnInput::DIK_DOWN, true);
         },
         -1, 1},
        {"down then Enter", 3, [] { KilnInput::SetKey(KilnInput::DIK_DOWN, true); },
         [] {
             KilnInput::SetKey(KilnInput::DIK_DOWN, false);
             KilnInput::SetKey(0x1C, true);
         },
         1, 1},
        {"a click off every bar", 3, [] { KilnInput::SetMousePosition(20, 20); },
         [] { KilnInput::SetMouseButton(0, true); }, -1, 0},
        {"a click on bar 2", 3, [] { KilnInput::SetMousePosition(BarX(), BarY(3, 2)); },
         [] { KilnInput::SetMouseButton(0, true); }, 2, 2},
        {"a click with the side bar open", 3,
         [] {
             gSidebarOpen = true;
             KilnInput::SetMousePosition(BarX(), BarY(3, 2));
         },
         [] { KilnInput::SetMouseButton(0, true); }, -1, 0},
        {"Enter with the save page open", 3, [] { SystemManager::SavePageOpen = 1; },
         [] { KilnInput::SetKey(0x1C, true); }, -1, 0},
        {"Enter with the load page open", 3, [] { SystemManager::LoadPageOpen = 1; },
         [] { KilnInput::SetKey(0x1C, true); }, -1, 0},
        // The pointer of the deciding frame picks, not the hover of the frame before.
        {"a tap on bar 1 (move and press in one frame)", 3, nullptr,
         [] {
             KilnInput::SetMousePosition(BarX(), BarY(3, 1));
             KilnInput::SetMouseButton(0, true);
         },
         1, 1},
        {"a move from bar 2 to bar 0 with the press", 3, [] { KilnInput::SetMousePosition(BarX(), BarY(3, 2)); },
         [] {
             KilnInput::SetMousePosition(BarX(), BarY(3, 0));
             KilnInput::SetMouseButton(0, true);
         },
         0, 0},
        {"a move off the bars with the press", 3, [] { KilnInput::SetMousePosition(BarX(), BarY(3, 2)); },
         [] {
             KilnInput::SetMousePosition(20, 20);
             KilnInput::SetMouseButton(0, true);
         },
         -1, 2},
        // A hidden window takes nothing, though its hover from before the hide would say so.
        {"a click on the hovered bar with the window hidden", 3,
         [] { KilnInput::SetMousePosition(BarX(), BarY(3, 2)); },
         [] {
             SystemManager::WindowHidden = 1;
             KilnInput::SetMouseButton(0, true);
         },
         -1, 2},
        {"Enter with the window hidden", 3, [] { SystemManager::WindowHidden = 1; },
         [] { KilnInput::SetKey(0x1C, true); }, -1, 0},
        {"Enter under the emergency picture", 3, [] { SystemManager::EmergencyShown = 1; },
         [] { KilnInput::SetKey(0x1C, true); }, -1, 0},
    };
    for (const auto& row : table) {
        KilnInput::Reset();
        KilnInput::SetPadConfig(1, true, 30, 3);
        KilnInput::SetPadKeyMap(0, 0, KilnInput::DIK_UP);
        KilnInput::SetPadKeyMap(0, 1, KilnInput::DIK_DOWN);
        KilnInput::SetPadKeyMap(0, 4, 0x1C);
        SystemManager::SavePageOpen = SystemManager::LoadPageOpen = 0;
        SystemManager::WindowHidden = SystemManager::EmergencyShown = 0;
        gSidebarOpen = false;
        Open(row.count);
        if (row.name[0] != 'E' || row.before) Settle(); // Enter right after opening: no settling
        if (row.before) {
            EXPECT_EQ(Frame(row.before), -1) << row.name;
        }
        const int result = row.decide ? Frame(row.decide) : -1;
        EXPECT_EQ(result, row.result) << row.name;
        EXPECT_EQ(CChoiceWindow::Selected(), row.selected) << row.name;
        EXPECT_EQ(LiveState().choiceActive, row.result == -1 ? 1 : 0) << row.name;
    }
    SystemManager::WindowHidden = SystemManager::EmergencyShown = 0;
}

TEST_F(Choice, NoDecisionWhileClosed)
{
    Open(2);
    EXPECT_EQ(Frame([] { KilnInput::SetKey(0x1C, true); }), 0);
    // The window has closed: a later Enter chooses nothing, however it was left.
    KilnInput::SetKey(0x1C, false);
    Frame();
    EXPECT_EQ(Frame([] { KilnInput::SetKey(0x1C, true); }), -1);
    EXPECT_FALSE(CChoiceWindow::Hovering());
}

TEST_F(Choice, PointerOnABarMovesTheHighlightAndItFades)
{
    Open(3);
    Settle();
    Frame([] { KilnInput::SetMousePosition(BarX(), BarY(3, 1)); });
    EXPECT_TRUE(CChoiceWindow::Hovering());
    EXPECT_EQ(CChoiceWindow::Selected(), 1);
    EXPECT_EQ(CChoiceWindow::Item(1).alpha, 255 - 8);
    Frame([] { KilnInput::SetMousePosition(BarX(), BarY(3, 2)); });
    EXPECT_EQ(CChoiceWindow::Selected(), 2);
    EXPECT_EQ(CChoiceWindow::Item(1).alpha, 255 - 16); // the old highlight fades out
    // The bar's bottom row is outside it.
    Frame([] { KilnInput::SetMousePosition(BarX(), kHeaderH / 4 + kBarH); });
    EXPECT_FALSE(CChoiceWindow::Hovering());
    // The backlog over the window: no hover at all.
    CBacklog::BacklogOpen = 1;
    Frame([] { KilnInput::SetMousePosition(BarX(), BarY(3, 0)); });
    EXPECT_FALSE(CChoiceWindow::Hovering());
    EXPECT_EQ(CChoiceWindow::Selected(), 2);
}

// In both drawing paths the window is laid out from its pictures' own sizes and drawn there.
TEST_F(Choice, DrawsTheBarsAndTheHighlight)
{
    for (bool library : {false, true}) {
        CChoiceWindow::Release();
        StartPath(library);
        // A texture loaded ahead, so that the window's sheets and the textures do not line up.
        WriteResource("parts\\other.tga", EncodeTga(SolidPicture(50, 30, 0xFF00FF00), false));
        const ImageHandle other = CLayerManager::LoadTexture("parts\\other.tga");
        CChoiceWindow::Init();
        Open(2);
        EXPECT_EQ(CChoiceWindow::Item(1).x, 320.0f - kBarW / 2) << library;
        EXPECT_EQ(CChoiceWindow::Item(1).y, float(kHeaderH / 3 * 2)) << library;
        Settle();
        const Picture frame = ReadFrame();
        EXPECT_EQ(frame.at(BarX(), BarY(2, 0)) & 0xFFFFFF, 0xFF0000u) << library; // choice 0 is selected
        EXPECT_EQ(frame.at(BarX(), BarY(2, 1)) & 0xFFFFFF, 0x0000FFu) << library;
        EXPECT_EQ(frame.at(320 - kBarW / 2 - 10, BarY(2, 1)) & 0xFFFFFF, 0x202020u) << library; // the header
        EXPECT_EQ(frame.at(320 - kHeaderW / 2 - 2, BarY(2, 1)) & 0xFFFFFF, 0u) << library;
        CLayerManager::ReleaseTexture(other);
    }
}

TEST_F(Choice, HoldsTheFontSpriteWithoutOwningIt)
{
    const FontSpriteHandle font = CRenderer::CreateFontSpriteFromFile("none.lfd", "none.lag", 1, 3192, 0);
    CChoiceWindow::SetFontSprite(7);
    EXPECT_EQ(CChoiceWindow::FontSprite(), 7);
    CChoiceWindow::SetFontSprite(font);
    CChoiceWindow::Release(); // the owner releases it, once
    EXPECT_EQ(CChoiceWindow::FontSprite(), -1);
}

// The texts queue their glyphs on the choice window's font sprite alone, afresh every frame, the
// characters starting 0.1 s apart; another font sprite's queue (the message text's) is never
// reset by the window.
TEST_F(Choice, TextsQueueOnTheirOwnFontSpriteOnly)
{
    const FontSpriteHandle choiceFont = CRenderer::CreateFontSpriteFromFile("c.lfd", "c.lag", 1, 3192, 0);
    const FontSpriteHandle messageFont = CRenderer::CreateFontSpriteFromFile("m.lfd", "m.lag", 1, 3192, 0);
    ASSERT_NE(choiceFont, -1);
    ASSERT_NE(messageFont, -1);
    CChoiceWindow::SetFontSprite(choiceFont);
    ASSERT_NE(CChoiceWindow::Text(0), nullptr);
    EXPECT_EQ(CChoiceWindow::Text(0)->GetFontSprite(), choiceFont);
    const RectF rect{0, 0, 24, 24};
    CRenderer::DrawChar(messageFont, "\x82\xA0", &rect, 32767.0f, 0xFFFFFFFF);
    Open(2); // "choice 0", "choice 1": eight characters each
    EXPECT_EQ(CChoiceWindow::Text(1)->CharCount(), 8);
    Frame();
    EXPECT_EQ(CRenderer::CountQueuedGlyphs(choiceFont), 2); // the first character of each
    Settle();
    EXPECT_EQ(CRenderer::CountQueuedGlyphs(choiceFont), 16);
    Frame();
    EXPECT_EQ(CRenderer::CountQueuedGlyphs(choiceFont), 16); // reset, not added to
    EXPECT_EQ(CRenderer::CountQueuedGlyphs(messageFont), 1);
    // Decided: the window closes and its glyphs go with it.
    EXPECT_EQ(Frame([] { KilnInput::SetKey(0x1C, true); }), 0);
    EXPECT_EQ(CRenderer::CountQueuedGlyphs(choiceFont), 0);
    EXPECT_EQ(CRenderer::CountQueuedGlyphs(messageFont), 1);
    // A new font sprite (a mode switch) reaches every text; shutting down releases none of them.
    CChoiceWindow::SetFontSprite(messageFont);
    EXPECT_EQ(CChoiceWindow::Text(4)->GetFontSprite(), messageFont);
    CChoiceWindow::Release();
    int size = 0;
    CRenderer::GetFontCellSize(choiceFont, &size);
    EXPECT_EQ(size, CRenderer::kLfdSoftSize);
    CRenderer::GetFontCellSize(messageFont, &size);
    EXPECT_EQ(size, CRenderer::kLfdSoftSize);
    CRenderer::ReleaseFontSprite(choiceFont);
    CRenderer::ReleaseFontSprite(messageFont);
    CChoiceWindow::Init(); // for TearDown
}

// A character spirals in: from double size, transparent, 50 pixels out, to its place over
// 120 / speed frames of 1/60 s, going once round; then the next call ends the phase.
TEST_F(Choice, CharactersSpiralIn)
{
    Open(1);
    const float slide = CChoiceWindow::Slide();
    const struct {
        int speed;
        float time;
        int alpha;
        float scale, radius;
        int rotation;
        int state;
    } table[] = {
        {1, 0.0f, 0, 2.0f, 50.0f, 0, 1},
        {1, 1.0f, -1, -1, -1, 32768, 1},
        {1, 2.0f, 255, 1.0f, 0.0f, 65536, 2},
        {2, 1.0f, 255, 1.0f, 0.0f, 65536, 2},
        {3, 0.67f, 255, 1.0f, 0.0f, 65536, 2}, // 40 frames
        {3, 1.5f, 255, 1.0f, 0.0f, 65536, 2}, // held at the end
    };
    for (const auto& row : table) {
        gSettings.Effect.Speed = row.speed;
        FontFxEffect e{};
        EXPECT_EQ(CChoiceWindow::OnAppear(&e), 0);
        EXPECT_EQ(e.state, 1);
        EXPECT_EQ(e.colour, 0x00FFFFFFu);
        e.time = row.time;
        EXPECT_EQ(CChoiceWindow::OnAppear(&e), 0);
        const float radius = std::bit_cast<float>(e.user[FontFxEffects::kRadiusWord]);
        EXPECT_EQ(e.rotation, row.rotation) << row.speed << " " << row.time;
        EXPECT_EQ(e.state, row.state) << row.speed << " " << row.time;
        if (row.alpha >= 0) {
            EXPECT_EQ(e.alpha, row.alpha) << row.speed << " " << row.time;
            EXPECT_EQ(e.colour, uint32_t(row.alpha) << 24 | 0xFFFFFF);
            EXPECT_FLOAT_EQ(e.scaleX, row.scale);
            EXPECT_FLOAT_EQ(e.scaleY, row.scale);
            EXPECT_FLOAT_EQ(radius, row.radius);
        } else { // half way: part faded, part shrunk, half round
            EXPECT_GT(e.alpha, 0);
            EXPECT_LT(e.alpha, 255);
            EXPECT_GT(e.scaleX, 1.0f);
            EXPECT_LT(e.scaleX, 2.0f);
            EXPECT_GT(radius, 0.0f);
            EXPECT_LT(radius, 50.0f);
        }
        const auto angle = static_cast<uint16_t>(e.rotation);
        EXPECT_FLOAT_EQ(e.offsetX, KilnMath::Cos(angle) * radius);
        EXPECT_NEAR(e.offsetY, KilnMath::Sin(angle) * radius - slide, 1e-3);
        if (row.state == 2) {
            EXPECT_EQ(CChoiceWindow::OnAppear(&e), 1);
            EXPECT_EQ(e.state, 0);
            EXPECT_EQ(e.frame, 0);
        }
    }
    gSettings.Effect.Speed = 1;
    FontFxEffect shown{};
    EXPECT_EQ(CChoiceWindow::OnSlide(&shown), 0);
    EXPECT_FLOAT_EQ(shown.offsetY, -(slide + 1.0f));
}

} // namespace
