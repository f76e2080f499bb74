// Two scenes through CRenderer beside the same scenes drawn by SDL2's own renderer, each path
// against the SDL back end of its kind: our software path (presented as CRenderer::Present does
// it) beside SDL's software renderer, our OpenGL path beside SDL's OpenGL renderer.
//
// The typical scene: a 640 x 480 opaque background, three 400 x 480 pictures with alpha, 512
// additive quads (snow) and 300 glyphs of text (ten lines of 30 hiragana). Both sides draw the
// same passes in the same order. The software pair draws each glyph twice, a grey shadow two
// pixels right and down and then the glyph, as the software text drawer does: ours with
// FreeType (IPA Gothic, 24 pixels), SDL from one atlas texture of the same face and size
// rendered by FreeType. The OpenGL pair draws each glyph once, as the library path draws an LFD
// font (made by fontbuild from the same face): ours through the font sprite, SDL from the font
// sprite's own glyph sheets and glyph table, laid out by the same pen walk. SDL draws the
// background with SDL_RenderCopy (no blending, as its users draw an opaque picture), the
// pictures with SDL_RenderCopy (blend), the quads with SDL_RenderGeometry (add) and the glyphs
// with SDL_RenderGeometry (blend, vertex colours).
//
// Before timing, frame 0 of both sides is read back and compared region by region: the text
// band, the snow's boxes outside it, the pictures and the strip of background they leave
// bare, each with its own mean colour difference and share of pixels more than kFar apart
// allowed, so that a side missing any one layer is refused. `bench_render --selftest` draws
// the check frame with each layer of ours left out in turn and fails unless every such frame
// is refused and the whole one passes (ctest runs it). Each side then runs best of N rounds of
// F frames, the two interleaved; one line a pair ends in "ratio R" (our frame time over
// SDL's). Run with SDL_VIDEODRIVER=offscreen when there is no display.
//
// The busiest effect scene: the stage scene of bench_stage (BenchScene: eight layers, a camera
// glide, a crossfade on layer 4 every 40 frames) run by CPictureStage, with rain (128 drops) and
// snow (512 flakes) on, moved and queued by CEffectManager and drawn additively before layer
// 30. SDL's side runs the same stage through the peer drawing table and draws the same
// particles: their positions of each frame recorded from our run before timing (so SDL's
// frames do not pay for moving them; ours do), each quad's corners projected through the same
// camera (Kiln3D::ProjectPoint) and drawn by one SDL_RenderGeometry (add), with white vertices
// beside our software path (which leaves the colour out of additive quads) and the quad's
// colour beside our OpenGL path (beside the software path SDL is given the whole-pixel boxes our
// paths rasterise). The check compares frame 97 of a run with camera jumps (the third
// crossfade halfway); a drop that wrapped round in that frame is drawn where it fell by ours
// and where it starts again by SDL's, which the tolerance allows for.
//
//   bench_render [frames-per-round=30] [rounds=5]
//   bench_render --selftest
#include <SDL.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "bench/BenchScene.h"
#include "bench/BenchTiming.h"
#include "files/KilnFontSprite.h"
#include "platform/FontMatch.h"
#include "platform/Kiln.h"
#include "platform/Kiln3D.h"
#include "platform/KilnMath.h"
#include "platform/KilnTexture.h"
#include "platform/ShiftJis.h"
#include "platform/SoftSurface.h"
#include "runtime/CEffectManager.h"
#include "runtime/CLayerManager.h"
#include "runtime/CPictureStage.h"
#include "runtime/CRenderer.h"
#include "runtime/CRendererText.h"
#include "runtime/CSpriteManager.h"
#include "runtime/GameState.h"
#include "runtime/KilnAnimation.h"
#include "runtime/SystemManager.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kW = 640, kH = 480;
constexpr int kSnow = 512;
constexpr int kLines = 10, kLineChars = 30, kLineTop = 240, kLineLeft = 20;

using BenchScene::MakePicture;
using BenchScene::Picture;
using BenchScene::Tolerance;

// The typical scene's regions: background, pictures, quads, text (mean difference, share far apart).
// The software pair rasterises glyph edges and blends a little differently; the OpenGL pair
// draws the same pixels through the same kind of device.
constexpr std::array<Tolerance, 4> kSoftwareTolerances{{{0.25, 0.001}, {0.5, 0.002}, {1.5, 0.005}, {1.5, 0.005}}};
constexpr std::array<Tolerance, 4> kOpenGlTolerances{{{0.25, 0.001}, {0.5, 0.002}, {1.0, 0.005}, {1.0, 0.005}}};
constexpr Tolerance kSoftwareEffectTolerance{1.0, 0.005};
constexpr Tolerance kOpenGlEffectTolerance{0.5, 0.005};

struct Pictures {
    Picture back = MakePicture(kW, kH, false, 1);
    Picture people[3] = {MakePicture(400, 480, true, 0), MakePicture(400, 480, true, 40), MakePicture(400, 480, true, 80)};
    Picture snow = MakePicture(32, 32, false, 90);
};

// The pictures leave a strip of background bare on the left (their soft edge starts at x 40).
constexpr int kBareStrip = 40;
float PersonX(int i) { return float(kBareStrip) + 160.0f * float(i); }

struct Flake {
    float x, y, w;
};

std::vector<Flake> MakeSnow()
{
    KilnMath::Seed(7);
    std::vector<Flake> snow(kSnow);
    for (Flake& f : snow) f = {KilnMath::RandFloat(640), KilnMath::RandFloat(480), 8 + KilnMath::RandFloat(24)};
    return snow;
}

// A flake's box in frame `frame`, whole pixels (both sides draw the same boxes).
SDL_Rect FlakeBox(const Flake& f, int frame)
{
    const float y = std::fmod(f.y + float(frame) * 2.0f, 480.0f);
    const int left = int(f.x), top = int(y);
    return {left, top, int(float(left) + f.w) - left, int(float(top) + f.w) - top};
}

// 30 two-byte characters a line (Shift-JIS hiragana), ten lines: 300 glyphs.
std::string SceneLine()
{
    std::string line;
    for (int i = 0; i < kLineChars; ++i) {
        line += char(0x82);
        line += char(0xA0 + i);
    }
    return line;
}

// --- Our side ------------------------------------------------------------------------------

struct OurScene {
    ImageHandle back = -1;
    ImageHandle people[3] = {-1, -1, -1};
    ImageHandle snowTexture = -1;
    SpriteHandle snow = -1;
    FontSpriteHandle font = -1;
    std::vector<Flake> flakes = MakeSnow();
    std::string line = SceneLine();
};

bool Load(OurScene& s)
{
    s.back = CLayerManager::LoadSheet("bg\\back.tga");
    for (int i = 0; i < 3; ++i) s.people[i] = CLayerManager::LoadSheet(("ch\\p" + std::to_string(i) + ".tga").c_str());
    s.snowTexture = CLayerManager::LoadTexture("fx\\snow.tga");
    s.snow = CRenderer::CreateSprite(4 * kSnow, 1, 0);
    CRenderer::SetSpriteTexture(s.snow, 0, s.snowTexture);
    s.font = CRenderer::CreateFontSpriteFromFile("sablewick.lfd", "sablewick.lag", 1, 3192, 0);
    return s.back >= 0 && s.snowTexture >= 0 && s.snow >= 0 && s.font >= 0;
}

void Release(OurScene& s)
{
    CRenderer::ReleaseFontSprite(s.font);
    CRenderer::ReleaseSprite(s.snow);
    CLayerManager::ReleaseTexture(s.snowTexture);
    for (ImageHandle p : s.people) CLayerManager::ReleaseSheet(p);
    CLayerManager::ReleaseSheet(s.back);
}

// Seconds spent in each part of our software frame.
struct Shares {
    double clear = 0, pictures = 0, quads = 0, text = 0, present = 0;
    double Total() const { return clear + pictures + quads + text + present; }
};

double Since(Clock::time_point& t)
{
    const Clock::time_point now = Clock::now();
    const double s = std::chrono::duration<double>(now - t).count();
    t = now;
    return s;
}

// The layers our side draws: all of them, but for the self-test, which leaves one out.
struct Layers {
    bool background = true, pictures = true, quads = true, text = true;
};

// One frame without its present.
void DrawOurs(OurScene& s, int frame, Shares& shares, const Layers& layers = {})
{
    Clock::time_point t = Clock::now();
    CRenderer::Clear(1, 0xFF000000, 1.0f, 0, nullptr);
    shares.clear += Since(t);

    CRenderer::SetBlendMode(1);
    if (layers.background) CRenderer::DrawImage(s.back, 0, 0, 0xFFFFFFFF);
    for (int i = 0; i < 3 && layers.pictures; ++i) CRenderer::DrawImage(s.people[i], PersonX(i), 0, 0xFFFFFFFF);
    shares.pictures += Since(t);

    CRenderer::ResetSprite(s.snow);
    for (const Flake& f : s.flakes) {
        if (!layers.quads) break;
        const SDL_Rect b = FlakeBox(f, frame);
        const RectF dst{float(b.x), float(b.y), float(b.w), float(b.h)};
        const RectF src{0, 0, 32, 32};
        CRenderer::DrawSprite(s.snow, &dst, 32767.0f, &src, 0xFFFFFFFF, 1);
    }
    CRenderer::CommitSprite(s.snow);
    CRenderer::SetBlendMode(2);
    CRenderer::RenderSprite(s.snow);
    CRenderer::SetBlendMode(1);
    shares.quads += Since(t);

    CRenderer::ResetFontSprite(s.font);
    for (int row = 0; row < kLines && layers.text; ++row)
        CRenderer::DrawText(s.font, s.line.c_str(), kLineLeft, kLineTop + row * 24, 32767.0f, 0xFFFFFFFF);
    CRenderer::CommitFontSprite(s.font);
    CRenderer::RenderFontSprite(s.font);
    shares.text += Since(t);
}

// --- SDL's side ----------------------------------------------------------------------------

// One glyph of the atlas: where it lies in the texture and from the pen.
struct AtlasGlyph {
    SDL_Rect cell{};
    int left = 0, top = 0;
};

struct Atlas {
    int w = 512, h = 0;
    std::vector<uint32_t> argb; // white, coverage as alpha
    std::vector<AtlasGlyph> glyphs; // one a character of the line
    int ascender = 0;
};

// The line's characters rendered once by FreeType (IPA Gothic at 24 pixels, as the LFD font
// and our software drawer have them), packed into one texture.
bool MakeAtlas(const std::string& sjisLine, Atlas& a)
{
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    const std::string file = FontMatch::FileOf("IPAGothic");
    if (FT_Init_FreeType(&lib) != 0 || file.empty() || FT_New_Face(lib, file.c_str(), 0, &face) != 0) return false;
    FT_Set_Pixel_Sizes(face, 0, 24);
    a.ascender = int(face->size->metrics.ascender >> 6);
    const std::string utf8 = Sjis::ToUtf8(sjisLine);
    std::vector<uint32_t> cps;
    for (size_t i = 0; i < utf8.size();) {
        const uint8_t c = uint8_t(utf8[i]);
        const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (int k = 1; k < len; ++k) cp = cp << 6 | (uint8_t(utf8[i + k]) & 0x3F);
        cps.push_back(cp);
        i += size_t(len);
    }
    constexpr int kCell = 32;
    const int perRow = a.w / kCell;
    a.h = kCell * int((cps.size() + size_t(perRow) - 1) / size_t(perRow));
    a.argb.assign(size_t(a.w) * a.h, 0x00FFFFFF);
    for (size_t n = 0; n < cps.size(); ++n) {
        if (FT_Load_Char(face, cps[n], FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) return false;
        const FT_Bitmap& bm = face->glyph->bitmap;
        AtlasGlyph g;
        g.cell = {int(n % size_t(perRow)) * kCell, int(n / size_t(perRow)) * kCell, int(bm.width), int(bm.rows)};
        g.left = face->glyph->bitmap_left;
        g.top = face->glyph->bitmap_top;
        for (unsigned y = 0; y < bm.rows && y < unsigned(kCell); ++y)
            for (unsigned x = 0; x < bm.width && x < unsigned(kCell); ++x)
                a.argb[size_t(g.cell.y + int(y)) * a.w + size_t(g.cell.x) + x] =
                    uint32_t(bm.buffer[y * unsigned(bm.pitch) + x]) << 24 | 0xFFFFFF;
        a.glyphs.push_back(g);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return true;
}

// The OpenGL pair's glyphs as the library path draws them: the font sprite's own glyph sheets
// (read back from our context once) and its glyph table, which the same pen walk lays out.
struct FontSheets {
    std::vector<Picture> sheets;
    const LfdGlyph* glyphs = nullptr;
    int fontSize = 0;
};

bool ReadFontSheets(FontSpriteHandle font, FontSheets& out)
{
    const KilnFontSprite::Slot* slot = KilnFontSprite::GetSlot(font);
    if (!slot || slot->sheetCount <= 0) return false;
    for (int i = 0; i < slot->sheetCount; ++i) {
        const int texture = slot->textures[i];
        Picture p{KilnTexture::GetWidth(texture), KilnTexture::GetHeight(texture), {}};
        if (p.w <= 0 || p.h <= 0) return false;
        p.argb.resize(size_t(p.w) * p.h);
        glBindTexture(GL_TEXTURE_2D, KilnTexture::GetGLName(texture));
        if (KilnTexture::GetBytesPerTexel(texture) == 1) {
            // A coverage sheet: one byte a texel, drawn as white with that alpha.
            std::vector<uint8_t> coverage(p.argb.size());
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, coverage.data());
            for (size_t k = 0; k < coverage.size(); ++k) p.argb[k] = uint32_t(coverage[k]) << 24 | 0x00FFFFFFu;
        } else {
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, p.argb.data());
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        out.sheets.push_back(std::move(p));
    }
    out.glyphs = slot->glyphs;
    out.fontSize = slot->fontSize;
    return glGetError() == GL_NO_ERROR;
}

struct PeerScene {
    SDL_Renderer* r = nullptr;
    SDL_Texture* back = nullptr;
    SDL_Texture* people[3] = {};
    SDL_Texture* snow = nullptr;
    SDL_Texture* atlas = nullptr;            // the software pair's FreeType atlas
    std::vector<SDL_Texture*> sheetTextures; // the OpenGL pair's glyph sheets
    std::vector<Flake> flakes = MakeSnow();
    std::vector<SDL_Vertex> quadVertices, glyphVertices;
    std::vector<int> quadIndices, glyphIndices;
    const Atlas* glyphs = nullptr;
    const FontSheets* fontSheets = nullptr;
};

void AddQuad(std::vector<SDL_Vertex>& v, std::vector<int>& idx, SDL_Rect dst, SDL_Rect src, int texW, int texH,
             SDL_Color colour)
{
    const int base = int(v.size());
    const float u0 = float(src.x) / float(texW), v0 = float(src.y) / float(texH);
    const float u1 = float(src.x + src.w) / float(texW), v1 = float(src.y + src.h) / float(texH);
    const float x0 = float(dst.x), y0 = float(dst.y), x1 = float(dst.x + dst.w), y1 = float(dst.y + dst.h);
    v.push_back({{x0, y0}, colour, {u0, v0}});
    v.push_back({{x1, y0}, colour, {u1, v0}});
    v.push_back({{x1, y1}, colour, {u1, v1}});
    v.push_back({{x0, y1}, colour, {u0, v1}});
    for (int k : {0, 1, 2, 0, 2, 3}) idx.push_back(base + k);
}

// The glyphs from atlas (software pair) or from fontSheets when it is given (OpenGL pair).
bool LoadPeer(PeerScene& s, SDL_Renderer* r, const Pictures& pics, const Atlas& atlas, const FontSheets* fontSheets)
{
    s.r = r;
    s.back = BenchScene::MakeTexture(r, pics.back, BenchScene::BlendModeOf(pics.back));
    for (int i = 0; i < 3; ++i) s.people[i] = BenchScene::MakeTexture(r, pics.people[i], SDL_BLENDMODE_BLEND);
    s.snow = BenchScene::MakeTexture(r, pics.snow, SDL_BLENDMODE_ADD);
    bool text = true;
    if (fontSheets) {
        s.fontSheets = fontSheets;
        for (const Picture& sheet : fontSheets->sheets) {
            s.sheetTextures.push_back(BenchScene::MakeTexture(r, sheet, SDL_BLENDMODE_BLEND));
            text = text && s.sheetTextures.back();
        }
    } else {
        const Picture atlasPicture{atlas.w, atlas.h, atlas.argb};
        s.atlas = BenchScene::MakeTexture(r, atlasPicture, SDL_BLENDMODE_BLEND);
        s.glyphs = &atlas;
        text = s.atlas != nullptr;
    }
    return s.back && s.people[0] && s.people[1] && s.people[2] && s.snow && text;
}

void ReleasePeer(PeerScene& s)
{
    for (SDL_Texture* t : {s.back, s.people[0], s.people[1], s.people[2], s.snow, s.atlas})
        if (t) SDL_DestroyTexture(t);
    for (SDL_Texture* t : s.sheetTextures)
        if (t) SDL_DestroyTexture(t);
}

// The software pair's text: a shadow pass and the glyph pass of every character from the atlas.
void DrawPeerAtlasText(PeerScene& s)
{
    s.glyphVertices.clear();
    s.glyphIndices.clear();
    const Atlas& a = *s.glyphs;
    for (int row = 0; row < kLines; ++row)
        for (int i = 0; i < kLineChars; ++i) {
            const AtlasGlyph& g = a.glyphs[size_t(i)];
            const int penX = kLineLeft + i * CRenderer::kCellSize, baseline = kLineTop + row * 24 + a.ascender;
            for (int pass = 0; pass < 2; ++pass) {
                const int off = pass == 0 ? 2 : 0;
                const uint8_t c = pass == 0 ? 0x80 : 0xFF;
                const SDL_Rect dst{penX + off + g.left, baseline + off - g.top, g.cell.w, g.cell.h};
                AddQuad(s.glyphVertices, s.glyphIndices, dst, g.cell, a.w, a.h, {c, c, c, 255});
            }
        }
    SDL_RenderGeometry(s.r, s.atlas, s.glyphVertices.data(), int(s.glyphVertices.size()), s.glyphIndices.data(),
                       int(s.glyphIndices.size()));
}

// The OpenGL pair's text: one quad a character, laid out by the font's pen walk, one geometry
// call a glyph sheet, as the library path draws a font sprite.
void DrawPeerSheetText(PeerScene& s, const std::string& line)
{
    const FontSheets& f = *s.fontSheets;
    struct Sink {
        std::vector<KilnFontSprite::GlyphQuad> quads;
    } sink;
    for (int row = 0; row < kLines; ++row)
        KilnFontSprite::LayoutText(
            f.glyphs, f.fontSize, line.c_str(), kLineLeft, kLineTop + row * 24,
            [](const KilnFontSprite::GlyphQuad& q, void* user) { static_cast<Sink*>(user)->quads.push_back(q); },
            &sink);
    for (size_t sheet = 0; sheet < f.sheets.size(); ++sheet) {
        s.glyphVertices.clear();
        s.glyphIndices.clear();
        for (const KilnFontSprite::GlyphQuad& q : sink.quads) {
            if (size_t(q.sheet) != sheet) continue;
            const SDL_Rect dst{int(q.destination.x), int(q.destination.y), int(q.destination.w), int(q.destination.h)};
            const SDL_Rect src{int(q.source.x), int(q.source.y), int(q.source.w), int(q.source.h)};
            AddQuad(s.glyphVertices, s.glyphIndices, dst, src, f.sheets[sheet].w, f.sheets[sheet].h,
                    {255, 255, 255, 255});
        }
        if (!s.glyphIndices.empty())
            SDL_RenderGeometry(s.r, s.sheetTextures[sheet], s.glyphVertices.data(), int(s.glyphVertices.size()),
                               s.glyphIndices.data(), int(s.glyphIndices.size()));
    }
}

// One frame without its present, the same order of work as ours.
void DrawPeer(PeerScene& s, int frame, const std::string& line)
{
    SDL_SetRenderDrawColor(s.r, 0, 0, 0, 255);
    SDL_RenderClear(s.r);
    SDL_RenderCopy(s.r, s.back, nullptr, nullptr);
    for (int i = 0; i < 3; ++i) {
        const SDL_Rect dst{int(PersonX(i)), 0, 400, 480};
        SDL_RenderCopy(s.r, s.people[i], nullptr, &dst);
    }
    s.quadVertices.clear();
    s.quadIndices.clear();
    for (const Flake& f : s.flakes)
        AddQuad(s.quadVertices, s.quadIndices, FlakeBox(f, frame), {0, 0, 32, 32}, 32, 32, {255, 255, 255, 255});
    SDL_RenderGeometry(s.r, s.snow, s.quadVertices.data(), int(s.quadVertices.size()), s.quadIndices.data(),
                       int(s.quadIndices.size()));
    if (s.fontSheets) DrawPeerSheetText(s, line);
    else DrawPeerAtlasText(s);
}

// --- The typical scene's check, region by region -------------------------------------------------

enum Region { kBackground, kPictures, kQuads, kText, kRegions };
const char* const kRegionNames[kRegions] = {"background", "pictures", "quads", "text"};
using RegionTolerances = std::array<Tolerance, kRegions>;

// Each pixel's region in frame 0: the text band (the cells of the ten lines), else a snow box,
// else the bare strip of background on the left, else the pictures.
std::vector<uint8_t> RegionsOfFrame0()
{
    std::vector<uint8_t> region(size_t(kW) * kH, kPictures);
    const auto fill = [&](int left, int top, int right, int bottom, Region r) {
        for (int y = std::max(0, top); y < std::min(kH, bottom); ++y)
            for (int x = std::max(0, left); x < std::min(kW, right); ++x) region[size_t(y) * kW + size_t(x)] = uint8_t(r);
    };
    fill(0, 0, kBareStrip, kH, kBackground);
    for (const Flake& f : MakeSnow()) {
        const SDL_Rect b = FlakeBox(f, 0);
        fill(b.x, b.y, b.x + b.w, b.y + b.h, kQuads);
    }
    fill(kLineLeft, kLineTop, kLineLeft + kLineChars * CRenderer::kCellSize + 4, kLineTop + kLines * 24 + 4, kText);
    return region;
}

struct RegionDifference {
    BenchScene::Difference d[kRegions];
    bool Within(const RegionTolerances& t) const
    {
        for (int r = 0; r < kRegions; ++r)
            if (!d[r].Within(t[size_t(r)])) return false;
        return true;
    }
};

RegionDifference CompareRegions(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    static const std::vector<uint8_t> regions = RegionsOfFrame0();
    std::vector<uint32_t> pa[kRegions], pb[kRegions];
    for (size_t i = 0; i < regions.size(); ++i) {
        pa[regions[i]].push_back(a[i]);
        pb[regions[i]].push_back(b[i]);
    }
    RegionDifference out;
    for (int r = 0; r < kRegions; ++r) out.d[r] = BenchScene::Compare(pa[r], pb[r]);
    return out;
}

void PrintRegions(const std::string& name, const char* peer, const RegionDifference& rd, const RegionTolerances& t)
{
    std::printf("%s: the checked frame differs from %s's by region (mean, at most; share more than %d apart, at "
                "most):\n",
                name.c_str(), peer, BenchScene::kFar);
    for (int r = 0; r < kRegions; ++r)
        std::printf("  %-10s %5.2f (%.2f)  %5.2f %% (%.2f %%)%s\n", kRegionNames[r], rd.d[r].mean, t[size_t(r)].mean,
                    100 * rd.d[r].farShare, 100 * t[size_t(r)].farShare, rd.d[r].Within(t[size_t(r)]) ? "" : "  <- beyond");
}

// --- The two pairs --------------------------------------------------------------------------

// A path and its SDL peer, each on a window of its own (the OpenGL pair's in gl).
struct Pair {
    const char* name = "";
    const char* peerName = "";
    BenchScene::GlWindows* gl = nullptr;
    SDL_Window* ourWindow = nullptr;
    SDL_Renderer* r = nullptr;
    RegionTolerances typical{};
    Tolerance effects{};
};

void ActivateOurs(const Pair& p)
{
    if (p.gl) p.gl->Activate();
}

// Before our frame's drawing: the GL context made current and the scene begun.
void BeginOurs(const Pair& p)
{
    if (!p.gl) return;
    ActivateOurs(p);
    Kiln3D::BeginScene();
}

// Our frame as drawn so far (the GL scene ended first).
std::vector<uint32_t> ReadOurs(const Pair& p)
{
    if (p.gl) {
        Kiln3D::EndScene();
        return BenchScene::ReadGl(kW, kH);
    }
    const SoftSurface& screen = CRenderer::ScreenPlane().Surface();
    return {screen.Pixels(), screen.Pixels() + size_t(kW) * kH};
}

// The end of our frame: the GL scene ended, waited for and swapped, or the software frame
// presented as CRenderer::Present does it.
void FinishOurs(const Pair& p)
{
    if (p.gl) {
        Kiln3D::EndScene();
        glFinish();
        Kiln3D::Present();
        return;
    }
    std::string error;
    if (!CRenderer::ScreenPlane().Surface().PresentTo(p.ourWindow, &error))
        std::fprintf(stderr, "bench_render: present: %s\n", error.c_str());
}

void FinishPeer(const Pair& p)
{
    if (p.gl) {
        SDL_RenderFlush(p.r);
        glFinish();
    }
    SDL_RenderPresent(p.r);
}

void PrintTimes(const char* scene, const Pair& p, const BenchTiming::Best& best)
{
    const std::string name = std::string(scene) + ", " + p.name;
    std::printf("%-28s ours %7.3f ms/frame (%6.1f frames/s)  %s %7.3f ms/frame (%6.1f frames/s)  ratio %.2f\n",
                name.c_str(), best.ours * 1e3, 1 / best.ours, p.peerName, best.peer * 1e3, 1 / best.peer,
                best.ours / best.peer);
}

// The check frame (frame 0) of ours with the given layers beside the peer's whole one.
RegionDifference CheckTypical(const Pair& p, OurScene& ours, const std::vector<uint32_t>& peerFrame,
                              const Layers& layers)
{
    Shares shares;
    BeginOurs(p);
    DrawOurs(ours, 0, shares, layers);
    const std::vector<uint32_t> ourFrame = ReadOurs(p);
    if (p.gl) Kiln3D::Present();
    return CompareRegions(ourFrame, peerFrame);
}

// The self-test: the whole frame passes and every frame missing one layer of ours is refused.
int SelfTestTypical(const Pair& p, OurScene& ours, const std::vector<uint32_t>& peerFrame)
{
    struct Variant {
        const char* name;
        Layers layers;
        bool passes;
    };
    const Variant variants[] = {{"every layer", {}, true},
                                {"no background", {false, true, true, true}, false},
                                {"no pictures", {true, false, true, true}, false},
                                {"no quads", {true, true, false, true}, false},
                                {"no text", {true, true, true, false}, false}};
    int failures = 0;
    for (const Variant& v : variants) {
        const RegionDifference d = CheckTypical(p, ours, peerFrame, v.layers);
        const bool passed = d.Within(p.typical);
        const bool right = passed == v.passes;
        std::printf("self-test, %s, ours with %s: %s (%s)\n", p.name, v.name, passed ? "passes" : "refused",
                    right ? "as it must" : "WRONG");
        PrintRegions(std::string("  ") + v.name, p.peerName, d, p.typical);
        failures += right ? 0 : 1;
    }
    return failures;
}

int RunTypical(const Pair& p, const Pictures& pics, const Atlas& atlas, int frames, int rounds, bool selfTest)
{
    OurScene ours;
    PeerScene peer;
    FontSheets sheets;
    const bool loaded = Load(ours) && (!p.gl || ReadFontSheets(ours.font, sheets));
    if (!loaded || !LoadPeer(peer, p.r, pics, atlas, p.gl ? &sheets : nullptr)) {
        std::fprintf(stderr, "bench_render: the typical scene did not load (%s)\n", p.name);
        return 1;
    }
    DrawPeer(peer, 0, ours.line);
    const std::vector<uint32_t> peerFrame = BenchScene::ReadSdl(p.r, kW, kH);
    int failures = 0;
    if (selfTest) {
        failures = SelfTestTypical(p, ours, peerFrame);
    } else {
        const RegionDifference d = CheckTypical(p, ours, peerFrame, {});
        PrintRegions(std::string("typical scene, ") + p.name, p.peerName, d, p.typical);
        failures = d.Within(p.typical) ? 0 : 1;
    }
    if (failures == 0 && !selfTest) {
        int ourFrameNo = 0, peerFrameNo = 0;
        Shares shares;
        const BenchTiming::Best best = BenchTiming::Interleaved(
            rounds, frames,
            [&] {
                BeginOurs(p);
                DrawOurs(ours, ourFrameNo++, shares);
                Clock::time_point t = Clock::now();
                FinishOurs(p);
                shares.present += Since(t);
            },
            [&] {
                DrawPeer(peer, peerFrameNo++, ours.line);
                FinishPeer(p);
            });
        PrintTimes("typical scene", p, best);
        if (!p.gl) {
            const double total = shares.Total();
            std::printf("  share of our software frame: clear %.0f %%, pictures %.0f %%, quads %.0f %%, glyphs %.0f %%, "
                        "present %.0f %%\n",
                        100 * shares.clear / total, 100 * shares.pictures / total, 100 * shares.quads / total,
                        100 * shares.text / total, 100 * shares.present / total);
        }
    }
    ActivateOurs(p);
    Release(ours);
    ReleasePeer(peer);
    return failures;
}

// --- The busiest effect scene ----------------------------------------------------------------

constexpr uint32_t kEffectSeed = 11;

// The effect pictures CEffectManager loads; rain and snow take theirs from effect01.
void WriteEffectPictures()
{
    BenchScene::WriteTga("effects/effect01.tga", MakePicture(256, 128, true, 60), true);
    for (const char* name : {"effects/crowd.tga", "effects/crowdshadow.tga", "effects/etcparts.tga", "effects/sun.tga"})
        BenchScene::WriteTga(name, MakePicture(32, 32, true, 5), true);
}

// How CEffectManager queues a drop and a flake: size in the world, part of effect01, colour.
struct ParticleLook {
    float w, h;
    SDL_Rect source;
    uint8_t grey;
};
constexpr ParticleLook kRainLook{8, 64, {0, 0, 8, 32}, 0x80};
constexpr ParticleLook kSnowLook{8, 8, {8, 0, 8, 8}, 0xC0};

// The rain and snow pools after each frame's update of our run, for SDL's side.
using Particles = std::vector<CEffectManager::EffectParticle>;
std::vector<Particles> gRecorded;

void Record()
{
    Particles all;
    for (int pool : {0, 1}) {
        const CEffectManager::EffectParticle* first = CEffectManager::Pool(pool);
        all.insert(all.end(), first, first + CEffectManager::PoolSize(pool));
    }
    gRecorded.push_back(std::move(all));
}

// SDL's share of the effects: every recorded particle of the frame as a quad projected through
// the camera (dropped when a corner is on or behind the near plane, as our paths drop it).
struct PeerEffects {
    SDL_Texture* texture = nullptr;
    int texW = 0, texH = 0;
    bool coloured = false;
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
};

void DrawPeerEffects(PeerEffects& e, SDL_Renderer* r, const Particles& particles)
{
    e.vertices.clear();
    e.indices.clear();
    for (size_t i = 0; i < particles.size(); ++i) {
        const CEffectManager::EffectParticle& q = particles[i];
        const ParticleLook& look = i < size_t(CEffectManager::kRainCount) ? kRainLook : kSnowLook;
        float sx[4], sy[4];
        bool seen = true;
        for (int k = 0; k < 4 && seen; ++k)
            seen = Kiln3D::ProjectPoint(q.x + (k & 1 ? 0.5f : -0.5f) * look.w, q.y + (k & 2 ? 0.5f : -0.5f) * look.h,
                                        q.z, &sx[k], &sy[k], nullptr);
        if (!seen) continue;
        if (!e.coloured) {
            // Beside the software path: the box of the pixels whose centres the quad covers, as
            // both our paths' rasterisers take them (the GL peer rasterises the same way itself).
            const float l = std::ceil(sx[0] - 0.5f), r = std::ceil(sx[3] - 0.5f);
            const float t = std::ceil(sy[0] - 0.5f), b = std::ceil(sy[3] - 0.5f);
            sx[0] = sx[2] = l;
            sx[1] = sx[3] = r;
            sy[0] = sy[1] = t;
            sy[2] = sy[3] = b;
        }
        const uint8_t c = e.coloured ? look.grey : 0xFF;
        const SDL_Color colour{c, c, c, 255};
        const float u0 = float(look.source.x) / float(e.texW), v0 = float(look.source.y) / float(e.texH);
        const float u1 = float(look.source.x + look.source.w) / float(e.texW);
        const float v1 = float(look.source.y + look.source.h) / float(e.texH);
        const int base = int(e.vertices.size());
        e.vertices.push_back({{sx[0], sy[0]}, colour, {u0, v0}});
        e.vertices.push_back({{sx[1], sy[1]}, colour, {u1, v0}});
        e.vertices.push_back({{sx[3], sy[3]}, colour, {u1, v1}});
        e.vertices.push_back({{sx[2], sy[2]}, colour, {u0, v1}});
        for (int k : {0, 1, 2, 0, 2, 3}) e.indices.push_back(base + k);
    }
    SDL_RenderGeometry(r, e.texture, e.vertices.data(), int(e.vertices.size()), e.indices.data(),
                       int(e.indices.size()));
}

void StartOurEffects(const Pair& p)
{
    ActivateOurs(p);
    BenchScene::StagePeer::Use(nullptr);
    KilnMath::Seed(kEffectSeed);
    BenchScene::StartStageScene();
    CEffectManager::StartRain();
    CEffectManager::StartSnow();
}

void StartPeerEffects(const Pair& p)
{
    CEffectManager::StopAll();
    BenchScene::StagePeer::Use(p.r);
    BenchScene::StartStageScene();
}

void StopEffects()
{
    CPictureStage::Release();
    CEffectManager::StopAll();
    BenchScene::StagePeer::Use(nullptr);
}

void OurEffectFrame(const Pair& p, int f, bool glide, bool record)
{
    BenchScene::StepStageScene(f, glide);
    BeginOurs(p);
    CRenderer::Clear(1, 0xFF000000, 1.0f, 0, nullptr);
    CEffectManager::Update();
    if (record) Record();
    CPictureStage::Draw();
}

void PeerEffectFrame(const Pair& p, PeerEffects& e, int f, bool glide)
{
    BenchScene::StepStageScene(f, glide);
    SDL_SetRenderDrawColor(p.r, 0, 0, 0, 255);
    SDL_RenderClear(p.r);
    CPictureStage::Draw();
    // Layers 8-63 are empty: the effects' layer 30 comes after every picture.
    DrawPeerEffects(e, p.r, gRecorded[size_t(f) % gRecorded.size()]);
}

int RunEffects(const Pair& p, int frames, int rounds)
{
    ActivateOurs(p);
    CEffectManager::Init();
    PeerEffects e;
    const BenchScene::Picture sheet = BenchScene::ReadTga("effects\\effect01.tga");
    e.texture = BenchScene::MakeTexture(p.r, sheet, SDL_BLENDMODE_ADD);
    e.texW = sheet.w;
    e.texH = sheet.h;
    e.coloured = p.gl;
    if (CEffectManager::SharedSprite() < 0 || !e.texture) {
        std::fprintf(stderr, "bench_render: the effect scene did not load (%s)\n", p.name);
        return 1;
    }
    gRecorded.clear();
    StartOurEffects(p);
    for (int f = 0; f <= BenchScene::kStageCheckFrame; ++f) OurEffectFrame(p, f, false, true);
    const std::vector<uint32_t> ourFrame = ReadOurs(p);
    if (p.gl) Kiln3D::Present();
    StopEffects();
    StartPeerEffects(p);
    for (int f = 0; f <= BenchScene::kStageCheckFrame; ++f) PeerEffectFrame(p, e, f, false);
    SDL_RenderFlush(p.r);
    const BenchScene::Difference d = BenchScene::Compare(ourFrame, BenchScene::ReadSdl(p.r, kW, kH));
    StopEffects();

    BenchTiming::Side ours{[&p] { StartOurEffects(p); },
                           [&p](int f) {
                               OurEffectFrame(p, f, true, false);
                               FinishOurs(p);
                           },
                           StopEffects};
    BenchTiming::Side peer{[&p] { StartPeerEffects(p); },
                           [&p, &e](int f) {
                               PeerEffectFrame(p, e, f, true);
                               FinishPeer(p);
                           },
                           StopEffects};
    BenchScene::PrintDifference((std::string("effect scene, ") + p.name).c_str(), p.peerName, d, p.effects);
    if (d.Within(p.effects)) PrintTimes("effect scene", p, BenchTiming::InterleavedRuns(rounds, frames, ours, peer));
    SDL_DestroyTexture(e.texture);
    ActivateOurs(p);
    CSpriteManager::ReleaseAll();
    return d.Within(p.effects) ? 0 : 1;
}

// Each scene on a pair of its own, made for it and let go after it.
using Scene = std::function<int(const Pair&)>;

int RunSoftware(const Scene& scene)
{
    // Our present goes first, so that the window surfaces of both sides are made the way the
    // program makes them (the window system's own buffer, see SoftSurface::PresentTo); SDL's
    // software renderer draws into its window's surface too.
    Pair p;
    p.name = "software path";
    p.peerName = "SDL software renderer";
    p.typical = kSoftwareTolerances;
    p.effects = kSoftwareEffectTolerance;
    p.ourWindow = SDL_CreateWindow("ours", 0, 0, kW, kH, SDL_WINDOW_HIDDEN);
    SoftSurface blank;
    if (p.ourWindow && blank.CreateImage(kW, kH)) blank.PresentTo(p.ourWindow, nullptr);
    SDL_Window* peerWindow = SDL_CreateWindow("sdl", 0, 0, kW, kH, SDL_WINDOW_HIDDEN);
    p.r = peerWindow ? SDL_CreateRenderer(peerWindow, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    if (!p.ourWindow || !p.r) {
        std::fprintf(stderr, "bench_render: no software windows: %s\n", SDL_GetError());
        return 1;
    }
    SystemManager::UseDirect3D = 0;
    CRenderer::Init();
    const int failures = scene(p);
    CRenderer::Shutdown();
    SDL_DestroyRenderer(p.r);
    SDL_DestroyWindow(peerWindow);
    SDL_DestroyWindow(p.ourWindow);
    return failures;
}

int RunOpenGl(const Scene& scene)
{
    BenchScene::GlWindows windows;
    if (!windows.Open(kW, kH)) {
        std::printf("OpenGL path: not measured (%s)\n", SDL_GetError());
        windows.Close();
        return 0;
    }
    Pair p;
    p.name = "OpenGL path";
    p.peerName = "SDL OpenGL renderer";
    p.gl = &windows;
    p.ourWindow = windows.ourWindow;
    p.r = windows.r;
    p.typical = kOpenGlTolerances;
    p.effects = kOpenGlEffectTolerance;
    SystemManager::UseDirect3D = 1;
    CRenderer::Init();
    Kiln3D::SetFilterEnable(false);
    const int failures = scene(p);
    windows.Activate();
    CRenderer::Shutdown();
    windows.Close();
    return failures;
}

} // namespace

int main(int argc, char** argv)
{
    const bool selfTest = argc > 1 && std::string(argv[1]) == "--selftest";
    const int frames = argc > 1 && !selfTest ? std::max(1, std::atoi(argv[1])) : 30;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::string dir;
    if (!BenchScene::Start("bench-render", &dir)) return 1;
    const Pictures pics;
    BenchScene::WriteTga("bg/back.tga", pics.back, false);
    for (int i = 0; i < 3; ++i) BenchScene::WriteTga("ch/p" + std::to_string(i) + ".tga", pics.people[i], true);
    BenchScene::WriteTga("fx/snow.tga", pics.snow, false);
    BenchScene::WriteStagePictures();
    WriteEffectPictures();
    // The LFD font of the scene's characters, made by fontbuild.
    const std::string chars = Sjis::ToUtf8(SceneLine());
    const std::string command = std::string("'") + SABLE_FONTBUILD + "' --out sablewick --size 24 --chars '" + chars + "'";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "bench_render: fontbuild failed: %s\n", command.c_str());
        return 1;
    }
    Atlas atlas;
    if (!MakeAtlas(SceneLine(), atlas)) {
        std::fprintf(stderr, "bench_render: no IPA Gothic face for the atlas\n");
        return 1;
    }
    Kiln::SetScreenInfo(kW, kH, true);
    gSettings.Screen.Width = kW;
    gSettings.Screen.Height = kH;
    gSettings.Effect.Speed = 1;
    gSettings.Effect.Switch = true;
    if (!KilnAnimation::Initialize()) return 1;

    std::printf("typical scene: 640x480 background, 3 x 400x480 alpha pictures, %d additive quads, %d glyphs\n"
                "effect scene: 8 stage layers, camera glide, crossfade every 40 frames, %d rain drops and %d snow "
                "flakes\nbest of %d rounds of %d frames\n",
                kSnow, kLines * kLineChars, CEffectManager::kRainCount, CEffectManager::kSnowCount, rounds, frames);
    const Scene typical = [&](const Pair& p) { return RunTypical(p, pics, atlas, frames, rounds, selfTest); };
    const Scene effects = [&](const Pair& p) { return RunEffects(p, frames, rounds); };
    int failures = RunSoftware(typical);
    if (!selfTest) failures += RunSoftware(effects);
    failures += RunOpenGl(typical);
    if (!selfTest) failures += RunOpenGl(effects);
    KilnAnimation::Finalize();
    std::filesystem::remove_all(dir);
    if (failures) std::printf(selfTest ? "self-test failed\n" : "frames differ beyond the tolerance\n");
    return failures ? 1 : 0;
}
