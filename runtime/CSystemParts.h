// CSystemParts: the small system pictures drawn above everything else in a frame, all cut from
// the Adventure/SystemParts sheet: the drawn mouse cursor (another cell while the pointer rests on
// something that reacts), the blinking click-wait mark at the end of the message text, and the
// voice-replay icons beside the backlog's lines, which replay a line's voice when clicked.
#pragma once

namespace CSystemParts {

constexpr int kCell = 24;
constexpr int kIconLines = 17; // backlog lines that show at once

// Start-up: the sheet as a sprite, cursor state 0, blink counter 0.
void Load();
// 0 normal, 1 over a control; 2 and 3 as their callers use them. The frame sets 0 first; every
// component whose control the pointer rests on sets 1 in that frame.
void SetCursorState(int state);
int CursorState();
// One pass, after the frame's other updates.
void Update();
// Last in the frame's drawing: renders what the pass queued, then runs the pass again.
void Draw();

// The blink colour: white with alpha (255 - 4 x Effect/Speed x counter) mod 256.
unsigned BlinkColour();
// The backlog lines that carry icons for scroll position s and c lines: the first line and how
// many follow it (at most 17, none after line s).
void IconLines(int scroll, int count, int* first, int* lines);
// The overlay sprite (tests).
int Sprite();

} // namespace CSystemParts
