// SoftTextDrawer: one line of Shift-JIS text drawn with FreeType onto a surface, first as a
// grey shadow two pixels right and down, then in the set colour, with the IPA gothic faces
// (found through FontMatch). Each character is rendered once a height and kept, since the same
// text is drawn again every frame.
#include "platform/SoftSurface.h"

#include "platform/FontMatch.h"
#include "platform/ShiftJis.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t kShadowColor = 0x808080;
constexpr int kShadowOffset = 2;

// The families drawn for font types 0 and 1.
constexpr const char* kTypeFamilies[] = {"IPAGothic", "IPAPGothic"};

// Next code point of a UTF-8 string (U+FFFD for a broken sequence).
uint32_t NextCodePoint(std::string_view s, size_t* i)
{
    const uint8_t c = static_cast<uint8_t>(s[*i]);
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || *i + len > s.size()) {
        ++*i;
        return 0xFFFD;
    }
    uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<uint8_t>(s[*i + k]) & 0x3F);
    *i += len;
    return cp;
}

// A character rendered at one height, kept so that text drawn every frame is rendered once: its
// coverage rows (top first) and where it lies from the pen.
struct Glyph {
    bool loaded = false; // false: the face could not load it (skipped, the pen stays)
    bool mono = false;
    unsigned width = 0;
    unsigned rows = 0;
    size_t pitch = 0;
    int left = 0;
    int top = 0;
    int advance = 0;
    std::vector<uint8_t> coverage;
};

constexpr size_t kMaxCachedGlyphs = 8192; // the cache starts again past this many

// The glyph's coverage blended in rgb onto the part of dst it covers: the rows and columns are
// clipped first, so the loops inside touch only pixels of the surface.
void BlendCoverage(SoftSurface& dst, const Glyph& g, int left, int top, uint32_t rgb)
{
    const int64_t x0 = std::max<int64_t>(0, -int64_t(left));
    const int64_t x1 = std::min<int64_t>(g.width, int64_t(dst.Width()) - left);
    const int64_t y0 = std::max<int64_t>(0, -int64_t(top));
    const int64_t y1 = std::min<int64_t>(g.rows, int64_t(dst.Height()) - top);
    if (x0 >= x1 || y0 >= y1) return;
    const uint32_t rb = rgb & 0x00FF00FF, gr = rgb & 0x0000FF00;
    // Each colour byte (colour x w + screen x (256 - w)) >> 8 with w = a + (a >> 7), alpha kept.
    auto blend = [&](uint32_t& pixel, unsigned a) {
        const uint32_t w = a + (a >> 7), iw = 256 - w, p = pixel;
        const uint32_t outRb = ((rb * w + (p & 0x00FF00FF) * iw) >> 8) & 0x00FF00FF;
        const uint32_t outG = ((gr * w + (p & 0x0000FF00) * iw) >> 8) & 0x0000FF00;
        pixel = (p & 0xFF000000) | outRb | outG;
    };
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i colour = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(rgb)), zero);
    const __m128i full = _mm_set1_epi16(256), alphaBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    // Four pixels: the same arithmetic in 16-bit lanes.
    auto blend4 = [&](uint32_t* d, uint32_t cov4) {
        const __m128i a16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(cov4)), zero);
        __m128i a32 = _mm_unpacklo_epi16(a16, a16);
        a32 = _mm_add_epi16(a32, _mm_srli_epi16(a32, 7));
        const __m128i wlo = _mm_unpacklo_epi32(a32, a32), whi = _mm_unpackhi_epi32(a32, a32);
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        auto lerp = [&](__m128i d16, __m128i w) {
            return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(colour, w), _mm_mullo_epi16(d16, _mm_sub_epi16(full, w))), 8);
        };
        const __m128i out = _mm_packus_epi16(lerp(_mm_unpacklo_epi8(dv, zero), wlo), lerp(_mm_unpackhi_epi8(dv, zero), whi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                         _mm_or_si128(_mm_and_si128(dv, alphaBytes), _mm_andnot_si128(alphaBytes, out)));
    };
#endif
    for (int64_t row = y0; row < y1; ++row) {
        const uint8_t* cov = g.coverage.data() + static_cast<size_t>(row) * g.pitch;
        uint32_t* d = dst.Row(static_cast<int>(top + row)) + left;
        int64_t col = x0;
        if (g.mono) {
            for (; col < x1; ++col)
                if ((cov[col >> 3] >> (7 - (col & 7))) & 1) blend(d[col], 255);
            continue;
        }
#if defined(__SSE2__)
        for (; col + 4 <= x1; col += 4) {
            uint32_t cov4;
            memcpy(&cov4, cov + col, 4);
            if (cov4 != 0) blend4(d + col, cov4);
        }
#endif
        for (; col < x1; ++col)
            if (cov[col] != 0) blend(d[col], cov[col]);
    }
}

// Code points of the texts drawn, kept since the same characters come every frame (the
// conversion opens iconv); starts again past this many texts.
constexpr size_t kMaxCachedTexts = 4096;

} // namespace

struct SoftTextDrawer::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int sizedHeight = -1; // the pixel height the face is set to
    int ascender = 0;
    std::unordered_map<uint64_t, Glyph> glyphs; // by height << 32 | code point
    std::unordered_map<std::string, std::vector<uint32_t>> codePoints; // by Shift-JIS text

    // The text's code points, converted on first use.
    const std::vector<uint32_t>& CodePoints(const std::string& sjis)
    {
        if (auto it = codePoints.find(sjis); it != codePoints.end()) return it->second;
        if (codePoints.size() >= kMaxCachedTexts) codePoints.clear();
        std::vector<uint32_t>& cps = codePoints[sjis];
        const std::string utf8 = Sjis::ToUtf8(sjis);
        for (size_t i = 0; i < utf8.size();) cps.push_back(NextCodePoint(utf8, &i));
        return cps;
    }

    // The character at the face's current height, rendered on first use.
    const Glyph& Find(uint32_t cp)
    {
        const uint64_t key = uint64_t(uint32_t(sizedHeight)) << 32 | cp;
        if (auto it = glyphs.find(key); it != glyphs.end()) return it->second;
        if (glyphs.size() >= kMaxCachedGlyphs) glyphs.clear();
        Glyph& g = glyphs[key];
        if (FT_Load_Char(face, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) return g;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        g.loaded = true;
        g.mono = bm.pixel_mode == FT_PIXEL_MODE_MONO;
        g.width = bm.width;
        g.rows = bm.rows;
        g.pitch = static_cast<size_t>(bm.pitch < 0 ? -bm.pitch : bm.pitch);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.advance = static_cast<int>(slot->advance.x >> 6);
        g.coverage.resize(g.pitch * g.rows);
        for (unsigned row = 0; row < g.rows; ++row)
            memcpy(g.coverage.data() + row * g.pitch, bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch, g.pitch);
        return g;
    }

    ~Face()
    {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

SoftTextDrawer::SoftTextDrawer() = default;
SoftTextDrawer::~SoftTextDrawer() = default;

void SoftTextDrawer::SetFontType(int type) { type_ = type == 1 ? 1 : 0; }
void SoftTextDrawer::SetText(const char* sjis) { text_ = sjis ? sjis : ""; }

std::string SoftTextDrawer::FindFontFile(const char* sjisFace)
{
    const std::string utf8 = sjisFace ? Sjis::ToUtf8(sjisFace) : std::string();
    if (const char* installed = FontMatch::InstalledFamily(utf8)) return FontMatch::FileOf(installed);
    if (!utf8.empty()) {
        std::string file = FontMatch::FileOf(utf8.c_str());
        if (!file.empty()) return file;
    }
    return FontMatch::FileOf(kTypeFamilies[0]);
}

bool SoftTextDrawer::OpenFace()
{
    if (face_ && face_->face && openType_ == type_) return true;
    face_.reset();
    openType_ = -1;
    auto f = std::make_unique<Face>();
    if (FT_Init_FreeType(&f->library) != 0) return false;
    const std::string file = FontMatch::FileOf(kTypeFamilies[type_]);
    if (file.empty() || FT_New_Face(f->library, file.c_str(), 0, &f->face) != 0) return false;
    face_ = std::move(f);
    openType_ = type_;
    return true;
}

bool SoftTextDrawer::Draw(SoftSurface* dc, int x, int y)
{
    if (!dc || !dc->HasImage() || height_ <= 0 || text_.empty()) return dc != nullptr && OpenFace();
    if (!OpenFace()) return false;
    Face& f = *face_;
    if (f.sizedHeight != height_) {
        if (FT_Set_Pixel_Sizes(f.face, 0, static_cast<FT_UInt>(height_)) != 0) return false;
        f.sizedHeight = height_;
        f.ascender = static_cast<int>(f.face->size->metrics.ascender >> 6);
    }
    const int ascender = f.ascender;
    const std::vector<uint32_t>& codePoints = f.CodePoints(text_);
    for (int pass = 0; pass < 2; ++pass) {
        const uint32_t rgb = pass == 0 ? kShadowColor : color_;
        int penX = x + (pass == 0 ? kShadowOffset : 0);
        const int baseline = y + ascender + (pass == 0 ? kShadowOffset : 0);
        for (const uint32_t cp : codePoints) {
            const Glyph& g = f.Find(cp);
            if (!g.loaded) continue;
            BlendCoverage(*dc, g, penX + g.left, baseline - g.top, rgb);
            penX += g.advance;
            if (penX > dc->Width() + kSoftCoordMax / 2) break;
        }
    }
    return true;
}
