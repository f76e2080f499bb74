// The side bar inside the whole program: the pointer opens it at the right edge, a press on the
// music volume slider and one on the fast-text button change those settings, the pointer leaves
// and the bar closes, and the settings are written back at exit. In both render paths.
#include "Headless.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using e2e::GameFolder;
using e2e::ReadFile;
using e2e::Result;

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

} // namespace
