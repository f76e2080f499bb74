// The input snapshot: button states across refreshes, wheel, key codes, the virtual pad.
#include "platform/KilnInput.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct InputTest : ::testing::Test {
    void SetUp() override { KilnInput::Reset(); }
};

MouseData Snapshot()
{
    MouseData m{};
    KilnInput::GetMouseData(&m);
    return m;
}

// One pass of the pump: the events, then one refresh.
int PassLeft(int action) // 0 nothing, 1 press, 2 release, 3 press and release
{
    KilnInput::BeginPass();
    if (action & 1) KilnInput::SetMouseButton(0, true);
    if (action & 2) KilnInput::SetMouseButton(0, false);
    KilnInput::Refresh();
    return Snapshot().leftState;
}

TEST_F(InputTest, ButtonStatesAcrossFrames)
{
    struct Step {
        int action;
        int state;
    };
    const Step steps[] = {
        {0, 0}, {1, 2}, {0, 3}, {0, 3}, {2, 1}, {0, 0}, // press, hold, release
        {3, 2}, {0, 1}, {0, 0},                         // a click within one pass still counts
        {1, 2}, {2, 1}, {1, 2},                         // quick repeated presses
    };
    int i = 0;
    for (const Step& s : steps) EXPECT_EQ(PassLeft(s.action), s.state) << "step " << i++;
}

TEST_F(InputTest, SecondRefreshInOneFrameDoesNotCountAPressTwice)
{
    KilnInput::BeginPass();
    KilnInput::SetMouseButton(1, true);
    KilnInput::Refresh();
    EXPECT_EQ(Snapshot().rightState, KilnInput::StatePressed);
    KilnInput::Refresh();
    EXPECT_EQ(Snapshot().rightState, KilnInput::StateHeld);

    KilnInput::BeginPass();
    KilnInput::SetMouseButton(1, false);
    KilnInput::Refresh();
    EXPECT_EQ(Snapshot().rightState, KilnInput::StateReleased);
    KilnInput::Refresh();
    EXPECT_EQ(Snapshot().rightState, KilnInput::StateUp);
}

// A spent press reads as up for the rest of its frame, not as held; the next refresh goes on from
// the button as it really is: held while down, released once let go. Only a press is spent.
TEST_F(InputTest, ASpentPressIsUpForTheRestOfItsFrame)
{
    const struct {
        int next;  // the pass after the press: 0 still down, 2 let go
        int after; // the state it then reads
    } table[] = {{0, KilnInput::StateHeld}, {2, KilnInput::StateReleased}};
    for (const auto& row : table) {
        KilnInput::Reset();
        EXPECT_EQ(PassLeft(1), KilnInput::StatePressed);
        KilnInput::SpendMousePress(0);
        EXPECT_EQ(Snapshot().leftState, KilnInput::StateUp);
        EXPECT_EQ(PassLeft(row.next), row.after);
        KilnInput::SpendMousePress(0); // held or released: nothing to spend
        EXPECT_EQ(Snapshot().leftState, row.after);
    }
    EXPECT_EQ(PassLeft(1), KilnInput::StatePressed);
    KilnInput::SpendMousePress(3); // no such button: nothing changes
    KilnInput::SpendMousePress(-1);
    EXPECT_EQ(Snapshot().leftState, KilnInput::StatePressed);
}

TEST_F(InputTest, QuickClickInsideOnePassStaysDownForTheWholeFrame)
{
    KilnInput::BeginPass();
    KilnInput::SetMouseButton(1, true);
    KilnInput::SetMouseButton(1, false);
    KilnInput::Refresh();
    EXPECT_EQ(Snapshot().rightState, KilnInput::StatePressed);
    EXPECT_EQ(Snapshot().rightDown, 1);
    KilnInput::Refresh(); // a component acted on the press and refreshed
    EXPECT_EQ(Snapshot().rightState, KilnInput::StateHeld);
    EXPECT_EQ(PassLeft(0), 0);
    EXPECT_EQ(Snapshot().rightState, KilnInput::StateReleased);
}

TEST_F(InputTest, DoubleClickLastsOneRefresh)
{
    KilnInput::BeginPass();
    KilnInput::SetMouseButton(0, true);
    KilnInput::AddDoubleClick(0);
    KilnInput::Refresh();
    EXPECT_EQ(Snapshot().leftDouble, 1);
    KilnInput::Refresh();
    EXPECT_EQ(Snapshot().leftDouble, 0);
}

TEST_F(InputTest, WheelTotalGrowsAwayFromTheUser)
{
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 1; // away from the user
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    KilnInput::HandleEvent(e);
    KilnInput::HandleEvent(e);
    e.wheel.y = -1;
    KilnInput::HandleEvent(e);
    e.wheel.y = 1;
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED; // natural scrolling: the fingers moved the other way
    KilnInput::HandleEvent(e);
    KilnInput::Refresh();
    EXPECT_EQ(Snapshot().wheel, 0);
    KilnInput::AddMouseWheel(0);
    KilnInput::AddMouseWheel(240);
    EXPECT_EQ(Snapshot().wheel, 240); // seen at once, and kept by the next refresh
    KilnInput::Refresh();
    EXPECT_EQ(Snapshot().wheel, 240);
}

// A wheel event of absurd size (a broken driver, a synthetic event) turns the total as far as it
// goes in its own direction; the total neither wraps nor flips sign.
TEST_F(InputTest, HugeWheelEventsSaturateInTheirDirection)
{
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = INT32_MAX;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    KilnInput::HandleEvent(e);
    KilnInput::Refresh();
    EXPECT_EQ(Snapshot().wheel, INT32_MAX);
    KilnInput::HandleEvent(e);
    KilnInput::AddMouseWheel(INT32_MAX);
    EXPECT_EQ(Snapshot().wheel, INT32_MAX);

    KilnInput::Reset();
    e.wheel.y = INT32_MIN;
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED; // counted the other way: the most notches away
    KilnInput::HandleEvent(e);
    KilnInput::Refresh();
    EXPECT_EQ(Snapshot().wheel, INT32_MAX);
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    KilnInput::HandleEvent(e);
    KilnInput::HandleEvent(e);
    KilnInput::AddMouseWheel(INT32_MIN);
    KilnInput::Refresh();
    EXPECT_EQ(Snapshot().wheel, INT32_MIN);
}

TEST_F(InputTest, MouseEventsReachTheSnapshot)
{
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_MIDDLE;
    e.button.x = 320;
    e.button.y = 200;
    e.button.clicks = 2;
    KilnInput::BeginPass();
    KilnInput::HandleEvent(e);
    KilnInput::Refresh();
    const MouseData m = Snapshot();
    EXPECT_EQ(m.x, 320);
    EXPECT_EQ(m.y, 200);
    EXPECT_EQ(m.middleState, KilnInput::StatePressed);
    EXPECT_EQ(m.middleDouble, 1);
    EXPECT_EQ(m.leftState, KilnInput::StateUp);
}

TEST_F(InputTest, ScancodesMapToDirectInputCodes)
{
    const struct {
        SDL_Scancode scan;
        int key;
    } table[] = {
        {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D},
        {SDL_SCANCODE_RCTRL, 0x9D}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E},
        {SDL_SCANCODE_V, 0x2F}, {SDL_SCANCODE_UP, 0xC8}, {SDL_SCANCODE_DOWN, 0xD0}, {SDL_SCANCODE_LEFT, 0xCB},
        {SDL_SCANCODE_RIGHT, 0xCD}, {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_SPACE, 0x39},
        {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_0, 0x0B},
    };
    for (const auto& row : table) EXPECT_EQ(KilnInput::KeyFromScancode(row.scan), row.key) << row.scan;
    EXPECT_EQ(KilnInput::KeyFromScancode(-1), 0);
    EXPECT_EQ(KilnInput::KeyFromScancode(SDL_NUM_SCANCODES), 0);
    EXPECT_EQ(KilnInput::VirtualKeyFromKey(0x01), 0x1Bu);
    EXPECT_EQ(KilnInput::VirtualKeyFromKey(0x3B), 0x70u);
    EXPECT_EQ(KilnInput::VirtualKeyFromKey(0x20), uint32_t('D'));
}

TEST_F(InputTest, KeyEventsGiveLevelAndPress)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_D;
    KilnInput::BeginPass();
    KilnInput::HandleEvent(e);
    KilnInput::Refresh();
    EXPECT_TRUE(KilnInput::GetKeyData(KilnInput::DIK_D));
    EXPECT_TRUE(KilnInput::GetKeyPressed(KilnInput::DIK_D));
    KilnInput::BeginPass();
    e.key.repeat = 1; // the OS's own repeat changes nothing
    KilnInput::HandleEvent(e);
    KilnInput::Refresh();
    EXPECT_TRUE(KilnInput::GetKeyData(KilnInput::DIK_D));
    EXPECT_FALSE(KilnInput::GetKeyPressed(KilnInput::DIK_D));
    e.type = SDL_KEYUP;
    e.key.repeat = 0;
    KilnInput::BeginPass();
    KilnInput::HandleEvent(e);
    KilnInput::Refresh();
    EXPECT_FALSE(KilnInput::GetKeyData(KilnInput::DIK_D));
    EXPECT_FALSE(KilnInput::GetKeyData(-1));
    EXPECT_FALSE(KilnInput::GetKeyData(256));
}

// The script machine's binding: one pad, keyboard on, delay 30, interval 3, Enter on bit 4.
void BindEnter()
{
    KilnInput::SetPadConfig(1, true, 30, 3);
    KilnInput::SetPadButtonMap(0, 4, 0);
    KilnInput::SetPadKeyMap(0, 4, KilnInput::DIK_RETURN);
}

TEST_F(InputTest, PadRepeatFiresAtZeroThenAfterTheDelayEveryInterval)
{
    BindEnter();
    std::vector<int> fired;
    for (int frame = 0; frame < 45; ++frame) {
        KilnInput::BeginPass();
        if (frame == 0) KilnInput::SetKey(KilnInput::DIK_RETURN, true);
        KilnInput::Refresh();
        if (KilnInput::GetPadData(0, KilnInput::PadRepeat, 4)) fired.push_back(frame);
    }
    EXPECT_EQ(fired, (std::vector<int>{0, 33, 36, 39, 42}));

    // Release restarts the count.
    KilnInput::BeginPass();
    KilnInput::SetKey(KilnInput::DIK_RETURN, false);
    KilnInput::Refresh();
    EXPECT_FALSE(KilnInput::GetPadData(0, KilnInput::PadRepeat, 4));
    KilnInput::BeginPass();
    KilnInput::SetKey(KilnInput::DIK_RETURN, true);
    KilnInput::Refresh();
    EXPECT_TRUE(KilnInput::GetPadData(0, KilnInput::PadRepeat, 4));
    KilnInput::Refresh();
    EXPECT_FALSE(KilnInput::GetPadData(0, KilnInput::PadRepeat, 4));
}

TEST_F(InputTest, PadKindsFollowTheBitAcrossFrames)
{
    BindEnter();
    // Columns: pressed, released, held, down now, down before.
    const struct {
        bool down;
        bool kinds[5];
    } frames[] = {
        {true, {true, false, false, true, false}},
        {true, {false, false, true, true, true}},
        {false, {false, true, false, false, true}},
        {false, {false, false, false, false, false}},
    };
    const int kinds[5] = {KilnInput::PadPressed, KilnInput::PadReleased, KilnInput::PadHeld, KilnInput::PadDown,
                          KilnInput::PadDownBefore};
    int n = 0;
    for (const auto& f : frames) {
        KilnInput::BeginPass();
        KilnInput::SetJoyButton(0, 0, f.down); // joystick button 0 feeds bit 4 too
        KilnInput::Refresh();
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(KilnInput::GetPadData(0, kinds[k], 4), f.kinds[k]) << "frame " << n << " kind " << kinds[k];
        ++n;
    }
    EXPECT_FALSE(KilnInput::GetPadData(0, 6, 4));
    EXPECT_FALSE(KilnInput::GetPadData(-1, 4, 4));
    EXPECT_FALSE(KilnInput::GetPadData(0, 4, KilnInput::PadBits));
}

TEST_F(InputTest, AxesFeedTheDirectionBitsAndKeyboardCanBeOff)
{
    KilnInput::SetPadConfig(1, false, 30, 3);
    KilnInput::SetPadKeyMap(0, 4, KilnInput::DIK_RETURN);
    KilnInput::SetJoyAxis(0, 0, -30000);
    KilnInput::SetJoyAxis(0, 1, 30000);
    KilnInput::SetKey(KilnInput::DIK_RETURN, true);
    KilnInput::Refresh();
    EXPECT_TRUE(KilnInput::GetPadData(0, KilnInput::PadDown, 2));  // left
    EXPECT_TRUE(KilnInput::GetPadData(0, KilnInput::PadDown, 1));  // down
    EXPECT_FALSE(KilnInput::GetPadData(0, KilnInput::PadDown, 0)); // up
    EXPECT_FALSE(KilnInput::GetPadData(0, KilnInput::PadDown, 3)); // right
    EXPECT_FALSE(KilnInput::GetPadData(0, KilnInput::PadDown, 4)); // the keyboard does not feed the pad
    KilnInput::SetJoyAxis(0, 0, 1000); // inside the dead zone
    KilnInput::Refresh();
    EXPECT_FALSE(KilnInput::GetPadData(0, KilnInput::PadDown, 2));
    EXPECT_FALSE(KilnInput::GetPadData(1, KilnInput::PadDown, 2)); // a pad beyond the configured count
}

TEST_F(InputTest, RepeatIntervalZeroFiresOnlyOnThePress)
{
    KilnInput::SetPadConfig(1, true, 2, 0);
    KilnInput::SetPadKeyMap(0, 5, KilnInput::DIK_X);
    KilnInput::SetKey(KilnInput::DIK_X, true);
    int fired = 0;
    for (int i = 0; i < 10; ++i) {
        KilnInput::Refresh();
        fired += KilnInput::GetPadData(0, KilnInput::PadRepeat, 5) ? 1 : 0;
    }
    EXPECT_EQ(fired, 1);
}

} // namespace
