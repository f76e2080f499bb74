// The program as a player and a game's author start it: no display, settings that cannot work
// or cannot be read, input lines and captures that cannot be taken, each ends the run with its
// exit code and a line that says why; and the play command's layout keeps the player's data.
#include "Headless.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace {

using e2e::GameFolder;
using e2e::Launch;
using e2e::ReadFile;
using e2e::Result;
using e2e::WriteFile;

// A run without SABLE_HEADLESS and without any display. The instance lock goes into the
// game's folder, so that parallel tests never see each other's copy as "already running".
Launch Windowed(const GameFolder& game, std::vector<std::string> unset)
{
    Launch launch;
    launch.headless = false;
    launch.unset = std::move(unset);
    launch.unset.push_back("DISPLAY");
    launch.unset.push_back("WAYLAND_DISPLAY");
    launch.env["XDG_RUNTIME_DIR"] = game.path;
    return launch;
}

TEST(StartUp, EachFailureEndsTheRunWithItsCodeAndSaysWhy)
{
    const struct Row {
        const char* name;
        std::function<Launch(GameFolder&)> prepare;
        std::map<std::string, std::string> settings;
        int code;
        std::vector<std::string> said;   // each on standard error
        bool asked;                      // the renderer question was put
    } table[] = {
        {"no display: SDL falls back to offscreen by itself",
         [](GameFolder& g) { return Windowed(g, {"SDL_VIDEODRIVER"}); }, {}, 1,
         {"sablewick: no display found (SDL chose its \"offscreen\" video driver", "set SABLE_HEADLESS=1"}, false},
        {"an offscreen driver the user asked for runs, and its unseen boxes are errors",
         [](GameFolder& g) {
             Launch launch = Windowed(g, {});
             launch.env["SDL_VIDEODRIVER"] = "offscreen";
             return launch;
         },
         {{"SABLE_RENDERER", "soft"}}, 0,
         {"sablewick: error: a message box could not be shown; answered No: [表示設定] 描画にDirect3Dを使いますか？"}, true},
        {"too little work memory",
         [](GameFolder& g) {
             g.Edit("sablewick.ini", "System", "WorkMemory", "1000");
             return Launch();
         },
         {}, 1,
         {"[初期化エラー] System/WorkMemoryが足りません (1000バイト)\n8388608バイト以上を設定してください",
          "[ERROR] ユーザー初期化に失敗"},
         false},
        {"work memory that is not a number",
         [](GameFolder& g) {
             g.Edit("sablewick.ini", "System", "WorkMemory", "64MB");
             return Launch();
         },
         {}, 1,
         {"sablewick.ini [System] WorkMemory=64MB is not a number; taken as 64",
          "[初期化エラー] System/WorkMemoryが足りません (64バイト)"},
         false},
        {"a missing scene.ini is named",
         [](GameFolder& g) {
             unlink(g.File("scene.ini").c_str());
             return Launch();
         },
         {}, 1, {"[初期化エラー] scene.iniが読み込めません", "[ERROR] ユーザー初期化に失敗"}, false},
        {"a settings file with a byte-order mark loads",
         [](GameFolder& g) {
             WriteFile(g.File("sablewick.ini"), "\xEF\xBB\xBF" + ReadFile(g.File("sablewick.ini")));
             return Launch();
         },
         {}, 0, {}, true},
        {"a switch that is not 0 or 1 is warned about on standard error",
         [](GameFolder& g) {
             g.Edit("sablewick.ini", "Effect", "Switch", "on");
             return Launch();
         },
         {}, 0, {"sablewick.ini [Effect] Switch=on is not 0 or 1; taken as 1"}, true},
        {"a settings file that cannot be written at exit: its box, the log's error line, exit code 4",
         [](GameFolder& g) {
             chmod(g.File("picture.ini").c_str(), 0444);
             return Launch();
         },
         {}, 4, {"SystemManager: cannot write picture.ini", "[設定の保存] picture.iniに書き込めませんでした (read-only)"}, true},
    };
    for (const Row& row : table) {
        GameFolder game;
        const Launch launch = row.prepare(game);
        std::map<std::string, std::string> settings = row.settings;
        settings["SABLE_FRAMES"] = "3";
        const Result r = game.Run(settings, 60, launch);
        EXPECT_EQ(r.code, row.code) << row.name << "\n" << r.err;
        for (const std::string& text : row.said) EXPECT_NE(r.err.find(text), std::string::npos) << row.name << "\n" << r.err;
        EXPECT_EQ(r.err.find("表示設定") != std::string::npos, row.asked) << row.name << "\n" << r.err;
        // A start that failed opened no window and ran no frame.
        if (row.code == 1) {
            EXPECT_EQ(r.out.find("frames"), std::string::npos) << row.name;
        } else if (launch.headless) {
            EXPECT_NE(r.out.find("sablewick: 3 frames"), std::string::npos) << row.name;
        }
    }
}

// Each line of the input file is read whole and strictly; the first that cannot be read stops
// the run before it starts, with its line number.
TEST(StartUp, AnInputLineThatCannotBeReadStopsTheRunWithItsNumber)
{
    const std::string longLine = "1 move 10 10" + std::string(600, ' ') + "x";
    const char* lines[] = {
        "abc move 1 2",         "-5 click left",      "4294967306 click right", "10 quit now",
        "0 quit",               "2147483648 quit",    "+5 quit",                "5",
        "1 move 1",             "1 move 1 2 3",       "1 click left right",     "1 click",
        "1 key",                "1 key Return Return", "1 wheel",              "1 wheel 1 2",
        "1 joydown 1 2 3",      "1 joydown",          "1 teleport",             longLine.c_str(),
    };
    GameFolder game;
    for (const char* line : lines) {
        WriteFile(game.File("input.txt"), std::string("# the first line is fine\n2 move 0 0\n") + line + "\n");
        const Result r = game.Run({{"SABLE_FRAMES", "3"}, {"SABLE_INPUT", "input.txt"}});
        EXPECT_EQ(r.code, 2) << line;
        EXPECT_NE(r.err.find("input.txt:3: cannot read"), std::string::npos) << line << "\n" << r.err;
        EXPECT_EQ(r.out.find("frames"), std::string::npos) << line;
    }
    // The largest frame and every command with its arguments are taken.
    WriteFile(game.File("input.txt"), "2147483647 quit\n1 move -5 7\n1 click middle\n1 key 0x1C\n1 wheel -2\n"
                                      "1 joydown 3\n1 joyup 3 1\n1 keydown Left_Ctrl\n2 keyup Left_Ctrl\r\n");
    const Result r = game.Run({{"SABLE_FRAMES", "3"}, {"SABLE_INPUT", "input.txt"}});
    EXPECT_EQ(r.code, 0) << r.err;
}

// A capture that cannot be made fails the run (exit code 3) with a line saying which.
TEST(StartUp, ACaptureThatCannotBeMadeFailsTheRun)
{
    const struct {
        const char* capture;
        const char* said;
    } table[] = {
        {"2:no/such/folder/shot.bmp", "the picture of frame 2 could not be saved to "},
        {"2:shot.bmp;9:late.bmp", "SABLE_CAPTURE frame 9 never ran (the run ended after frame 4)"},
    };
    for (const auto& row : table) {
        for (const char* renderer : {"d3d", "soft"}) {
            GameFolder game;
            const Result r = game.Run({{"SABLE_FRAMES", "4"}, {"SABLE_RENDERER", renderer}, {"SABLE_CAPTURE", row.capture}});
            EXPECT_EQ(r.code, 3) << row.capture << " " << renderer << "\n" << r.err;
            EXPECT_NE(r.err.find(row.said), std::string::npos) << row.capture << "\n" << r.err;
            EXPECT_NE(r.out.find("sablewick: 4 frames"), std::string::npos); // the run itself went on
        }
    }
}

// The play command lays the demo out afresh on every run but keeps the player's settings, seen
// lists, saves and log.
TEST(PlayCommand, LayingOutTheGameTwiceKeepsThePlayersData)
{
    GameFolder source;
    source.Put("script/main.txt", "function main() {}\n");
    char t[] = "/tmp/sable-playXXXXXX";
    const std::string dest = mkdtemp(t);
    const std::string layout = "'" SABLE_SOURCE_DIR "/scripts/lay-out-game.sh' '" + source.path + "' '" + dest + "'";
    ASSERT_EQ(std::system(layout.c_str()), 0);
    EXPECT_EQ(ReadFile(dest + "/script/main.txt"), "function main() {}\n");
    EXPECT_EQ(ReadFile(dest + "/sablewick.ini"), ReadFile(source.File("sablewick.ini")));

    // The player changes a setting, sees a scene, saves and plays with the log on.
    const std::string settings =
        testfiles::EditIniKey(ReadFile(dest + "/sablewick.ini"), "Effect", "Speed", "2");
    WriteFile(dest + "/sablewick.ini", settings);
    WriteFile(dest + "/scene.ini", "[Scenes]\r\nMaxScene=200\r\nScene=1\r\nKey[000]=prologue\r\n");
    mkdir((dest + "/savedata").c_str(), 0755);
    WriteFile(dest + "/savedata/data001.sav", std::string(88088, '\x01'));
    WriteFile(dest + "/log.html", "<html>last run</html>");
    // A data file the player broke is laid out afresh; the game's new files arrive.
    WriteFile(dest + "/script/main.txt", "broken");
    source.Put("script/extra.txt", "new\n");

    ASSERT_EQ(std::system(layout.c_str()), 0);
    EXPECT_EQ(ReadFile(dest + "/sablewick.ini"), settings);
    EXPECT_NE(settings.find("Speed=2"), std::string::npos) << settings;
    EXPECT_NE(ReadFile(dest + "/scene.ini").find("Key[000]=prologue"), std::string::npos);
    EXPECT_EQ(ReadFile(dest + "/savedata/data001.sav").size(), 88088u);
    EXPECT_EQ(ReadFile(dest + "/log.html"), "<html>last run</html>");
    EXPECT_EQ(ReadFile(dest + "/picture.ini"), ReadFile(source.File("picture.ini")));
    EXPECT_EQ(ReadFile(dest + "/script/main.txt"), "function main() {}\n");
    EXPECT_EQ(ReadFile(dest + "/script/extra.txt"), "new\n");
    std::system(("rm -rf '" + dest + "'").c_str());
}

} // namespace
