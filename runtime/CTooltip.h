// CTooltip: one tooltip picture near the pointer, shown once the pointer has rested on a control
// for a while (growing and fading in) and shrinking away once it has left. Controls with a
// tooltip ask for it every frame the pointer rests on them; the picture is a file, not text.
#pragma once

namespace CTooltip {

constexpr int kNameBytes = 1024;

// Start-up: no picture, counter 0, no name.
void Reset();
// Shutdown.
void Release();
// Every frame the pointer rests on a control whose tooltip picture is path (empty: none).
void Request(const char* path, float pointerX, float pointerY);
// Once a frame in the text layer.
void Draw();

// The state (tests).
int Counter();
int Image();
const char* Name();
float X();
float Y();

} // namespace CTooltip
