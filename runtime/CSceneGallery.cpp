// The scene gallery: key and thumbnail pairs, the seen test against the seen-scene list, and the
// click that hands the script the scene's number + 100.
#include "runtime/CSceneGallery.h"

#include "platform/KilnInput.h"
#include "platform/ShiftJis.h"
#include "runtime/CButtonManager.h"
#include "runtime/CSoundManager.h"
#include "runtime/GalleryGrid.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"

namespace CSceneGallery {

uint8_t SceneGalleryOpen = 0;

namespace {

// Names and keys are parallel arrays; gGrid.count is both the number of finished entries and the
// index the next pair is written to.
char gNames[GalleryGrid::kMaxEntries][kNameBytes];
char gKeys[GalleryGrid::kMaxEntries][kNameBytes];
GalleryGrid::Grid gGrid;

const char* Name(int e) { return gNames[e]; }
bool Seen(int e) { return SystemManager::HasSceneKey(gKeys[e]); }

} // namespace

void Reset()
{
    // Runs before the grid is overwritten, while GalleryGrid::Close can still see what it holds.
    Release();
    gGrid = GalleryGrid::Grid{};
    SceneGalleryOpen = 0;
}

void SetEntryKey(const char* key)
{
    if (SceneGalleryOpen) Close();
    if (gGrid.count >= GalleryGrid::kMaxEntries) return;
    // The count stays put until AddEntry, so a second key set before the name replaces the first.
    Sjis::CopyBounded(gKeys[gGrid.count], kNameBytes, key ? key : "");
}

void AddEntry(const char* name)
{
    if (SceneGalleryOpen) Close();
    // Same limit as in SetEntryKey, so a surplus pair is dropped whole.
    if (gGrid.count >= GalleryGrid::kMaxEntries) return;
    GalleryGrid::CopyName(gNames[gGrid.count], kNameBytes, name);
    ++gGrid.count;
}

void Open()
{
    SceneGalleryOpen = 1;
    GalleryGrid::Open(gGrid);
}

void Close()
{
    GalleryGrid::Close(gGrid);
    SceneGalleryOpen = 0;
}

void Update()
{
    if (!SceneGalleryOpen) return;
    GalleryGrid::Rebuild(gGrid, Name, Seen);
    GalleryGrid::Wheel(gGrid);
    // This copy of the mouse is filled by CSidebar::Update.
    const MouseData& mouse = gGameState.sidebarMouse;
    const int i = GalleryGrid::PointedEntry(gGrid, mouse.x, mouse.y);
    if (i != -1 && mouse.leftState == KilnInput::StatePressed) {
        CSoundManager::PlaySystemSound(4);
        // The pointed index counts within the page, so earlier pages are added: index 3 on page 0
        // gives 103.
        CButtonManager::ButtonResult = GalleryGrid::kPerPage * gGrid.page + i + 100;
    }
    GalleryGrid::QueuePageText(gGrid);
    GalleryGrid::ArrowHover();
}

void Draw()
{
    if (SceneGalleryOpen) GalleryGrid::Draw(gGrid);
}

// Leaves SceneGalleryOpen as it is, unlike Close.
void Release() { GalleryGrid::Close(gGrid); }

int Count() { return gGrid.count; }
int Page() { return gGrid.page; }
void SetPage(int page) { gGrid.page = page; }

} // namespace CSceneGallery
