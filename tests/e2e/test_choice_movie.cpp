// Choices and movies in the whole program, headless: a choice whose two branches show different
// screens, chosen by a scripted click (and by cursor keys and Enter), and a movie made by the
// ffmpeg tool that plays over the screen in the Direct3D path, in order, after which a damaged
// movie is skipped with a line in the log.
#include "Headless.h"
#include "tests/MovieFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using e2e::GameFolder;
using e2e::ReadFile;
using e2e::Result;
using e2e::SolidTga;

// The pixel (x, y) of a captured 24-bit BMP as 0xRRGGBB, or 0xFFFFFFFF when it is missing.
uint32_t PixelAt(const std::string& bmp, int x, int y)
{
    if (bmp.size() < 54 + 640 * 480 * 3) return 0xFFFFFFFFu;
    int32_t height = 0;
    memcpy(&height, bmp.data() + 22, 4);
    const int row = height > 0 ? 479 - y : y;
    const auto* p = reinterpret_cast<const uint8_t*>(bmp.data() + 54 + (row * 640 + x) * 3);
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Header 400 x 300, bars 320 x 40: with two choices the bars stand at y 100 and 200.
void PutChoicePictures(const GameFolder& game)
{
    game.Put("parts/choice.tga", SolidTga(400, 300, 0x202020));
    game.Put("parts/choicebar.tga", SolidTga(320, 40, 0x0000FF));
    game.Put("parts/choicebar_over.tga", SolidTga(320, 40, 0xFF0000));
}

// Choice 0 turns the screen white, choice 1 grey.
const char kChoiceScript[] = "def main()\n"
                             "  var c;\n"
                             "  select \"one\", \"two\";\n"
                             "  c = getselect;\n"
                             "  if c == 0 then\n"
                             "    white;\n"
                             "  end else\n"
                             "    white 100;\n"
                             "  end\n"
                             "  wait 1000;\n"
                             "end\n";

// The choice script in a game folder with the window's pictures, run with the given input.
Result RunChoice(const GameFolder& game, const std::string& input)
{
    PutChoicePictures(game);
    game.Put("script/main.txt", kChoiceScript);
    game.Put("input.txt", input);
    return game.Run({{"SABLE_FRAMES", "120"}, {"SABLE_INPUT", "input.txt"},
                     {"SABLE_CAPTURE", "60:open.bmp;110:after.bmp"}});
}

TEST(HeadlessChoice, AClickOnABarTakesItsBranch)
{
    const struct {
        int y;          // pointer on bar 0 (y 100-140) or bar 1 (200-240)
        uint32_t after; // the branch's screen
    } table[] = {{120, 0xFFFFFF}, {220, 0x646464}};
    for (const auto& row : table) {
        GameFolder game;
        const Result r = RunChoice(game, "70 move 320 " + std::to_string(row.y) + "\n80 click left\n");
        ASSERT_EQ(r.code, 0) << r.err;
        // While open: the window over the black screen, choice 0 highlighted.
        const std::string open = ReadFile(game.File("open.bmp"));
        EXPECT_EQ(PixelAt(open, 320, 120), 0xFF0000u);
        EXPECT_EQ(PixelAt(open, 320, 220), 0x0000FFu);
        EXPECT_EQ(PixelAt(open, 320, 40), 0x202020u);
        const std::string after = ReadFile(game.File("after.bmp"));
        EXPECT_EQ(PixelAt(after, 320, 120), row.after) << "bar at " << row.y;
        EXPECT_EQ(PixelAt(after, 20, 460), row.after) << "bar at " << row.y;
    }
}

TEST(HeadlessChoice, AClickOffTheBarsChoosesNothing)
{
    GameFolder game;
    const Result r = RunChoice(game, "70 move 20 460\n80 click left\n");
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string after = ReadFile(game.File("after.bmp"));
    EXPECT_EQ(PixelAt(after, 320, 220), 0x0000FFu); // still open, choice 1 not highlighted
    EXPECT_EQ(PixelAt(after, 20, 460), 0x000000u);
}

// The cursor keys and Enter reach the window through the virtual pad that the text window's
// input binds when the machine starts (ScriptDriver::BindKeys); enabled once that lands.
TEST(HeadlessChoice, DISABLED_CursorKeysAndEnterTakeTheBranch)
{
    GameFolder game;
    const Result r = RunChoice(game, "70 key 0xD0\n80 key 0x1C\n");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(PixelAt(ReadFile(game.File("after.bmp")), 320, 120), 0x646464u);
}

using testfiles::MakeColourMovie;
int ColourOf(uint32_t rgb) { return testfiles::MovieColourOf(rgb); }

TEST(HeadlessMovie, PlaysOverTheScreenInOrderThenADamagedOneIsSkipped)
{
    GameFolder game;
    game.Put("movie/.keep", "");
    ASSERT_TRUE(MakeColourMovie(game.File("movie/m.mp4"))) << "ffmpeg could not make the movie";
    const std::string whole = ReadFile(game.File("movie/m.mp4"));
    game.Put("movie/cut.mp4", whole.substr(0, whole.size() / 2));
    // The movie lasts 180 frames; the script waits 200, then shows white, then tries the damaged
    // movie and clears the white: frame 215 shows the script went on past it.
    game.Put("script/main.txt", "def main()\n"
                                "  movie \"movie\\\\m.mp4\";\n"
                                "  wait 200;\n"
                                "  keywait;\n"
                                "  white;\n"
                                "  wait 10;\n"
                                "  movie \"movie\\\\cut.mp4\";\n"
                                "  keywait;\n"
                                "  white 0;\n"
                                "  wait 1000;\n"
                                "end\n");
    const int shots[] = {10, 30, 50, 70, 90, 110, 130, 150, 170};
    std::string capture;
    for (int f : shots) capture += std::to_string(f) + ":m" + std::to_string(f) + ".bmp;";
    capture += "190:end.bmp;205:white.bmp;225:skipped.bmp";
    const Result r = game.Run({{"SABLE_FRAMES", "230"}, {"SABLE_CAPTURE", capture}});
    ASSERT_EQ(r.code, 0) << r.err;
    int last = -1;
    std::string seen;
    for (int f : shots) {
        const int c = ColourOf(PixelAt(ReadFile(game.File("m" + std::to_string(f) + ".bmp")), 320, 240));
        EXPECT_NE(c, -1) << "frame " << f;
        EXPECT_GE(c, last) << "frame " << f; // in order
        if (c != last) seen += char('0' + c);
        last = c;
    }
    EXPECT_EQ(seen, "012");
    // After its end the last picture stays until keywait lets the movie go; then white.
    EXPECT_EQ(ColourOf(PixelAt(ReadFile(game.File("end.bmp")), 320, 240)), 2);
    EXPECT_EQ(PixelAt(ReadFile(game.File("white.bmp")), 320, 240), 0xFFFFFFu);
    EXPECT_EQ(PixelAt(ReadFile(game.File("skipped.bmp")), 320, 240), 0x000000u);
    const std::string log = ReadFile(game.File("log.html"));
    EXPECT_NE(log.find("cut.mp4"), std::string::npos) << log;
}

TEST(HeadlessMovie, SoftwareModeSkipsTheMovie)
{
    GameFolder game;
    game.Put("script/main.txt", "def main()\n  movie \"movie\\\\m.mp4\";\n  keywait;\n  white;\n  wait 1000;\nend\n");
    const Result r = game.Run({{"SABLE_FRAMES", "5"}, {"SABLE_RENDERER", "soft"}, {"SABLE_CAPTURE", "3:w.bmp"}});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(PixelAt(ReadFile(game.File("w.bmp")), 320, 240), 0xFFFFFFu);
}

} // namespace
