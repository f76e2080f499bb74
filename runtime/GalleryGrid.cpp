// The galleries' shared grid: layout, page turning, thumbnails of the page shown, page text.
#include "runtime/GalleryGrid.h"

#include "files/KilnFile.h"
#include "platform/KilnInput.h"
#include "platform/KilnRect.h"
#include "platform/ShiftJis.h"
#include "runtime/CLayerManager.h"
#include "runtime/CRenderer.h"
#include "runtime/CRendererText.h"
#include "runtime/CSpriteManager.h"
#include "runtime/CSystemParts.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"

#include <cstdio>

namespace GalleryGrid {

namespace {

// Both arrows are in screen pixels and serve as the drawing target as well as the hit area, so
// moving one here moves its hover and click with it.
const RectF kLeftArrow{350, 8, 32, 36};
const RectF kRightArrow{585, 8, 32, 36};

// The edges do not count: the left arrow answers for x 351 to 381 and y 9 to 43.
bool StrictlyInside(const RectF& r, int x, int y) { return r.x < x && x < r.x + r.w && r.y < y && y < r.y + r.h; }

// Leaves every slot at -1 and unseen, which Rebuild relies on for positions past the end of the
// list.
void ReleaseThumbnails(Grid& g)
{
    for (int i = 0; i < kPerPage; ++i) {
        if (g.thumbnails[i] != -1) CLayerManager::ReleaseTexture(g.thumbnails[i]);
        g.thumbnails[i] = -1;
        g.seen[i] = 0;
    }
}

bool HasEntry(const Grid& g, int i) { return g.page * kPerPage + i < g.count; }

} // namespace

// Column, then row, from the position on the page: position 5 is column 2, row 1, so it lies at
// 466, 201.
int PositionX(int i) { return 150 + 158 * (i % 3); }
int PositionY(int i) { return 79 + 122 * (i / 3); }
// Zero-based: 20 entries give 2, and an empty list gives 0.
int LastPage(const Grid& g) { return g.count / kPerPage; }

// The count must be filled in before this call, since the page is limited by it; with a count of 0
// the page falls back to 0.
void Open(Grid& g)
{
    KilnFile::SetRootPath("fonts", "fonts.bin");
    for (int c = 1; c <= 9; ++c) KilnFile::SetCategoryPath(c, "");
    if (g.font == -1) g.font = CRenderer::CreateFontSpriteFromFile("number.lfd", "number.lag", 1, 256, 0);
    if (g.arrows == -1) g.arrows = CSpriteManager::LoadTexture("parts\\galleryparts.tga");
    // The page survives a close; a shorter list reopens on its own last page, not an empty one.
    if (g.page > LastPage(g)) g.page = LastPage(g);
    // Forces the next Rebuild to load even when the page number is unchanged.
    g.shownPage = -1;
}

void Close(Grid& g)
{
    if (g.arrows != -1) CLayerManager::ReleaseTexture(g.arrows);
    CRenderer::ReleaseFontSprite(g.font);
    g.arrows = g.font = -1;
    ReleaseThumbnails(g);
    g.shownPage = -1;
    g.count = 0;
}

// thumbnailName is asked only about seen entries. Both callbacks get the index in the whole list:
// position 4 on page 2 is entry 22.
void Rebuild(Grid& g, const char* (*thumbnailName)(int), bool (*isSeen)(int))
{
    if (g.page == g.shownPage) return;
    g.shownPage = g.page;
    ReleaseThumbnails(g);
    for (int i = 0; i < kPerPage; ++i) {
        if (!HasEntry(g, i)) continue;
        const int e = g.page * kPerPage + i;
        g.seen[i] = isSeen(e) ? 1 : 0;
        char path[300];
        if (g.seen[i]) snprintf(path, sizeof path, "thumbnail\\%s.tga", thumbnailName(e));
        else snprintf(path, sizeof path, "parts\\empty.tga");
        g.thumbnails[i] = CSpriteManager::LoadTexture(path);
    }
}

// Turns at most one page per call, however far the wheel moved; a value below the baseline goes
// forward.
void Wheel(Grid& g)
{
    const int wheel = gGameState.sidebarMouse.wheel;
    if (wheel == SystemManager::WheelBaseline) return;
    if (wheel < SystemManager::WheelBaseline && g.page < LastPage(g)) ++g.page;
    else if (wheel > SystemManager::WheelBaseline && g.page > 0) --g.page;
    // Taken over even at the first or last page, so movement there is not replayed later.
    SystemManager::WheelBaseline = wheel;
}

// Returns the position on the page, 0 to 8, not the entry index. Where pictures overlap, the
// lowest position wins.
int PointedEntry(const Grid& g, int x, int y)
{
    int found = -1;
    for (int i = 0; i < kPerPage; ++i) {
        if (!HasEntry(g, i) || !g.seen[i]) continue;
        // Hit where it is drawn: at the thumbnail picture's own size.
        const RectF r{float(PositionX(i)), float(PositionY(i)), float(CLayerManager::GetImageWidth(g.thumbnails[i])),
                      float(CLayerManager::GetImageHeight(g.thumbnails[i]))};
        if (!StrictlyInside(r, x, y)) continue;
        CSystemParts::SetCursorState(1);
        if (found == -1) found = i;
    }
    return found;
}

void PageText(const Grid& g, char (&out)[32])
{
    snprintf(out, sizeof out, "PAGE %02d/%02d", g.page + 1, LastPage(g) + 1);
}

// Must run before Draw, which renders what is committed here.
void QueuePageText(const Grid& g)
{
    char text[32];
    PageText(g, text);
    CRenderer::ResetFontSprite(g.font);
    CRenderer::DrawText(g.font, text, 400, 16, 32767.0f, 0xFFFFFFFF);
    CRenderer::CommitFontSprite(g.font);
}

void ArrowHover()
{
    MouseData mouse;
    KilnInput::GetMouseData(&mouse);
    if (StrictlyInside(kLeftArrow, mouse.x, mouse.y) || StrictlyInside(kRightArrow, mouse.x, mouse.y))
        CSystemParts::SetCursorState(1);
}

// The arrows are tested after the thumbnails are drawn, so this frame still matches the loaded
// pictures. After a turn, Rebuild has to run before the next Draw.
void Draw(Grid& g)
{
    CRenderer::RenderFontSprite(g.font);
    CRenderer::SetBlendMode(1);
    for (int i = 0; i < kPerPage; ++i) {
        if (!HasEntry(g, i)) continue;
        const float w = float(CLayerManager::GetImageWidth(g.thumbnails[i]));
        const float h = float(CLayerManager::GetImageHeight(g.thumbnails[i]));
        const RectF destination{float(PositionX(i)), float(PositionY(i)), w, h};
        const RectF source{0, 0, w, h};
        CRenderer::DrawTexture(g.thumbnails[i], &destination, &source, 0xFFFFFFFF);
    }
    MouseData mouse;
    KilnInput::GetMouseData(&mouse);
    const RectF leftSource{0, 0, 32, 36}, rightSource{64, 0, 32, 36};
    CRenderer::DrawTexture(g.arrows, &kLeftArrow, &leftSource, 0xFFFFFFFF);
    if (StrictlyInside(kLeftArrow, mouse.x, mouse.y) && mouse.leftState == KilnInput::StatePressed && g.page > 0) --g.page;
    CRenderer::DrawTexture(g.arrows, &kRightArrow, &rightSource, 0xFFFFFFFF);
    if (StrictlyInside(kRightArrow, mouse.x, mouse.y) && mouse.leftState == KilnInput::StatePressed &&
        g.page < LastPage(g))
        ++g.page;
}

void CopyName(char* out, int cap, const char* name)
{
    Sjis::CopyBounded(out, size_t(cap), name ? name : "");
    // Second bytes of two-byte characters in the A to Z range change too, so the result only
    // matches keys folded the same way.
    for (char* p = out; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = char(*p - 'A' + 'a');
}

} // namespace GalleryGrid
