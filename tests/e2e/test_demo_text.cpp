// Text the same in both render paths, with the demo's own message font: a message holding
// characters of code page 932's NEC and IBM rows (①, ㎝, Ⅲ, 髙, 﨑) and a line of half-width
// characters, then the backlog holding it, run headless in each path and compared.
//
// The paths draw the same characters with different rasterisers (the OpenGL path the font's
// glyph sheets, the software path the system font), so the captures are compared by where and
// how much ink each line shows: its ink box within 6 pixels on every side, and its amount of ink
// within a third of the other's. A character the font lacks is a blank in the OpenGL path (as
// the NEC rows were), and a character the backlog drops is missing from its line (as the
// half-width ones were): both move a box edge by a whole character, 24 pixels.
#include "tests/e2e/Headless.h"

#include "platform/ShiftJis.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using e2e::Capture;
using e2e::GameFolder;
using e2e::Ink;
using e2e::Result;

// Line 1: eight two-byte characters, five of them from the NEC and IBM rows. Line 2: nine ASCII
// characters and four half-width katakana that merge into two (ｶﾞ is ガ): eleven characters.
const char* const kLine1 = "①㎝Ⅲ髙﨑の記号";
const char* const kLine2 = "ABCxyz123ｶﾞｷﾞ";
constexpr int kLine1Chars = 8, kLine2Chars = 11;

constexpr int kShown = 100;    // the whole message is in
constexpr int kWheel = 110;    // the wheel turned away: the backlog opens
constexpr int kBacklog = 200;  // the backlog's page has slid in


struct PathRun {
    Capture shown, backlog;
};

void RunPath(const char* renderer, PathRun* run)
{
    GameFolder game;
    const std::string fonts = SABLE_DEMO_DATA "/fonts.bin";
    ASSERT_TRUE(std::filesystem::exists(fonts)) << fonts << " is missing: the demo_data target makes it";
    game.Put("fonts.bin", e2e::ReadFile(fonts));
    game.Put("script/main.txt", std::string("def main()\n") + SJ(kLine1) + "\n" + SJ(kLine2) + "\n\nend\n");
    game.Put("input.txt", "1 move 320 240\n" + std::to_string(kWheel) + " wheel 1\n");
    const std::string captures = std::to_string(kShown) + ":shown.bmp;" + std::to_string(kBacklog) + ":backlog.bmp";
    const Result r = game.Run({{"SABLE_FRAMES", std::to_string(kBacklog + 2)},
                               {"SABLE_RENDERER", renderer},
                               {"SABLE_INPUT", "input.txt"},
                               {"SABLE_CAPTURE", captures}});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(run->shown.Load(game.File("shown.bmp"))) << renderer;
    ASSERT_TRUE(run->backlog.Load(game.File("backlog.bmp"))) << renderer;
    const std::string keep = SABLE_BUILD_DIR "/tests/";
    std::filesystem::copy_file(game.File("shown.bmp"), keep + "demo_text_" + renderer + "_message.bmp",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(game.File("backlog.bmp"), keep + "demo_text_" + renderer + "_backlog.bmp",
                               std::filesystem::copy_options::overwrite_existing);
}

// A line of n characters drawn from x: its ink starts within the first character and ends
// within the last.
void ExpectLine(const Ink& ink, int x, int n, const std::string& what)
{
    EXPECT_GE(ink.left, x) << what;
    EXPECT_LE(ink.left, x + 8) << what;
    EXPECT_GT(ink.right, x + (n - 1) * 24) << what;
    EXPECT_LE(ink.right, x + n * 24 + 4) << what;
}

void ExpectSame(const Ink& a, const Ink& b, const std::string& what)
{
    EXPECT_NEAR(a.left, b.left, 6) << what;
    EXPECT_NEAR(a.right, b.right, 6) << what;
    EXPECT_NEAR(a.top, b.top, 6) << what;
    EXPECT_NEAR(a.bottom, b.bottom, 6) << what;
    EXPECT_NEAR(double(a.pixels), double(b.pixels), double(std::max(a.pixels, b.pixels)) / 3.0) << what;
    printf("%s: ink d3d %d soft %d; box d3d %d,%d-%d,%d soft %d,%d-%d,%d\n", what.c_str(), a.pixels, b.pixels, a.left,
           a.top, a.right, a.bottom, b.left, b.top, b.right, b.bottom);
}

TEST(DemoText, CodePageRowsAndHalfWidthLinesAreTheSameInBothPathsAndInTheBacklog)
{
    PathRun d3d, soft;
    RunPath("d3d", &d3d);
    if (HasFatalFailure()) return;
    RunPath("soft", &soft);
    if (HasFatalFailure()) return;
    // The message: line 1 from (16, 368), line 2 one line (24 + 2) below it.
    struct Region {
        const char* what;
        int x, y, chars;
        bool backlog;
    } const regions[] = {
        {"message line 1", 16, 368, kLine1Chars, false},
        {"message line 2", 16, 394, kLine2Chars, false},
        {"backlog line 1", 56, 40, kLine1Chars, true},
        {"backlog line 2", 56, 64, kLine2Chars, true},
    };
    for (const Region& r : regions) {
        const auto inkOf = [&r](const PathRun& run) {
            const Capture& c = r.backlog ? run.backlog : run.shown;
            return c.InkIn(r.x - 8, r.y - 2, 560, r.y + 24); // the backlog's scroll bar stands at x 568
        };
        const Ink a = inkOf(d3d), b = inkOf(soft);
        ExpectLine(a, r.x, r.chars, std::string(r.what) + ", d3d");
        ExpectLine(b, r.x, r.chars, std::string(r.what) + ", soft");
        ExpectSame(a, b, r.what);
    }
    // Each of the first five characters (the NEC and IBM rows) has ink of its own in both paths.
    for (int k = 0; k < 5; ++k)
        for (const auto& [run, name] : {std::pair{&d3d, "d3d"}, std::pair{&soft, "soft"}}) {
            EXPECT_GT(run->shown.InkIn(16 + 24 * k, 366, 16 + 24 * (k + 1), 394).pixels, 10) << name << ", character " << k;
            EXPECT_GT(run->backlog.InkIn(56 + 24 * k, 38, 56 + 24 * (k + 1), 64).pixels, 10) << name << ", backlog character " << k;
        }
}

} // namespace
