// KilnFont: the game library's system fonts, here FreeType faces found through fontconfig. A
// font is a face at a cell height (the line height, as a positive GDI height); it measures the
// ABC widths of a Shift-JIS character and draws it, anti-aliased or not, into a 32-bit BGRA
// pixel block (a glyph sheet being built, or any other surface). The system's face names
// "ＭＳ ゴシック" and "ＭＳ Ｐゴシック" resolve to the IPA Gothic faces.
#pragma once
#include <cstdint>
#include <string>

namespace KilnFont {

constexpr int kMaxFonts = 256;
constexpr int kBoldWeight = 700; // weights from this value up are drawn emboldened

// ABC widths of one character, in pixels: A the left bearing (pen to black box), B the black
// box's width, C = advance - A - B.
struct AbcWidths {
    int a = 0;
    int b = 0;
    int c = 0;
};

// Where characters are drawn: 32-bit pixels (bytes blue, green, red, alpha), rows top-down,
// pitch in pixels. Drawing is clipped to the block.
struct PixelTarget {
    uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;
};

// A font of the face (Shift-JIS name) with that cell height in pixels; -1 when the face cannot
// be found or opened, the height is not 1-1024, or the table is full.
int Create(const char* face, int height, int weight, bool italic);
// The same from a font file (an OS path), for the tools.
int CreateFromFile(const char* path, int height, int weight, bool italic);
// Frees a font; -1 and numbers out of range do nothing.
void Release(int font);
void ReleaseAll();

// The cell height; -1 for a font that does not exist.
int GetSize(int font);
// The ABC widths of a character (code: lead byte x 256 + trail byte, or the byte). False, with
// zeros, when the font does not exist; a code the face or code page does not know gets the
// widths of an empty box with the face's default advance.
bool GetCharWidth(int font, uint16_t code, AbcWidths* widths);

// True when the face has a glyph for the character (false for a font that does not exist).
bool HasGlyph(int font, uint16_t code);

// The block the next Begin ... End draws into.
void SetDestination(int font, const PixelTarget& target);
bool Begin(int font);
void End(int font);
// Draws the character with its black box's left edge at x and the cell's top at y, in the
// colour (ARGB; alpha scales the glyph's coverage), composited over what is there. DrawChar
// draws two-level (no anti-aliasing), DrawCharAntialias with 256 coverage levels. False when
// the font does not exist, no destination is set, or outside Begin ... End.
bool DrawChar(int font, int x, int y, uint32_t colour, uint16_t code);
bool DrawCharAntialias(int font, int x, int y, uint32_t colour, uint16_t code);

// The font file fontconfig chooses for a face name (Shift-JIS); empty when none.
std::string FindFontFile(const char* face);
// The Unicode code point of a Shift-JIS code (code page 932); 0 when it has none.
uint32_t ToUnicode(uint16_t code);

} // namespace KilnFont
