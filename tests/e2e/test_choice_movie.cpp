// Choices and movies in the whole program, headless: a choice whose two branches show different
// screens, chosen by a scripted click (and by cursor keys and Enter), and a movie made by the
// ffmpeg tool that plays over the screen in the Direct3D path, in order, after which a damaged
// movie is skipped with a line in the log; joined clips that change shape and a movie named
// like an FFmpeg protocol play to their end.
#include "Headless.h"
#include "tests/MovieFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using e2e::GameFolder;
using e2e::PixelAt;
using e2e::ReadFile;
using e2e::Result;
using e2e::SolidTga;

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
// input binds when the machine starts. Enter in the frame the window opens takes choice 0.
TEST(HeadlessChoice, CursorKeysAndEnterTakeTheBranch)
{
    const struct {
        const char* name;
        std::string input;
        uint32_t after;
    } table[] = {
        {"down, Enter", "70 key 0xD0\n80 key 0x1C\n", 0x646464},
        {"up on the first, Enter", "70 key Up\n80 key Return\n", 0xFFFFFF},
        {"down twice on two, Enter", "70 key Down\n74 key Down\n80 key Return\n", 0x646464},
        {"down, up, Enter", "70 key Down\n74 key Up\n80 key Return\n", 0xFFFFFF},
        {"Enter right after opening", "1 key Return\n", 0xFFFFFF}, // the script opens it in frame 1
    };
    for (const auto& row : table) {
        GameFolder game;
        const Result r = RunChoice(game, row.input);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(PixelAt(ReadFile(game.File("after.bmp")), 320, 120), row.after) << row.name;
    }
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

// Movies that used to bring the program down or read the wrong thing: clips joined end to end
// whose picture size and sound layout change part-way, and a movie named "pipe:0" (a file of the
// game folder, not standard input). Both play to their end and the script goes on.
TEST(HeadlessMovie, JoinedClipsAndAProtocolLikeNamePlayToTheirEnd)
{
    GameFolder game;
    game.Put("movie/.keep", "");
    const testfiles::MoviePart joined[] = {{"0xFF0000", 320, 240, 440, 2, 0.5}, {"0x0000FF", 64, 48, 880, 1, 0.5}};
    ASSERT_TRUE(testfiles::MakeJoinedMovie(game.File("movie/joined.mpg"), joined)) << "ffmpeg could not make the movie";
    const testfiles::MoviePart green[] = {{"0x00FF00", 64, 48, 660, 2, 0.5}};
    ASSERT_TRUE(testfiles::MakeJoinedMovie(game.File("pipe:0"), green)) << "ffmpeg could not make the movie";
    game.Put("script/main.txt", "def main()\n"
                                "  movie \"movie\\\\joined.mpg\";\n"
                                "  keywait;\n"
                                "  movie \"pipe:0\";\n"
                                "  keywait;\n"
                                "  white;\n"
                                "  wait 1000;\n"
                                "end\n");
    std::string capture;
    for (int f = 5; f <= 150; f += 5) capture += std::to_string(f) + ":m" + std::to_string(f) + ".bmp;";
    capture += "240:end.bmp";
    const Result r = game.Run({{"SABLE_FRAMES", "240"}, {"SABLE_RENDERER", "d3d"}, {"SABLE_CAPTURE", capture}});
    ASSERT_EQ(r.code, 0) << r.err;
    // The colours in the order they showed: red, blue (the joined movie), green (pipe:0).
    std::string seen;
    for (int f = 5; f <= 150; f += 5) {
        const std::string shot = ReadFile(game.File("m" + std::to_string(f) + ".bmp"));
        const int c = ColourOf(PixelAt(shot, 320, 240));
        EXPECT_EQ(ColourOf(PixelAt(shot, 3, 3)), c) << "frame " << f << ": the picture covers the screen";
        if (c != -1 && (seen.empty() || seen.back() != char('0' + c))) seen += char('0' + c);
    }
    EXPECT_EQ(seen, "021");
    EXPECT_EQ(PixelAt(ReadFile(game.File("end.bmp")), 320, 240), 0xFFFFFFu) << "the script went on past both movies";
    const std::string log = ReadFile(game.File("log.html"));
    EXPECT_EQ(log.find("cannot be"), std::string::npos) << log;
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
