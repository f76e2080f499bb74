// The stage scene (BenchScene: eight layers, a camera that glides back and forth every second
// and a crossfade on layer 4 started every 40 frames). The picture stage runs the same scene on
// both sides; ours draws it through CRenderer (software path, then the library path), the peer
// through SDL2's own renderer (its software renderer on a 640 x 480 surface, then its OpenGL
// renderer), with the pictures read from the same TGA files by a plain decoder. Neither
// software side presents; both OpenGL sides wait for the frame and present it.
//
// Before timing, frame 97 of a check run (camera jumps in place of glides, so that every picture
// stands at a whole pixel; the third crossfade halfway) is drawn by both sides of a pair and
// compared: in software at most 4 levels per channel apart (the two round their alpha blends
// differently), in OpenGL within a mean difference and a share of pixels far apart. Each side
// then runs best of N rounds of F frames, the two interleaved; one line a pair ends in
// "ratio R" (our frame time over SDL's).
//
//   bench_stage [frames-per-round=300] [rounds=5]
#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchScene.h"
#include "bench/BenchTiming.h"
#include "platform/Kiln.h"
#include "platform/Kiln3D.h"
#include "runtime/CPictureStage.h"
#include "runtime/CRenderer.h"
#include "runtime/GameState.h"
#include "runtime/KilnAnimation.h"
#include "runtime/SystemManager.h"

namespace {

using BenchScene::StagePeer::Use;

constexpr int kW = 640, kH = 480;
constexpr int kSoftwareLargest = 4;
constexpr BenchScene::Tolerance kOpenGlTolerance{2.0, 0.01};

void ClearOurs() { CRenderer::Clear(1, 0xFF000000, 1.0f, 0, nullptr); }

void ClearPeer(SDL_Renderer* r)
{
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
}

// The check run's last frame is left drawn by whatever `clear` and the stage's drawer draw into.
void CheckRun(const std::function<void()>& clear)
{
    BenchScene::StartStageScene();
    for (int f = 0; f <= BenchScene::kStageCheckFrame; ++f) {
        BenchScene::StepStageScene(f, false);
        clear();
        CPictureStage::Draw();
    }
}

// A side: the stage started (after activate(), which makes our GL context current: SDL's
// renderer makes its own current whenever it works), each frame stepped, cleared, drawn and
// finished, then released.
BenchTiming::Side StageSide(SDL_Renderer* peer, std::function<void()> activate, std::function<void()> clear,
                            std::function<void()> finish)
{
    return {[peer, activate] {
                activate();
                Use(peer);
                BenchScene::StartStageScene();
            },
            [clear, finish](int f) {
                BenchScene::StepStageScene(f, true);
                clear();
                CPictureStage::Draw();
                finish();
            },
            [activate] {
                activate();
                CPictureStage::Release();
                Use(nullptr);
            }};
}

void PrintPair(const char* name, const char* peer, const BenchTiming::Best& b)
{
    std::printf("%-22s ours %7.3f ms/frame (%7.1f frames/s)  %s %7.3f ms/frame (%7.1f frames/s)  ratio %.2f\n", name,
                b.ours * 1e3, 1 / b.ours, peer, b.peer * 1e3, 1 / b.peer, b.ours / b.peer);
}

int RunSoftware(int frames, int rounds)
{
    SystemManager::UseDirect3D = 0;
    CRenderer::Init();
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* r = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (!r) {
        std::fprintf(stderr, "bench_stage: %s\n", SDL_GetError());
        return 1;
    }
    CheckRun(ClearOurs);
    std::vector<uint32_t> ours(size_t(kW) * kH);
    CRenderer::ReadFrame(ours.data(), kW, kH);
    CPictureStage::Release();
    Use(r);
    CheckRun([r] { ClearPeer(r); });
    SDL_RenderFlush(r);
    CPictureStage::Release();
    Use(nullptr);
    const BenchScene::Difference d = BenchScene::Compare(ours, BenchScene::ReadSdl(r, kW, kH));
    std::printf("software path: the checked frame differs from SDL's by at most %d per channel (at most %d)\n",
                d.largest, kSoftwareLargest);
    int result = d.largest <= kSoftwareLargest ? 0 : 1;
    if (result == 0) {
        BenchTiming::Side oursSide = StageSide(nullptr, [] {}, ClearOurs, [] {});
        BenchTiming::Side peerSide = StageSide(r, [] {}, [r] { ClearPeer(r); }, [r] { SDL_RenderFlush(r); });
        PrintPair("software path", "SDL software", BenchTiming::InterleavedRuns(rounds, frames, oursSide, peerSide));
    }
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(surface);
    CRenderer::Shutdown();
    return result;
}

int RunOpenGl(int frames, int rounds)
{
    BenchScene::GlWindows windows;
    if (!windows.Open(kW, kH)) {
        std::printf("OpenGL path: not measured (%s)\n", SDL_GetError());
        windows.Close();
        return 0;
    }
    SDL_Renderer* r = windows.r;
    SystemManager::UseDirect3D = 1;
    CRenderer::Init();
    Kiln3D::SetFilterEnable(false);
    const auto activate = [&windows] { windows.Activate(); };
    const auto oursFrame = [&] {
        activate();
        Kiln3D::BeginScene();
        ClearOurs();
    };

    activate();
    CheckRun(oursFrame);
    Kiln3D::EndScene();
    const std::vector<uint32_t> ours = BenchScene::ReadGl(kW, kH);
    Kiln3D::Present();
    CPictureStage::Release();
    Use(r);
    CheckRun([r] { ClearPeer(r); });
    CPictureStage::Release();
    Use(nullptr);
    const BenchScene::Difference d = BenchScene::Compare(ours, BenchScene::ReadSdl(r, kW, kH));
    BenchScene::PrintDifference("OpenGL path", "SDL OpenGL", d, kOpenGlTolerance);
    const int result = d.Within(kOpenGlTolerance) ? 0 : 1;
    if (result == 0) {
        BenchTiming::Side oursSide = StageSide(nullptr, activate, oursFrame, [] {
            Kiln3D::EndScene();
            glFinish();
            Kiln3D::Present();
        });
        BenchTiming::Side peerSide = StageSide(r, activate, [r] { ClearPeer(r); }, [r] {
            SDL_RenderFlush(r);
            glFinish();
            SDL_RenderPresent(r);
        });
        std::printf("OpenGL: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        PrintPair("OpenGL path", "SDL OpenGL", BenchTiming::InterleavedRuns(rounds, frames, oursSide, peerSide));
    }
    activate();
    CRenderer::Shutdown();
    windows.Close();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::string dir;
    if (!BenchScene::Start("bench-stage", &dir)) return 1;
    BenchScene::WriteStagePictures();
    Kiln::SetScreenInfo(kW, kH, true);
    gSettings.Effect.Speed = 1;
    gSettings.Effect.Switch = true;
    if (!KilnAnimation::Initialize()) return 1;

    std::printf("stage scene (8 layers, camera glide, crossfade every 40 frames), best of %d rounds of %d frames\n",
                rounds, frames);
    int failures = RunSoftware(frames, rounds);
    failures += RunOpenGl(frames, rounds);
    KilnAnimation::Finalize();
    std::filesystem::remove_all(dir);
    if (failures) std::printf("frames differ beyond the tolerance\n");
    return failures ? 1 : 0;
}
