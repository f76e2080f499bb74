// The save and load pages driven by mouse input frame by frame: the page number stays within
// 0-98 whichever way the wheel turns or an arrow is pressed, a right press alone does not close
// the page, and a press on a thumbnail's edge pixels is not a press on its slot.
#include "../PointerInput.h"
#include "../TestFiles.h"
#include "../render/RenderFixture.h"
#include "platform/Kiln.h"
#include "platform/KilnInput.h"
#include "platform/ShiftJis.h"
#include "runtime/CSidebar.h"
#include "runtime/GameState.h"
#include "runtime/SaveFiles.h"
#include "runtime/SystemManager.h"

#include <csignal>
#include <filesystem>
#include <string>

#include <sys/resource.h>

namespace {

int gBoxes = 0;

int CountBox(uint32_t, const char*, const char*)
{
    ++gBoxes;
    return Kiln::IDOK;
}

class PagesTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        StartPath(false);
        KilnInput::Reset();
        gSettings.Screen.Width = 640;
        gSettings.Screen.Height = 480;
        gSettings.Effect.Speed = 1;
        gSettings.System.SavePage = 0;
        gGameState.sidebarEnabled = 1;
        SystemManager::WindowHidden = SystemManager::EmergencyShown = 0;
        SystemManager::WheelBaseline = 0;
        CSidebar::Init();
        SystemManager::SavePageOpen = 1;
        CSidebar::BuiltPage = -1;
        keptHook = Kiln::SetMessageBoxHook(CountBox);
        gBoxes = 0;
    }
    void TearDown() override
    {
        Kiln::SetMessageBoxHook(keptHook);
        CSidebar::ClosePage();
        SaveFiles::SetSavePoint(false);
        RenderTest::TearDown();
    }
    // One frame of the page: its logic, then its drawing (where the arrows act).
    void Frame(int x, int y, bool left = false, bool right = false, int wheel = 0)
    {
        testinput::Pointer(x, y, left, right, wheel);
        CSidebar::Update();
        CSidebar::Draw();
    }
    void Press(int x, int y)
    {
        Frame(x, y, true);
        Frame(x, y, false);
    }
    Kiln::MessageBoxHook keptHook = nullptr;
};

TEST_F(PagesTest, PageStaysWithinItsRange)
{
    int& page = gSettings.System.SavePage;
    Frame(300, 450);
    EXPECT_EQ(CSidebar::BuiltPage, 0);
    Frame(300, 450, false, false, 120); // away from the user at page 0
    EXPECT_EQ(page, 0);
    Press(360, 20); // the previous arrow at page 0
    EXPECT_EQ(page, 0);
    Frame(300, 450, false, false, -120); // toward the user
    EXPECT_EQ(page, 1);
    Frame(300, 450);
    EXPECT_EQ(CSidebar::BuiltPage, 1); // built anew the frame after
    Press(360, 20);
    EXPECT_EQ(page, 0);
    page = 98;
    Press(600, 20); // the next arrow at page 98
    EXPECT_EQ(page, 98);
    Frame(300, 450, false, false, -120);
    EXPECT_EQ(page, 98);
    Press(600, 20 + 36); // the arrow's bottom edge row is outside it
    EXPECT_EQ(page, 98);
    Press(360, 20);
    EXPECT_EQ(page, 97);
    Frame(300, 450, false, false, 120);
    EXPECT_EQ(page, 96);
}

TEST_F(PagesTest, RightPressAloneDoesNotClose)
{
    Frame(300, 450);
    Frame(300, 450, false, true); // pressed
    EXPECT_TRUE(SystemManager::SavePageOpen);
    Frame(300, 450, false, false);
    EXPECT_TRUE(SystemManager::SavePageOpen);
    Frame(300, 450, false, true);
    Frame(300, 450, false, true); // held
    EXPECT_FALSE(SystemManager::SavePageOpen);
    EXPECT_EQ(CSidebar::BuiltPage, -1);
    EXPECT_EQ(CSidebar::PageSlide, 640);
}

// Without a save point a press on a slot is refused with a box: the box shows where the press
// counted. Slot 0's thumbnail is at (42, 72), 129 x 92.
TEST_F(PagesTest, ThumbnailEdgesAreNotTheSlot)
{
    SaveFiles::SetSavePoint(false);
    Frame(300, 450);
    for (const auto& [x, y] : {std::pair{42, 100}, {42 + 129, 100}, {100, 72}, {100, 72 + 92}}) {
        Press(x, y);
        EXPECT_EQ(gBoxes, 0) << x << "," << y;
    }
    Press(43, 73);
    EXPECT_EQ(gBoxes, 1);
    Press(42 + 128, 72 + 91);
    EXPECT_EQ(gBoxes, 2);
    // A slot number outside the pages does nothing at all.
    EXPECT_FALSE(CSidebar::SaveSlot(-1));
    EXPECT_FALSE(CSidebar::SaveSlot(SaveFiles::kSlots));
    EXPECT_EQ(gBoxes, 2);
}

// A quick save that cannot be written says the earlier quick save is kept only where there is
// one to keep.
std::string gBoxText;
int KeepBox(uint32_t, const char*, const char* text)
{
    gBoxText = text;
    return Kiln::IDOK;
}

TEST_F(PagesTest, AFailedQuickSaveSpeaksOfTheEarlierSaveOnlyWhenThereIsOne)
{
    namespace fs = std::filesystem;
    Kiln::SetMessageBoxHook(KeepBox);
    SaveFiles::SetSavePoint(true);
    // No earlier save, and no folder to write one in: a file stands where it would be.
    fs::remove_all("savedata");
    testfiles::WriteFile("savedata", "not a folder");
    gBoxText.clear();
    EXPECT_FALSE(CSidebar::QuickSave());
    EXPECT_EQ(gBoxText, SJ("クイックセーブできませんでした。"));

    // An earlier quick save, and a write cut short by a file-size limit: that one is kept.
    fs::remove_all("savedata");
    fs::create_directory("savedata");
    testfiles::WriteFile("savedata/quicksave.sav", "earlier");
    signal(SIGXFSZ, SIG_IGN);
    rlimit kept{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &kept), 0);
    rlimit small = kept;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    gBoxText.clear();
    const bool saved = CSidebar::QuickSave();
    setrlimit(RLIMIT_FSIZE, &kept);
    EXPECT_FALSE(saved);
    EXPECT_EQ(gBoxText, SJ("クイックセーブできませんでした。前のセーブデータはそのまま残っています。"));
    EXPECT_EQ(testfiles::ReadFile("savedata/quicksave.sav"), "earlier");
    fs::remove_all("savedata");
}

} // namespace
