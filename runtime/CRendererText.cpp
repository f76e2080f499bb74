// Fonts and text of the render back end: the mode switch of every font operation, the
// software font table and glyph queue, and the software drawing of queued characters.
#include "runtime/CRendererText.h"

#include "files/KilnFontSprite.h"
#include "platform/KilnFont.h"
#include "platform/KilnLog.h"
#include "platform/ShiftJis.h"
#include "platform/SlotTable.h"
#include "platform/SoftSurface.h"
#include "runtime/CRenderer.h"
#include "runtime/SoftRequestQueue.h"
#include "runtime/SystemManager.h"

#include <cmath>
#include <cstring>

namespace {

// Fonts and font sprites share one table of these slots. A sprite made from a font gets a slot of
// its own with the size copied in, so releasing the font leaves the sprite usable.
struct SoftFontSlot {
    int size = 0;
};

// One queued character. The text is copied into the request, so the caller's string need not
// outlive the draw call; depth, angle and rectangle size are not kept because software drawing
// uses none of them.
struct GlyphRequest {
    bool inUse = false;
    int owner = -1; // the font sprite
    char text[4] = {}; // one character and a NUL
    float x = 0.0f;
    float y = 0.0f;
    uint32_t colour = 0;
};

struct TextState {
    bool ready = false;
    SlotTable<SoftFontSlot, CRenderer::kSoftFontSlots> fonts; // slot 0 kept, never handed out
    SoftRequestQueue<GlyphRequest, CRenderer::kGlyphQueueSize> glyphs;
};

TextState gText;

bool UseLibrary() { return SystemManager::UseDirect3D != 0; }

// Sets the state up on first use, so the font and text calls work even before Init has run.
TextState& Text()
{
    if (!gText.ready) CRenderer::ResetText();
    return gText;
}

// A software slot handed out to a font or font sprite (1-63, in use); null otherwise.
SoftFontSlot* UserSlot(int slot)
{
    return slot < 1 ? nullptr : Text().fonts.Get(slot);
}

// Claims a slot for a font or font sprite alike. A negative result from a full table is passed on
// as the handle, which UserSlot later turns into null.
int TakeSlot(int size)
{
    TextState& t = Text();
    const int slot = t.fonts.Alloc(1);
    if (slot >= 0) t.fonts.Get(slot)->size = size;
    return slot;
}

void FreeGlyphsOf(int fontSprite) { Text().glyphs.FreeOf(fontSprite); }

// A two-byte pair that is no character of the code page (or one of its user-defined codes,
// which no face draws) is a blank, as in the 3D path, whose fonts hold only the code page's
// characters; the text drawer would show it as "?" marks or an empty box.
bool IsCharacter(uint16_t code)
{
    // 0 is taken as "no such character"; U+E000 to U+F8FF is Unicode's private use area, where
    // user-defined codes land.
    const uint32_t u = KilnFont::ToUnicode(code);
    return u != 0 && !(u >= 0xE000 && u <= 0xF8FF);
}

void QueueSoftChar(int fontSprite, const char* text, const RectF& rect, uint32_t colour)
{
    // Written as a negated comparison so that a NaN width is refused along with widths under 2.
    if (!(rect.w >= 2.0f)) return;
    const size_t length = Sjis::CharLen(text);
    if (length == 0) return;
    // The casts to uint8_t keep a lead byte above 0x7F from being sign-extended: bytes 0x82 0xA0
    // give 0x82A0. Testing before Take means a blank uses up no queue entry.
    if (length == 2 && !IsCharacter(uint16_t(uint8_t(text[0]) << 8 | uint8_t(text[1])))) return;
    TextState& t = Text();
    GlyphRequest* g = t.glyphs.Take(fontSprite);
    if (!g) {
        if (t.glyphs.FirstDrop())
            KilnLog::Error("CRenderer::DrawChar : glyph queue full (%d characters); characters dropped",
                           CRenderer::kGlyphQueueSize);
        return;
    }
    memcpy(g->text, text, length); // the request starts zeroed, so the NUL is there
    g->x = rect.x;
    g->y = rect.y;
    g->colour = colour;
}

} // namespace

namespace CRenderer {

void ResetText()
{
    // Works on gText directly: going through Text() while ready is still false would call this
    // function again without end.
    gText = TextState{};
    const int reserved = gText.fonts.Alloc(); // slot 0: never handed out
    gText.fonts.Get(reserved)->size = kCellSize;
    gText.ready = true;
}

FontHandle CreateFont(const char* face, int size, bool italic, bool bold)
{
    if (UseLibrary()) return KilnFont::Create(face, size, bold ? 1000 : 400, italic);
    // The kept size is one less than requested: size 24 is stored as 23, and sprites made from the
    // font inherit 23.
    return TakeSlot(size - 1);
}

void ReleaseFont(FontHandle font)
{
    if (UseLibrary()) {
        KilnFont::Release(font);
        return;
    }
    if (UserSlot(font)) Text().fonts.Free(font);
}

FontSpriteHandle CreateFontSpriteFromFile(const char* lfdFile, const char* lagArchive, int textureFlag,
                                          int vertexCount, int sort)
{
    if (UseLibrary()) return KilnFontSprite::CreateFromFile(lfdFile, lagArchive, textureFlag, vertexCount, sort);
    return TakeSlot(kLfdSoftSize);
}

FontSpriteHandle CreateFontSprite(const char* text, int textureFlag, int vertexCount, FontHandle font, int sort,
                                  int antialias)
{
    if (UseLibrary()) return KilnFontSprite::Create(text, textureFlag, vertexCount, font, sort, antialias != 0);
    const SoftFontSlot* f = UserSlot(font);
    // Without a live software font there is no size to copy, so creation fails with -1.
    if (!f) return -1;
    return TakeSlot(f->size);
}

void ReleaseFontSprite(FontSpriteHandle fontSprite)
{
    if (UseLibrary()) {
        KilnFontSprite::Release(fontSprite);
        return;
    }
    if (!UserSlot(fontSprite)) return;
    // Requests are tied to the slot number, so they go before the slot does; otherwise the next
    // font sprite given that number would draw them as its own.
    FreeGlyphsOf(fontSprite);
    Text().fonts.Free(fontSprite);
}

bool GetGlyphWidths(FontSpriteHandle fontSprite, const char* text, int* left, int* width, int* right)
{
    if (UseLibrary()) return KilnFontSprite::GetGlyphWidths(fontSprite, text, left, width, right);
    const SoftFontSlot* s = UserSlot(fontSprite);
    if (!s) return false;
    // The text is not looked at: every character gets the same widths, which add up to the kept
    // size, as in 1 + 21 + 1 for size 23.
    if (left) *left = 1;
    if (width) *width = s->size - 2;
    if (right) *right = 1;
    return true;
}

void GetFontCellSize(FontSpriteHandle fontSprite, int* size)
{
    if (!size) return;
    if (UseLibrary()) {
        *size = KilnFontSprite::GetFontSize(fontSprite);
        return;
    }
    const SoftFontSlot* s = UserSlot(fontSprite);
    *size = s ? s->size : -1;
}

void ResetFontSprite(FontSpriteHandle fontSprite)
{
    if (UseLibrary()) {
        KilnFontSprite::ResetSprites(fontSprite);
        return;
    }
    // RenderFontSprite reads the requests without freeing them, so this call is what stops the
    // last frame's characters from being drawn again.
    if (UserSlot(fontSprite)) FreeGlyphsOf(fontSprite);
}

void CommitFontSprite(FontSpriteHandle fontSprite)
{
    // Software mode has nothing to commit, since rendering reads the queue directly.
    if (UseLibrary()) KilnFontSprite::CommitSprites(fontSprite);
}

int DrawCharRotated(FontSpriteHandle fontSprite, const char* text, const RectF* rect, float depth, uint32_t colour,
                    int angle, float centreX, float centreY)
{
    if (UseLibrary())
        return KilnFontSprite::DrawCharTransform(fontSprite, text, rect, depth, colour, angle, centreX, centreY);
    if (!text || !rect || !UserSlot(fontSprite)) return 0;
    QueueSoftChar(fontSprite, text, *rect, colour);
    // The character's length in bytes, returned even when QueueSoftChar skipped or dropped it, so
    // a caller stepping through a text by this result keeps its place.
    return int(Sjis::CharLen(text));
}

int DrawChar(FontSpriteHandle fontSprite, const char* text, const RectF* rect, float depth, uint32_t colour)
{
    if (UseLibrary()) return KilnFontSprite::DrawChar(fontSprite, text, rect, depth, colour);
    return DrawCharRotated(fontSprite, text, rect, depth, colour, 0, 0.0f, 0.0f);
}

void DrawText(FontSpriteHandle fontSprite, const char* text, int x, int y, float depth, uint32_t colour)
{
    if (UseLibrary()) {
        KilnFontSprite::DrawText(fontSprite, text, x, y, depth, colour);
        return;
    }
    if (!text || !UserSlot(fontSprite)) return;
    // 64 bits wide, so a long text starting at a large x cannot overflow the pen.
    int64_t pen = x;
    for (const char* p = text; *p; p = Sjis::Next(p)) {
        // The 26 by 26 size only has to pass QueueSoftChar's width test; the request keeps just x
        // and y.
        const RectF rect{float(pen), float(y), 26.0f, 26.0f};
        QueueSoftChar(fontSprite, p, rect, colour);
        // The step ignores the sprite's own size. From x = 100, a one-byte character followed by a
        // two-byte one are placed at 100 and 112, and the pen ends at 136.
        pen += Sjis::CharLen(p) == 2 ? kCellSize : kCellSize / 2;
    }
}

void RenderFontSprite(FontSpriteHandle fontSprite)
{
    if (UseLibrary()) {
        KilnFontSprite::RenderSprites(fontSprite);
        return;
    }
    const SoftFontSlot* s = UserSlot(fontSprite);
    if (!s) return;
    SoftTextDrawer& drawer = TextDrawer();
    // The drawer is shared, so its type, quality and height are set again on every render.
    drawer.SetFontType(0);
    drawer.SetQuality(3);
    drawer.SetHeight(s->size);
    SoftSurface* dc = ScreenPlane().Surface().GetDC();
    Text().glyphs.ForEachOf(fontSprite, [&](const GlyphRequest& g) {
        // Only the low 24 bits are passed on, so the colour's alpha has no effect on software
        // text.
        drawer.SetColor(g.colour & 0xFFFFFF);
        drawer.SetText(g.text);
        drawer.Draw(dc, SoftTrunc(g.x), SoftTrunc(g.y));
    });
}

int CountQueuedGlyphs(FontSpriteHandle fontSprite)
{
    return Text().glyphs.CountOf(fontSprite);
}

int GetSoftFontSize(int slot)
{
    // Reads the table without UserSlot, so the reserved slot 0 answers with its size of 24.
    const SoftFontSlot* s = Text().fonts.Get(slot);
    return s ? s->size : -1;
}

} // namespace CRenderer
