// The script machine inside the whole program: the script named by Adventure/Script runs a step
// per frame with the runtime's own command handlers.
#include "Headless.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using e2e::GameFolder;
using e2e::ReadFile;
using e2e::Result;

// A script that waits, then divides by zero: the division's trace line in the log shows whether
// the wait let it through within the run's three frames.
TEST(HeadlessScript, WaitHoldsTheScriptAcrossFrames)
{
    const struct {
        const char* wait;
        bool reached;
    } table[] = {
        {"600", false}, // ten seconds: still waiting after three frames
        {"2", true},    // set in frame 1, over in frame 2
    };
    for (const auto& row : table) {
        GameFolder game;
        game.Put("script/main.txt", std::string("def main()\n var n;\n wait ") + row.wait + ";\n n = 1 / 0;\nend\n");
        const Result r = game.Run({{"SABLE_FRAMES", "3"}});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("sablewick: 3 frames"), std::string::npos) << r.out;
        const std::string log = ReadFile(game.File("log.html")); // System/RecordLog is set
        ASSERT_FALSE(log.empty()) << "wait " << row.wait;
        EXPECT_EQ(log.find("Divide by 0") != std::string::npos, row.reached) << "wait " << row.wait << "\n" << log;
    }
}

} // namespace
