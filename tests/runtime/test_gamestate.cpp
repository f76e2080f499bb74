// The game-state block's file layout, the overlay levels of the frame, and the window-message
// hook.
#include "platform/Kiln.h"
#include "platform/KilnLog.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <iterator>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Marks one field of the block with a byte value.
#define FIELD(member) #member, [](GameState& g, uint8_t v) { memset(&g.member, v, sizeof g.member); }

// The block as a save file holds it: written to a file and read back as bytes.
std::vector<uint8_t> AsFile(const GameState& state)
{
    const std::string path = ::testing::TempDir() + "gamestate_layout.sav";
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (!f) return {};
    EXPECT_EQ(fwrite(&state, 1, sizeof state, f), sizeof state);
    fclose(f);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    remove(path.c_str());
    return bytes;
}

TEST(GameStateLayout, EveryFieldSitsAtItsFileOffset)
{
    // Offsets and sizes of the save-file format, written out by hand: each field is marked in a
    // zeroed block, and the file written from it must hold the mark there and nowhere else.
    const struct {
        const char* name;
        void (*mark)(GameState&, uint8_t);
        size_t offset, size;
    } table[] = {
        {FIELD(label), 0x0000, 256},          {FIELD(layers), 0x0100, 38912},
        {FIELD(machineRunning), 0x9A0C, 1},   {FIELD(windowX), 0x9A10, 4},
        {FIELD(bgmOnce), 0x9A18, 1},
        {FIELD(bgmName), 0x9A20, 256},        {FIELD(bgmPlaying), 0x9B20, 1},
        {FIELD(effects), 0xDAE0, 72},         {FIELD(moviePlaying), 0xDB28, 1},
        {FIELD(movieSlot), 0xDF2C, 4},        {FIELD(blackLevel), 0xDF30, 4},
        {FIELD(reverseLevel), 0xDF40, 4},     {FIELD(waitFrames), 0xDF44, 4},
        {FIELD(debugWindowOpen), 0xDF48, 1},  {FIELD(camera), 0xDF4C, 44},
        {FIELD(speakerName), 0xDF79, 256},    {FIELD(textWindowX), 0xE07C, 4},
        {FIELD(sidebarEnabled), 0xE084, 1},   {FIELD(sidebarMouse), 0xE088, 32},
        {FIELD(novelMode), 0xE0A8, 1},        {FIELD(choiceActive), 0xE0AA, 1},
        {FIELD(quake), 0xE0B0, 12},           {FIELD(colorFilter), 0xE0BC, 12},
        {FIELD(voicePrefixes), 0xE0C8, 4224}, {FIELD(voiceOnceName), 0xF149, 256},
        {FIELD(windowAnim), 0xF24C, 24},      {FIELD(autoMode), 0xF264, 1},
        {FIELD(autoSpeed), 0xF268, 4},        {FIELD(snapshot), 0xF26C, 26028},
    };
    static GameState state;
    for (const auto& row : table) {
        memset(&state, 0, sizeof state);
        row.mark(state, 0xA5);
        const std::vector<uint8_t> file = AsFile(state);
        ASSERT_EQ(file.size(), 88088u) << row.name;
        size_t inside = 0, outside = 0;
        for (size_t i = 0; i < file.size(); ++i) {
            const bool in = i >= row.offset && i < row.offset + row.size;
            if (file[i] == 0xA5) ++(in ? inside : outside);
        }
        EXPECT_EQ(inside, row.size) << row.name;
        EXPECT_EQ(outside, 0u) << row.name;
    }
}

// Numbers are stored little-endian at their offsets, so a save made here is the same file on
// any build.
TEST(GameStateLayout, BytesOfTheBlockAreTheFile)
{
    static GameState state{};
    memset(&state, 0, sizeof state);
    state.layers[63].alpha = 0x11223344;
    state.autoSpeed = 50;
    state.snapshot.frames[31].callerFrameBase = 0xA1B2C3D4;
    state.snapshot.leftOperand = -2;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&state);
    const size_t alpha = 0x100 + 608 * 63 + 576;
    EXPECT_EQ(bytes[alpha], 0x44);
    EXPECT_EQ(bytes[alpha + 3], 0x11);
    EXPECT_EQ(bytes[0xF268], 50);
    EXPECT_EQ(bytes[0x1337C + 292 * 31 + 288], 0xD4);
    EXPECT_EQ(bytes[0x1580C], 0xFE);
    EXPECT_EQ(bytes[0x1580F], 0xFF);
}

struct Fade {
    int level, step;
    bool novel;
    int frames;
    int endLevel, endStep;
};

TEST(Overlays, LevelsMoveByTheirStepAndStopAtTheEnds)
{
    const Fade table[] = {
        {0, 8, false, 40, 255, 0},    // clamps at 255
        {255, -7, false, 40, 0, 0},   // clamps at 0
        {0, 8, true, 40, 128, 0},     // novel mode: meets 128 and stops
        {0, 3, true, 100, 128, 0},    // crosses 128 (126 -> 129): stops there too
        {0, 24, true, 100, 128, 0},   // the same fade at effect speed 3
        {0, 16, true, 100, 128, 0},   // and at effect speed 2
        {255, -5, true, 100, 128, 0}, // coming down through 128
        {128, -8, true, 100, 0, 0},   // starting at 128 it goes on
        {100, 0, true, 10, 100, 0},   // no step: nothing moves
        {0, 300, false, 1, 255, 0},
        // A loaded block may hold any level and step: the sum goes past the ends without wrapping.
        {INT32_MAX - 10, 100, false, 1, 255, 0},
        {INT32_MIN + 10, -100, false, 1, 0, 0},
        {INT32_MAX, INT32_MAX, true, 1, 255, 0},
    };
    for (const Fade& f : table) {
        int level = f.level, step = f.step;
        for (int i = 0; i < f.frames; ++i) SystemManager::StepOverlayLevel(&level, &step, f.novel);
        EXPECT_EQ(level, f.endLevel) << f.level << " step " << f.step << (f.novel ? " novel" : "");
        EXPECT_EQ(step, f.endStep) << f.level << " step " << f.step;
    }
}

TEST(Overlays, OnlyTheBlackLevelHasTheNovelStop)
{
    static GameState state{};
    state.novelMode = 1;
    state.blackLevel = state.whiteLevel = 120;
    state.blackStep = state.whiteStep = 8;
    SystemManager::StepOverlays(state);
    EXPECT_EQ(state.blackLevel, 128);
    EXPECT_EQ(state.blackStep, 0);
    EXPECT_EQ(state.whiteLevel, 128);
    EXPECT_EQ(state.whiteStep, 8);
    SystemManager::StepOverlays(state);
    EXPECT_EQ(state.blackLevel, 128);
    EXPECT_EQ(state.whiteLevel, 136);
}

// A trace longer than the line it is composed in is cut before a two-byte character, never
// between its bytes (a lone lead byte turns into a replacement mark in the log).
TEST(Trace, ALongTraceIsCutOnACharacterBoundary)
{
    char folder[] = "/tmp/sable-traceXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string log = std::string(folder) + "/log";
    ASSERT_TRUE(KilnLog::Open(log.c_str()));
    const std::string text = std::string(1022, 'a') + "\x82\xa0" + "tail"; // "あ" across the end
    SystemManager::Trace("%s", text.c_str());
    KilnLog::Close();
    std::ifstream in(log + ".html", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string html = all.str();
    EXPECT_NE(html.find(std::string(1022, 'a')), std::string::npos);
    EXPECT_EQ(html.find(std::string(1022, 'a') + "?"), std::string::npos) << "the pair was split";
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

TEST(MessageHook, F1TogglesTheScreenModeAndTheSettingFollows)
{
    Kiln::SetScreenInfo(640, 480, true);
    gSettings.Screen.Window = true;
    EXPECT_TRUE(SystemManager::MessageHook(Kiln::WM_KEYDOWN, Kiln::VK_F1, 0));
    EXPECT_FALSE(Kiln::IsWindowed());
    EXPECT_FALSE(gSettings.Screen.Window);
    EXPECT_TRUE(SystemManager::MessageHook(Kiln::WM_KEYDOWN, Kiln::VK_F1, 0));
    EXPECT_TRUE(gSettings.Screen.Window);
    EXPECT_TRUE(SystemManager::MessageHook(0x0101, Kiln::VK_F1, 0)); // other messages: nothing
    EXPECT_TRUE(gSettings.Screen.Window);
}

} // namespace
