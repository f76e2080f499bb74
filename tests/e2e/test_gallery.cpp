// The galleries in the whole program, headless: a first run shows some pictures (and marks a
// scene seen), which the seen lists keep in picture.ini and scene.ini; a second run's title menu
// of script buttons leads into the CG gallery, which shows the thumbnails of exactly the pictures
// seen before and the placeholder for the rest, and opens a seen one full screen on a click; a
// third run's menu leads into the scene gallery, whose click reaches the script through
// getbutton as 9 x page + position + 100.
#include "Headless.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using e2e::GameFolder;
using e2e::PixelAt;
using e2e::ReadFile;
using e2e::Result;
using e2e::SolidTga;

constexpr uint32_t kThumbA = 0xC02020, kThumbB = 0x20C020, kThumbC = 0x2020C0, kEmpty = 0x505050;
constexpr uint32_t kEventA = 0xE0A000, kCgButton = 0x00A0A0, kSceneButton = 0xA000A0;

// The pictures of the story (three event pictures and their thumbnails), the placeholder and the
// menu's two buttons, 160 x 40 at (40, 400) and (240, 400).
void PutPictures(const GameFolder& game)
{
    game.Put("event/a.tga", SolidTga(640, 480, kEventA));
    game.Put("event/b.tga", SolidTga(640, 480, 0x808000));
    game.Put("event/c.tga", SolidTga(640, 480, 0x008080));
    game.Put("thumbnail/a.tga", SolidTga(120, 90, kThumbA));
    game.Put("thumbnail/b.tga", SolidTga(120, 90, kThumbB));
    game.Put("thumbnail/c.tga", SolidTga(120, 90, kThumbC));
    game.Put("parts/empty.tga", SolidTga(120, 90, kEmpty));
    game.Put("ui/cg.tga", SolidTga(160, 40, kCgButton));
    game.Put("ui/scene.tga", SolidTga(160, 40, kSceneButton));
    game.Put("ui/back.tga", SolidTga(40, 40, 0x000000));
}

// The first run: pictures a and c are shown, b never; the scene "chapter2" is marked seen.
Result RunTheStory(const GameFolder& game)
{
    game.Put("script/main.txt", "def main()\n"
                                "  picture 0, \"event\\\\a.tga\";\n"
                                "  wait 3;\n"
                                "  picture 0, \"event\\\\c.tga\";\n"
                                "  wait 3;\n"
                                "  setscene \"chapter2\";\n"
                                "  wait 1000;\n"
                                "end\n");
    return game.Run({{"SABLE_FRAMES", "12"}});
}

// The title menu: button 0 opens the CG gallery of a, b and c; button 1 the scene gallery of
// two scenes (at positions 0 and 1), whose choice turns the screen white (the second scene, 101) or grey (any other
// answer). A hidden button in the corner is the scene gallery's way back, so that getbutton has
// a button to wait on.
const char kMenuScript[] = "def main()\n"
                           "  var b;\n"
                           "  var s;\n"
                           "  setbutton 0, 40, 400, 0, \"ui\\\\cg.tga\";\n"
                           "  setbutton 1, 240, 400, 0, \"ui\\\\scene.tga\";\n"
                           "  b = getbutton;\n"
                           "  clearbutton;\n"
                           "  if b == 0 then\n"
                           "    cgmode \"a\", \"b\", \"c\";\n"
                           "    wait 100000;\n"
                           "  end else\n"
                           "    scenemode \"chapter1\", \"a\", \"chapter2\", \"c\";\n"
                           "    setbutton 2, 600, 0, 1, \"ui\\\\back.tga\";\n"
                           "    s = getbutton;\n"
                           "    clearbutton;\n"
                           "    scenemodeend;\n"
                           "    if s == 101 then\n"
                           "      white;\n"
                           "    end else\n"
                           "      white 100;\n"
                           "    end\n"
                           "    wait 100000;\n"
                           "  end\n"
                           "end\n";

TEST(HeadlessGallery, ATitleMenuLeadsIntoTheCgGalleryOfThePicturesSeenBefore)
{
    GameFolder game;
    PutPictures(game);
    const Result story = RunTheStory(game);
    ASSERT_EQ(story.code, 0) << story.err;
    const std::string seen = ReadFile(game.File("picture.ini"));
    EXPECT_NE(seen.find("event\\a.tga"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("event\\b.tga"), std::string::npos) << seen;

    game.Put("script/main.txt", kMenuScript);
    // The menu, then a press on "CG"; in the gallery a press on the unseen b does nothing, one on
    // a opens it full screen, and the right button closes it again.
    // The buttons have slid in by frame 80.
    game.Put("input.txt", "80 move 120 420\n"
                          "85 click left\n"
                          "100 move 360 120\n"
                          "105 click left\n"
                          "115 move 200 120\n"
                          "120 click left\n"
                          "150 click right\n");
    const Result r = game.Run({{"SABLE_FRAMES", "160"},
                               {"SABLE_INPUT", "input.txt"},
                               {"SABLE_CAPTURE", "78:menu.bmp;82:hover.bmp;98:gallery.bmp;112:unseen.bmp;145:view.bmp;158:back.bmp"}});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string menu = ReadFile(game.File("menu.bmp"));
    EXPECT_EQ(PixelAt(menu, 120, 420), kCgButton);
    EXPECT_EQ(PixelAt(menu, 320, 420), kSceneButton);
    // The pointer on "CG" lights it: its picture at alpha 192 over the black screen.
    EXPECT_EQ(PixelAt(ReadFile(game.File("hover.bmp")), 120, 420), 0x007878u);
    // Positions 0-2 of the first page at (150, 79), (308, 79), (466, 79).
    for (const char* shot : {"gallery.bmp", "unseen.bmp", "back.bmp"}) {
        const std::string f = ReadFile(game.File(shot));
        EXPECT_EQ(PixelAt(f, 210, 120), kThumbA) << shot;
        EXPECT_EQ(PixelAt(f, 368, 120), kEmpty) << shot; // b was never shown
        EXPECT_EQ(PixelAt(f, 526, 120), kThumbC) << shot;
        EXPECT_EQ(PixelAt(f, 210, 250), 0x000000u) << shot; // no fourth entry
        EXPECT_EQ(PixelAt(f, 120, 420), 0x000000u) << shot; // the menu is gone
    }
    const std::string view = ReadFile(game.File("view.bmp"));
    EXPECT_EQ(PixelAt(view, 20, 20), kEventA);
    EXPECT_EQ(PixelAt(view, 620, 460), kEventA);
}

TEST(HeadlessGallery, TheSceneGalleryAnswersGetbutton)
{
    const struct {
        const char* name;
        int x;          // the press: on the second (seen) scene, or on the first (unseen)
        uint32_t after; // white for 101, still the gallery for an unseen scene
    } table[] = {{"the seen scene", 368, 0xFFFFFF}, {"the unseen scene", 210, kEmpty}};
    for (const auto& row : table) {
        GameFolder game;
        PutPictures(game);
        const Result story = RunTheStory(game);
        ASSERT_EQ(story.code, 0) << story.err;
        game.Put("script/main.txt", kMenuScript);
        // A right click in the open gallery belongs to it: the window is not hidden.
        game.Put("input.txt", "80 move 320 420\n85 click left\n92 click right\n100 move " + std::to_string(row.x) +
                                  " 120\n105 click left\n");
        const Result r = game.Run({{"SABLE_FRAMES", "130"},
                                   {"SABLE_INPUT", "input.txt"},
                                   {"SABLE_CAPTURE", "98:gallery.bmp;125:after.bmp"}});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string gallery = ReadFile(game.File("gallery.bmp"));
        EXPECT_EQ(PixelAt(gallery, 210, 120), kEmpty) << row.name; // chapter1 never seen
        EXPECT_EQ(PixelAt(gallery, 368, 120), kThumbC) << row.name;
        EXPECT_EQ(PixelAt(ReadFile(game.File("after.bmp")), row.x, 120), row.after) << row.name;
    }
}

} // namespace
