// What the scene benches (render, stage) share: their pictures, made in memory and written as
// TGA files for our side (read back by a plain decoder for SDL's), the start in a folder of
// their own with SDL's video, the comparison of two frames, the OpenGL frame read back, and the
// picture stage drawing through SDL2's renderer as the peer.
#pragma once
#include <SDL.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "runtime/CPictureStage.h"

namespace BenchScene {

// --- Pictures ----------------------------------------------------------------------------------

struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> argb; // straight alpha
    bool opaque = false;        // read from a picture without alpha (every pixel opaque)
};

// Colour ramps; with alpha, a character sprite's shape: a soft left edge over the first tenth,
// opaque, and a transparent band over the last tenth.
inline Picture MakePicture(int w, int h, bool alpha, uint32_t seed)
{
    Picture p{w, h, std::vector<uint32_t>(size_t(w) * h), !alpha};
    const int edge = std::max(1, w / 10);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t a = alpha ? uint32_t(x < edge ? x * 255 / edge : (x >= w - edge ? 0 : 255)) : 255;
            p.argb[size_t(y) * w + x] = a << 24 | uint32_t(uint8_t(x + y + seed)) << 16 |
                                        uint32_t(uint8_t(y * 5 + seed)) << 8 | uint8_t(x * 3 + seed);
        }
    return p;
}

// Uncompressed, top-down, 32-bit with alpha or 24-bit.
inline void WriteTga(const std::string& path, const Picture& p, bool alpha)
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
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Reads back what WriteTga wrote (a resource name with backslashes taken as a path); an
// empty picture when the file is not one.
inline Picture ReadTga(const char* resource)
{
    std::string path = resource;
    std::replace(path.begin(), path.end(), '\\', '/');
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 18 || b[2] != 2 || (b[16] != 24 && b[16] != 32)) return {};
    const int w = b[12] | b[13] << 8, h = b[14] | b[15] << 8, bytes = b[16] / 8;
    if (b.size() < 18 + size_t(w) * h * bytes) return {};
    Picture p{w, h, std::vector<uint32_t>(size_t(w) * h), bytes == 3};
    for (size_t i = 0; i < p.argb.size(); ++i) {
        const uint8_t* s = &b[18 + i * bytes];
        p.argb[i] = uint32_t(bytes == 4 ? s[3] : 255) << 24 | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
    }
    return p;
}

// SDL's users draw an opaque picture without blending (SDL_BLENDMODE_NONE) and blend the rest.
inline SDL_BlendMode BlendModeOf(const Picture& p) { return p.opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND; }

inline SDL_Texture* MakeTexture(SDL_Renderer* r, const Picture& p, SDL_BlendMode mode)
{
    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, p.w, p.h);
    if (!t) return nullptr;
    SDL_UpdateTexture(t, nullptr, p.argb.data(), p.w * 4);
    SDL_SetTextureBlendMode(t, mode);
    return t;
}

// --- Start -------------------------------------------------------------------------------------

// SDL's video (offscreen when there is no display) and a fresh folder under /tmp made the
// current one; its path in *dir. False, with the reason on stderr, when either fails.
inline bool Start(const char* bench, std::string* dir)
{
    if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "%s: %s\n", bench, SDL_GetError());
        return false;
    }
    std::string tmpl = std::string("/tmp/sable-") + bench + "-XXXXXX";
    if (!mkdtemp(tmpl.data()) || chdir(tmpl.c_str()) != 0) {
        std::fprintf(stderr, "%s: no folder of its own under /tmp\n", bench);
        return false;
    }
    *dir = tmpl;
    return true;
}

// The OpenGL pair's windows: SDL's OpenGL renderer on a hidden window of its own, and our
// OpenGL 3.3 core context on another, as the program asks for it.
struct GlWindows {
    SDL_Window* peerWindow = nullptr;
    SDL_Window* ourWindow = nullptr;
    SDL_GLContext context = nullptr;
    SDL_Renderer* r = nullptr;

    // False, with SDL's reason left for SDL_GetError, when either could not be made.
    bool Open(int w, int h)
    {
        SDL_GL_ResetAttributes();
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        peerWindow = SDL_CreateWindow("sdl", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        r = peerWindow ? SDL_CreateRenderer(peerWindow, -1, SDL_RENDERER_ACCELERATED) : nullptr;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        ourWindow = SDL_CreateWindow("ours", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        context = ourWindow ? SDL_GL_CreateContext(ourWindow) : nullptr;
        return r && context;
    }

    // SDL's renderer makes its own context current whenever it works: ours is made current
    // again before each of our frames and before our pictures load (else they land in SDL's).
    void Activate() const
    {
        if (context) SDL_GL_MakeCurrent(ourWindow, context);
    }

    void Close()
    {
        if (r) SDL_DestroyRenderer(r);
        if (peerWindow) SDL_DestroyWindow(peerWindow);
        if (context) SDL_GL_DeleteContext(context);
        if (ourWindow) SDL_DestroyWindow(ourWindow);
        *this = GlWindows{};
    }
};

// --- Comparing frames --------------------------------------------------------------------------

constexpr int kFar = 48;

struct Tolerance {
    double mean;     // the mean difference of a colour channel
    double farShare; // the share of pixels with a channel more than kFar apart
};

struct Difference {
    double mean = 0;
    double farShare = 0;
    int largest = 0;
    bool Within(const Tolerance& t) const { return mean <= t.mean && farShare <= t.farShare; }
};

// Both frames of the same size, 0x00RRGGBB in the low bytes.
inline Difference Compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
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
        d.largest = std::max(d.largest, worst);
    }
    d.mean = sum / (3.0 * double(a.size()));
    d.farShare = double(far) / double(a.size());
    return d;
}

inline void PrintDifference(const char* name, const char* peer, const Difference& d, const Tolerance& t)
{
    std::printf("%s: the checked frame differs from %s's by %.2f on average (at most %.1f), %.2f %% of pixels by "
                "more than %d (at most %.1f %%)\n",
                name, peer, d.mean, t.mean, 100 * d.farShare, kFar, 100 * t.farShare);
}

// What an SDL renderer drew, top-down.
inline std::vector<uint32_t> ReadSdl(SDL_Renderer* r, int w, int h)
{
    std::vector<uint32_t> out(size_t(w) * h);
    SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(), w * 4);
    return out;
}

// The current GL frame buffer, turned top-down.
inline std::vector<uint32_t> ReadGl(int w, int h)
{
    std::vector<uint32_t> bottomUp(size_t(w) * h), out(size_t(w) * h);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, bottomUp.data());
    for (int y = 0; y < h; ++y) std::copy_n(bottomUp.data() + size_t(h - 1 - y) * w, w, out.data() + size_t(y) * w);
    return out;
}

// --- The picture stage drawn by SDL2's renderer --------------------------------------------------

namespace StagePeer {

struct Texture {
    SDL_Texture* texture = nullptr;
    bool opaque = false;
};

inline SDL_Renderer* gRenderer = nullptr;
inline std::map<int, Texture> gTextures;
inline int gNextTexture = 0;

inline ImageHandle Load(const char* resource)
{
    const Picture p = ReadTga(resource);
    SDL_Texture* t = p.w > 0 ? MakeTexture(gRenderer, p, BlendModeOf(p)) : nullptr;
    if (!t) return -1;
    gTextures[gNextTexture] = {t, p.opaque};
    return gNextTexture++;
}

inline void Release(ImageHandle image)
{
    const auto it = gTextures.find(image);
    if (it == gTextures.end()) return;
    SDL_DestroyTexture(it->second.texture);
    gTextures.erase(it);
}

// Scaled about the picture's centre, as the stage's own drawer does. An opaque picture is
// blended only while it fades.
inline void DrawScaled(ImageHandle image, float x, float y, float scale, uint32_t colour)
{
    const auto it = gTextures.find(image);
    if (it == gTextures.end()) return;
    SDL_Texture* t = it->second.texture;
    int w = 0, h = 0;
    SDL_QueryTexture(t, nullptr, nullptr, &w, &h);
    const float sw = float(int(float(w) * scale)), sh = float(int(float(h) * scale));
    const SDL_FRect dst{float(int(x - (sw - float(w)) / 2)), float(int(y - (sh - float(h)) / 2)), sw, sh};
    const uint8_t alpha = uint8_t(colour >> 24);
    SDL_SetTextureBlendMode(t, it->second.opaque && alpha == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetTextureColorMod(t, uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour));
    SDL_SetTextureAlphaMod(t, alpha);
    SDL_RenderCopyF(gRenderer, t, nullptr, &dst);
}

inline void Draw(ImageHandle image, float x, float y, uint32_t colour) { DrawScaled(image, x, y, 1.0f, colour); }

// The stage draws through renderer r from now on (nullptr: back to CRenderer).
inline void Use(SDL_Renderer* r)
{
    gRenderer = r;
    if (r)
        CPictureStage::UseRenderer({[](int) {}, Draw, DrawScaled, Load, Release});
    else
        CPictureStage::UseRenderer(CPictureStage::DefaultRenderer());
}

} // namespace StagePeer

// --- The stage scene -------------------------------------------------------------------------------

// Eight layers: a 640 x 480 background and seven 200 x 300 pictures with alpha, and the picture
// that crossfades in on layer 4.
inline void WriteStagePictures()
{
    WriteTga("bg/stage.tga", MakePicture(640, 480, false, 1), false);
    for (int k = 1; k < 8; ++k) WriteTga("ch/s" + std::to_string(k) + ".tga", MakePicture(200, 300, true, 30 * k), true);
    WriteTga("ch/x4.tga", MakePicture(200, 300, true, 77), true);
}

inline void StartStageScene()
{
    CPictureStage::Init();
    CPictureStage::LoadPicture(0, 0, 0, 0, "bg\\stage.tga");
    for (int k = 1; k < 8; ++k)
        CPictureStage::LoadPicture(k, float(k * 60 - 40), float(90 + (k % 3) * 20), 0,
                                   ("ch\\s" + std::to_string(k) + ".tga").c_str());
}

// The scene's script for frame f: the camera glides (or, for a check, jumps) every 60 frames,
// a crossfade on layer 4 starts every 40. Frame 97 holds the third crossfade halfway.
constexpr int kStageCheckFrame = 97;
inline void StepStageScene(int f, bool glide)
{
    if (f % 60 == 0)
        CPictureStage::MoveCamera(glide ? 1.0f : 0.0f, 1, (f / 60) % 2 ? 40 : -40, (f / 60) % 2 ? 20 : 0, 0);
    if (f % 40 == 0) CPictureStage::Overlap(4, 200, 100, 0, (f / 40) % 2 ? "ch\\s1.tga" : "ch\\x4.tga");
}

} // namespace BenchScene
