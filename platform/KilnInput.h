// KilnInput: keyboard, mouse, game controllers and the virtual pad. Raw events (from SDL or from
// the automation file) change the raw state at any time; KilnInput::Refresh turns it into the
// frame's snapshot that every reader sees, so that one press is seen as "pressed" once.
#pragma once
#include <cstddef>
#include <cstdint>

union SDL_Event;

// The mouse record of one frame (also stored in every save). Natural alignment, 32 bytes.
struct MouseData {
    int32_t x;              // client pixels
    int32_t y;
    int32_t wheel;          // signed sum, +120 per notch turned away from the user, never reset
    uint8_t leftDown;       // button down now
    uint8_t rightDown;
    uint8_t middleDown;
    uint8_t leftDouble;     // double click since the last refresh
    uint8_t rightDouble;
    uint8_t middleDouble;
    uint8_t pad[2];
    int32_t leftState;      // 0 up, 1 released this frame, 2 pressed this frame, 3 held
    int32_t rightState;
    int32_t middleState;
};
static_assert(sizeof(MouseData) == 32);
static_assert(offsetof(MouseData, leftDown) == 12 && offsetof(MouseData, leftDouble) == 15);
static_assert(offsetof(MouseData, leftState) == 20 && offsetof(MouseData, middleState) == 28);


namespace KilnInput {

// Button states of MouseData.
constexpr int StateUp = 0;
constexpr int StateReleased = 1;
constexpr int StatePressed = 2;
constexpr int StateHeld = 3;

// Kinds of GetPadData.
constexpr int PadPressed = 0;
constexpr int PadReleased = 1;
constexpr int PadHeld = 2;
constexpr int PadRepeat = 3;
constexpr int PadDown = 4;
constexpr int PadDownBefore = 5;

constexpr int MaxPads = 4;
constexpr int PadBits = 20; // 0 up, 1 down, 2 left, 3 right, 4-19 buttons
constexpr int MaxJoyButtons = 16;

// DirectInput key codes the system tests.
constexpr int DIK_ESCAPE = 0x01;
constexpr int DIK_RETURN = 0x1C;
constexpr int DIK_LCONTROL = 0x1D;
constexpr int DIK_D = 0x20;
constexpr int DIK_X = 0x2D;
constexpr int DIK_C = 0x2E;
constexpr int DIK_V = 0x2F;
constexpr int DIK_F1 = 0x3B;
constexpr int DIK_RCONTROL = 0x9D;
constexpr int DIK_UP = 0xC8;
constexpr int DIK_LEFT = 0xCB;
constexpr int DIK_RIGHT = 0xCD;
constexpr int DIK_DOWN = 0xD0;

// --- The frame's snapshot -----------------------------------------------------------------
// New keyboard, joystick, mouse and pad state. A second call in one frame turns "pressed" into
// "held" and "released" into "up", so no press counts twice.
void Refresh();
// The press of a mouse button (0 left, 1 right, 2 middle) in this snapshot has been acted on:
// the rest of the frame sees the button up, neither pressed nor held (a press spent this way
// cannot also count as the start of a hold). From the next refresh it reads as held while it
// stays down, and as released once let go.
void SpendMousePress(int button);
void GetMouseData(MouseData* out);
// True while that DirectInput key is down in this snapshot.
bool GetKeyData(int key);
// True when the key went down in this snapshot (down now, up at the previous refresh).
bool GetKeyPressed(int key);
// Adds to the wheel total (the raw total and the snapshot's).
void AddMouseWheel(int delta);

// --- The virtual pad ----------------------------------------------------------------------
// count pads (at most MaxPads); keyboard: the key maps feed the pads; repeat delay and
// interval in refreshes.
void SetPadConfig(int count, bool keyboard, int repeatDelay, int repeatInterval);
void SetPadKeyMap(int pad, int bit, int key);
void SetPadButtonMap(int pad, int bit, int button);
// kind 0 pressed this frame, 1 released, 2 held, 3 repeat, 4 down now, 5 down before.
// Repeat fires at count 0, then at every count above the delay that is a multiple of the
// interval (delay 30, interval 3: 0, 33, 36 ...); release restarts the count.
bool GetPadData(int pad, int kind, int bit);

// --- Raw events ----------------------------------------------------------------------------
// Starts a new pass of the message pump: presses and releases of the last pass are forgotten
// (a button pressed and released within one pass still counts as down for that frame).
void BeginPass();
void SetMousePosition(int x, int y);
// button 0 left, 1 right, 2 middle.
void SetMouseButton(int button, bool down);
void AddDoubleClick(int button);
void SetKey(int key, bool down);
void SetJoyButton(int pad, int button, bool down);
// axis 0 x, 1 y; value -32768..32767.
void SetJoyAxis(int pad, int axis, int value);
// Forgets every raw state and snapshot (pad configuration included).
void Reset();

// SDL scancode to DirectInput key code (0 when the key has none).
int KeyFromScancode(int scancode);
// DirectInput key code to the Windows virtual key the window messages carry (0 when none).
uint32_t VirtualKeyFromKey(int key);
// Keyboard, mouse, wheel and controller events of SDL. True when the event was input.
bool HandleEvent(const SDL_Event& event);

} // namespace KilnInput
