// CRenderer's fonts and text: system fonts (FontHandle) and font sprites (FontSpriteHandle),
// their per-frame queues (reset, queue characters, commit, render) and glyph widths. Direct3D
// mode hands every call to KilnFont and KilnFontSprite; software mode keeps a table of 64 font
// sizes (slot 0 reserved) and a queue of characters drawn as text on the screen plane through
// the kit's text drawer.
//
// Software mode walks a text by character: a two-byte character takes CellSize (24) pixels, a
// one-byte one half of that, and a request holds exactly its own character. The glyph queue
// holds kGlyphQueueSize characters (a full novel page is about 300); a full queue drops the
// character and is logged once. Handles of -1 or out of range do nothing in either mode.
#pragma once
#include <cstdint>

#include "platform/KilnRect.h"

using FontHandle = int;
using FontSpriteHandle = int;

namespace CRenderer {

constexpr int kSoftFontSlots = 64;
constexpr int kGlyphQueueSize = 2048;
constexpr int kCellSize = 24;
constexpr int kLfdSoftSize = 24; // the size a software font sprite from an LFD file keeps

// Empties the software font table (slot 0 kept in use with size 24) and the glyph queue.
// Called by CRenderer::Init; the state also sets itself up on first use.
void ResetText();

FontHandle CreateFont(const char* face, int size, bool italic, bool bold);
void ReleaseFont(FontHandle font);
FontSpriteHandle CreateFontSpriteFromFile(const char* lfdFile, const char* lagArchive, int textureFlag,
                                          int vertexCount, int sort);
// Glyph sheets rendered from font for the characters of text.
FontSpriteHandle CreateFontSprite(const char* text, int textureFlag, int vertexCount, FontHandle font, int sort,
                                  int antialias);
void ReleaseFontSprite(FontSpriteHandle fontSprite);
// Widths of the character at text (each output may be null); true when found.
bool GetGlyphWidths(FontSpriteHandle fontSprite, const char* text, int* left, int* width, int* right);
void GetFontCellSize(FontSpriteHandle fontSprite, int* size);
void ResetFontSprite(FontSpriteHandle fontSprite);
void CommitFontSprite(FontSpriteHandle fontSprite);
int DrawChar(FontSpriteHandle fontSprite, const char* text, const RectF* rect, float depth, uint32_t colour);
// Software mode draws the character unturned.
int DrawCharRotated(FontSpriteHandle fontSprite, const char* text, const RectF* rect, float depth, uint32_t colour,
                    int angle, float centreX, float centreY);
void DrawText(FontSpriteHandle fontSprite, const char* text, int x, int y, float depth, uint32_t colour);
void RenderFontSprite(FontSpriteHandle fontSprite);

// Software characters queued for a font sprite (tests and the debug window).
int CountQueuedGlyphs(FontSpriteHandle fontSprite);
// The kept size of a software slot; -1 when it is not in use.
int GetSoftFontSize(int slot);

} // namespace CRenderer
