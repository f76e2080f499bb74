// CSidebar: the system menu. A bar whose narrow strip shows at the right edge slides in when the
// pointer touches the upper part of that edge and out when it leaves, carrying the buttons
// (restart, quit, emergency screen, message speed, window or full screen, effect level, skip,
// auto, save, load, quick save, quick load), the volume sliders and the on/off switches, each
// placed and pictured by the Sidebar section of the settings. Save and Load open the save and
// load pages, the page half of this component (CSidebarPages.cpp).
#pragma once

struct FontFxEffect;

namespace CSidebar {

enum { Closed = 0, Open = 1, Closing = 2 };

// Shared with the advance test, the choice window, the overlay, loading and the script's load.
extern int SidebarState;
extern int PageSlide;  // 640 while no page is open; the page is drawn at x = PageSlide
extern int BuiltPage;  // page whose labels are built; -1 forces a rebuild

constexpr float kOpenTravel = 158.0f;
constexpr int kParticles = 32;

struct SwitchParticle {
    bool active;
    float x, y, vx, vy;
    float angle; // degrees
    int alpha;
    int sourceX, sourceY, sourceWidth, sourceHeight;
};

void Init();
void Update();
void Draw();
void Release();

// Sets Closing (the script's restart).
void Close();

// --- The bar's state (tests, the debug window) ----------------------------------------------------
float Position();
float EntryGlide();
// The bar's left edge this frame: (PageSlide - 57) + EntryGlide - position.
float BarX();
const SwitchParticle* Particles();

// --- The page half ------------------------------------------------------------------------------
// Once a frame while a page is open (after the bar's own steps).
void UpdatePage();
void DrawPage();
// Closes an open page and releases everything it built.
void ClosePage();
// The save into slot n of the save page (the save-point block and a thumbnail of the screen).
bool SaveSlot(int n);
// Quick save and quick load, from the bar's buttons.
bool QuickSave();
bool QuickLoad();
// The slot labels: the side-bar font and six label texts (start-up and shutdown).
void CreateLabels();
void ReleaseLabels();
// The labels' characters spiral in from twice their size, then follow the page's slide.
int OnSlotLabelAppear(FontFxEffect* e);
int OnSlotLabelMove(FontFxEffect* e);

} // namespace CSidebar
