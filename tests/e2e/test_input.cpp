// Input in the whole program, headless, in both render paths: every press acts once and only on
// what the player sees. Choices answered by one Return each, a hidden window that takes no
// click, the pointer of the click's own frame, script buttons under the load page, the log
// button's edge and the backlog's scroll thumb dragged across it (one table of runs and the
// pixels they must show); then the backlog's first line at full strength and a novel page that
// goes on at once after a skip, and the message after a choice coming in character by
// character, measured by the ink of the message font.
#include "Headless.h"
#include "MessageFont.h"

#include "files/FontBuilder.h"
#include "platform/ShiftJis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using e2e::Capture;
using e2e::GameFolder;
using e2e::PixelAt;
using e2e::ReadFile;
using e2e::Result;
using e2e::SolidTga;

const char* const kPaths[] = {"d3d", "soft"};

constexpr uint32_t kHeader = 0x202020, kWhite = 0xFFFFFF, kGrey = 0x646464, kBlack = 0x000000;
constexpr uint32_t kBacklogPage = 0x00C000;

// Header 400 x 300, bars 320 x 40: with two choices the bars stand at y 100 and 200. The
// backlog's frame picture is green over the whole screen, so an open backlog shows at once.
void PutPictures(const GameFolder& game)
{
    game.Put("parts/choice.tga", SolidTga(400, 300, kHeader));
    game.Put("parts/choicebar.tga", SolidTga(320, 40, 0x0000FF));
    game.Put("parts/choicebar_over.tga", SolidTga(320, 40, 0xFF0000));
    game.Put("parts/backlog.tga", SolidTga(640, 480, kBacklogPage));
    game.Put("parts/textwindow.tga", SolidTga(640, 144, 0x303030));
    game.Put("parts/start.tga", SolidTga(100, 60, 0x808000));
    game.Put("parts/quit.tga", SolidTga(129, 92, 0x800080));
}

// Choice 0 turns the screen white, choice 1 grey.
const char kOneChoice[] = "def main()\n"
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

// Two choices in a row: white only when both were answered with choice 1.
const char kTwoChoices[] = "def main()\n"
                           "  var a, b;\n"
                           "  select \"one\", \"two\";\n"
                           "  a = getselect;\n"
                           "  select \"three\", \"four\";\n"
                           "  b = getselect;\n"
                           "  if a + b == 2 then\n"
                           "    white;\n"
                           "  end else\n"
                           "    white 100;\n"
                           "  end\n"
                           "  wait 1000;\n"
                           "end\n";

// A title menu of two buttons (0 starts: white; 1 quits) with the load page opened over it. The
// start button lies under slot 0's label, the quit button under slot 0's empty thumbnail.
const char kButtonsUnderThePage[] = "def main()\n"
                                    "  var b;\n"
                                    "  setbutton 0, 180, 80, 0, \"parts\\\\start.tga\";\n"
                                    "  setbutton 1, 42, 72, 0, \"parts\\\\quit.tga\";\n"
                                    "  load;\n"
                                    "  b = getbutton;\n"
                                    "  if b == 1 then quit; end\n"
                                    "  if b == 0 then white; end\n"
                                    "  wait 1000;\n"
                                    "end\n";

// The message window's frame open over a message; the side bar off, so that its controls at the
// right edge do not answer the pointer.
const char kOpenWindow[] = "def main()\n"
                           "  sidebaroff;\n"
                           "  openwindow;\n"
                           "  print \"a\";\n"
                           "  nextline;\n"
                           "  wait 1000;\n"
                           "end\n";

// A message, then the screen turns white once it is passed.
const char kMessageThenWhite[] = "def main()\n"
                                 "  sidebaroff;\n"
                                 "  openwindow;\n"
                                 "  print \"a\";\n"
                                 "  nextline;\n"
                                 "  white;\n"
                                 "  wait 1000;\n"
                                 "end\n";

// The left button held at (x, y) from frame `from` for `frames` frames.
std::string Hold(int from, int frames, int x, int y)
{
    return std::to_string(from) + " move " + std::to_string(x) + " " + std::to_string(y) + "\n" +
           std::to_string(from) + " press left\n" + std::to_string(from + frames) + " release left\n";
}

// The log button held open, then the scroll thumb pressed at y 100 and dragged down 10 pixels a
// frame to y 420: it crosses the log button (x 560-619, y 344-363 on the fixture's settings) in frames 165-166.
std::string DragTheThumb()
{
    std::string input = Hold(100, 5, 590, 354) + "140 move 570 100\n140 press left\n";
    for (int f = 141, y = 110; y <= 420; ++f, y += 10) input += std::to_string(f) + " move 570 " + std::to_string(y) + "\n";
    return input + "180 release left\n";
}

struct Pixel {
    int frame, x, y;
    uint32_t rgb;
    const char* what;
};

struct Row {
    const char* name;
    const char* script;
    std::string input;
    int frames;
    std::vector<Pixel> pixels;
};

std::vector<Row> Rows()
{
    return {
        {"two selects in a row, one Return each", kTwoChoices,
         "70 key Down\n80 key Return\n130 key Down\n140 key Return\n", 170,
         {{110, 320, 40, kHeader, "the second choice waits for its own Return"},
          {165, 20, 460, kWhite, "both answered with choice 1"}}},
        {"hide, move to the other bar, click: the click only shows the window", kOneChoice,
         "60 move 320 120\n70 click right\n80 move 320 220\n90 click left\n120 click left\n", 150,
         {{85, 320, 40, kBlack, "hidden"},
          {100, 320, 40, kHeader, "shown again, not answered"},
          {100, 320, 220, 0xFF0000, "the bar under the pointer is lit"},
          {145, 20, 460, kGrey, "the next click answers with that bar"}}},
        {"Enter while the window is hidden answers nothing", kOneChoice,
         "60 move 20 460\n70 click right\n80 key Return\n90 click left\n120 key Return\n", 150,
         {{100, 320, 40, kHeader, "shown again, not answered"}, {145, 20, 460, kWhite, "Enter answers once shown"}}},
        {"a move onto the other bar and a click in one frame", kOneChoice, "60 move 320 120\n80 move 320 220\n80 click left\n",
         110, {{105, 20, 460, kGrey, "the bar under the click"}}},
        {"Down and Enter with the pointer resting on the first bar", kOneChoice, "60 move 320 120\n80 key Down\n90 key Return\n",
         120, {{85, 320, 220, 0xFF0000, "the key moved the highlight"}, {115, 20, 460, kGrey, "Enter answers the bar the key chose"}}},
        {"a tap (move and press in one frame)", kOneChoice, "80 move 320 220\n80 click left\n", 110,
         {{105, 20, 460, kGrey, "the tapped bar"}}},
        {"a click on the load page's empty slot over the quit button", kButtonsUnderThePage,
         "60 move 100 110\n70 click left\n100 press right\n103 release right\n120 move 230 110\n130 click left\n", 160,
         {{90, 600, 460, kBlack, "the game goes on under the page"},
          {155, 600, 460, kWhite, "the page closed, the start button answers"}}},
        {"a click on the load page's label over the start button", kButtonsUnderThePage, "60 move 230 110\n70 click left\n",
         100, {{95, 600, 460, kBlack, "no new game behind the page"}}},
        {"the wheel turned towards you while the window is hidden", kMessageThenWhite,
         "100 move 300 200\n100 click right\n110 wheel -1\n120 click left\n", 170,
         {{115, 320, 100, kBlack, "hidden"}, {165, 320, 100, kBlack, "shown again, the message not passed"}}},
        {"the wheel turned away while the window is hidden", kOpenWindow,
         "100 move 300 200\n100 click right\n110 wheel 1\n120 click left\n", 170,
         {{165, 320, 400, 0x303030, "shown again"}, {165, 320, 100, kBlack, "the backlog stays shut"}}},
        {"the click that brings the window back on the log button", kOpenWindow,
         "100 move 300 200\n100 click right\n110 move 590 354\n120 click left\n", 170,
         {{115, 320, 400, kBlack, "hidden"},
          {165, 320, 400, 0x303030, "shown again"},
          {165, 320, 100, kBlack, "the backlog stays shut"}}},
        {"the log button's right edge", kOpenWindow, Hold(100, 10, 620, 354), 170,
         {{165, 320, 100, kBlack, "the backlog stays shut"}}},
        {"the log button's bottom edge", kOpenWindow, Hold(100, 10, 590, 364), 170,
         {{165, 320, 100, kBlack, "the backlog stays shut"}}},
        {"the log button's last pixel", kOpenWindow, Hold(100, 10, 619, 363), 170,
         {{165, 320, 100, kBacklogPage, "the backlog opens"}}},
        {"the scroll thumb dragged across the log button", kOpenWindow, DragTheThumb(), 200,
         {{166, 320, 100, kBacklogPage, "the page stays up, not reopened"},
          {190, 320, 100, kBacklogPage, "still up after the drag"}}},
    };
}

TEST(HeadlessInput, EachPressActsOnceOnWhatThePlayerSees)
{
    for (const char* path : kPaths) {
        for (const Row& row : Rows()) {
            GameFolder game;
            PutPictures(game);
            game.Put("script/main.txt", row.script);
            game.Put("input.txt", row.input);
            std::string captures;
            for (const Pixel& p : row.pixels) captures += std::to_string(p.frame) + ":f" + std::to_string(p.frame) + ".bmp;";
            const Result r = game.Run({{"SABLE_FRAMES", std::to_string(row.frames)},
                                       {"SABLE_RENDERER", path},
                                       {"SABLE_INPUT", "input.txt"},
                                       {"SABLE_CAPTURE", captures.substr(0, captures.size() - 1)}});
            EXPECT_EQ(r.code, 0) << path << ": " << row.name << "\n" << r.err;
            if (r.code != 0) continue;
            EXPECT_NE(r.out.find(std::to_string(row.frames) + " frames"), std::string::npos) << path << ": " << row.name;
            for (const Pixel& p : row.pixels) {
                const std::string bmp = ReadFile(game.File("f" + std::to_string(p.frame) + ".bmp"));
                EXPECT_EQ(PixelAt(bmp, p.x, p.y), p.rgb) << path << ": " << row.name << ", frame " << p.frame << ": " << p.what;
            }
        }
    }
}

// --- Text measured by its ink ---------------------------------------------------------------

// The message font (and the novel-mode font, the same) for the given texts.
void PutFonts(const GameFolder& game, std::initializer_list<const char*> texts)
{
    FontBuilder::Result font;
    std::string error;
    ASSERT_TRUE(e2e::MakeMessageFont(texts, &font, &error)) << error;
    for (const char* name : {"sablewick", "novel"}) {
        game.Put(std::string("fonts/") + name + ".lfd", std::string(font.lfd.begin(), font.lfd.end()));
        game.Put(std::string("fonts/") + name + ".lag", std::string(font.lag.begin(), font.lag.end()));
    }
}

const char* const kShort = "あいうえおかきくけこ";                                 // one line
const char* const kLong = "さしすせそたちつてとなにぬねのはひふへほまみむめもや"; // 26: two lines

// Seven one-line messages and one of two lines: with their separators, exactly 17 lines, so the
// page opened on them starts at the very first line and nothing lies above it.
TEST(HeadlessInput, TheBacklogsFirstLineIsAtFullStrengthWhenNothingLiesAboveIt)
{
    for (const char* path : kPaths) {
        GameFolder game;
        PutFonts(game, {kShort, kLong});
        if (::testing::Test::HasFatalFailure()) return;
        std::string script = "def main()\n";
        for (int i = 0; i < 7; ++i) script += std::string(SJ(kShort)) + "\n\n";
        script += std::string(SJ(kLong)) + "\n\nwait 1000;\nend\n";
        game.Put("script/main.txt", script);
        std::string input = "1 move 320 200\n";
        // Seven clicks: the eighth message is shown and waits for its click when the wheel turns
        // away from the player and the backlog opens on its newest lines.
        for (int f = 20; f <= 140; f += 20) input += std::to_string(f) + " click left\n";
        input += "200 wheel 1\n";
        game.Put("input.txt", input);
        game.Edit("sablewick.ini", "Text", "FastText", "1");
        const Result r = game.Run({{"SABLE_FRAMES", "272"},
                                   {"SABLE_RENDERER", path},
                                   {"SABLE_INPUT", "input.txt"},
                                   {"SABLE_CAPTURE", "270:page.bmp"}});
        ASSERT_EQ(r.code, 0) << path << "\n" << r.err;
        Capture page;
        ASSERT_TRUE(page.Load(game.File("page.bmp"))) << path;
        // Lines at y 40 + 24 i: line 0 is the first message, line 8 the fifth; the same text.
        const int first = page.InkPixels(56, 40, 560, 64), fifth = page.InkPixels(56, 40 + 8 * 24, 560, 64 + 8 * 24);
        EXPECT_GT(fifth, 50) << path;
        EXPECT_NEAR(double(first), double(fifth), double(fifth) / 10.0) << path;
    }
}

// The click that answers a choice is spent there: the message after it comes in character by
// character, not shown whole by the same click.
TEST(HeadlessInput, TheClickThatAnswersAChoiceLeavesTheNextMessageToComeIn)
{
    const char* const kMessage = "つぎのメッセージはひとつずつあらわれます";
    for (const char* path : kPaths) {
        GameFolder game;
        PutPictures(game);
        PutFonts(game, {kMessage});
        if (::testing::Test::HasFatalFailure()) return;
        game.Put("script/main.txt", std::string("def main()\n  var c;\n  select \"one\", \"two\";\n  c = getselect;\n") +
                                        SJ(kMessage) + "\n\nwait 1000;\nend\n");
        game.Put("input.txt", "60 move 320 120\n80 click left\n");
        const Result r = game.Run({{"SABLE_FRAMES", "150"},
                                   {"SABLE_RENDERER", path},
                                   {"SABLE_INPUT", "input.txt"},
                                   {"SABLE_CAPTURE", "86:early.bmp;145:whole.bmp"}});
        ASSERT_EQ(r.code, 0) << path << "\n" << r.err;
        Capture early, whole;
        ASSERT_TRUE(early.Load(game.File("early.bmp"))) << path;
        ASSERT_TRUE(whole.Load(game.File("whole.bmp"))) << path;
        // Twenty characters 3 frames apart: a couple by frame 86, all by 145.
        const int few = early.InkPixels(0, 366, 640, 480), all = whole.InkPixels(0, 366, 640, 480);
        EXPECT_GT(all, 200) << path;
        EXPECT_LT(few * 4, all) << path;
    }
}

// A novel page: three paragraphs skipped with Ctrl, then the fourth, which must start fading in
// at once rather than after the skipped paragraphs' stagger (some 90 frames of a still page).
TEST(HeadlessInput, ANovelPageGoesOnAtOnceAfterASkip)
{
    const char* const kParagraphs[] = {"ひとつめのだんらくです", "ふたつめのだんらくです", "みっつめのだんらくです",
                                       "よっつめのだんらくです"};
    for (const char* path : kPaths) {
        GameFolder game;
        PutFonts(game, {kParagraphs[0], kParagraphs[1], kParagraphs[2], kParagraphs[3]});
        if (::testing::Test::HasFatalFailure()) return;
        std::string script = "def main()\n  novelmode;\n";
        for (const char* p : kParagraphs) script += std::string(SJ(p)) + "\n\n";
        script += "wait 1000;\nend\n";
        game.Put("script/main.txt", script);
        // Ctrl from frame 30 to 33: the first paragraph (shown by then) and the next two pass
        // whole, a frame each; the fourth comes in the frame Ctrl is let go.
        game.Put("input.txt", "1 move 320 200\n30 keydown Left_Ctrl\n33 keyup Left_Ctrl\n");
        const Result r = game.Run({{"SABLE_FRAMES", "50"},
                                   {"SABLE_RENDERER", path},
                                   {"SABLE_INPUT", "input.txt"},
                                   {"SABLE_CAPTURE", "32:skipped.bmp;40:after.bmp"}});
        ASSERT_EQ(r.code, 0) << path << "\n" << r.err;
        Capture skipped, after;
        ASSERT_TRUE(skipped.Load(game.File("skipped.bmp"))) << path;
        ASSERT_TRUE(after.Load(game.File("after.bmp"))) << path;
        const int before = skipped.InkPixels(0, 0, 640, 480, 64), now = after.InkPixels(0, 0, 640, 480, 64);
        EXPECT_GT(before, 100) << path; // the skipped paragraphs stand whole
        EXPECT_GT(now, before + 20) << path << ": the fourth paragraph has begun";
    }
}

} // namespace
