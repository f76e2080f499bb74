// The render tests' fixture: one hidden 640 x 480 window with a GL 3.3 core context made
// current (SDL_VIDEODRIVER=offscreen gives Mesa's llvmpipe), a scratch folder for picture
// files, and helpers that write TGA/BMP pictures and read frames back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

constexpr int kScreenW = 640;
constexpr int kScreenH = 480;

// Makes the window and context once per process; every test's SetUp calls it.
void EnsureRenderWindow();

// A picture of w x h pixels (bytes B, G, R, A; rows top-down).
struct Picture {
    int w = 0;
    int h = 0;
    std::vector<uint32_t> px;
    uint32_t& at(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

// A picture with a distinct opaque colour at every pixel.
Picture PatternPicture(int w, int h, uint32_t seed);
// A picture whose alpha varies across it (and colours too).
Picture AlphaPicture(int w, int h);
Picture SolidPicture(int w, int h, uint32_t argb);

// Whole files in memory.
std::vector<uint8_t> EncodeTga(const Picture& p, bool withAlpha);
std::vector<uint8_t> EncodeBmp24(const Picture& p);
std::vector<uint8_t> EncodeDds(const Picture& p);

// Writes a file under the scratch folder (the current directory of the tests) at the
// resource path ("img\\a.tga" becomes img/a.tga).
void WriteResource(const std::string& path, const std::vector<uint8_t>& bytes);

// The render path of the next draws: sets UseDirect3D and runs CRenderer::Init (point
// filtering in the library, as the system sets it). Releases what the last scene left.
void StartPath(bool library);
// Reads the finished frame of the current path.
Picture ReadFrame();

// Number of pixels whose channels differ by more than tolerance, and the largest difference.
struct FrameDiff {
    int pixels = 0;
    int largest = 0;
    int firstX = -1;
    int firstY = -1;
};
FrameDiff Compare(const Picture& a, const Picture& b, int tolerance);

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};
