// Script buttons and the galleries, driven by mouse input frame by frame in the software path:
// button borders, hidden buttons, clearing one of three, a pending result dropped by a new
// button, overlapping buttons, the slide-in start positions, pictures let go when a number is set
// again; the galleries' page text, the scene result, unseen entries, the wheel at both ends, the
// full view, a second listing and a reopened gallery past its last page.
#include <string>
#include <vector>

#include "../PointerInput.h"
#include "../render/RenderFixture.h"
#include "platform/Kiln.h"
#include "platform/KilnInput.h"
#include "platform/ShiftJis.h"
#include "runtime/CBacklog.h"
#include "runtime/CButtonManager.h"
#include "runtime/CCgGallery.h"
#include "runtime/CLayerManager.h"
#include "runtime/CSidebar.h"
#include "runtime/CRenderer.h"
#include "runtime/CRendererText.h"
#include "runtime/CSceneGallery.h"
#include "runtime/CSystemParts.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"

namespace {

void Input(int x, int y, bool left, bool right = false)
{
    testinput::Pointer(x, y, left, right);
    KilnInput::GetMouseData(&gGameState.sidebarMouse); // the galleries read the side bar's copy
}

class ButtonsTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        WriteResource("ui\\a.tga", EncodeTga(SolidPicture(100, 40, 0xFFFF0000), true));
        WriteResource("ui\\b.tga", EncodeTga(SolidPicture(100, 40, 0xFF00FF00), true));
        StartPath(false);
        KilnInput::Reset();
        gSettings.Screen.Width = 640;
        gSettings.Screen.Height = 480;
        gSettings.Effect.Speed = 1;
        CButtonManager::Reset();
    }
    void TearDown() override
    {
        CButtonManager::Release();
        RenderTest::TearDown();
    }
    // A frame of the buttons with the pointer at (x, y), the left button pressed this frame.
    static void Press(int x, int y)
    {
        Input(x, y, false);
        CButtonManager::Update();
        Input(x, y, true);
        CButtonManager::Update();
        Input(x, y, false);
    }
};

// A press on the left or top border, or at x + width, is not a hit; just inside is.
TEST_F(ButtonsTest, BordersAreOutside)
{
    CButtonManager::SetButton(3, 200, 100, 0, "ui\\a.tga");
    const struct {
        int x, y;
        bool hit;
    } rows[] = {{200, 120, false}, {201, 120, true}, {299, 120, true}, {300, 120, false},
                {250, 100, false}, {250, 101, true}, {250, 139, true}, {250, 140, false}};
    for (const auto& r : rows) {
        CButtonManager::ResetResult();
        Press(r.x, r.y);
        EXPECT_EQ(CButtonManager::GetResult(), r.hit ? 3 : -1) << r.x << "," << r.y;
    }
}

// A hidden button reacts like any other but is never drawn.
TEST_F(ButtonsTest, HiddenButtonsReactButAreNotDrawn)
{
    CButtonManager::SetButton(0, 0, 0, 1, "ui\\a.tga");
    Press(50, 20);
    EXPECT_EQ(CButtonManager::GetResult(), 0);
    CRenderer::Clear(1, 0xFF000000, 1.0f, 0, nullptr);
    for (int i = 0; i < 200; ++i) CButtonManager::Draw(); // the slide has long settled
    const Picture f = ReadFrame();
    EXPECT_EQ(f.at(50, 20) & 0xFFFFFF, 0u);
}

// Clearing one of three leaves the other two clickable; clearing the last turns the buttons off.
TEST_F(ButtonsTest, ClearingOneOfThree)
{
    CButtonManager::SetButton(0, 0, 0, 0, "ui\\a.tga");
    CButtonManager::SetButton(1, 0, 100, 0, "ui\\a.tga");
    CButtonManager::SetButton(2, 0, 200, 0, "ui\\a.tga");
    CButtonManager::ClearButton(1);
    EXPECT_EQ(CButtonManager::ButtonsShown, 1);
    Press(50, 120);
    EXPECT_EQ(CButtonManager::GetResult(), -1);
    Press(50, 220);
    EXPECT_EQ(CButtonManager::GetResult(), 2);
    CButtonManager::ClearButton(0);
    CButtonManager::ClearButton(2);
    EXPECT_EQ(CButtonManager::ButtonsShown, 0);
    // Numbers outside 0-31 change nothing.
    CButtonManager::SetButton(32, 0, 0, 0, "ui\\a.tga");
    CButtonManager::SetButton(-1, 0, 0, 0, "ui\\a.tga");
    EXPECT_EQ(CButtonManager::ButtonsShown, 0);
}

// A press the script has not taken yet is dropped by any new button; where buttons overlap the
// highest number wins.
TEST_F(ButtonsTest, PendingResultAndOverlaps)
{
    CButtonManager::SetButton(4, 0, 0, 0, "ui\\a.tga");
    CButtonManager::SetButton(9, 50, 10, 0, "ui\\b.tga");
    Press(75, 20); // inside both
    EXPECT_EQ(CButtonManager::GetResult(), 9);
    EXPECT_EQ(CButtonManager::HoveredButton, 9);
    CButtonManager::SetButton(5, 300, 300, 0, "ui\\a.tga");
    EXPECT_EQ(CButtonManager::GetResult(), -1);
}

// While a page, the backlog, a gallery's full view or the emergency picture covers the screen,
// the buttons beneath neither light up (no hover, no cursor) nor take a press; once the cover
// goes, the same pointer reaches them again.
TEST_F(ButtonsTest, NothingReachesButtonsUnderACover)
{
    const struct {
        const char* name;
        uint8_t* flag;
    } covers[] = {
        {"save page", &SystemManager::SavePageOpen}, {"load page", &SystemManager::LoadPageOpen},
        {"backlog", &CBacklog::BacklogOpen},         {"gallery's full view", &CCgGallery::CgViewOpen},
        {"emergency picture", &SystemManager::EmergencyShown},
    };
    for (const auto& cover : covers) {
        CButtonManager::SetButton(2, 200, 100, 0, "ui\\a.tga");
        *cover.flag = 1;
        CSystemParts::SetCursorState(0);
        Press(250, 120);
        EXPECT_EQ(CButtonManager::GetResult(), -1) << cover.name;
        EXPECT_EQ(CButtonManager::HoveredButton, -1) << cover.name;
        EXPECT_EQ(CSystemParts::CursorState(), 0) << cover.name;
        *cover.flag = 0;
        Press(250, 120);
        EXPECT_EQ(CButtonManager::GetResult(), 2) << cover.name;
        EXPECT_EQ(CButtonManager::HoveredButton, 2) << cover.name;
        EXPECT_EQ(CSystemParts::CursorState(), 1) << cover.name;
        CButtonManager::ClearButton(2);
    }
    // The open side bar stands over the buttons (it is open only while the pointer is on it).
    CButtonManager::SetButton(3, 200, 100, 0, "ui\\a.tga");
    CSidebar::SidebarState = CSidebar::Open;
    Press(250, 120);
    EXPECT_EQ(CButtonManager::GetResult(), -1);
    EXPECT_EQ(CButtonManager::HoveredButton, -1);
    CSidebar::SidebarState = CSidebar::Closed;
    Press(250, 120);
    EXPECT_EQ(CButtonManager::GetResult(), 3);
    CButtonManager::ClearButton(3);
}

// New buttons slide in from n x 640 / S + Screen/Width to the left of their place.
TEST_F(ButtonsTest, SlideStartPositions)
{
    const struct {
        int number, speed;
        float slide;
    } rows[] = {{5, 1, 5 * 640 + 640}, {0, 1, 640}, {5, 2, 5 * 640 / 2 + 640}, {5, 3, 5 * 640 / 3 + 640}};
    for (const auto& r : rows) {
        gSettings.Effect.Speed = r.speed;
        CButtonManager::SetButton(r.number, 10, 10, 0, "ui\\a.tga");
        EXPECT_FLOAT_EQ(CButtonManager::Button(r.number).slide, r.slide) << r.number << " at " << r.speed;
        CButtonManager::ClearButton(r.number);
    }
}

// A menu that sets its buttons again and again keeps the image table from filling: setting a
// number again lets go of the pictures it held.
TEST_F(ButtonsTest, SettingAgainReleasesThePictures)
{
    const int before = CLayerManager::CountUsed();
    for (int i = 0; i < 500; ++i) CButtonManager::SetHoverButton(0, 0, 0, 0, "ui\\a.tga", "ui\\b.tga");
    EXPECT_EQ(CLayerManager::CountUsed(), before + 2);
    EXPECT_NE(CButtonManager::Button(0).first, -1);
    CButtonManager::ClearButton(0);
    EXPECT_EQ(CLayerManager::CountUsed(), before);
}

// A button whose picture cannot be loaded would be invisible, with no hit area, and getbutton
// would wait on it for ever: it is not set (a number in use keeps its button), nothing stays
// loaded, and a box names the file.
TEST_F(ButtonsTest, APictureThatCannotBeLoadedSetsNoButton)
{
    static std::vector<std::string> boxes;
    boxes.clear();
    const Kiln::MessageBoxHook old = Kiln::SetMessageBoxHook([](uint32_t, const char* caption, const char* text) {
        boxes.push_back(Sjis::ToUtf8(caption) + "|" + Sjis::ToUtf8(text));
        return Kiln::IDOK;
    });
    const int before = CLayerManager::CountUsed();
    CButtonManager::SetButton(0, 0, 0, 0, "ui\\none.tga");
    CButtonManager::SetHoverButton(1, 0, 0, 0, "ui\\a.tga", "ui\\none.tga");
    CButtonManager::SetHoverButton(2, 0, 0, 0, "ui\\none.tga", "ui\\b.tga");
    EXPECT_EQ(CButtonManager::ButtonsShown, 0);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(CButtonManager::Button(n).kind, 0) << n;
    EXPECT_EQ(CLayerManager::CountUsed(), before);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], "スクリプトの警告|setbutton: ui\\none.tgaが読み込めません。ボタン0は設定されません");
    EXPECT_NE(boxes[1].find("ui\\none.tgaが読み込めません。ボタン1は"), std::string::npos) << boxes[1];

    CButtonManager::SetButton(3, 200, 100, 0, "ui\\a.tga");
    CButtonManager::SetButton(3, 0, 0, 0, "ui\\none.tga");
    EXPECT_EQ(CButtonManager::Button(3).kind, 1);
    EXPECT_EQ(CButtonManager::Button(3).x, 200.0f);
    Kiln::SetMessageBoxHook(old);
}

class GalleryTest : public ButtonsTest {
protected:
    void SetUp() override
    {
        ButtonsTest::SetUp();
        WriteResource("thumbnail\\seen.tga", EncodeTga(SolidPicture(120, 90, 0xFF2080FF), true));
        WriteResource("parts\\empty.tga", EncodeTga(SolidPicture(120, 90, 0xFF404040), true));
        WriteResource("event\\seen.tga", EncodeTga(SolidPicture(640, 480, 0xFFFFFFFF), true));
        SystemManager::ClearSeenLists();
        gSettings.Pictures.MaxPicture = 1000;
        gSettings.Scenes.MaxScene = 200;
        SystemManager::AddPictureKey("event\\seen.tga");
        SystemManager::AddSceneKey("key-seen");
        SystemManager::WheelBaseline = 0;
        CCgGallery::Reset();
        CSceneGallery::Reset();
    }
    void TearDown() override
    {
        CCgGallery::Release();
        CSceneGallery::Release();
        ButtonsTest::TearDown();
    }
    static void Frame(int x, int y, bool left = false, bool right = false)
    {
        Input(x, y, left, right);
        CCgGallery::Update();
        CSceneGallery::Update();
        CCgGallery::Draw();
        CSceneGallery::Draw();
    }
};

// The page count is count / 9 + 1: 0 entries read 01/01, 8 read 01/01, 9 make an empty second
// page (01/02), 18 make three pages. The wheel stops at both ends.
TEST_F(GalleryTest, PagesAndTheWheelAtBothEnds)
{
    const struct {
        int entries, pages;
    } rows[] = {{0, 1}, {8, 1}, {9, 2}, {18, 3}};
    for (const auto& r : rows) {
        for (int i = 0; i < r.entries; ++i) CCgGallery::AddEntry("seen");
        CCgGallery::Open();
        CCgGallery::SetPage(0);
        ASSERT_EQ(CCgGallery::Count(), r.entries);
        // Turned away from the player on page 0: nothing.
        KilnInput::AddMouseWheel(120);
        Frame(5, 470);
        EXPECT_EQ(CCgGallery::Page(), 0) << r.entries;
        EXPECT_EQ(CCgGallery::PageText(), "PAGE 01/0" + std::to_string(r.pages)) << r.entries;
        // Towards the player as far as it goes: the last page, and no further.
        for (int i = 0; i < 5; ++i) {
            KilnInput::AddMouseWheel(-120);
            Frame(5, 470);
        }
        EXPECT_EQ(CCgGallery::Page(), r.pages - 1) << r.entries;
        EXPECT_EQ(CCgGallery::PageText(), "PAGE 0" + std::to_string(r.pages) + "/0" + std::to_string(r.pages))
            << r.entries;
        CCgGallery::Close();
    }
}

// A seen entry opens full screen on a click and closes on the right button; an unseen one shows
// the placeholder and takes no click.
TEST_F(GalleryTest, SeenEntriesOpenTheFullViewUnseenOnesDoNot)
{
    CCgGallery::AddEntry("seen");
    CCgGallery::AddEntry("unseen");
    CCgGallery::Open();
    CCgGallery::SetPage(0);
    Frame(5, 470); // builds the page
    // Position 1 (308, 79): unseen, no hover cursor.
    CSystemParts::SetCursorState(0);
    Frame(350, 100);
    EXPECT_EQ(CSystemParts::CursorState(), 0);
    Frame(350, 100, true);
    EXPECT_EQ(CCgGallery::CgViewOpen, 0);
    // Position 0 (150, 79), 120 x 90: seen.
    Frame(200, 100);
    EXPECT_EQ(CSystemParts::CursorState(), 1);
    Frame(200, 100, true);
    EXPECT_EQ(CCgGallery::CgViewOpen, 1);
    Frame(200, 100, false, true);
    EXPECT_EQ(CCgGallery::CgViewOpen, 0);
}

// A click on a seen scene gives 9 x page + i + 100 through the buttons' result; an unseen one
// gives nothing.
TEST_F(GalleryTest, SceneResult)
{
    for (int i = 0; i < 12; ++i) {
        CSceneGallery::SetEntryKey(i == 11 ? "key-seen" : "key-unseen");
        CSceneGallery::AddEntry("seen");
    }
    CSceneGallery::Open();
    CSceneGallery::SetPage(1);
    Frame(5, 470);
    CButtonManager::ResetResult();
    // Entry 9 (page 1, position 0) is unseen.
    Frame(200, 100);
    Frame(200, 100, true);
    EXPECT_EQ(CButtonManager::GetResult(), -1);
    // Entry 11 (page 1, position 2 at (466, 79)) is seen: 9 + 2 + 100.
    Frame(500, 100);
    Frame(500, 100, true);
    EXPECT_EQ(CButtonManager::GetResult(), 111);
}

// A second listing without closing starts a fresh list; a gallery reopened with fewer entries
// than its old page needs shows its last page.
TEST_F(GalleryTest, ASecondListingAndReopeningPastTheLastPage)
{
    for (int i = 0; i < 20; ++i) CCgGallery::AddEntry("seen");
    CCgGallery::Open();
    CCgGallery::SetPage(2);
    Frame(5, 470);
    for (int i = 0; i < 3; ++i) CCgGallery::AddEntry("seen"); // "cgmode" again, no "cgmodeend"
    CCgGallery::Open();
    EXPECT_EQ(CCgGallery::Count(), 3);
    EXPECT_EQ(CCgGallery::Page(), 0); // three entries: one page
    CCgGallery::Close();
    EXPECT_EQ(CCgGallery::Count(), 0);
    EXPECT_EQ(CCgGallery::CgGalleryOpen, 0);
}

// Entry names are cut to their field on a character boundary and lower-cased; the list holds at
// most 1000.
TEST_F(GalleryTest, EntriesAreBounded)
{
    std::string longName(70, 'A');
    longName[62] = char(0x82); // a lead byte at the field's last byte
    longName[63] = char(0xA0);
    CCgGallery::AddEntry(longName.c_str());
    EXPECT_EQ(std::string(CCgGallery::Entry(0)), std::string(62, 'a'));
    for (int i = 0; i < 1100; ++i) CCgGallery::AddEntry("x");
    EXPECT_EQ(CCgGallery::Count(), 1000);
}

} // namespace
