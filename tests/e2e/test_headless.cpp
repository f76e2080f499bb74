// The whole program, headless: frames at the nominal rate of each effect speed, the settings
// written back at exit, a missing setting stopping start-up before the window, and scripted
// input reaching the message hook and the frame.
#include "Headless.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using e2e::Exists;
using e2e::GameFolder;
using e2e::ReadFile;
using e2e::Result;

TEST(Headless, RunsNFramesAtTheNominalRateOfEachEffectSpeed)
{
    const struct {
        const char* speed;
        const char* summary;
    } table[] = {
        {"1", "sablewick: 60 frames, 1.000 s on the virtual clock"},
        {"2", "sablewick: 60 frames, 2.000 s on the virtual clock"},
        {"3", "sablewick: 60 frames, 3.000 s on the virtual clock"},
    };
    for (const auto& row : table) {
        GameFolder game;
        game.Edit("sablewick.ini", "Effect", "Speed", row.speed);
        const Result r = game.Run({{"SABLE_FRAMES", "60"}, {"SABLE_RENDERER", "d3d"}});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find(row.summary), std::string::npos) << r.out;

        // The three files are written back at exit, whole, with CRLF lines and the header.
        const std::string main = ReadFile(game.File("sablewick.ini"));
        EXPECT_EQ(main.rfind("//", 0), 0u);
        EXPECT_NE(main.find(std::string("[Effect]\r\nSpeed=") + row.speed + "\r\n"), std::string::npos);
        EXPECT_NE(main.find("[Sidebar]\r\n"), std::string::npos);
        EXPECT_EQ(ReadFile(game.File("scene.ini")).rfind("//", 0), 0u);
        EXPECT_NE(ReadFile(game.File("scene.ini")).find("[Scenes]\r\nMaxScene=200\r\nScene=0\r\n"), std::string::npos);
        EXPECT_NE(ReadFile(game.File("picture.ini")).find("[Pictures]\r\nMaxPicture=1000\r\nPicture=0\r\n"),
                  std::string::npos);
        EXPECT_TRUE(Exists(game.File("log.html"))); // System/RecordLog is set
    }
}

TEST(Headless, TheSoftwarePathRunsToo)
{
    GameFolder game;
    const Result r = game.Run({{"SABLE_FRAMES", "5"}, {"SABLE_RENDERER", "soft"}});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("sablewick: 5 frames"), std::string::npos) << r.out;
}

TEST(Headless, TheCaptureFrameIsSavedAsABitmapInEitherRenderer)
{
    for (const char* renderer : {"d3d", "soft"}) {
        GameFolder game;
        const Result r = game.Run({{"SABLE_FRAMES", "4"}, {"SABLE_RENDERER", renderer},
                                   {"SABLE_CAPTURE", "3:shot.bmp"}});
        EXPECT_EQ(r.code, 0) << r.err;
        const std::string bmp = ReadFile(game.File("shot.bmp"));
        ASSERT_EQ(bmp.size(), 54u + 640 * 480 * 3) << renderer;
        EXPECT_EQ(bmp.substr(0, 2), "BM");
        int32_t width = 0, height = 0;
        uint16_t bits = 0;
        memcpy(&width, bmp.data() + 18, 4);
        memcpy(&height, bmp.data() + 22, 4);
        memcpy(&bits, bmp.data() + 28, 2);
        EXPECT_EQ(width, 640);
        EXPECT_EQ(std::abs(height), 480);
        EXPECT_EQ(bits, 24);
    }
}

TEST(Headless, AMissingSettingStopsBeforeTheWindowAndWritesNothing)
{
    GameFolder game;
    game.Edit("sablewick.ini", "System", "Title", nullptr);
    const std::string before[3] = {ReadFile(game.File("sablewick.ini")), ReadFile(game.File("scene.ini")),
                                   ReadFile(game.File("picture.ini"))};
    const Result r = game.Run({{"SABLE_FRAMES", "5"}});
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("[初期化エラー] System/Titleが設定されていません"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[ERROR] ユーザー初期化に失敗"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("表示設定"), std::string::npos); // the renderer question is never asked
    EXPECT_EQ(r.out.find("frames"), std::string::npos);   // no window, no frame loop
    EXPECT_FALSE(Exists(game.File("log.html")));
    EXPECT_EQ(ReadFile(game.File("sablewick.ini")), before[0]);
    EXPECT_EQ(ReadFile(game.File("scene.ini")), before[1]);
    EXPECT_EQ(ReadFile(game.File("picture.ini")), before[2]);
}

TEST(Headless, AFailedDeviceStartWritesNothing)
{
    GameFolder game;
    const std::string before = ReadFile(game.File("sablewick.ini"));
    // Mesa then refuses the 3.3 core context the 3D path asks for.
    const Result r = game.Run({{"SABLE_FRAMES", "5"}, {"SABLE_RENDERER", "d3d"}, {"MESA_GL_VERSION_OVERRIDE", "2.1"}});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("[ERROR] "), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("sablewick: 0 frames"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(game.File("sablewick.ini")), before);
}

TEST(Headless, EscapeQuitsAndF1ChangesTheScreenModeSetting)
{
    GameFolder game;
    e2e::WriteFile(game.File("input.txt"), "# frame command arguments\n"
                                           "2 move 100 200\n"
                                           "3 key F1      # full screen\n"
                                           "5 key Escape\n"
                                           "9 key F1\n");
    const Result r = game.Run({{"SABLE_FRAMES", "20"}, {"SABLE_INPUT", "input.txt"}});
    EXPECT_EQ(r.code, 0) << r.err;
    // Escape posts the quit message during the pump of frame 5, so four frames ran.
    EXPECT_NE(r.out.find("sablewick: 4 frames"), std::string::npos) << r.out;
    EXPECT_NE(ReadFile(game.File("sablewick.ini")).find("[Screen]\r\nHeight=480\r\nWidth=640\r\nWindow=0\r\n"),
              std::string::npos);
}

TEST(Headless, TheDebugKeyActsOnThePress)
{
    GameFolder game;
    e2e::WriteFile(game.File("input.txt"), "2 keydown D\n"
                                           "6 keyup D\n"
                                           "8 key 0x20\n");
    const Result r = game.Run({{"SABLE_FRAMES", "10"}, {"SABLE_INPUT", "input.txt"}});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string log = ReadFile(game.File("log.html"));
    const size_t opened = log.find("KilnDebugWindow: opened");
    const size_t closed = log.find("KilnDebugWindow: closed");
    ASSERT_NE(opened, std::string::npos) << log;
    EXPECT_EQ(log.find("KilnDebugWindow: opened", opened + 1), std::string::npos); // held: opened once
    ASSERT_NE(closed, std::string::npos);
    EXPECT_GT(closed, opened);
    EXPECT_EQ(log.find("KilnDebugWindow: closed", closed + 1), std::string::npos);
}

TEST(Headless, AnUnreadableInputFileIsRefused)
{
    GameFolder game;
    game.Put("automation/input.txt", "1 jump high\n");
    Result r = game.Run({{"SABLE_FRAMES", "3"}, {"SABLE_INPUT", "automation/input.txt"}});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("input.txt:1"), std::string::npos) << r.err;
    r = game.Run({{"SABLE_FRAMES", "3"}, {"SABLE_INPUT", "missing.txt"}});
    EXPECT_EQ(r.code, 2);
}

// Every automation setting is read whole: a typo stops the run before it starts (exit code 2)
// rather than running zero frames, or forever, or with the other renderer.
TEST(Headless, UnreadableAutomationSettingsAreRefused)
{
    const struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"SABLE_FRAMES", "abc"},       {"SABLE_FRAMES", "-5"},         {"SABLE_FRAMES", "12x"},
        {"SABLE_RENDERER", "bogus"},   {"SABLE_ANSWER", "maybe"},      {"SABLE_CAPTURE", "garbage"},
        {"SABLE_CAPTURE", "0:x.bmp"},  {"SABLE_CAPTURE", "3:"},
    };
    GameFolder game;
    for (const auto& c : cases) {
        std::map<std::string, std::string> env = {{"SABLE_FRAMES", "3"}};
        env[c.name] = c.value;
        const Result r = game.Run(env);
        EXPECT_EQ(r.code, 2) << c.name << "=" << c.value;
        EXPECT_NE(r.err.find(c.name), std::string::npos) << r.err;
    }
    const char* badLines[] = {"1 wheel 99999999999\n", "1 move 10 ten\n", "1 joydown -1\n"};
    for (const char* line : badLines) {
        game.Put("input.txt", line);
        EXPECT_EQ(game.Run({{"SABLE_FRAMES", "3"}, {"SABLE_INPUT", "input.txt"}}).code, 2) << line;
    }
}

// A settings file the player made read-only is left as it was at exit, and the failed write
// is told (a box naming the file, exit code 4) and logged rather than taken for success.
TEST(Headless, AReadOnlySettingsFileIsKeptAndTheFailedSaveLogged)
{
    GameFolder game;
    const std::string before = ReadFile(game.File("scene.ini"));
    ASSERT_EQ(chmod(game.File("scene.ini").c_str(), 0444), 0);
    const Result r = game.Run({{"SABLE_FRAMES", "3"}});
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_NE(r.err.find("[設定の保存] scene.iniに書き込めませんでした (read-only)"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(game.File("scene.ini")), before);
    const std::string log = ReadFile(game.File("log.html"));
    EXPECT_NE(log.find("cannot write scene.ini"), std::string::npos) << log;
    EXPECT_NE(ReadFile(game.File("sablewick.ini")).find("\r\n"), std::string::npos); // the others are written
}

} // namespace
