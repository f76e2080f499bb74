// GalleryGrid: what the CG gallery and the scene gallery share: nine thumbnails a page in a
// 3 x 3 grid, the page turned by the wheel and the arrows, the page text, and the thumbnails of
// the page shown loaded (seen entries their own, unseen ones a placeholder).
#pragma once
#include <cstdint>

namespace GalleryGrid {

constexpr int kPerPage = 9;
constexpr int kMaxEntries = 1000;

struct Grid {
    int count = 0;          // entries
    int page = 0;           // the page shown; kept when the gallery closes
    int shownPage = -1;     // the page whose thumbnails are loaded, -1 forces a rebuild
    int thumbnails[kPerPage] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    uint8_t seen[kPerPage] = {};
    int arrows = -1;        // texture image
    int font = -1;          // page-number font sprite
};

int PositionX(int i);
int PositionY(int i);
int LastPage(const Grid& g);

// Opening: the page font and the arrows; a page past the last one is brought back to it.
void Open(Grid& g);
// Releases every picture and the font; the page stays.
void Close(Grid& g);
// Loads the page's thumbnails when it changed: thumbnailName(e) is entry e's thumbnail name,
// isSeen(e) whether the player has seen it.
void Rebuild(Grid& g, const char* (*thumbnailName)(int), bool (*isSeen)(int));
// Turns the page by the wheel of the game state's mouse copy.
void Wheel(Grid& g);
// The position under the pointer that holds a seen entry, or -1; sets the cursor state over it.
int PointedEntry(const Grid& g, int pointerX, int pointerY);
// "PAGE %02d/%02d": the page shown and the page count (count / 9 + 1), into out.
void PageText(const Grid& g, char (&out)[32]);
// Queues the page text on the page font.
void QueuePageText(const Grid& g);
// Cursor over an arrow.
void ArrowHover();
// Draws the thumbnails of existing entries, the arrows (a press turns the page) and the page text.
void Draw(Grid& g);

// A name as the galleries keep it: cut to cap - 1 bytes on a character boundary, lower-cased
// byte by byte as the seen list keys are.
void CopyName(char* out, int cap, const char* name);

} // namespace GalleryGrid
