// The story's messages in the whole program: a script of three messages, the first with a
// speaker, runs headless in both render paths; captured frames show the text coming in
// character by character, the speaker's name above it, and the next message after a scripted
// click. The two paths draw the same text with different rasterisers (the bitmap font made by
// the font maker, and the software path's system font), so their captures are compared by
// where and how much ink they show, within the tolerances stated below.
#include "Headless.h"
#include "MessageFont.h"

#include "files/FontBuilder.h"
#include "platform/KilnFont.h"
#include "platform/ShiftJis.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using e2e::Capture;
using e2e::GameFolder;
using e2e::Ink;
using e2e::ReadFile;
using e2e::Result;

const char* const kFirst = "アン「こんにちは、今日はいい天気ですね。」";
const char* const kSecond = "二つ目のメッセージです。";
const char* const kThird = "三つ目のメッセージ。";


// The speaker's name stands at (16, 336), the text from (16, 368) (TextWindow/X 0, Y 336).
Ink NameInk(const Capture& c) { return c.InkIn(0, 330, 640, 366); }
Ink TextInk(const Capture& c) { return c.InkIn(0, 366, 640, 480); }

// The game: the script, and "fonts\sablewick.lfd" with its glyph archive made by the font maker
// from IPA Gothic for the characters of the script.
void MakeGame(const GameFolder& game)
{
    const std::string script = std::string("def main()\n") + SJ(kFirst) + "\n\n" + SJ(kSecond) + "\n\n" +
                               SJ(kThird) + "\n\nend\n";
    game.Put("script/main.txt", script);
    FontBuilder::Result r;
    std::string error;
    ASSERT_TRUE(e2e::MakeMessageFont(std::initializer_list<const char*>{kFirst, kSecond, kThird}, &r, &error)) << error;
    game.Put("fonts/sablewick.lfd", std::string(r.lfd.begin(), r.lfd.end()));
    game.Put("fonts/sablewick.lag", std::string(r.lag.begin(), r.lag.end()));
}

constexpr int kEarly = 8, kMiddle = 30, kShown = 80, kClick = 90, kAfter = 150;

struct PathRun {
    Capture early, middle, shown, after;
};

void RunPath(const char* renderer, PathRun* run)
{
    GameFolder game;
    MakeGame(game);
    if (::testing::Test::HasFatalFailure()) return;
    game.Put("input.txt", "1 move 320 240\n" + std::to_string(kClick) + " click left\n");
    const std::string captures = std::to_string(kEarly) + ":early.bmp;" + std::to_string(kMiddle) + ":middle.bmp;" +
                                 std::to_string(kShown) + ":shown.bmp;" + std::to_string(kAfter) + ":after.bmp";
    const Result r = game.Run({{"SABLE_FRAMES", std::to_string(kAfter + 2)},
                               {"SABLE_RENDERER", renderer},
                               {"SABLE_INPUT", "input.txt"},
                               {"SABLE_CAPTURE", captures}});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(run->early.Load(game.File("early.bmp"))) << renderer;
    ASSERT_TRUE(run->middle.Load(game.File("middle.bmp"))) << renderer;
    ASSERT_TRUE(run->shown.Load(game.File("shown.bmp"))) << renderer;
    ASSERT_TRUE(run->after.Load(game.File("after.bmp"))) << renderer;
}

void ExpectProgressiveText(const PathRun& run, const char* renderer)
{
    const Ink early = TextInk(run.early), middle = TextInk(run.middle), shown = TextInk(run.shown);
    // 17 characters come in 3 frames apart: few by frame 8, about half by 30, all by 80.
    EXPECT_GT(early.pixels, 0) << renderer;
    EXPECT_LT(early.pixels * 3, middle.pixels) << renderer;
    EXPECT_LT(middle.pixels, shown.pixels) << renderer;
    EXPECT_LT(early.right, middle.right) << renderer;
    EXPECT_LT(middle.right, shown.right) << renderer;
    EXPECT_GE(shown.left, 14) << renderer;
    EXPECT_LE(shown.left, 22) << renderer;
    EXPECT_GE(shown.top, 366) << renderer;
    EXPECT_LE(shown.bottom, 368 + 24) << renderer; // one line
    // The brackets and the name are not in the shown text: 17 characters of 24 pixels.
    EXPECT_GT(shown.right, 16 + 16 * 24) << renderer;
    EXPECT_LT(shown.right, 16 + 17 * 24 + 4) << renderer;
    // The name stands above the text from the first frame on.
    const Ink name = NameInk(run.early);
    EXPECT_GT(name.pixels, 20) << renderer;
    EXPECT_LT(name.right, 16 + 2 * 24 + 4) << renderer;
}

void ExpectTheClickPassedTheMessage(const PathRun& run, const char* renderer)
{
    const Ink name = NameInk(run.after), text = TextInk(run.after), before = TextInk(run.shown);
    EXPECT_EQ(name.pixels, 0) << renderer; // the second message has no speaker
    EXPECT_GT(text.pixels, 0) << renderer;
    // "二つ目のメッセージです。" is 12 characters: shorter than the first message.
    EXPECT_LT(text.right, before.right - 24) << renderer;
    EXPECT_GT(text.right, 16 + 10 * 24) << renderer;
}

TEST(HeadlessMessages, TextAppearsProgressivelyAndAdvancesOnAClickInBothPaths)
{
    PathRun d3d, soft;
    RunPath("d3d", &d3d);
    if (HasFatalFailure()) return;
    RunPath("soft", &soft);
    if (HasFatalFailure()) return;
    for (const auto& [run, name] : {std::pair{&d3d, "d3d"}, std::pair{&soft, "soft"}}) {
        ExpectProgressiveText(*run, name);
        ExpectTheClickPassedTheMessage(*run, name);
    }
    // The two paths against each other: the finished first message's ink box within 6 pixels
    // on every side, and its amount of ink within a third of the other's (different glyph
    // rasterisers and antialiasing, same characters in the same cells).
    const Ink a = TextInk(d3d.shown), b = TextInk(soft.shown);
    EXPECT_NEAR(a.left, b.left, 6);
    EXPECT_NEAR(a.right, b.right, 6);
    EXPECT_NEAR(a.top, b.top, 6);
    EXPECT_NEAR(a.bottom, b.bottom, 6);
    EXPECT_NEAR(double(a.pixels), double(b.pixels), double(std::max(a.pixels, b.pixels)) / 3.0);
    const Ink c = TextInk(d3d.after), d = TextInk(soft.after);
    EXPECT_NEAR(c.right, d.right, 6);
    EXPECT_NEAR(double(c.pixels), double(d.pixels), double(std::max(c.pixels, d.pixels)) / 3.0);
    // Printed for the record of how close the paths are.
    printf("ink d3d %d soft %d; box d3d %d,%d-%d,%d soft %d,%d-%d,%d\n", a.pixels, b.pixels, a.left, a.top, a.right,
           a.bottom, b.left, b.top, b.right, b.bottom);
}

} // namespace
