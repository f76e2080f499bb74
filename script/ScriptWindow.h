// The parts of ScriptDriver between the player and the text: the pad's key bindings, the
// message-window frame ("openwindow", "closewindow", its animation and its log button) and the
// two input tests every waiting part of the system asks.
#pragma once
#include <cstdint>

struct MouseData;

namespace ScriptDriver {

// When the machine starts: pad 0 gets the cursor keys, Enter, X, C, V and joystick buttons 0-3.
void BindKeys();
// The frame image from TextWindow/Window (when the machine starts) and its release.
void LoadWindowFrame();
void ReleaseWindowFrame();

void CmdOpenWindow();
void CmdCloseWindow();
// Update chain, after the script's step: the log button, and the wheel (a turn away from the
// player opens the backlog; a turn nothing took is dropped). Nothing while the backlog is open.
// Text layer: the frame and its animation.
void UpdateWindow();
void DrawWindow();

// Does the player, or auto mode, want the next message? A test only: asked twice it answers as
// once, and it spends nothing (the auto delays count down once per frame however many parts of
// the system ask). A wheel turn towards the player counts until the advance is taken.
bool IsAdvanceRequested();
// The advance has been acted on: the press or key is spent (KilnInput::Refresh, so the next wait
// sees only a new one) and so is a wheel turn towards the player.
void TakeAdvance();
// Spends only the wheel turn (leaving skip mode, where the press also reaches the script).
void TakeWheelAdvance();
// Is the player skipping (Ctrl, the middle button held, or skip mode)?
bool IsSkipHeld();

// The pointer strictly inside the frame's log button (Backlog/TextWindow: x, y, width, height
// from the frame's position) while the frame is open.
bool IsOnLogButton(const MouseData& mouse);

// The auto-mode delays in advance tests: the script's (10 at program start) and the user's
// (10 when the machine starts); the message display sets both for each message.
constexpr int kStartAutoDelay = 10;
void SetAutoDelays(int scriptDelay, int userDelay);
void ResetUserAutoDelay();
int ScriptAutoDelay();
int UserAutoDelay();

// The frame number the countdown goes by (Kiln::GetFrameCount; tests give their own).
void SetFrameClock(uint32_t (*clock)());

} // namespace ScriptDriver
