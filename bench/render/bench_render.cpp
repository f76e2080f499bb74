// The typical scene through CRenderer beside the same scene drawn by SDL2's own renderer, each
// path against the SDL back end of its kind: our software path (presented as CRenderer::Present
// does it) beside SDL's software renderer, our OpenGL path beside SDL's OpenGL renderer.
//
// The scene: a 640 x 480 background, three 400 x 480 pictures with alpha, 512 additive quads
// (snow) and 300 glyphs of text (ten lines of 30 hiragana), each glyph a grey shadow two pixels
// right and down and then the glyph. Our paths take the text from an LFD font made by
// fontbuild (IPA Gothic, 24 pixels; the software path draws the same face with FreeType); SDL
// takes its glyphs from one atlas texture of the same face and size. SDL draws the pictures
// with SDL_RenderCopy (blend), the quads with SDL_RenderGeometry (add) and the glyphs with
// SDL_RenderGeometry (blend, vertex colours).
//
// Before timing, frame 0 of both sides is read back and compared: the mean colour difference
// must stay within a pair's tolerance and at most a share of the pixels may differ by more than
// kFar. The software pair is held close (glyph and quad edges are rasterised a little
// differently); the OpenGL pair looser, since the library path draws its sprites when the scene
// ends (the snow over the text) and its glyphs as the LFD font lays them out, without shadow. Each side then runs
// best of N rounds of F frames, the two interleaved; one line a pair ends in "ratio R" (our
// frame time over SDL's). Run with SDL_VIDEODRIVER=offscreen when there is no display.
//
//   bench_render [frames-per-round=30] [rounds=5]
#include <SDL.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <algorithm>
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

#include "bench/BenchTiming.h"
#include "platform/FontMatch.h"
#include "platform/Kiln.h"
#include "platform/Kiln3D.h"
#include "platform/KilnMath.h"
#include "platform/ShiftJis.h"
#include "platform/SoftSurface.h"
#include "runtime/CLayerManager.h"
#include "runtime/CRenderer.h"
#include "runtime/CRendererText.h"
#include "runtime/SystemManager.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kW = 640, kH = 480;
constexpr int kSnow = 512;
constexpr int kLines = 10, kLineChars = 30, kLineTop = 240, kLineLeft = 20;
constexpr int kFar = 48;

struct Tolerance {
    double mean;
    double farShare;
};
constexpr Tolerance kSoftwareTolerance{2.0, 0.02};
constexpr Tolerance kOpenGlTolerance{10.0, 0.12};

// --- The scene's pictures, kept in memory for SDL and written as TGA files for CRenderer ----

struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> argb; // straight alpha
};

Picture MakePicture(int w, int h, bool alpha, uint32_t seed)
{
    Picture p{w, h, std::vector<uint32_t>(size_t(w) * h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Alpha pictures: opaque middle, soft edge, a transparent band (a character sprite).
            const uint32_t a = alpha ? uint32_t(x < 40 ? x * 6 : (x > 360 ? 0 : 255)) : 255;
            p.argb[size_t(y) * w + x] = a << 24 | uint32_t(uint8_t(x + y + seed)) << 16 |
                                        uint32_t(uint8_t(y * 5 + seed)) << 8 | uint8_t(x * 3 + seed);
        }
    return p;
}

void WriteTga(const std::string& path, const Picture& p, bool alpha)
{
    std::vector<uint8_t> b(18);
    b[2] = 2;
    b[12] = p.w & 0xFF;
    b[13] = uint8_t(p.w >> 8);
    b[14] = p.h & 0xFF;
    b[15] = uint8_t(p.h >> 8);
    b[16] = alpha ? 32 : 24;
    b[17] = 0x20 | (alpha ? 8 : 0);
    for (uint32_t px : p.argb)
        for (int k = 0; k < (alpha ? 4 : 3); ++k) b.push_back(uint8_t(px >> (8 * k)));
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
}

struct Pictures {
    Picture back = MakePicture(kW, kH, false, 1);
    Picture people[3] = {MakePicture(400, 480, true, 0), MakePicture(400, 480, true, 40), MakePicture(400, 480, true, 80)};
    Picture snow = MakePicture(32, 32, false, 90);
};

float PersonX(int i) { return -80.0f + 200.0f * float(i); }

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

// One frame without its present.
void DrawOurs(OurScene& s, int frame, Shares& shares)
{
    Clock::time_point t = Clock::now();
    CRenderer::Clear(1, 0xFF000000, 1.0f, 0, nullptr);
    shares.clear += Since(t);

    CRenderer::SetBlendMode(1);
    CRenderer::DrawImage(s.back, 0, 0, 0xFFFFFFFF);
    for (int i = 0; i < 3; ++i) CRenderer::DrawImage(s.people[i], PersonX(i), 0, 0xFFFFFFFF);
    shares.pictures += Since(t);

    CRenderer::ResetSprite(s.snow);
    for (const Flake& f : s.flakes) {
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
    for (int row = 0; row < kLines; ++row)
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

struct PeerScene {
    SDL_Renderer* r = nullptr;
    SDL_Texture* back = nullptr;
    SDL_Texture* people[3] = {};
    SDL_Texture* snow = nullptr;
    SDL_Texture* atlas = nullptr;
    std::vector<Flake> flakes = MakeSnow();
    std::vector<SDL_Vertex> quadVertices, glyphVertices;
    std::vector<int> quadIndices, glyphIndices;
    const Atlas* glyphs = nullptr;
};

SDL_Texture* MakeTexture(SDL_Renderer* r, const Picture& p, SDL_BlendMode mode)
{
    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, p.w, p.h);
    if (!t) return nullptr;
    SDL_UpdateTexture(t, nullptr, p.argb.data(), p.w * 4);
    SDL_SetTextureBlendMode(t, mode);
    return t;
}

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

bool LoadPeer(PeerScene& s, SDL_Renderer* r, const Pictures& pics, const Atlas& atlas)
{
    s.r = r;
    s.back = MakeTexture(r, pics.back, SDL_BLENDMODE_BLEND);
    for (int i = 0; i < 3; ++i) s.people[i] = MakeTexture(r, pics.people[i], SDL_BLENDMODE_BLEND);
    s.snow = MakeTexture(r, pics.snow, SDL_BLENDMODE_ADD);
    const Picture atlasPicture{atlas.w, atlas.h, atlas.argb};
    s.atlas = MakeTexture(r, atlasPicture, SDL_BLENDMODE_BLEND);
    s.glyphs = &atlas;
    return s.back && s.people[0] && s.people[1] && s.people[2] && s.snow && s.atlas;
}

void ReleasePeer(PeerScene& s)
{
    for (SDL_Texture* t : {s.back, s.people[0], s.people[1], s.people[2], s.snow, s.atlas})
        if (t) SDL_DestroyTexture(t);
}

// One frame without its present, the same order of work as ours.
void DrawPeer(PeerScene& s, int frame)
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

// --- Comparing frames -----------------------------------------------------------------------

struct Difference {
    double mean = 0;
    double farShare = 0;
    bool Within(const Tolerance& t) const { return mean <= t.mean && farShare <= t.farShare; }
};

// Both frames top-down, 0x00RRGGBB in the low bytes.
Difference Compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    Difference d;
    double sum = 0;
    size_t far = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int worst = 0;
        for (int k = 0; k < 24; k += 8) {
            const int diff = std::abs(int((a[i] >> k) & 255) - int((b[i] >> k) & 255));
            sum += diff;
            worst = std::max(worst, diff);
        }
        if (worst > kFar) ++far;
    }
    d.mean = sum / (3.0 * double(a.size()));
    d.farShare = double(far) / double(a.size());
    return d;
}

std::vector<uint32_t> ReadPeer(SDL_Renderer* r)
{
    std::vector<uint32_t> out(size_t(kW) * kH);
    SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(), kW * 4);
    return out;
}

// The GL frame buffer, turned top-down.
std::vector<uint32_t> ReadGl()
{
    std::vector<uint32_t> bottomUp(size_t(kW) * kH), out(size_t(kW) * kH);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, kW, kH, GL_BGRA, GL_UNSIGNED_BYTE, bottomUp.data());
    for (int y = 0; y < kH; ++y)
        std::copy_n(bottomUp.data() + size_t(kH - 1 - y) * kW, kW, out.data() + size_t(y) * kW);
    return out;
}

void PrintPair(const char* name, const char* peer, const Difference& d, const Tolerance& t,
               const BenchTiming::Best& best)
{
    std::printf("%s: frame 0 differs from %s's by %.2f on average (at most %.1f), %.2f %% of pixels by more than %d "
                "(at most %.0f %%)\n",
                name, peer, d.mean, t.mean, 100 * d.farShare, kFar, 100 * t.farShare);
    std::printf("%-16s ours %7.3f ms/frame (%6.1f frames/s)  %s %7.3f ms/frame (%6.1f frames/s)  ratio %.2f\n", name,
                best.ours * 1e3, 1 / best.ours, peer, best.peer * 1e3, 1 / best.peer, best.ours / best.peer);
}

// --- The two pairs --------------------------------------------------------------------------

int RunSoftware(const Pictures& pics, const Atlas& atlas, int frames, int rounds)
{
    // Our present goes first, so that the window surfaces of both sides are made the way the
    // program makes them (the window system's own buffer, see SoftSurface::PresentTo); SDL's
    // software renderer draws into its window's surface too.
    SDL_Window* ourWindow = SDL_CreateWindow("ours", 0, 0, kW, kH, SDL_WINDOW_HIDDEN);
    SoftSurface blank;
    if (ourWindow && blank.CreateImage(kW, kH)) blank.PresentTo(ourWindow, nullptr);
    SDL_Window* peerWindow = SDL_CreateWindow("sdl", 0, 0, kW, kH, SDL_WINDOW_HIDDEN);
    SDL_Renderer* r = peerWindow ? SDL_CreateRenderer(peerWindow, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    if (!ourWindow || !r) {
        std::fprintf(stderr, "bench_render: no software windows: %s\n", SDL_GetError());
        return 1;
    }
    SystemManager::UseDirect3D = 0;
    CRenderer::Init();
    OurScene ours;
    PeerScene peer;
    if (!Load(ours) || !LoadPeer(peer, r, pics, atlas)) {
        std::fprintf(stderr, "bench_render: the software scene did not load\n");
        return 1;
    }
    SoftSurface& screen = CRenderer::ScreenPlane().Surface();
    std::string error;
    Shares shares;
    auto present = [&] {
        if (!screen.PresentTo(ourWindow, &error)) std::fprintf(stderr, "bench_render: present: %s\n", error.c_str());
    };

    DrawOurs(ours, 0, shares);
    std::vector<uint32_t> ourFrame(screen.Pixels(), screen.Pixels() + size_t(kW) * kH);
    DrawPeer(peer, 0);
    const Difference d = Compare(ourFrame, ReadPeer(r));
    const int result = d.Within(kSoftwareTolerance) ? 0 : 1;

    int ourFrameNo = 0, peerFrameNo = 0;
    shares = Shares{};
    const BenchTiming::Best best = BenchTiming::Interleaved(
        rounds, frames,
        [&] {
            DrawOurs(ours, ourFrameNo++, shares);
            Clock::time_point t = Clock::now();
            present();
            shares.present += Since(t);
        },
        [&] {
            DrawPeer(peer, peerFrameNo++);
            SDL_RenderPresent(r);
        });
    PrintPair("software path", "SDL software renderer", d, kSoftwareTolerance, best);
    const double total = shares.Total();
    std::printf("  share of our software frame: clear %.0f %%, pictures %.0f %%, quads %.0f %%, glyphs %.0f %%, "
                "present %.0f %%\n",
                100 * shares.clear / total, 100 * shares.pictures / total, 100 * shares.quads / total,
                100 * shares.text / total, 100 * shares.present / total);
    Release(ours);
    ReleasePeer(peer);
    CRenderer::Shutdown();
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(peerWindow);
    SDL_DestroyWindow(ourWindow);
    return result;
}

int RunOpenGl(const Pictures& pics, const Atlas& atlas, int frames, int rounds)
{
    SDL_GL_ResetAttributes();
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_Window* peerWindow = SDL_CreateWindow("sdl", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_Renderer* r = peerWindow ? SDL_CreateRenderer(peerWindow, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* ourWindow = SDL_CreateWindow("ours", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = ourWindow ? SDL_GL_CreateContext(ourWindow) : nullptr;
    if (!r || !context) {
        std::printf("OpenGL path: not measured (%s)\n", SDL_GetError());
        return 0;
    }
    const std::string ourGl = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    SystemManager::UseDirect3D = 1;
    CRenderer::Init();
    Kiln3D::SetFilterEnable(false);
    OurScene ours;
    PeerScene peer;
    if (!Load(ours) || !LoadPeer(peer, r, pics, atlas)) {
        std::fprintf(stderr, "bench_render: the OpenGL scene did not load\n");
        return 1;
    }
    auto activateOurs = [&] { SDL_GL_MakeCurrent(ourWindow, context); };
    Shares unused;
    activateOurs();
    Kiln3D::BeginScene();
    DrawOurs(ours, 0, unused);
    Kiln3D::EndScene();
    const std::vector<uint32_t> ourFrame = ReadGl();
    Kiln3D::Present();
    DrawPeer(peer, 0);
    const std::vector<uint32_t> peerFrame = ReadPeer(r);
    const Difference d = Compare(ourFrame, peerFrame);

    int ourFrameNo = 0, peerFrameNo = 0;
    const BenchTiming::Best best = BenchTiming::Interleaved(
        rounds, frames,
        [&] {
            activateOurs();
            Kiln3D::BeginScene();
            DrawOurs(ours, ourFrameNo++, unused);
            Kiln3D::EndScene();
            glFinish();
            Kiln3D::Present();
        },
        [&] {
            DrawPeer(peer, peerFrameNo++);
            SDL_RenderFlush(r);
            glFinish();
            SDL_RenderPresent(r);
        });
    std::printf("OpenGL: %s\n", ourGl.c_str());
    PrintPair("OpenGL path", "SDL OpenGL renderer", d, kOpenGlTolerance, best);
    activateOurs();
    Release(ours);
    ReleasePeer(peer);
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(peerWindow);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(ourWindow);
    return d.Within(kOpenGlTolerance) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bench_render: %s\n", SDL_GetError());
        return 1;
    }
    char tmpl[] = "/tmp/sable-bench-render-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir || chdir(dir) != 0) return 1;
    const Pictures pics;
    WriteTga("bg/back.tga", pics.back, false);
    for (int i = 0; i < 3; ++i) WriteTga("ch/p" + std::to_string(i) + ".tga", pics.people[i], true);
    WriteTga("fx/snow.tga", pics.snow, false);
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

    std::printf("typical scene (640x480 background, 3 x 400x480 alpha pictures, %d additive quads, %d glyphs), "
                "best of %d rounds of %d frames\n",
                kSnow, kLines * kLineChars, rounds, frames);
    int failures = RunSoftware(pics, atlas, frames, rounds);
    failures += RunOpenGl(pics, atlas, frames, rounds);
    std::filesystem::remove_all(dir);
    if (failures) std::printf("frames differ beyond the tolerance\n");
    return failures ? 1 : 0;
}
