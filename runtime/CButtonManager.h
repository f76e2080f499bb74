// CButtonManager: up to 32 clickable pictures the script sets ("setbutton"), waits on
// ("getbutton") and clears ("clearbutton"). A button lights up with a short zoom and a hover
// sound while the pointer rests on it; a press makes its number the result the script gets. New
// buttons slide in from the left; a hidden button is never drawn but reacts like any other.
#pragma once
#include <cstdint>

namespace CButtonManager {

constexpr int kButtons = 32;

struct ScriptButton {
    int32_t kind;   // 0 free, 1 one picture, 2 two pictures
    int32_t hidden; // not 0: never drawn
    float x, y;
    float scale;    // zoom of the first picture, 1.0 at rest
    int32_t glow;   // alpha of the first picture while it fades out after a hover
    int32_t width, height;
    float slide;    // distance still to travel from the left
    int first;      // ImageHandle: lit picture (and the picture at rest of a one-picture button)
    int second;     // ImageHandle: the picture at rest of a two-picture button, else -1
};

extern uint8_t ButtonsShown;
extern int ButtonResult;  // the pressed button, -1 while none
extern int HoveredButton; // -1 none

// Start-up: every button free, nothing shown, no result.
void Reset();
void SetButton(int number, int x, int y, int hidden, const char* path);
void SetHoverButton(int number, int x, int y, int hidden, const char* firstPath, const char* secondPath);
void ClearButton(int number);
// Hover, sounds and press; nothing while the save or load page, the backlog, a gallery's full
// view or the emergency picture covers the screen.
void Update();
void Draw();
int GetResult();
// "getbutton" forgets a press made before it.
void ResetResult();
// Releases every button's pictures (shutdown).
void Release();

const ScriptButton& Button(int number); // tests

} // namespace CButtonManager
