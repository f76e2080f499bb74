// Frames per second of a stage scene: eight layers (a 640 x 480 background and seven 200 x 300
// pictures with alpha), a camera that glides back and forth every second and a crossfade on
// layer 4 started every 40 frames. The picture stage runs the same scene on both sides; ours
// draws it through CRenderer (software path, then the library path), the peer through SDL2's own
// renderer (its software renderer on a 640 x 480 surface, then its accelerated renderer), with
// the pictures read from the same TGA files by a plain decoder. Before timing, a frame with the
// camera at rest and the crossfade halfway is drawn by our software path and SDL's software
// renderer and compared (at most 4 levels per channel apart: the two round their alpha blends differently). Best of 5 runs.
//
//   bench_stage [frames]
#include <SDL.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Kiln.h"
#include "platform/Kiln3D.h"
#include "runtime/CPictureStage.h"
#include "runtime/CRenderer.h"
#include "runtime/GameState.h"
#include "runtime/KilnAnimation.h"
#include "runtime/SystemManager.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kW = 640, kH = 480;

void WriteTga(const std::string& path, int w, int h, bool alpha, uint32_t seed)
{
    std::vector<uint8_t> b(18);
    b[2] = 2;
    b[12] = w & 0xFF;
    b[13] = w >> 8;
    b[14] = h & 0xFF;
    b[15] = h >> 8;
    b[16] = alpha ? 32 : 24;
    b[17] = 0x20 | (alpha ? 8 : 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            b.push_back(uint8_t(x * 3 + seed));
            b.push_back(uint8_t(y * 5 + seed));
            b.push_back(uint8_t(x + y + seed));
            if (alpha) b.push_back(uint8_t(x < 32 ? x * 8 : (x > 180 ? 0 : 255)));
        }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

std::string OsPath(const char* resource)
{
    std::string p = resource;
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

// --- The peer: SDL2's renderer behind the stage's drawing table ------------------------------

SDL_Renderer* gPeer = nullptr;
std::map<int, SDL_Texture*> gTextures;
int gNextTexture = 0;

ImageHandle PeerLoad(const char* resource)
{
    std::ifstream in(OsPath(resource), std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 18) return -1;
    const int w = b[12] | b[13] << 8, h = b[14] | b[15] << 8, bytes = b[16] / 8;
    if (b.size() < 18 + size_t(w) * h * bytes) return -1;
    SDL_Texture* t = SDL_CreateTexture(gPeer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!t) return -1;
    std::vector<uint32_t> px(size_t(w) * h);
    for (size_t i = 0; i < px.size(); ++i) {
        const uint8_t* s = &b[18 + i * bytes];
        px[i] = uint32_t(bytes == 4 ? s[3] : 255) << 24 | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
    }
    SDL_UpdateTexture(t, nullptr, px.data(), w * 4);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    gTextures[gNextTexture] = t;
    return gNextTexture++;
}

void PeerRelease(ImageHandle image)
{
    const auto it = gTextures.find(image);
    if (it == gTextures.end()) return;
    SDL_DestroyTexture(it->second);
    gTextures.erase(it);
}

void PeerDrawScaled(ImageHandle image, float x, float y, float scale, uint32_t colour)
{
    const auto it = gTextures.find(image);
    if (it == gTextures.end()) return;
    int w = 0, h = 0;
    SDL_QueryTexture(it->second, nullptr, nullptr, &w, &h);
    const float sw = float(int(w * scale)), sh = float(int(h * scale));
    const SDL_FRect dst{float(int(x - (sw - w) / 2)), float(int(y - (sh - h) / 2)), sw, sh};
    SDL_SetTextureAlphaMod(it->second, uint8_t(colour >> 24));
    SDL_RenderCopyF(gPeer, it->second, nullptr, &dst);
}

void PeerDraw(ImageHandle image, float x, float y, uint32_t colour) { PeerDrawScaled(image, x, y, 1.0f, colour); }

const CPictureStage::Renderer kPeer = {[](int) {}, PeerDraw, PeerDrawScaled, PeerLoad, PeerRelease};

// --- The scene ---------------------------------------------------------------------------------

void StartScene()
{
    CPictureStage::Init();
    CPictureStage::LoadPicture(0, 0, 0, 0, "bg\\back.tga");
    for (int k = 1; k < 8; ++k) CPictureStage::LoadPicture(k, float(k * 60 - 40), float(90 + (k % 3) * 20), 0, ("ch\\p" + std::to_string(k) + ".tga").c_str());
}

// The scene's script for frame f: the camera glides every 60 frames, the crossfade starts every 40.
void StepScene(int f, bool glide)
{
    if (f % 60 == 0) CPictureStage::MoveCamera(glide ? 1.0f : 0.0f, 1, (f / 60) % 2 ? 40 : -40, (f / 60) % 2 ? 20 : 0, 0);
    if (f % 40 == 0) CPictureStage::Overlap(4, 200, 100, 0, (f / 40) % 2 ? "ch\\p1.tga" : "ch\\x4.tga");
}

// Best frames per second of five runs of frames frames; clear() starts a frame, finish() ends it.
double Time(int frames, const std::function<void()>& clear, const std::function<void()>& finish)
{
    double best = 0;
    for (int run = 0; run < 5; ++run) {
        StartScene();
        const Clock::time_point t0 = Clock::now();
        for (int f = 0; f < frames; ++f) {
            StepScene(f, true);
            clear();
            CPictureStage::Draw();
            finish();
        }
        best = std::max(best, frames / std::chrono::duration<double>(Clock::now() - t0).count());
        CPictureStage::Release();
    }
    return best;
}

// The check scene: 97 frames with camera jumps instead of glides, so that every picture stands
// at a whole pixel; the last frame holds the third crossfade halfway.
void CheckScene(const std::function<void()>& clear)
{
    StartScene();
    for (int f = 0; f < 97; ++f) {
        StepScene(f, false);
        clear();
        CPictureStage::Draw();
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bench_stage: %s\n", SDL_GetError());
        return 1;
    }
    char tmpl[] = "/tmp/sable-bench-stage-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir || chdir(dir) != 0) return 1;
    WriteTga("bg/back.tga", kW, kH, false, 1);
    for (int k = 1; k < 8; ++k) WriteTga("ch/p" + std::to_string(k) + ".tga", 200, 300, true, 30 * k);
    WriteTga("ch/x4.tga", 200, 300, true, 77);
    Kiln::SetScreenInfo(kW, kH, true);
    gSettings.Effect.Speed = 1;
    gSettings.Effect.Switch = true;
    if (!KilnAnimation::Initialize()) return 1;

    // Our software path and SDL's software renderer on a surface of the screen's size.
    SystemManager::UseDirect3D = 0;
    CRenderer::Init();
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ARGB8888);
    gPeer = SDL_CreateSoftwareRenderer(surface);
    if (!gPeer) {
        std::fprintf(stderr, "bench_stage: %s\n", SDL_GetError());
        return 1;
    }
    const auto softClear = [] { CRenderer::Clear(1, 0xFF000000, 1.0f, 0, nullptr); };
    const auto peerClear = [] {
        SDL_SetRenderDrawColor(gPeer, 0, 0, 0, 255);
        SDL_RenderClear(gPeer);
    };

    // The check: the same frame from both, before anything is timed.
    CheckScene(softClear);
    std::vector<uint32_t> ours(size_t(kW) * kH);
    CRenderer::ReadFrame(ours.data(), kW, kH);
    CPictureStage::Release();
    CPictureStage::UseRenderer(kPeer);
    CheckScene(peerClear);
    SDL_RenderFlush(gPeer);
    CPictureStage::Release();
    CPictureStage::UseRenderer(CPictureStage::DefaultRenderer());
    int off = 0, largest = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t a = ours[size_t(y) * kW + x];
            const uint32_t b = static_cast<const uint32_t*>(surface->pixels)[size_t(y) * (surface->pitch / 4) + x];
            for (int ch = 0; ch < 3; ++ch) {
                const int d = std::abs(int((a >> (8 * ch)) & 0xFF) - int((b >> (8 * ch)) & 0xFF));
                largest = std::max(largest, d);
                if (d > 4) ++off;
            }
        }
    if (off > 0) {
        std::fprintf(stderr, "bench_stage: the software path and SDL's renderer disagree: %d channels off, largest %d\n",
                     off, largest);
        return 1;
    }

    const double softFps = Time(frames, softClear, [] {});
    CPictureStage::UseRenderer(kPeer);
    const double peerSoftFps = Time(frames, peerClear, [] { SDL_RenderFlush(gPeer); });
    CPictureStage::UseRenderer(CPictureStage::DefaultRenderer());
    SDL_DestroyRenderer(gPeer);
    gPeer = nullptr;
    gTextures.clear();

    std::printf("stage scene (8 layers, camera glide, crossfade every 40 frames), %d frames, best of 5\n", frames);
    std::printf("software path: %8.1f frames/s   SDL2 software renderer: %8.1f frames/s   ratio %.2f  (checked: largest difference %d)\n",
                softFps, peerSoftFps, softFps / peerSoftFps, largest);

    // Our library path and SDL's accelerated renderer, each on a window of its own.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* glWindow = SDL_CreateWindow("bench", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = glWindow ? SDL_GL_CreateContext(glWindow) : nullptr;
    if (!context) {
        std::printf("library path: no OpenGL context (%s)\n", SDL_GetError());
    } else {
        SystemManager::UseDirect3D = 1;
        CRenderer::Init();
        Kiln3D::SetFilterEnable(false);
        Kiln3D::BeginScene();
        const double libFps = Time(frames, softClear, [] {
            Kiln3D::EndScene();
            glFinish();
            Kiln3D::Present();
            Kiln3D::BeginScene();
        });
        Kiln3D::EndScene();
        SDL_GL_DeleteContext(context);
        SDL_DestroyWindow(glWindow);

        SDL_GL_ResetAttributes();
        SDL_Window* peerWindow = SDL_CreateWindow("peer", 0, 0, kW, kH, SDL_WINDOW_HIDDEN);
        gPeer = peerWindow ? SDL_CreateRenderer(peerWindow, -1, SDL_RENDERER_ACCELERATED) : nullptr;
        SDL_RendererInfo info{};
        if (gPeer) SDL_GetRendererInfo(gPeer, &info);
        if (!gPeer) {
            std::printf("library path: %8.1f frames/s   SDL2 accelerated renderer: none (%s)\n", libFps, SDL_GetError());
        } else {
            CPictureStage::UseRenderer(kPeer);
            const double peerFps = Time(frames, peerClear, [] {
                uint32_t pixel;
                const SDL_Rect one{0, 0, 1, 1};
                SDL_RenderReadPixels(gPeer, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4); // waits for the frame
                SDL_RenderPresent(gPeer);
            });
            CPictureStage::UseRenderer(CPictureStage::DefaultRenderer());
            std::printf("library path (OpenGL): %8.1f frames/s   SDL2 %s renderer: %8.1f frames/s   ratio %.2f\n", libFps,
                        info.name, peerFps, libFps / peerFps);
            SDL_DestroyRenderer(gPeer);
        }
        if (peerWindow) SDL_DestroyWindow(peerWindow);
    }
    KilnAnimation::Finalize();
    std::filesystem::remove_all(dir);
    return 0;
}
