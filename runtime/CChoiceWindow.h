// CChoiceWindow: the choices of the script's "select". A header picture slides in from above
// with one bar per choice under it; the player moves a highlight with the pointer or the cursor
// keys (pad 0 bits 0 and 1) and decides with a click or Enter (bit 4); "getselect" polls
// GetResult for the number. The window is laid out for a screen 640 pixels wide.
//
// The texts draw with the message window's font sprite, which the window holds without owning
// it: the message window gives it (SetFontSprite) at start-up and again whenever it makes a new
// one (a mode switch, a loaded game), and releases it itself.
#pragma once
#include "runtime/CLayerManager.h"
#include "runtime/CRendererText.h"

namespace CChoiceWindow {

constexpr int kMaxChoices = 5;
constexpr int kTextBytes = 1024;

struct ChoiceItem {
    char text[kTextBytes]; // Shift-JIS, zero-terminated, cut on a character boundary
    float x, y;            // top-left of the bar
    int alpha;             // the highlight's alpha, fading after the highlight moves on
};

// Start-up: loads "parts\choice.tga", "parts\choicebar.tga" and "parts\choicebar_over.tga".
void Init();
// Shutdown: the three pictures; the font sprite stays with its owner.
void Release();
// The message window's font sprite (-1: none; the texts are then not drawn).
void SetFontSprite(FontSpriteHandle fontSprite);
FontSpriteHandle FontSprite();

void Clear();
// The next choice; false (nothing kept) once five are held.
bool AddChoice(const char* text);
// Opens the window with the choices added since Clear; nothing without choices.
void Layout();
void Update();
void Draw();
// The chosen number, -1 while there is none. Only an active window with the save and load pages
// closed decides: a click on a bar (the pointer's bar of this frame's Update) or Enter.
int GetResult();

// The side bar's "open" state (pointer over the side bar: bars do not react); null: closed.
extern bool (*IsSidebarOpen)();

// Inspection (tests, the debug window).
int Count();
const ChoiceItem& Item(int index);
int Selected();
float Slide();
bool Hovering();
ImageHandle HeaderImage();

} // namespace CChoiceWindow
