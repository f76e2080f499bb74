// The frame's own logic: the skip and hide toggles and leaving the emergency screen, driven by
// the input snapshot as the player would.
#include "platform/Kiln.h"
#include "platform/KilnInput.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

namespace SM = SystemManager;

enum Button { Left = 0, Right = 1 };
enum Action { None = 0, Press = 1, Release = 2, Click = 3 };

// One frame with the given button action (press, release, or both within the frame).
void FrameWith(Button b = Left, Action a = None)
{
    KilnInput::BeginPass();
    if (a & Press) KilnInput::SetMouseButton(b, true);
    if (a & Release) KilnInput::SetMouseButton(b, false);
    SM::Frame();
}

struct FrameTest : ::testing::Test {
    void SetUp() override
    {
        setenv("SABLE_HEADLESS", "1", 1); // the frame wait runs on the virtual clock
        KilnInput::Reset();
        gSettings.Effect.Speed = 1;
        gSettings.Effect.Switch = true;
        SM::SkipMode = SM::WindowHidden = SM::EmergencyShown = 0;
        SM::SavePageOpen = SM::LoadPageOpen = 0;
        SM::ScriptStarted = 1;
        gGameState.novelMode = 0;
    }
};

TEST_F(FrameTest, RightHidesAndLeftShowsTheWindow)
{
    FrameWith(Right, Press);
    EXPECT_EQ(SM::WindowHidden, 1);
    FrameWith(Right, Release);
    FrameWith(Right, Click); // a right click while hidden changes nothing
    EXPECT_EQ(SM::WindowHidden, 1);
    FrameWith(Left, Press);
    EXPECT_EQ(SM::WindowHidden, 0);
    FrameWith(Left, None); // held: not a new press
    EXPECT_EQ(SM::WindowHidden, 0);
}

TEST_F(FrameTest, InSkipModeAClickOnlyLeavesSkipMode)
{
    SM::SkipMode = 1;
    FrameWith(Right, Click);
    EXPECT_EQ(SM::SkipMode, 0);
    EXPECT_EQ(SM::WindowHidden, 0);
    SM::SkipMode = 1;
    FrameWith(Left, Click);
    EXPECT_EQ(SM::SkipMode, 0);
}

TEST_F(FrameTest, PagesAndTheEmergencyScreenKeepTheWindowAsItIs)
{
    SM::SavePageOpen = 1;
    FrameWith(Right, Click);
    EXPECT_EQ(SM::WindowHidden, 0);
    SM::SavePageOpen = 0;
    SM::LoadPageOpen = 1;
    FrameWith(Right, Click);
    EXPECT_EQ(SM::WindowHidden, 0);
}

TEST_F(FrameTest, TheEmergencyScreenClosesOnlyOnAHeldRightButton)
{
    SM::EmergencyShown = 1;
    FrameWith(Right, Click); // pressed and released within one frame
    FrameWith(Right, None);
    EXPECT_EQ(SM::EmergencyShown, 1);
    FrameWith(Right, Press);
    EXPECT_EQ(SM::EmergencyShown, 1);
    FrameWith(Right, None); // now held
    EXPECT_EQ(SM::EmergencyShown, 0);
    EXPECT_EQ(SM::EmergencyImage, -1);
    EXPECT_EQ(SM::WindowHidden, 0); // the held button did not hide the window
}

TEST_F(FrameTest, TheFrameStepsTheOverlaysAndWaitsAtTheEffectSpeed)
{
    gGameState.blackLevel = 0;
    gGameState.blackStep = 10;
    gSettings.Effect.Speed = 2;
    const double before = Kiln::GetClock();
    FrameWith();
    FrameWith();
    EXPECT_EQ(gGameState.blackLevel, 20);
    EXPECT_NEAR(Kiln::GetClock() - before, 2.0 / 30.0, 1e-9);
    gSettings.Effect.Speed = 0; // never a divide by zero
    FrameWith();
    gGameState.blackStep = 0;
}

} // namespace
