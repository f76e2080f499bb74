// Input state: the raw state that events change, and the snapshot that Refresh takes of it.
// Presses are latched for one pass of the message pump, so that a button pressed and released
// between two frames is still seen down in the frame that follows.
#include "platform/KilnInput.h"

#include <SDL.h>

#include <cstdint>
#include <cstring>

namespace KilnInput {

namespace {

// A pad bit is set when either its key or its joystick button is down. Joystick button 0 is a real
// button, so "none" has to be -1 there, while key code 0 can serve as "none".
struct PadMap {
    int key[PadBits];    // DirectInput key, 0 none
    int button[PadBits]; // joystick button, -1 none
};

// Written by the event side and read by Refresh. The plain arrays hold the current level and drop
// on release; the latch arrays keep a press until BeginPass clears them. A double click is
// different: it waits for the next Refresh, which consumes it.
struct RawState {
    int x = 0, y = 0;
    int wheel = 0;
    bool button[3] = {};
    bool buttonLatch[3] = {};
    uint8_t doubleClick[3] = {};
    bool key[256] = {};
    bool keyLatch[256] = {};
    bool joyButton[MaxPads][MaxJoyButtons] = {};
    bool joyLatch[MaxPads][MaxJoyButtons] = {};
    int axis[MaxPads][2] = {};
};

// One bit per pad button at the last two calls of Refresh. repeatCount is 0 on the Refresh where
// the bit goes down and grows by one on each further Refresh while it stays down.
struct PadState {
    uint32_t now = 0;
    uint32_t before = 0;
    int repeatCount[PadBits] = {};
};

struct Config {
    int pads = 0;
    bool keyboard = true;
    int repeatDelay = 30;
    int repeatInterval = 3;
    PadMap map[MaxPads];
};

RawState gRaw;
MouseData gMouse{};
// Button levels at the last Refresh, latches included. SpendMousePress leaves them alone, so a
// spent press that is still down becomes held at the next Refresh and is not reported as pressed
// again.
bool gMouseDown[3] = {};
bool gKeys[256] = {};
bool gKeysBefore[256] = {};
Config gConfig;
PadState gPads[MaxPads];

constexpr int kAxisThreshold = 16384; // half deflection

// Needed at start-up as well as in Reset: static storage would otherwise leave the button maps at
// 0, which ties joystick button 0 to every pad bit.
void ClearMaps()
{
    for (PadMap& m : gConfig.map) {
        for (int& k : m.key) k = 0;
        for (int& b : m.button) b = -1;
    }
}

struct MapInit {
    // gMapInit is defined after gConfig, so gConfig is already constructed when this runs.
    MapInit() { ClearMaps(); }
} gMapInit;

int ButtonState(bool before, bool now)
{
    if (now) return before ? StateHeld : StatePressed;
    return before ? StateReleased : StateUp;
}

// Keyboard input comes from the gKeys snapshot, so Refresh has to update gKeys before the pads.
// Joystick buttons and axes come straight from gRaw.
uint32_t PadBitsNow(int pad)
{
    uint32_t bits = 0;
    const PadMap& m = gConfig.map[pad];
    for (int bit = 0; bit < PadBits; ++bit) {
        // Map entries are stored unchecked by SetPadKeyMap, so the range test here is what keeps
        // the gKeys index valid.
        if (gConfig.keyboard && m.key[bit] > 0 && m.key[bit] < 256 && gKeys[m.key[bit]]) bits |= 1u << bit;
        const int b = m.button[bit];
        if (b >= 0 && b < MaxJoyButtons && (gRaw.joyButton[pad][b] || gRaw.joyLatch[pad][b])) bits |= 1u << bit;
    }
    // Bits 0 to 3 are up, down, left and right, whatever the maps say. A negative vertical axis is
    // up. The comparison is strict, so a value of exactly 16384 does not count.
    if (gRaw.axis[pad][1] < -kAxisThreshold) bits |= 1u << 0;
    if (gRaw.axis[pad][1] > kAxisThreshold) bits |= 1u << 1;
    if (gRaw.axis[pad][0] < -kAxisThreshold) bits |= 1u << 2;
    if (gRaw.axis[pad][0] > kAxisThreshold) bits |= 1u << 3;
    return bits;
}

bool ValidPad(int pad) { return pad >= 0 && pad < MaxPads; }

// The wheel total stops at the ends of its range instead of wrapping round to the other sign.
int SaturatedAdd(int64_t total, int64_t delta)
{
    // Summed in 64 bits so that two int values cannot overflow before the clamp: INT32_MAX plus
    // 120 stays INT32_MAX.
    const int64_t sum = total + delta;
    return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int>(sum);
}
bool ValidBit(int bit) { return bit >= 0 && bit < PadBits; }

// SDL scancode to DirectInput key code.
uint8_t gScanToKey[SDL_NUM_SCANCODES];

struct ScanPair {
    SDL_Scancode scan;
    uint8_t key;
};

// Keys sharing a legend have separate codes: Return is 0x1C and keypad Enter 0x9C, left Ctrl 0x1D
// and right Ctrl 0x9D, the second being the first plus 0x80.
const ScanPair kScanPairs[] = {
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18}, {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E}, {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32}, {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35}, {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38}, {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E}, {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43}, {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46}, {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49}, {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C}, {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E}, {SDL_SCANCODE_KP_1, 0x4F}, {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_F11, 0x57}, {SDL_SCANCODE_F12, 0x58}, {SDL_SCANCODE_KP_ENTER, 0x9C},
    {SDL_SCANCODE_RCTRL, 0x9D}, {SDL_SCANCODE_KP_DIVIDE, 0xB5}, {SDL_SCANCODE_PRINTSCREEN, 0xB7},
    {SDL_SCANCODE_RALT, 0xB8}, {SDL_SCANCODE_PAUSE, 0xC5}, {SDL_SCANCODE_HOME, 0xC7},
    {SDL_SCANCODE_UP, 0xC8}, {SDL_SCANCODE_PAGEUP, 0xC9}, {SDL_SCANCODE_LEFT, 0xCB},
    {SDL_SCANCODE_RIGHT, 0xCD}, {SDL_SCANCODE_END, 0xCF}, {SDL_SCANCODE_DOWN, 0xD0},
    {SDL_SCANCODE_PAGEDOWN, 0xD1}, {SDL_SCANCODE_INSERT, 0xD2}, {SDL_SCANCODE_DELETE, 0xD3},
    {SDL_SCANCODE_LGUI, 0xDB}, {SDL_SCANCODE_RGUI, 0xDC}, {SDL_SCANCODE_APPLICATION, 0xDD},
};

struct ScanInit {
    ScanInit()
    {
        // Scancodes that are not listed stay 0, which SetKey refuses, so those keys have no
        // effect.
        for (const ScanPair& p : kScanPairs) gScanToKey[p.scan] = p.key;
    }
} gScanInit;

// The keys' letters in DirectInput order, for the virtual keys of letters.
const char kLetterKeys[][2] = {{0x10, 'Q'}, {0x11, 'W'}, {0x12, 'E'}, {0x13, 'R'}, {0x14, 'T'}, {0x15, 'Y'},
                               {0x16, 'U'}, {0x17, 'I'}, {0x18, 'O'}, {0x19, 'P'}, {0x1E, 'A'}, {0x1F, 'S'},
                               {0x20, 'D'}, {0x21, 'F'}, {0x22, 'G'}, {0x23, 'H'}, {0x24, 'J'}, {0x25, 'K'},
                               {0x26, 'L'}, {0x2C, 'Z'}, {0x2D, 'X'}, {0x2E, 'C'}, {0x2F, 'V'}, {0x30, 'B'},
                               {0x31, 'N'}, {0x32, 'M'}};

// Game controllers: the first one opened feeds pad 0, the next pad 1 and so on.
SDL_GameController* gControllers[MaxPads] = {};

// Button, axis and removal events carry the joystick's instance id, not a pad number, so the open
// controllers are searched for it. The -1 for an unknown id is turned away by the pad check in
// SetJoyButton and SetJoyAxis.
int PadOfController(SDL_JoystickID id)
{
    for (int i = 0; i < MaxPads; ++i) {
        if (gControllers[i] && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gControllers[i])) == id)
            return i;
    }
    return -1;
}

} // namespace

// Takes the frame's snapshot, after the events of a pass have been handled. Each call moves the
// current state to the previous one, so pressed and released hold for a single Refresh. The
// keyboard must come before the pads, which read gKeys.
void Refresh()
{
    // Mouse.
    gMouse.x = gRaw.x;
    gMouse.y = gRaw.y;
    gMouse.wheel = gRaw.wheel;
    uint8_t* down[3] = {&gMouse.leftDown, &gMouse.rightDown, &gMouse.middleDown};
    uint8_t* dbl[3] = {&gMouse.leftDouble, &gMouse.rightDouble, &gMouse.middleDouble};
    int32_t* state[3] = {&gMouse.leftState, &gMouse.rightState, &gMouse.middleState};
    for (int b = 0; b < 3; ++b) {
        // A click that goes down and up within one pass has button false but the latch true, so it
        // reads as pressed now. After the next BeginPass it reads as released.
        const bool now = gRaw.button[b] || gRaw.buttonLatch[b];
        *state[b] = ButtonState(gMouseDown[b], now);
        *down[b] = now ? 1 : 0;
        *dbl[b] = gRaw.doubleClick[b];
        // Consumed here, so one double click is reported by one Refresh only.
        gRaw.doubleClick[b] = 0;
        gMouseDown[b] = now;
    }
    // Keyboard.
    memcpy(gKeysBefore, gKeys, sizeof gKeys);
    // gKeysBefore was filled from gKeys just above; in the other order GetKeyPressed would never
    // see a change.
    for (int k = 0; k < 256; ++k) gKeys[k] = gRaw.key[k] || gRaw.keyLatch[k];
    // Pads.
    for (int p = 0; p < MaxPads; ++p) {
        PadState& pad = gPads[p];
        pad.before = pad.now;
        // Pads past the configured count read as nothing down, so lowering the count turns a held
        // bit into a release.
        pad.now = p < gConfig.pads ? PadBitsNow(p) : 0;
        for (int bit = 0; bit < PadBits; ++bit) {
            const uint32_t mask = 1u << bit;
            // Counts 0, 1, 2 and so on from the press; a release or a new press starts again at 0.
            if (!(pad.now & mask)) pad.repeatCount[bit] = 0;
            else if (pad.before & mask) ++pad.repeatCount[bit];
            else pad.repeatCount[bit] = 0;
        }
    }
}

// Hides a fresh press from later readers of this snapshot. Only the state changes, and only when
// it is StatePressed; the down flag stays set.
void SpendMousePress(int button)
{
    int32_t* state[3] = {&gMouse.leftState, &gMouse.rightState, &gMouse.middleState};
    if (button >= 0 && button < 3 && *state[button] == StatePressed) *state[button] = StateUp;
}

void GetMouseData(MouseData* out)
{
    if (out) *out = gMouse;
}

bool GetKeyData(int key) { return key >= 0 && key < 256 && gKeys[key]; }

bool GetKeyPressed(int key) { return key >= 0 && key < 256 && gKeys[key] && !gKeysBefore[key]; }

// Added to the snapshot as well, so the turn is visible before the next Refresh. That Refresh
// copies the raw total over the snapshot, so nothing is counted twice. The total keeps running
// until Reset.
void AddMouseWheel(int delta)
{
    gRaw.wheel = SaturatedAdd(gRaw.wheel, delta);
    gMouse.wheel = SaturatedAdd(gMouse.wheel, delta);
}

void SetPadConfig(int count, bool keyboard, int repeatDelay, int repeatInterval)
{
    gConfig.pads = count < 0 ? 0 : count > MaxPads ? MaxPads : count;
    gConfig.keyboard = keyboard;
    gConfig.repeatDelay = repeatDelay;
    gConfig.repeatInterval = repeatInterval;
}

// The key itself is not checked here; a value outside 1 to 255 acts as no key in PadBitsNow.
void SetPadKeyMap(int pad, int bit, int key)
{
    if (ValidPad(pad) && ValidBit(bit)) gConfig.map[pad].key[bit] = key;
}

void SetPadButtonMap(int pad, int bit, int button)
{
    if (ValidPad(pad) && ValidBit(bit)) gConfig.map[pad].button[bit] = button;
}

// Compares the last two snapshots, so the answer stays the same until the next Refresh. An invalid
// pad, bit or kind gives false.
bool GetPadData(int pad, int kind, int bit)
{
    if (!ValidPad(pad) || !ValidBit(bit)) return false;
    const PadState& p = gPads[pad];
    const uint32_t mask = 1u << bit;
    const bool now = p.now & mask;
    const bool before = p.before & mask;
    switch (kind) {
    case PadPressed: return now && !before;
    case PadReleased: return !now && before;
    case PadHeld: return now && before;
    // True on the press, then on multiples of the interval past the delay, counted from the press.
    // With delay 30 and interval 3 that is counts 0, 33, 36, 39; with interval 4 it is 0, 32, 36.
    case PadRepeat: {
        if (!now) return false;
        const int count = p.repeatCount[bit];
        if (count == 0) return true;
        const int interval = gConfig.repeatInterval;
        // An interval of 0 or less means no repeats after the press; testing it first also keeps
        // the remainder from dividing by zero.
        return interval > 0 && count > gConfig.repeatDelay && count % interval == 0;
    }
    case PadDown: return now;
    case PadDownBefore: return before;
    default: return false;
    }
}

// Call before handling a pass's events, with Refresh after them. Clearing the latches between the
// events and Refresh would lose short presses; not clearing them would keep buttons down after
// release.
void BeginPass()
{
    memset(gRaw.buttonLatch, 0, sizeof gRaw.buttonLatch);
    memset(gRaw.keyLatch, 0, sizeof gRaw.keyLatch);
    memset(gRaw.joyLatch, 0, sizeof gRaw.joyLatch);
}

void SetMousePosition(int x, int y)
{
    gRaw.x = x;
    gRaw.y = y;
}

void SetMouseButton(int button, bool down)
{
    if (button < 0 || button > 2) return;
    gRaw.button[button] = down;
    // A release does not touch the latch, which is how a short press lasts until Refresh.
    if (down) gRaw.buttonLatch[button] = true;
}

void AddDoubleClick(int button)
{
    if (button >= 0 && button <= 2) gRaw.doubleClick[button] = 1;
}

void SetKey(int key, bool down)
{
    // Key 0 is what KeyFromScancode gives for an unmapped key, so it is dropped along with values
    // out of range.
    if (key <= 0 || key >= 256) return;
    gRaw.key[key] = down;
    if (down) gRaw.keyLatch[key] = true;
}

void SetJoyButton(int pad, int button, bool down)
{
    if (!ValidPad(pad) || button < 0 || button >= MaxJoyButtons) return;
    gRaw.joyButton[pad][button] = down;
    if (down) gRaw.joyLatch[pad][button] = true;
}

void SetJoyAxis(int pad, int axis, int value)
{
    // Axis 0 is horizontal and 1 vertical, the order PadBitsNow relies on.
    if (ValidPad(pad) && (axis == 0 || axis == 1)) gRaw.axis[pad][axis] = value;
}

// Clears input and configuration but leaves controllers open on their pads. A key held across the
// call reads as up until it is pressed again, since HandleEvent ignores auto-repeat.
void Reset()
{
    gRaw = RawState{};
    gMouse = MouseData{};
    memset(gMouseDown, 0, sizeof gMouseDown);
    memset(gKeys, 0, sizeof gKeys);
    memset(gKeysBefore, 0, sizeof gKeysBefore);
    gConfig.pads = 0;
    gConfig.keyboard = true;
    gConfig.repeatDelay = 30;
    gConfig.repeatInterval = 3;
    ClearMaps();
    for (PadState& p : gPads) p = PadState{};
}

int KeyFromScancode(int scancode)
{
    return scancode >= 0 && scancode < SDL_NUM_SCANCODES ? gScanToKey[scancode] : 0;
}

// Covers letters, digits, F1 to F12 and a few control keys; any other key gives 0.
uint32_t VirtualKeyFromKey(int key)
{
    switch (key) {
    case 0x01: return 0x1B; // Esc
    case 0x0E: return 0x08;
    case 0x0F: return 0x09;
    case 0x1C: return 0x0D;
    case 0x39: return 0x20;
    case 0x57: return 0x7A; // F11
    case 0x58: return 0x7B; // F12
    default: break;
    }
    // F1 to F10 are consecutive in both sets: F10 is 0x44, and 0x70 + 9 = 0x79.
    if (key >= 0x3B && key <= 0x44) return 0x70 + static_cast<uint32_t>(key - 0x3B); // F1-F10
    // The digit row runs 1 to 9 and then 0, so 0x0A gives '1' + 8 = '9', and 0x0B needs its own
    // line.
    if (key >= 0x02 && key <= 0x0A) return '1' + static_cast<uint32_t>(key - 0x02);
    if (key == 0x0B) return '0';
    for (const auto& pair : kLetterKeys)
        if (pair[0] == key) return static_cast<uint32_t>(pair[1]);
    return 0;
}

// The result tells whether the event type is one handled here, not whether anything changed: an
// unmapped key or an unknown controller still returns true.
bool HandleEvent(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // Auto-repeat events are skipped; a held key stays down in gRaw until its key-up.
        if (!e.key.repeat) SetKey(KeyFromScancode(e.key.keysym.scancode), e.type == SDL_KEYDOWN);
        return true;
    case SDL_MOUSEMOTION:
        SetMousePosition(e.motion.x, e.motion.y);
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // Other buttons become -1, which SetMouseButton and AddDoubleClick ignore, though the
        // position is still taken.
        const int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
                    : e.button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
        SetMousePosition(e.button.x, e.button.y);
        SetMouseButton(b, e.type == SDL_MOUSEBUTTONDOWN);
        // A third quick click also has clicks of at least 2, so it counts as another double click.
        if (e.type == SDL_MOUSEBUTTONDOWN && e.button.clicks >= 2) AddDoubleClick(b);
        return true;
    }
    case SDL_MOUSEWHEEL: {
        // Positive y is a turn away from the user.
        const int64_t notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -int64_t{e.wheel.y} : e.wheel.y;
        // One notch is 120 units, so two notches away from the user add 240. The product is made
        // in 64 bits and clamped to int.
        AddMouseWheel(SaturatedAdd(0, 120 * notches));
        return true;
    }
    case SDL_CONTROLLERDEVICEADDED:
        for (int i = 0; i < MaxPads; ++i) {
            if (!gControllers[i]) {
                // For this event, which is a device index, not the instance id the other
                // controller events carry. If the open fails the slot stays null and free for the
                // next controller. A slot emptied by a removal is filled first, so a reconnected
                // controller can get its old pad back.
                gControllers[i] = SDL_GameControllerOpen(e.cdevice.which);
                break;
            }
        }
        return true;
    case SDL_CONTROLLERDEVICEREMOVED: {
        const int pad = PadOfController(e.cdevice.which);
        if (pad >= 0) {
            SDL_GameControllerClose(gControllers[pad]);
            gControllers[pad] = nullptr;
            // No release events will follow from a removed controller, so anything held would
            // otherwise stay down.
            memset(gRaw.joyButton[pad], 0, sizeof gRaw.joyButton[pad]);
            gRaw.axis[pad][0] = gRaw.axis[pad][1] = 0;
        }
        return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        const int pad = PadOfController(e.cbutton.which);
        const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
        // The d-pad stands in for the stick.
        switch (e.cbutton.button) {
        // Full deflection passes kAxisThreshold, and release centres the axis. Stick and d-pad
        // write the same value, so the latest event stands.
        case SDL_CONTROLLER_BUTTON_DPAD_UP: SetJoyAxis(pad, 1, down ? -32768 : 0); break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: SetJoyAxis(pad, 1, down ? 32767 : 0); break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: SetJoyAxis(pad, 0, down ? -32768 : 0); break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: SetJoyAxis(pad, 0, down ? 32767 : 0); break;
        default: SetJoyButton(pad, e.cbutton.button, down); break;
        }
        return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
        const int pad = PadOfController(e.caxis.which);
        // Only the left stick is used; triggers and the right stick are accepted without effect.
        if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) SetJoyAxis(pad, 0, e.caxis.value);
        if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) SetJoyAxis(pad, 1, e.caxis.value);
        return true;
    }
    default: return false;
    }
}

} // namespace KilnInput
