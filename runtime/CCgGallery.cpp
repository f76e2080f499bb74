// The CG gallery: its entry list, the seen test against the seen-picture list, the click that
// opens a picture full screen and that view's grow-and-fade.
#include "runtime/CCgGallery.h"

#include "platform/KilnInput.h"
#include "runtime/CLayerManager.h"
#include "runtime/CRenderer.h"
#include "runtime/CSoundManager.h"
#include "runtime/GalleryGrid.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"

#include <cstdio>

namespace CCgGallery {

uint8_t CgGalleryOpen = 0;
uint8_t CgViewOpen = 0;

namespace {

char gNames[GalleryGrid::kMaxEntries][kNameBytes];
GalleryGrid::Grid gGrid;
int gView = -1; // the full-screen picture, a sheet image
int gFade = 0;

const char* Name(int e) { return gNames[e]; }

bool Seen(int e) { return IsSeen(gNames[e]); }

// Close, Release and the right-button press in Draw all end here. Setting the handle back to -1
// lets them follow one another without releasing the same picture twice.
void CloseView()
{
    if (gView != -1) CLayerManager::ReleaseSheet(gView);
    gView = -1;
    CgViewOpen = 0;
}

} // namespace

void Reset()
{
    // The handles must be let go first: the lines below overwrite the grid that still holds them.
    Release();
    gGrid = GalleryGrid::Grid{};
    CgGalleryOpen = CgViewOpen = 0;
    gFade = 0;
}

bool IsSeen(const char* name)
{
    if (!name || !name[0]) return false;
    char path[SystemManager::KeySize];
    const int length = snprintf(path, sizeof path, "event\\%s.tga", name);
    // snprintf returns the length it wanted to write, so a name too long for a key counts as
    // unseen instead of being looked up under a cut-off path.
    return length > 0 && size_t(length) < sizeof path && SystemManager::HasPictureKey(path);
}

void AddEntry(const char* name)
{
    // This has to come before the count is tested and used, so that the new name lands in the list
    // as closing leaves it. Names beyond kMaxEntries are dropped without a message.
    if (CgGalleryOpen) Close();
    if (gGrid.count >= GalleryGrid::kMaxEntries) return;
    GalleryGrid::CopyName(gNames[gGrid.count], kNameBytes, name);
    ++gGrid.count;
}

void Open()
{
    CgGalleryOpen = 1;
    GalleryGrid::Open(gGrid);
}

void Close()
{
    GalleryGrid::Close(gGrid);
    CloseView();
    CgGalleryOpen = 0;
}

void Update()
{
    if (!CgGalleryOpen) return;
    GalleryGrid::Rebuild(gGrid, Name, Seen);
    GalleryGrid::Wheel(gGrid);
    const MouseData& mouse = gGameState.sidebarMouse;
    if (!CgViewOpen) {
        const int i = GalleryGrid::PointedEntry(gGrid, mouse.x, mouse.y);
        if (i != -1 && mouse.leftState == KilnInput::StatePressed) {
            CSoundManager::PlaySystemSound(4);
            char path[kNameBytes + 16];
            // PointedEntry's answer counts within the page: on page 2, position 3 is entry 2 *
            // kPerPage + 3.
            snprintf(path, sizeof path, "EVENT\\%s.TGA", gNames[gGrid.page * GalleryGrid::kPerPage + i]);
            CgViewOpen = 1;
            gView = CLayerManager::LoadSheet(path);
            gFade = 0;
        }
    }
    GalleryGrid::QueuePageText(gGrid);
    GalleryGrid::ArrowHover();
}

void Draw()
{
    if (CgGalleryOpen) GalleryGrid::Draw(gGrid);
    if (!CgViewOpen) return;
    CRenderer::SetBlendMode(1);
    // Grows from its centre as it fades in: Decelerate(0, 1, 255, fade).
    const float scale = float(gFade * (511 - gFade) / 2) / 32640.0f;
    // The scale runs ahead of the alpha: at fade 16 it is 3960 / 32640, about 0.12, and at 255 it
    // is exactly 1.
    CRenderer::DrawImageScaled(gView, 0.0f, 0.0f, scale, uint32_t(gFade) << 24 | 0xFFFFFF);
    // The clamp turns 240 + 16 = 256 into 255; a larger value would spill out of the alpha byte.
    gFade = gFade + 16 > 255 ? 255 : gFade + 16;
    if (gGameState.sidebarMouse.rightDown) {
        CloseView();
        KilnInput::Refresh();
    }
}

void Release()
{
    GalleryGrid::Close(gGrid);
    CloseView();
}

int Count() { return gGrid.count; }
int Page() { return gGrid.page; }

std::string PageText()
{
    char text[32];
    GalleryGrid::PageText(gGrid, text);
    return text;
}
void SetPage(int page) { gGrid.page = page; }
const char* Entry(int index) { return index >= 0 && index < gGrid.count ? gNames[index] : ""; }

} // namespace CCgGallery
