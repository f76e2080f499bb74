// The screen effects inside the whole program: a script shows a background and starts one
// effect; a frame captured a second later is kept as a picture for a person to look at
// (build/tests/e2e_effect_<name>_<path>.bmp) and compared between the render paths. Effects whose
// particles are not turned light the same area within 3 % in both paths; leaves and wings turn,
// which the software path does not draw, so for them both paths must only show the effect.
#include "Headless.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using e2e::GameFolder;
using e2e::ReadFile;
using e2e::Result;
using e2e::SolidTga;

constexpr uint32_t kBack = 0x203040;

// The capture of frame 60 with the effect on, or empty.
std::string RunEffect(const std::string& effect, const char* renderer)
{
    GameFolder game;
    game.Put("cg/back.tga", SolidTga(640, 480, kBack));
    game.Put("effects/effect01.tga", SolidTga(132, 79, 0xC0C0FF));
    game.Put("effects/crowd.tga", SolidTga(256, 256, 0x60A060));
    game.Put("effects/crowdshadow.tga", SolidTga(256, 256, 0x101010));
    game.Put("effects/etcparts.tga", SolidTga(32, 32, 0xE0A040));
    game.Put("effects/sun.tga", SolidTga(256, 128, 0x806040));
    game.Put("script/main.txt", "def main()\n picture 0, \"cg\\\\back.tga\";\n " + effect + ";\n wait 6000;\nend\n");
    const std::string shot = game.File("shot.bmp");
    const Result r = game.Run({{"SABLE_FRAMES", "61"}, {"SABLE_RENDERER", renderer}, {"SABLE_CAPTURE", "60:" + shot}});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string bytes = ReadFile(shot);
    const std::string keep = std::string(SABLE_BUILD_DIR) + "/tests/e2e_effect_" + effect + "_" + renderer + ".bmp";
    e2e::WriteFile(keep, bytes);
    return bytes;
}

int ChangedPixels(const std::string& bmp)
{
    int n = 0;
    for (size_t at = 54; at + 2 < bmp.size(); at += 3) {
        const uint32_t c = uint8_t(bmp[at]) | uint8_t(bmp[at + 1]) << 8 | uint32_t(uint8_t(bmp[at + 2])) << 16;
        n += c != kBack ? 1 : 0;
    }
    return n;
}

TEST(HeadlessEffects, EachEffectInBothRenderPaths)
{
    const struct {
        const char* name;
        bool turned;
    } effects[] = {{"rain", false}, {"snow", false}, {"crowd", false}, {"crowdshadow", false},
                   {"sun", false},  {"film", false}, {"leaf", true},   {"wing", true}};
    for (const auto& e : effects) {
        const std::string soft = RunEffect(e.name, "soft");
        const std::string lib = RunEffect(e.name, "d3d");
        ASSERT_EQ(soft.size(), 54u + 640 * 480 * 3) << e.name;
        ASSERT_EQ(lib.size(), soft.size()) << e.name;
        const int a = ChangedPixels(soft), b = ChangedPixels(lib);
        EXPECT_GT(a, 0) << e.name;
        EXPECT_GT(b, 0) << e.name;
        if (!e.turned) {
            EXPECT_NEAR(b, a, std::max(50.0, a * 0.03)) << e.name;
        }
    }
}

// "effectoff" stops them all: the frame is the background alone.
TEST(HeadlessEffects, EffectOffLeavesThePicture)
{
    GameFolder game;
    game.Put("cg/back.tga", SolidTga(640, 480, kBack));
    game.Put("effects/effect01.tga", SolidTga(132, 79, 0xC0C0FF));
    game.Put("script/main.txt", "def main()\n picture 0, \"cg\\\\back.tga\";\n rain;\n snow;\n wait 20;\n effectoff;\n wait 6000;\nend\n");
    const std::string shot = game.File("shot.bmp");
    const Result r = game.Run({{"SABLE_FRAMES", "40"}, {"SABLE_RENDERER", "soft"}, {"SABLE_CAPTURE", "10:" + game.File("on.bmp") + ";39:" + shot}});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_GT(ChangedPixels(ReadFile(game.File("on.bmp"))), 0);
    EXPECT_EQ(ChangedPixels(ReadFile(shot)), 0);
}

} // namespace
