// The render tests' window, scratch folder and picture helpers.
#include "RenderFixture.h"
#include "tests/GlTestWindow.h"
#include "tests/TestFiles.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/Kiln.h"
#include "platform/Kiln3D.h"
#include "platform/KilnSheet.h"
#include "platform/KilnSprite.h"
#include "platform/KilnSprite3D.h"
#include "platform/KilnTexture.h"
#include "runtime/CLayerManager.h"
#include "runtime/CRenderer.h"
#include "runtime/CSpriteManager.h"
#include "runtime/SystemManager.h"

namespace {

// Set together by EnsureRenderWindow and shared by the whole process: a null gWindow means that no
// window has been opened yet.
SDL_Window* gWindow = nullptr;
SDL_GLContext gContext = nullptr;

// Stores the low 16 bits of v, low byte first, whatever the host's byte order: 640 (0x280) becomes
// 0x80, 0x02. The vector is not grown, so the caller must have sized it past at + 1.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

} // namespace

// Safe to call before each test, since work is done only while gWindow is null. Later tests share
// the window and the scratch folder.
void EnsureRenderWindow()
{
    if (gWindow) return;
    OpenGlTestWindow("render tests", kScreenW, kScreenH, &gWindow, &gContext);
    // A fatal assertion leaves only the function it stands in, so a failure in the helper has to
    // be asked for here.
    if (::testing::Test::HasFatalFailure()) return;
    Kiln::SetScreenInfo(kScreenW, kScreenH, true);

    // Pictures are written into a scratch folder that becomes the current directory.
    ASSERT_TRUE(testfiles::EnterProcessScratchFolder("sable-render"));
}

// Depends only on its arguments, so equal calls give equal pictures. Each channel wraps at 256 and
// alpha is full: with seed 0, pixel (1, 0) is red 37, green 0, blue 13.
Picture PatternPicture(int w, int h, uint32_t seed)
{
    Picture p{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t r = (x * 37 + seed * 11) & 0xFF;
            const uint32_t g = (y * 53 + seed * 7) & 0xFF;
            const uint32_t b = (x * 13 + y * 29 + seed) & 0xFF;
            p.at(x, y) = 0xFF000000u | r << 16 | g << 8 | b;
        }
    return p;
}

Picture AlphaPicture(int w, int h)
{
    Picture p = PatternPicture(w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Alpha climbs from 0 at the left edge to 255 at the right: a width of 5 gives 0, 63,
            // 127, 191, 255. The max keeps a width of 1 from dividing by zero.
            const uint32_t a = (x * 255 / std::max(1, w - 1)) & 0xFF;
            p.at(x, y) = (p.at(x, y) & 0xFFFFFF) | a << 24;
        }
    return p;
}

Picture SolidPicture(int w, int h, uint32_t argb)
{
    return Picture{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h, argb)};
}

std::vector<uint8_t> EncodeTga(const Picture& p, bool withAlpha)
{
    const int bpp = withAlpha ? 4 : 3;
    // The vector starts zeroed, so header fields not written below stay 0.
    std::vector<uint8_t> b(18 + static_cast<size_t>(p.w) * p.h * bpp);
    b[2] = 2;
    Put16(b, 12, p.w);
    Put16(b, 14, p.h);
    b[16] = withAlpha ? 32 : 24;
    b[17] = 0x20 | (withAlpha ? 8 : 0); // top-left origin
    size_t o = 18;
    for (uint32_t c : p.px) {
        b[o++] = c & 0xFF;
        b[o++] = (c >> 8) & 0xFF;
        b[o++] = (c >> 16) & 0xFF;
        if (withAlpha) b[o++] = (c >> 24) & 0xFF;
    }
    return b;
}

std::vector<uint8_t> EncodeBmp24(const Picture& p)
{
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, and (15 + 3) & ~3
    // gives 16.
    const int pitch = (p.w * 3 + 3) & ~3;
    std::vector<uint8_t> b(54 + static_cast<size_t>(pitch) * p.h);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    Put32(b, 10, 54);
    Put32(b, 14, 40);
    Put32(b, 18, p.w);
    Put32(b, 22, p.h);
    Put16(b, 26, 1);
    Put16(b, 28, 24);
    for (int y = 0; y < p.h; ++y) {
        // A positive height means the bottom row is stored first, so row 0 of the picture goes
        // last.
        uint8_t* row = &b[54 + static_cast<size_t>(p.h - 1 - y) * pitch];
        for (int x = 0; x < p.w; ++x) {
            const uint32_t c = p.at(x, y);
            row[x * 3] = c & 0xFF;
            row[x * 3 + 1] = (c >> 8) & 0xFF;
            row[x * 3 + 2] = (c >> 16) & 0xFF;
        }
    }
    return b;
}

std::vector<uint8_t> EncodeDds(const Picture& p)
{
    // 4 bytes of magic and a 124-byte header come before the pixels.
    std::vector<uint8_t> b(128 + p.px.size() * 4);
    std::memcpy(b.data(), "DDS ", 4);
    Put32(b, 4, 124);
    Put32(b, 8, 0x1007);
    Put32(b, 12, p.h);
    Put32(b, 16, p.w);
    Put32(b, 76, 32);
    Put32(b, 80, 0x41);
    Put32(b, 88, 32);
    // The masks for red, green, blue and alpha describe 0xAARRGGBB as it lies in a little-endian
    // host's memory, which lets the pixels be copied whole.
    Put32(b, 92, 0xFF0000);
    Put32(b, 96, 0xFF00);
    Put32(b, 100, 0xFF);
    Put32(b, 104, 0xFF000000u);
    std::memcpy(b.data() + 128, p.px.data(), p.px.size() * 4);
    return b;
}

void WriteResource(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Resource names may use backslashes; the host's file system needs slashes to see folders in
    // them.
    std::string os = path;
    std::replace(os.begin(), os.end(), '\\', '/');
    const std::filesystem::path file(os);
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void StartPath(bool library)
{
    CSpriteManager::ReleaseAll();
    CLayerManager::ReleaseAll();
    // The library's tables too, so every scene starts from empty tables in both paths.
    KilnSprite::ReleaseAll();
    KilnSprite3D::ReleaseAll();
    KilnSheet::ReleaseAll();
    KilnTexture::ReleaseAll();
    // Set before Init and Clear, so both already run under the chosen path.
    SystemManager::UseDirect3D = library ? 1 : 0;
    CRenderer::Init();
    if (library) {
        Kiln3D::SetFilterEnable(false);
        Kiln3D::SetCamera(-1);
        Kiln3D::SetViewParameters(1, kScreenW, kScreenH, 100.0f);
        Kiln3D::BeginScene();
    }
    CRenderer::Clear(1, 0xFF000000, 1.0f, 0, nullptr);
}

Picture ReadFrame()
{
    Picture p{kScreenW, kScreenH, std::vector<uint32_t>(static_cast<size_t>(kScreenW) * kScreenH)};
    // A failed read is recorded but does not stop the test; the caller still gets a picture of
    // full size.
    EXPECT_TRUE(CRenderer::ReadFrame(p.px.data(), kScreenW, kScreenH));
    return p;
}

// Differing sizes give pixels = -1, so a match means exactly 0, not merely "not above 0".
FrameDiff Compare(const Picture& a, const Picture& b, int tolerance)
{
    FrameDiff d;
    if (a.w != b.w || a.h != b.h) {
        d.pixels = -1;
        return d;
    }
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            const uint32_t p = a.at(x, y), q = b.at(x, y);
            int worst = 0;
            // Shifts 0, 8 and 16 cover blue, green and red; alpha is not compared. Channel
            // differences of 3 and 4 make worst 4, which counts at tolerance 3 but not at 4.
            for (int s = 0; s < 24; s += 8) worst = std::max(worst, std::abs(int((p >> s) & 0xFF) - int((q >> s) & 0xFF)));
            // Updated before the tolerance test, so largest also reports differences that were
            // accepted.
            d.largest = std::max(d.largest, worst);
            if (worst > tolerance) {
                if (d.pixels == 0) {
                    d.firstX = x;
                    d.firstY = y;
                }
                ++d.pixels;
            }
        }
    return d;
}

void RenderTest::SetUp()
{
    EnsureRenderWindow();
    if (HasFatalFailure()) return;
}

// The window stays open for the next test; the path flag is global, so it is put back to 0 here.
void RenderTest::TearDown()
{
    CSpriteManager::ReleaseAll();
    CLayerManager::ReleaseAll();
    SystemManager::UseDirect3D = 0;
}
