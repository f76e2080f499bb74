// Frames per second of a typical scene through CRenderer: a 640 x 480 background, three
// 400 x 480 pictures with alpha, 512 additive sprite quads (snow) and 300 glyphs of text. The
// software path is measured with the share of the frame spent in each kit operation; the
// library path (OpenGL on the same machine, llvmpipe when headless) runs the same scene as the
// peer figure. Run with SDL_VIDEODRIVER=offscreen when there is no display.
//
//   bench_render [frames]
#include <SDL.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Kiln.h"
#include "platform/Kiln3D.h"
#include "platform/KilnMath.h"
#include "platform/SoftSurface.h"
#include "runtime/CLayerManager.h"
#include "runtime/CRenderer.h"
#include "runtime/CRendererText.h"
#include "runtime/SystemManager.h"

namespace {

using Clock = std::chrono::steady_clock;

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
            b.push_back(static_cast<uint8_t>(x * 3 + seed));
            b.push_back(static_cast<uint8_t>(y * 5 + seed));
            b.push_back(static_cast<uint8_t>(x + y + seed));
            // Alpha pictures: opaque middle, soft edges, a transparent band (a character sprite).
            if (alpha) b.push_back(static_cast<uint8_t>(x < 40 ? x * 6 : (x > 360 ? 0 : 255)));
        }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

struct Particle {
    float x, y, w;
};

struct Scene {
    ImageHandle back = -1;
    ImageHandle people[3] = {-1, -1, -1};
    ImageHandle snowTexture = -1;
    SpriteHandle snow = -1;
    FontSpriteHandle font = -1;
    Particle particles[512];
    std::string line;
};

void Load(Scene& s)
{
    s.back = CLayerManager::LoadSheet("bg\\back.tga");
    for (int i = 0; i < 3; ++i) s.people[i] = CLayerManager::LoadSheet(("ch\\p" + std::to_string(i) + ".tga").c_str());
    s.snowTexture = CLayerManager::LoadTexture("fx\\snow.tga");
    s.snow = CRenderer::CreateSprite(1024, 1, 0);
    CRenderer::SetSpriteTexture(s.snow, 0, s.snowTexture);
    s.font = CRenderer::CreateFontSpriteFromFile("sablewick.lfd", "sablewick.lag", 1, 3192, 0);
    KilnMath::Seed(7);
    for (Particle& p : s.particles) p = {KilnMath::RandFloat(640), KilnMath::RandFloat(480), 8 + KilnMath::RandFloat(24)};
    // 30 two-byte characters a line (Shift-JIS hiragana), ten lines: 300 glyphs.
    for (int i = 0; i < 30; ++i) {
        s.line += static_cast<char>(0x82);
        s.line += static_cast<char>(0xA0 + (i % 80));
    }
}

void Release(Scene& s)
{
    CRenderer::ReleaseFontSprite(s.font);
    CRenderer::ReleaseSprite(s.snow);
    CLayerManager::ReleaseTexture(s.snowTexture);
    for (ImageHandle p : s.people) CLayerManager::ReleaseSheet(p);
    CLayerManager::ReleaseSheet(s.back);
}

// Seconds spent in each part of the frame.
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

void Frame(Scene& s, int frame, Shares& shares, const std::function<void()>& present)
{
    Clock::time_point t = Clock::now();
    CRenderer::Clear(1, 0xFF000000, 1.0f, 0, nullptr);
    shares.clear += Since(t);

    CRenderer::SetBlendMode(1);
    CRenderer::DrawImage(s.back, 0, 0, 0xFFFFFFFF);
    for (int i = 0; i < 3; ++i) CRenderer::DrawImage(s.people[i], -80.0f + 200.0f * i, 0, 0xFFFFFFFF);
    shares.pictures += Since(t);

    CRenderer::ResetSprite(s.snow);
    for (const Particle& p : s.particles) {
        const RectF dst{p.x, std::fmod(p.y + frame * 2.0f, 480.0f), p.w, p.w};
        const RectF src{0, 0, 32, 32};
        CRenderer::DrawSprite(s.snow, &dst, 32767.0f, &src, 0xFFFFFFFF, 1);
    }
    CRenderer::CommitSprite(s.snow);
    CRenderer::SetBlendMode(2);
    CRenderer::RenderSprite(s.snow);
    CRenderer::SetBlendMode(1);
    shares.quads += Since(t);

    CRenderer::ResetFontSprite(s.font);
    for (int row = 0; row < 10; ++row) CRenderer::DrawText(s.font, s.line.c_str(), 20, 240 + row * 24, 32767.0f, 0xFFFFFFFF);
    CRenderer::CommitFontSprite(s.font);
    CRenderer::RenderFontSprite(s.font);
    shares.text += Since(t);

    present();
    shares.present += Since(t);
}

double Run(bool library, int frames, Shares& shares, SDL_Window* window)
{
    SystemManager::UseDirect3D = library ? 1 : 0;
    CRenderer::Init();
    if (library) Kiln3D::SetFilterEnable(false);
    Scene s;
    Load(s);

    // The software present: the screen plane copied to the window through a streaming texture.
    SDL_Renderer* presenter = nullptr;
    SDL_Texture* texture = nullptr;
    std::function<void()> present;
    if (library) {
        present = [] {
            Kiln3D::EndScene();
            glFinish();
            Kiln3D::Present();
            Kiln3D::BeginScene();
        };
        Kiln3D::BeginScene();
    } else {
        presenter = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        texture = presenter ? SDL_CreateTexture(presenter, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 640, 480)
                            : nullptr;
        present = [presenter, texture] {
            if (!texture) return;
            SoftSurface& screen = CRenderer::ScreenPlane().Surface();
            SDL_UpdateTexture(texture, nullptr, screen.Pixels(), screen.Width() * 4);
            SDL_RenderCopy(presenter, texture, nullptr, nullptr);
            SDL_RenderPresent(presenter);
        };
    }
    Shares warm;
    for (int i = 0; i < 5; ++i) Frame(s, i, warm, present);
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < frames; ++i) Frame(s, i, shares, present);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Release(s);
    if (texture) SDL_DestroyTexture(texture);
    if (presenter) SDL_DestroyRenderer(presenter);
    return frames / seconds;
}

void PrintShares(const char* name, const Shares& s)
{
    const double total = s.Total();
    std::printf("  %-44s %5.1f %%\n", "clear (SoftSurface::Fill)", 100 * s.clear / total);
    std::printf("  %-44s %5.1f %%\n", "pictures (SoftSurface::BltConstAlpha x 4)", 100 * s.pictures / total);
    std::printf("  %-44s %5.1f %%\n", "512 snow quads (SoftSurface::BltAdd)", 100 * s.quads / total);
    std::printf("  %-44s %5.1f %%\n", "300 glyphs (SoftTextDrawer::Draw)", 100 * s.text / total);
    std::printf("  %-44s %5.1f %%\n", "present (streaming texture copy)", 100 * s.present / total);
    (void)name;
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
    if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bench_render: %s\n", SDL_GetError());
        return 1;
    }
    char tmpl[] = "/tmp/sable-bench-render-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir || chdir(dir) != 0) return 1;
    WriteTga("bg/back.tga", 640, 480, false, 1);
    for (int i = 0; i < 3; ++i) WriteTga("ch/p" + std::to_string(i) + ".tga", 400, 480, true, 40 * i);
    WriteTga("fx/snow.tga", 32, 32, false, 90);
    Kiln::SetScreenInfo(640, 480, true);

    SDL_Window* softWindow = SDL_CreateWindow("bench", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
    Shares soft;
    const double softFps = Run(false, frames, soft, softWindow);
    SDL_DestroyWindow(softWindow);

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* glWindow = SDL_CreateWindow("bench", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = glWindow ? SDL_GL_CreateContext(glWindow) : nullptr;
    double glFps = 0;
    Shares lib;
    if (context) glFps = Run(true, frames, lib, glWindow);

    std::printf("typical scene (640x480 background, 3 x 400x480 alpha pictures, 512 additive quads, 300 glyphs), %d frames\n",
                frames);
    std::printf("software path:              %8.1f frames/s\n", softFps);
    if (context) std::printf("library path (OpenGL %s): %8.1f frames/s  (peer; its glyphs need an LFD font, "
                             "absent here, so it draws no text)\n",
                             reinterpret_cast<const char*>(glGetString(GL_RENDERER)), glFps);
    std::printf("share of the software frame:\n");
    PrintShares("software", soft);
    std::filesystem::remove_all(dir);
    return 0;
}
