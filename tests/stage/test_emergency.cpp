// The emergency screen's picture: loaded through the stage's image loader when the screen opens,
// drawn over the frame, released when a held right button closes the screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/Kiln.h"
#include "platform/KilnInput.h"
#include "runtime/CLayerManager.h"
#include "runtime/CRenderer.h"
#include "runtime/SystemManager.h"

namespace {

namespace SM = SystemManager;

// Writes a small one-colour picture into a temporary folder, makes that the current folder and
// opens the screen by setting its state directly. Whole frames then run with scripted mouse input,
// and the pixels read back show where the picture lies. The settings and screen size are in place
// before the renderer starts, and the old folder is restored before the temporary one is removed.
void WriteSolidTga(const std::string& path, int w, int h, uint32_t rgb)
{
    std::string b(18, '\0');
    b[2] = 2;
    b[12] = char(w);
    b[13] = char(w >> 8);
    b[14] = char(h);
    b[15] = char(h >> 8);
    b[16] = 24;
    // Marks the first row as the top one; without it a TGA is stored from the bottom up.
    b[17] = 0x20;
    for (int i = 0; i < w * h; ++i) {
        // TGA pixels are blue, green, red: 0x3366CC is written as CC, 66, 33.
        b += char(rgb & 0xFF);
        b += char((rgb >> 8) & 0xFF);
        b += char((rgb >> 16) & 0xFF);
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << b;
}

void FrameWith(bool rightDown)
{
    KilnInput::BeginPass();
    KilnInput::SetMouseButton(1, rightDown);
    SM::Frame();
}

TEST(EmergencyScreen, ShowsItsPictureAndReleasesItOnClosing)
{
    setenv("SABLE_HEADLESS", "1", 1);
    char tmpl[] = "/tmp/sable-emergency-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(tmpl);
    WriteSolidTga("parts/emergency.tga", 64, 32, 0x3366CC);
    snprintf(gSettings.Adventure.Emergency, sizeof gSettings.Adventure.Emergency, "parts\\emergency.tga");
    gSettings.Effect.Speed = 1;
    Kiln::SetScreenInfo(640, 480, true);
    SM::UseDirect3D = 0;
    CRenderer::Init();
    KilnInput::Reset();
    SM::ScriptStarted = 0;
    SM::EmergencyImage = -1;
    SM::EmergencyShown = 1;
    const int used = CLayerManager::CountUsed();

    FrameWith(false);
    EXPECT_NE(SM::EmergencyImage, -1);
    uint32_t pixel[640 * 480];
    ASSERT_TRUE(CRenderer::ReadFrame(pixel, 640, 480));
    // Row 10 lies inside the 32-row picture and row 40 below it, so the second pixel shows the
    // black frame.
    EXPECT_EQ(pixel[10 * 640 + 10] & 0xFFFFFF, 0x3366CCu);
    EXPECT_EQ(pixel[40 * 640 + 10] & 0xFFFFFF, 0u);

    // The first pass is the press; holding needs a second pass with the button still down.
    FrameWith(true);
    FrameWith(true); // held: the screen closes
    EXPECT_EQ(SM::EmergencyShown, 0);
    EXPECT_EQ(SM::EmergencyImage, -1);
    EXPECT_EQ(CLayerManager::CountUsed(), used);
    CRenderer::Shutdown();
    std::filesystem::current_path(before);
    std::filesystem::remove_all(tmpl);
}

} // namespace
