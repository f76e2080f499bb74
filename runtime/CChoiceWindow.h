// CChoiceWindow: the choices of the script's "select". A header picture slides in from above
// with one bar per choice under it; the player moves a highlight with the pointer or the cursor
// keys (pad 0 bits 0 and 1) and decides with a click or Enter (bit 4); "getselect" polls
// GetResult for the number. The window is laid out for a screen 640 pixels wide.
//
// Each choice's text is a FontFx whose characters spiral in. The five texts draw with a font
// sprite in the message font that the message window owns and hands over (SetFontSprite) at
// start-up and again whenever it makes a new one (a mode switch, a loaded game); the window holds
// it without owning it. Its glyph queue carries the choices alone: the window resets, fills,
// commits and renders only that queue, never the message text's.
#pragma once
#include "runtime/CLayerManager.h"
#include "runtime/CRendererText.h"

class FontFx;
struct FontFxEffect;

namespace CChoiceWindow {

constexpr int kMaxChoices = 5;
constexpr int kTextBytes = 1024;

struct ChoiceItem {
    char text[kTextBytes]; // Shift-JIS, zero-terminated, cut on a character boundary
    float x, y;            // top-left of the bar
    int alpha;             // the highlight's alpha, fading after the highlight moves on
};

// Start-up, after the message window: loads "parts\choice.tga", "parts\choicebar.tga" and
// "parts\choicebar_over.tga" and makes the five texts.
void Init();
// Shutdown: the three pictures and the texts; the font sprite stays with its owner.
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
// The chosen number, -1 while there is none. Only a window the player sees decides (active; the
// pages and the backlog closed; the message window neither hidden nor under the emergency
// picture): a press on the bar under the pointer as it is now, or Enter.
int GetResult();

// The texts' character callbacks: a character fades in while it shrinks from double size and
// circles once into its place on a closing spiral (2 s at speed 1); once shown it follows the
// window's slide.
int OnAppear(FontFxEffect* e);
int OnSlide(FontFxEffect* e);

// The side bar's "open" state (pointer over the side bar: bars do not react); null: closed.
extern bool (*IsSidebarOpen)();

// Inspection (tests, the debug window).
const FontFx* Text(int index);
int Count();
const ChoiceItem& Item(int index);
int Selected();
float Slide();
bool Hovering();

} // namespace CChoiceWindow
