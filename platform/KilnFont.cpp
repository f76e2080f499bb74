// System fonts over FreeType: the font table, face lookup (FontMatch), Shift-JIS to Unicode through iconv, ABC widths and glyph drawing into pixel blocks.
#include "platform/KilnFont.h"

#include "platform/FontMatch.h"
#include "platform/KilnLog.h"
#include "platform/ShiftJis.h"
#include "platform/SlotTable.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct FontSlot {
    FT_Face face = nullptr;
    int height = 0;
    int ascent = 0;
    int defaultAdvance = 0;
    bool bold = false;
    bool italic = false;
    bool drawing = false;
    KilnFont::PixelTarget target;
};

SlotTable<FontSlot, KilnFont::kMaxFonts> gFonts;
FT_Library gLibrary = nullptr;

// Shift-JIS code to Unicode, filled on first use of each code: 0 none, kUnknown not asked yet.
constexpr uint32_t kUnknown = 0xFFFFFFFFu;
uint32_t gUnicode[65536];
bool gUnicodeReady = false;

bool StartLibrary()
{
    if (gLibrary) return true;
    if (FT_Init_FreeType(&gLibrary) != 0) {
        gLibrary = nullptr;
        return false;
    }
    return true;
}

uint32_t Convert(uint16_t code)
{
    static iconv_t cd = iconv_open("UTF-32LE", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return code < 0x80 ? code : 0;
    char in[2];
    size_t inLeft;
    if (code > 0xFF) {
        in[0] = char(code >> 8);
        in[1] = char(code & 0xFF);
        inLeft = 2;
        if (!Sjis::IsLead(uint8_t(in[0]))) return 0;
    } else {
        in[0] = char(code);
        inLeft = 1;
        if (Sjis::IsLead(uint8_t(code))) return 0;
    }
    uint8_t out[8] = {};
    char* src = in;
    char* dst = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof(out);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &src, &inLeft, &dst, &outLeft) == size_t(-1) || inLeft != 0 || outLeft != 4) return 0;
    return out[0] | (out[1] << 8) | (out[2] << 16) | (uint32_t(out[3]) << 24);
}

struct GlyphImage {
    const uint8_t* rows = nullptr;
    int pitch = 0;
    int width = 0;
    int height = 0;
    int left = 0;    // pen to the box's left edge
    int top = 0;     // baseline to the box's top edge (up is positive)
    int advance = 0;
    bool mono = false;
};

// Loads (and emboldens or slants) the outline of a character; false when the face has none.
bool LoadOutline(FontSlot& f, uint16_t code, bool antialias)
{
    const uint32_t cp = KilnFont::ToUnicode(code);
    if (cp == 0) return false;
    const FT_UInt index = FT_Get_Char_Index(f.face, cp);
    if (index == 0) return false;
    const FT_Int32 flags = FT_LOAD_NO_BITMAP | (antialias ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
    if (FT_Load_Glyph(f.face, index, flags) != 0) return false;
    FT_GlyphSlot slot = f.face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    if (f.bold) FT_GlyphSlot_Embolden(slot);
    if (f.italic) FT_GlyphSlot_Oblique(slot);
    return true;
}

// The black box of a character: the union of its pixel boxes hinted for both drawing modes,
// so that ABC widths do not depend on the anti-alias choice and either drawing fits in them.
bool BlackBox(FontSlot& f, uint16_t code, int* left, int* width, int* advance)
{
    int lo = 1 << 30, hi = -(1 << 30), adv = 0;
    bool found = false;
    for (bool aa : {true, false}) {
        if (!LoadOutline(f, code, aa)) continue;
        FT_BBox box;
        FT_Outline_Get_CBox(&f.face->glyph->outline, &box);
        if (box.xMax > box.xMin) {
            lo = std::min(lo, int(box.xMin >> 6));
            hi = std::max(hi, int((box.xMax + 63) >> 6));
        }
        if (aa) adv = int((f.face->glyph->advance.x + 32) >> 6);
        found = true;
    }
    if (!found) return false;
    if (hi < lo) lo = hi = 0; // a blank character
    *left = lo;
    *width = hi - lo;
    *advance = adv;
    return true;
}

// Renders a character into the face's glyph slot; false when the face has no glyph for it.
bool RenderGlyph(FontSlot& f, uint16_t code, bool antialias, GlyphImage* out)
{
    if (!LoadOutline(f, code, antialias)) return false;
    FT_GlyphSlot slot = f.face->glyph;
    if (FT_Render_Glyph(slot, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) return false;
    out->rows = slot->bitmap.buffer;
    out->pitch = slot->bitmap.pitch;
    out->width = int(slot->bitmap.width);
    out->height = int(slot->bitmap.rows);
    out->left = slot->bitmap_left;
    out->top = slot->bitmap_top;
    out->advance = int((slot->advance.x + 32) >> 6);
    out->mono = slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
    return true;
}

// Straight-alpha "over": coverage of the colour on top of the pixel that is there.
inline uint32_t Over(uint32_t dst, uint32_t colour, unsigned coverage)
{
    const unsigned sa = coverage * (colour >> 24) / 255;
    if (sa == 0) return dst;
    const unsigned da = dst >> 24;
    const unsigned outA = sa + da * (255 - sa) / 255;
    if (outA == 0) return 0;
    uint32_t result = outA << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        const unsigned s = (colour >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        const unsigned v = (s * sa + d * da * (255 - sa) / 255) / outA;
        result |= (v > 255 ? 255 : v) << shift;
    }
    return result;
}

bool Draw(int font, int x, int y, uint32_t colour, uint16_t code, bool antialias)
{
    FontSlot* f = gFonts.Get(font);
    if (!f || !f->drawing || !f->target.pixels) return false;
    int boxLeft = 0, boxWidth = 0, advance = 0;
    GlyphImage g;
    if (!BlackBox(*f, code, &boxLeft, &boxWidth, &advance) || !RenderGlyph(*f, code, antialias, &g))
        return true; // nothing to draw for this code
    const KilnFont::PixelTarget& t = f->target;
    x += g.left - boxLeft; // x is where the black box starts
    const int top = y + f->ascent - g.top;
    for (int row = 0; row < g.height; ++row) {
        const int ty = top + row;
        if (ty < 0 || ty >= t.height) continue;
        const uint8_t* src = g.rows + ptrdiff_t(row) * g.pitch;
        uint32_t* dst = t.pixels + ptrdiff_t(ty) * t.pitch;
        for (int col = 0; col < g.width; ++col) {
            const int tx = x + col;
            if (tx < 0 || tx >= t.width) continue;
            const unsigned coverage = g.mono ? ((src[col >> 3] >> (7 - (col & 7))) & 1) * 255 : src[col];
            if (coverage) dst[tx] = Over(dst[tx], colour, coverage);
        }
    }
    return true;
}

int Open(const std::string& path, int height, int weight, bool italic)
{
    if (path.empty() || height < 1 || height > 1024 || !StartLibrary()) return -1;
    FT_Face face = nullptr;
    if (FT_New_Face(gLibrary, path.c_str(), 0, &face) != 0) return -1;
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        return -1;
    }
    // The height is the em square: the system lays text out with a two-byte character one
    // font size wide (the old Windows gothic faces have a cell exactly one em high), whatever
    // the stand-in face's own line metrics. The baseline splits the cell in the face's ratio.
    int up = face->ascender, down = -face->descender;
    if (up <= 0 || down < 0 || up + down <= 0) {
        up = face->units_per_EM * 7 / 8;
        down = face->units_per_EM - up;
    }
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(height)) != 0) {
        FT_Done_Face(face);
        return -1;
    }
    const int slot = gFonts.Alloc();
    if (slot < 0) {
        FT_Done_Face(face);
        return -1;
    }
    FontSlot& f = gFonts.items[slot];
    f.face = face;
    f.height = height;
    f.ascent = int(std::lround(double(height) * up / (up + down)));
    f.defaultAdvance = (height + 1) / 2;
    f.bold = weight >= KilnFont::kBoldWeight;
    f.italic = italic;
    return slot;
}

} // namespace

namespace KilnFont {

uint32_t ToUnicode(uint16_t code)
{
    if (!gUnicodeReady) {
        for (uint32_t& u : gUnicode) u = kUnknown;
        gUnicodeReady = true;
    }
    if (gUnicode[code] == kUnknown) gUnicode[code] = Convert(code);
    return gUnicode[code];
}

std::string FindFontFile(const char* face)
{
    if (!face) return {};
    const std::string name = Sjis::ToUtf8(face);
    const char* installed = FontMatch::InstalledFamily(name);
    return FontMatch::FileOf(installed ? installed : name.c_str());
}

int Create(const char* face, int height, int weight, bool italic)
{
    const int slot = Open(FindFontFile(face), height, weight, italic);
    if (slot < 0) KilnLog::Error("KilnFont::Create : [ %s ] : failed", face ? face : "");
    return slot;
}

int CreateFromFile(const char* path, int height, int weight, bool italic)
{
    return Open(path ? path : "", height, weight, italic);
}

void Release(int font)
{
    FontSlot* f = gFonts.Get(font);
    if (!f) return;
    FT_Done_Face(f->face);
    gFonts.Free(font);
}

void ReleaseAll()
{
    for (int i = 0; i < kMaxFonts; ++i) Release(i);
}

int GetSize(int font)
{
    const FontSlot* f = gFonts.Get(font);
    return f ? f->height : -1;
}

bool GetCharWidth(int font, uint16_t code, AbcWidths* widths)
{
    AbcWidths w;
    FontSlot* f = gFonts.Get(font);
    if (!f) {
        if (widths) *widths = w;
        return false;
    }
    int left = 0, width = 0, advance = 0;
    if (BlackBox(*f, code, &left, &width, &advance)) {
        w.a = left;
        w.b = width;
        w.c = advance - left - width;
    } else {
        w.c = f->defaultAdvance;
    }
    if (widths) *widths = w;
    return true;
}

bool HasGlyph(int font, uint16_t code)
{
    FontSlot* f = gFonts.Get(font);
    if (!f) return false;
    const uint32_t cp = ToUnicode(code);
    return cp != 0 && FT_Get_Char_Index(f->face, cp) != 0;
}

void SetDestination(int font, const PixelTarget& target)
{
    if (FontSlot* f = gFonts.Get(font)) f->target = target;
}

bool Begin(int font)
{
    FontSlot* f = gFonts.Get(font);
    if (!f) return false;
    f->drawing = true;
    return true;
}

void End(int font)
{
    if (FontSlot* f = gFonts.Get(font)) f->drawing = false;
}

bool DrawChar(int font, int x, int y, uint32_t colour, uint16_t code) { return Draw(font, x, y, colour, code, false); }

bool DrawCharAntialias(int font, int x, int y, uint32_t colour, uint16_t code)
{
    return Draw(font, x, y, colour, code, true);
}

} // namespace KilnFont
