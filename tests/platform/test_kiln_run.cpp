// Kiln::Run in headless mode inside the test process: the frame limit, the virtual clock, the
// scripted input arriving in its frame, the capture frames and a failing init callback.
#include "platform/Kiln.h"
#include "platform/KilnInput.h"
#include "platform/ShiftJis.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One row for each pass of MainLoop. The capture path is copied into a string, with "" standing
// for a null path, so the rows can still be compared after the run has ended.
struct FrameSeen {
    uint32_t frame;
    std::string capture;
    int leftState;
    int x;
    bool enter;
};

// Kiln::Run takes plain callbacks without a context argument, so what they see goes through these
// globals. MainLoop sets gClock and gFrameTime only once its loop has ended.
std::vector<FrameSeen> gFrames;
double gClock = 0;
float gFrameTime = 0;
std::vector<std::string> gBoxes;

bool InitSoftware()
{
    Kiln::SetScreenInfo(320, 240, true);
    Kiln::SetOption(0x1096); // no 3D device
    return true;
}

bool InitFails() { return false; }

// Returns without pumping, so a run with it needs no frame limit to end.
void MainLoopOfNoFrames()
{
    Kiln::StartSystems();
    Kiln::Finalize();
}

// Each pass refreshes before it takes the snapshot, so the row holds the input of its own frame,
// and syncs last. Clock and frame time are read before Finalize closes the systems.
void MainLoop()
{
    Kiln::StartSystems();
    Kiln::SetEffectSpeed(2);
    while (Kiln::PumpMessages()) {
        KilnInput::Refresh();
        MouseData m{};
        KilnInput::GetMouseData(&m);
        const char* capture = Kiln::CapturePath();
        gFrames.push_back({Kiln::GetFrameCount(), capture ? capture : "", m.leftState, m.x,
                           KilnInput::GetKeyData(KilnInput::DIK_RETURN)});
        Kiln::SyncFrame(30);
    }
    gClock = Kiln::GetClock();
    gFrameTime = Kiln::GetFrameTime();
    Kiln::Finalize();
}

// Stands in for the box: joins caption and text in UTF-8, so one comparison checks both, and
// answers OK.
int RecordBox(uint32_t, const char* caption, const char* text)
{
    gBoxes.push_back(Sjis::ToUtf8(caption) + "|" + Sjis::ToUtf8(text));
    return Kiln::IDOK;
}

struct RunTest : ::testing::Test {
    std::string folder;
    void SetUp() override
    {
        // mkdtemp writes the folder's name over the six X's, so this must be a writable array.
        char t[] = "/tmp/sable-runXXXXXX";
        folder = mkdtemp(t);
        setenv("SABLE_HEADLESS", "1", 1);
        gFrames.clear();
        gBoxes.clear();
    }
    void TearDown() override
    {
        // The environment and the hook belong to the whole process; left set, they would reach the
        // next test.
        for (const char* name : {"SABLE_FRAMES", "SABLE_INPUT", "SABLE_CAPTURE"}) unsetenv(name);
        Kiln::SetMessageBoxHook(nullptr);
        std::system(("rm -rf '" + folder + "'").c_str());
    }
};

TEST_F(RunTest, FramesClockInputAndCaptures)
{
    const std::string input = folder + "/input.txt";
    // The temporary stream closes at the end of this statement, so the script is on disk before
    // Run. Its last line is for frame 2, out of order on purpose.
    std::ofstream(input) << "3 move 17 5\n3 press left\n4 release left\n2 key Return\n";
    setenv("SABLE_FRAMES", "5", 1);
    setenv("SABLE_INPUT", input.c_str(), 1);
    setenv("SABLE_CAPTURE", "2:shot.bmp;4:/tmp/abs.bmp;9:never.bmp", 1);
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);

    // Frame 9 never runs: the capture asked for is missing, and the run says so by its code.
    EXPECT_EQ(Kiln::Run(InitSoftware, MainLoop, nullptr), 3);
    // Stops here on a wrong count, since the fixed indices below would run past the end. Row i is
    // frame i + 1, so gFrames[1] is frame 2.
    ASSERT_EQ(gFrames.size(), 5u);
    for (size_t i = 0; i < gFrames.size(); ++i) EXPECT_EQ(gFrames[i].frame, i + 1);
    EXPECT_EQ(gFrames[1].capture, std::string(cwd) + "/shot.bmp");
    EXPECT_EQ(gFrames[3].capture, "/tmp/abs.bmp");
    EXPECT_EQ(gFrames[0].capture, "");
    EXPECT_EQ(gFrames[4].capture, "");
    EXPECT_EQ(gFrames[2].leftState, KilnInput::StatePressed);
    EXPECT_EQ(gFrames[3].leftState, KilnInput::StateReleased);
    EXPECT_EQ(gFrames[2].x, 17);
    EXPECT_FALSE(gFrames[0].enter);
    EXPECT_TRUE(gFrames[1].enter);
    EXPECT_FALSE(gFrames[2].enter);
    EXPECT_NEAR(gClock, 5.0 / 30.0, 1e-9);
    EXPECT_FLOAT_EQ(gFrameTime, 2.0f / 60.0f);
    EXPECT_EQ(Kiln::GetWindowHandle(), nullptr); // closed by Finalize
}

TEST_F(RunTest, AFailingInitShowsTheLibraryBoxAndStops)
{
    Kiln::SetMessageBoxHook(RecordBox);
    EXPECT_EQ(Kiln::Run(InitFails, MainLoop, nullptr), 1);
    EXPECT_TRUE(gFrames.empty());
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0], "ERROR|ユーザー初期化に失敗");
}

// A start-up step of the main callback that fails ends the run with exit code 1.
void MainFailsToStart()
{
    Kiln::StartSystems();
    Kiln::FailStart();
    Kiln::Finalize();
}

TEST_F(RunTest, AFailedStartUpStepOfTheMainCallbackGivesExitCode1)
{
    EXPECT_EQ(Kiln::Run(InitSoftware, MainFailsToStart, nullptr), 1);
    EXPECT_EQ(Kiln::Run(InitSoftware, MainLoopOfNoFrames, nullptr), 0); // and the next run starts clean
}

TEST(FrameTime, FollowsTheEffectSpeed)
{
    // Speeds outside 1 to 3 are clamped: 0 counts as 1, and 9 as 3, giving 3/60 s.
    const struct {
        int speed;
        float seconds;
    } table[] = {{1, 1 / 60.0f}, {2, 2 / 60.0f}, {3, 3 / 60.0f}, {0, 1 / 60.0f}, {9, 3 / 60.0f}};
    for (const auto& row : table) {
        Kiln::SetEffectSpeed(row.speed);
        EXPECT_FLOAT_EQ(Kiln::GetFrameTime(), row.seconds) << row.speed;
    }
    // The speed outlives the test, so it is put back to 1.
    Kiln::SetEffectSpeed(1);
}

} // namespace
