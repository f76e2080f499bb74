// SABLE_FRAME_TIMES, the benches' record of each frame's wall-clock time: one line a frame run,
// and a file that cannot be written is an automation output failure (exit code 3).
#include "tests/e2e/Headless.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using e2e::GameFolder;
using e2e::Result;

TEST(FrameTimes, OneLineForEveryFrameRunAndAFailureToWriteIsReported)
{
    GameFolder game;
    game.Put("script/main.txt", "def main()\n  wait 1000;\nend\n");
    Result r = game.Run({{"SABLE_FRAMES", "12"}, {"SABLE_RENDERER", "soft"}, {"SABLE_FRAME_TIMES", "times.txt"}});
    ASSERT_EQ(r.code, 0) << r.err;
    std::istringstream in(e2e::ReadFile(game.File("times.txt")));
    long frame = 0, expected = 1;
    double ms = -1;
    while (in >> frame >> ms) {
        EXPECT_EQ(frame, expected++);
        EXPECT_GE(ms, 0.0);
        EXPECT_LT(ms, 60000.0);
    }
    EXPECT_EQ(expected - 1, 12) << "one line for each of the 12 frames";

    r = game.Run({{"SABLE_FRAMES", "3"}, {"SABLE_RENDERER", "soft"}, {"SABLE_FRAME_TIMES", "no-such-folder/times.txt"}});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("no-such-folder/times.txt"), std::string::npos) << r.err;
}

} // namespace
