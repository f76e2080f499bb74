// KilnFontSprite: the bitmap-font sprite table. A font sprite is up to 32 glyph sheets
// (textures) with one sprite each and a glyph table indexed by the 16-bit Shift-JIS code; it is
// made from an LFD font file (sheets from image files or a LAG archive) or from a system font
// by drawing the characters of a text onto new sheets. Text is drawn as one quad a character.
//
// LFD files are checked before use: the sizes in 64-bit arithmetic against the bytes present,
// a sheet count outside 0-32 refused, and a glyph whose sheet index lies outside the font's
// sheets counts as missing. Slot numbers -1 and out of range do nothing everywhere.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/KilnRect.h"

// One glyph record (32 bytes, the same in the file and in memory).
struct LfdGlyph {
    int32_t sheet;  // 0-31, -1 when the font has no glyph for the code
    int32_t left;   // rectangle on the sheet, pixels, right and bottom exclusive
    int32_t top;
    int32_t right;
    int32_t bottom;
    int32_t abcA;   // offset of the quad from the pen
    int32_t abcB;   // width of the black box
    int32_t abcC;   // space after the black box
};
static_assert(sizeof(LfdGlyph) == 32);

namespace KilnFontSprite {

constexpr int kMaxSlots = 256;
constexpr int kMaxSheets = 32;
constexpr int kGlyphCount = 65536;
constexpr size_t kGlyphTableBytes = sizeof(LfdGlyph) * kGlyphCount; // 2,097,152
constexpr size_t kLfdHeaderBytes = 20;
constexpr size_t kSheetNameBytes = 32;
constexpr int kMaxSystemFontSize = 128;
constexpr int kMaxLfdFontSize = 4096; // an LFD file claiming more (or less than 1) is damaged

// The fixed LFD header (little-endian): "LFD\0", font size, sheet count, sheet width, height.
struct LfdHeader {
    int32_t fontSize;
    int32_t sheetCount;
    int32_t sheetWidth;
    int32_t sheetHeight;
};

// A font sprite's record; a fresh one holds no textures and no sprites.
struct Slot {
    Slot()
    {
        for (int i = 0; i < kMaxSheets; ++i) textures[i] = sprites[i] = -1;
    }
    int textures[kMaxSheets];
    int sprites[kMaxSheets];
    LfdGlyph* glyphs = nullptr; // kGlyphCount records, pool memory
    int sheetWidth = 0;
    int sheetHeight = 0;
    int sheetCount = 0;
    int fontSize = 0;
};

// --- The table ------------------------------------------------------------------------------
bool Initialize();
void Finalize();
// Empties a slot's record without releasing what it holds; FreeSlot releases the glyph table,
// sprites and textures first (false when the slot was not in use).
void ClearSlot(int slot);
bool FreeSlot(int slot);
// The first free slot with a fresh record; -1 when every slot is taken.
int TakeFreeSlot();
// The slot's record when in use, else null (for the renderer and tests).
const Slot* GetSlot(int slot);

// --- Making font sprites --------------------------------------------------------------------
// sheetSource: an extension beginning with "." (each sheet an image file: sheet name +
// extension), the name of a LAG archive holding the sheets, or null (no textures).
int CreateFromFile(const char* file, const char* sheetSource, int textureFlag, int vertexCount, int sort);
int CreateFromMemory(const void* data, size_t size, const char* sheetSource, int textureFlag, int vertexCount,
                     int sort);
// Glyph sheets drawn from a system font (KilnFont) for every distinct character of text.
int Create(const char* text, int textureFlag, int vertexCount, int font, int sort, bool antialias);
void Release(int slot);

// --- Drawing (reset, queue, commit, render in each frame) -------------------------------------
void DrawText(int slot, const char* text, int x, int y, float depth, uint32_t colour);
// The first character's glyph stretched into the rectangle; 2 for a two-byte character, 1 for a
// one-byte one (also when the font has no glyph), 0 for a bad slot or an empty text.
int DrawChar(int slot, const char* text, const RectF* rect, float depth, uint32_t colour);
// The same turned by angle (65536 a turn) about the point (centreX, centreY) of the rectangle.
int DrawCharTransform(int slot, const char* text, const RectF* rect, float depth, uint32_t colour, int angle,
                      float centreX, float centreY);
// The first character's widths (zeros when the font has no glyph for it); false for a bad slot.
bool GetGlyphWidths(int slot, const char* text, int* a, int* b, int* c);
// The font size, or -1 for a bad slot.
int GetFontSize(int slot);
void ResetSprites(int slot);
void CommitSprites(int slot);
void RenderSprites(int slot);

// --- The parts that need no device (used by the above, the tools and the tests) ------------------
// Checks an LFD file: magic, header, font size 1-4096, sheet count 0-32, names and glyph table
// present. Fills the
// header and points at the sheet names and the glyph table inside data. Null when good, else
// the error text (Shift-JIS) for the log.
const char* ParseLfd(const void* data, size_t size, LfdHeader* header, const char** names, const uint8_t** glyphs);
// Copies the file's glyph table, marking glyphs on sheets the font does not have as missing.
void CopyGlyphTable(const uint8_t* fileGlyphs, int sheetCount, LfdGlyph* out);

// One quad of a laid-out text.
struct GlyphQuad {
    int sheet;
    RectF destination;
    RectF source;
};
using QuadSink = void (*)(const GlyphQuad& quad, void* user);
// Walks the text by character and hands out one quad per drawn glyph (the pen rules of
// DrawText: line feed, tab, backspace, space, missing glyphs). Never reads past the NUL; a lone
// lead byte before the NUL is a one-byte character.
void LayoutText(const LfdGlyph* glyphs, int fontSize, const char* text, int x, int y, QuadSink sink, void* user);

// Sheet side for a text of textBytes bytes and a cell of cell pixels: the least power of two p
// (1 for at most one cell's area of 1) with p x p >= textBytes x cell x cell, limited to the
// device's largest sides.
void PlanSheetSize(size_t textBytes, int cell, int maxWidth, int maxHeight, int* width, int* height);

// What the glyph-sheet builder asks of its owner.
struct SheetPainter {
    virtual ~SheetPainter() = default;
    // ABC widths of a character.
    virtual void Measure(uint16_t code, int* a, int* b, int* c) = 0;
    // A new empty sheet; false when it cannot be made.
    virtual bool AddSheet() = 0;
    // Draws the character's black box at (x, y) on sheet index sheet.
    virtual void Draw(int sheet, int x, int y, uint16_t code) = 0;
};
// The painter that draws a system font (KilnFont) onto sheets kept as ARGB pixel blocks of
// width x height, each begun transparent white so that filtering at a glyph's edge does not
// darken it. Used for font sprites made from a system font and by the bitmap-font maker.
struct FontSheetPainter : SheetPainter {
    int font = -1;
    bool antialias = true;
    int width = 0;
    int height = 0;
    std::vector<std::vector<uint32_t>> sheets;

    void Measure(uint16_t code, int* a, int* b, int* c) override;
    bool AddSheet() override;
    void Draw(int sheet, int x, int y, uint16_t code) override;
};
// Packs every distinct character of text into rows of cells (font size + 2) on sheets of
// sheetWidth x sheetHeight, filling glyphs. Returns the sheet count (1-31), or -1 when the text
// needs 32 sheets or more or a character cannot fit a sheet at all.
int BuildSheets(const char* text, int fontSize, int sheetWidth, int sheetHeight, LfdGlyph* glyphs,
                SheetPainter& painter);

} // namespace KilnFontSprite
