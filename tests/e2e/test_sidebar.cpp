// The side bar inside the whole program: the pointer opens it at the right edge, a press on the
// music volume slider and one on the fast-text button change those settings, the pointer leaves
// and the bar closes, and the settings are written back at exit; タイトルへ and クイックロード
// pressed over the open backlog take it away with the game it belonged to. In both render paths.
#include "Headless.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

namespace {

using e2e::GameFolder;
using e2e::ReadFile;
using e2e::PixelAt;
using e2e::Result;
using e2e::SolidTga;

TEST(HeadlessSidebar, ChangesSettingsThatAreWrittenBack)
{
    for (const char* renderer : {"soft", "d3d"}) {
        GameFolder game;
        game.Put("script/main.txt", "def main()\n wait 6000;\nend\n");
        // The fixture's bar: BgmVolume at (12, 308) 134 x 14, MessageSpeedFast at (12, 113), both
        // relative to the bar, whose left edge is 425 once it is fully out.
        game.Put("input.txt", "5 move 620 100\n"
                              "6 move 520 200\n"
                              "80 move 487 315\n"
                              "81 click left\n"
                              "90 move 487 120\n"
                              "91 click left\n"
                              "100 move 300 200\n");
        const Result r = game.Run({{"SABLE_FRAMES", "200"}, {"SABLE_RENDERER", renderer}, {"SABLE_INPUT", "input.txt"}});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string ini = ReadFile(game.File("sablewick.ini"));
        const auto section = [&ini](const std::string& name) {
            const size_t at = ini.find("[" + name + "]");
            return at == std::string::npos ? std::string() : ini.substr(at, ini.find('[', at + 1) - at);
        };
        // (487 - 12 - 425) / 134 x 100 = 37.3: the slider sets 37.
        EXPECT_NE(section("Bgm").find("Volume=37"), std::string::npos) << renderer << "\n" << section("Bgm");
        EXPECT_NE(section("Text").find("FastText=1"), std::string::npos) << renderer << "\n" << section("Text");
    }
}

// The bar stays usable over the open backlog. Its タイトルへ and クイックロード replace the game
// the backlog's page belongs to: the page goes with it, and the new game is seen and runs. The
// script shows a message and turns the screen white once it is passed; the backlog's frame
// picture is green over the whole screen.
TEST(HeadlessSidebar, TitleAndQuickLoadOverTheBacklogCloseIt)
{
    // The fixture's bar is out some 40 frames after the pointer touches the right edge; its
    // buttons lie at x 12 of the bar (left edge 425 once out): Title at y 8, QuickSave at 413,
    // QuickLoad at 428.
    const auto press = [](int frame, int y) {
        return std::to_string(frame) + " move 500 " + std::to_string(y) + "\n" + std::to_string(frame + 1) + " click left\n";
    };
    const std::string saveThenOpen = "5 move 620 100\n7 move 520 200\n" + press(60, 420) + "70 move 300 200\n80 wheel 1\n" +
                                     "90 move 620 100\n92 move 520 200\n";
    const struct Row {
        const char* name;
        std::string input;
    } rows[] = {
        {"タイトルへ", saveThenOpen + press(140, 15) + "150 move 300 200\n200 click left\n"},
        {"クイックロード", saveThenOpen + press(140, 435) + "150 move 300 200\n200 click left\n"},
    };
    for (const char* renderer : {"soft", "d3d"}) {
        for (const Row& row : rows) {
            GameFolder game;
            mkdir(game.File("savedata").c_str(), 0755);
            game.Put("parts/backlog.tga", SolidTga(640, 480, 0x00C000));
            game.Put("parts/textwindow.tga", SolidTga(640, 144, 0x303030));
            game.Put("script/main.txt", "def main()\n openwindow;\n print \"a\";\n nextline;\n white;\n wait 6000;\nend\n");
            game.Put("input.txt", row.input);
            const Result r = game.Run({{"SABLE_FRAMES", "240"},
                                       {"SABLE_RENDERER", renderer},
                                       {"SABLE_INPUT", "input.txt"},
                                       {"SABLE_CAPTURE", "130:open.bmp;180:after.bmp;235:passed.bmp"}});
            ASSERT_EQ(r.code, 0) << renderer << " " << row.name << "\n" << r.err;
            EXPECT_TRUE(e2e::Exists(game.File("savedata/quicksave.sav"))) << renderer << " " << row.name;
            EXPECT_EQ(PixelAt(ReadFile(game.File("open.bmp")), 100, 100), 0x00C000u) << renderer << " " << row.name << ": the backlog is open";
            EXPECT_NE(PixelAt(ReadFile(game.File("after.bmp")), 100, 100), 0x00C000u) << renderer << " " << row.name << ": the backlog went with its game";
            EXPECT_EQ(PixelAt(ReadFile(game.File("passed.bmp")), 100, 100), 0xFFFFFFu) << renderer << " " << row.name << ": the new game runs and takes the click";
        }
    }
}

} // namespace
