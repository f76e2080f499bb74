// Saving and loading inside the whole program, driven by the pointer as a player would: the game
// plays to its third message, the side bar's Save button opens the save page, the page's arrow
// turns to page 1 and a press on slot 2's thumbnail saves; the game plays on to a fourth message
// with another picture and other music, then the Load button and the same slot bring the third
// message back with its picture and its music. The same with the bar's quick save and quick load,
// in both render paths. What would be heard is recorded with SDL's disk audio driver, so the music
// is told by its pitch. Also: a save made in novel mode loaded with novel mode allowed and not,
// a damaged quick save refused by the script's quickload with the game running on, and a save
// before any message refused with a box.
#include "Headless.h"
#include "MessageFont.h"
#include "tests/sound/SoundFixtures.h"

#include "files/FontBuilder.h"
#include "platform/KilnFont.h"
#include "platform/ShiftJis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using e2e::GameFolder;
using e2e::ReadFile;
using e2e::Result;
using e2e::Bmp;
using e2e::SolidTga;

constexpr int kRate = 44100;

const char* const kMessages[] = {
    "一つ目。",
    "二つ目のメッセージ。",
    "三つ目のメッセージです、ここでセーブ。",
    "四つ目。",
};

// The pictures: the whole screen in one colour, a different one for each scene.
constexpr uint32_t kFirstColour = 0xC03020, kSaveColour = 0x20A040, kLaterColour = 0x3050D0;
constexpr uint32_t kBarColour = 0xE0E000, kPageColour = 0xD020D0;
// The music: the save point's and the later scene's, told apart by pitch.
constexpr double kSaveTone = 660, kLaterTone = 990;

// Pixels brighter than the pictures in a rectangle: the ink of the text.
int InkIn(const e2e::Bmp& b, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += b.Grey(x, y) > 200;
    return n;
}

int Difference(uint32_t a, uint32_t b)
{
    int d = 0;
    for (int i = 0; i < 24; i += 8) d = std::max(d, std::abs(int((a >> i) & 0xFF) - int((b >> i) & 0xFF)));
    return d;
}

// The message font for the 3D path, made by the font maker for the characters of the script.
void PutFont(const GameFolder& game)
{
    FontBuilder::Result r;
    std::string error;
    ASSERT_TRUE(e2e::MakeMessageFont(kMessages, &r, &error)) << error;
    for (const char* name : {"sablewick", "novel"}) {
        game.Put(std::string("fonts/") + name + ".lfd", std::string(r.lfd.begin(), r.lfd.end()));
        game.Put(std::string("fonts/") + name + ".lag", std::string(r.lag.begin(), r.lag.end()));
    }
}

// The game: a first scene, the save point's scene from the third message on, a later scene for
// the fourth. novel puts the story in novel mode from the start.
void PutGame(const GameFolder& game, bool novel = false)
{
    PutFont(game);
    game.Put("cg/first.tga", SolidTga(640, 480, kFirstColour));
    game.Put("cg/save.tga", SolidTga(640, 480, kSaveColour));
    game.Put("cg/later.tga", SolidTga(640, 480, kLaterColour));
    game.Put("bgm/first.ogg", soundfix::Ogg(soundfix::Tone(440, 22050, 2.0, 1, 12000), 22050, 1));
    game.Put("bgm/save.ogg", soundfix::Ogg(soundfix::Tone(kSaveTone, 22050, 2.0, 1, 12000), 22050, 1));
    game.Put("bgm/later.ogg", soundfix::Ogg(soundfix::Tone(kLaterTone, 22050, 2.0, 1, 12000), 22050, 1));
    // The bar and the pages in colours of their own, so that a thumbnail that shows them shows.
    game.Put("parts/sidebar.tga", SolidTga(215, 480, kBarColour));
    game.Put("parts/save.tga", SolidTga(640, 480, kPageColour));
    game.Put("parts/load.tga", SolidTga(640, 480, kPageColour));
    mkdir(game.File("savedata").c_str(), 0755);
    std::string s = "def main()\n";
    if (novel) s += " novelmode;\n";
    s += " picture 0, \"cg\\\\first.tga\";\n bgm \"bgm\\\\first.ogg\";\n";
    s += std::string(SJ(kMessages[0])) + "\n\n" + SJ(kMessages[1]) + "\n\n";
    if (novel) s += " nextpage;\n"; // the save point of novel mode is a page's first message
    s += " picture 0, \"cg\\\\save.tga\";\n bgm \"bgm\\\\save.ogg\";\n";
    s += std::string(SJ(kMessages[2])) + "\n\n";
    s += " picture 0, \"cg\\\\later.tga\";\n bgm \"bgm\\\\later.ogg\";\n";
    s += std::string(SJ(kMessages[3])) + "\n\n";
    s += " wait 60000;\nend\n";
    game.Put("script/main.txt", s);
}

std::vector<int16_t> Recording(const std::string& path)
{
    const std::string bytes = ReadFile(path);
    std::vector<int16_t> pcm(bytes.size() / 2);
    memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

// The fixture's side bar (Sidebar section of tests/e2e/fixture/sablewick.ini): the bar comes
// out when the pointer touches the right edge above y 305 and is fully out at x 425 after some
// 40 frames; its Save, Load, QuickSave and QuickLoad buttons are 134 x 14 at x 12 of the bar,
// y 368, 383, 413 and 428. The page's next arrow is at (585, 8) 32 x 36; slot 2's thumbnail at
// (42, 192) 129 x 92.
std::string OpenBar(int frame)
{
    return std::to_string(frame) + " move 620 100\n" + std::to_string(frame + 2) + " move 520 200\n";
}
std::string PressBarButton(int frame, int y) { return std::to_string(frame) + " move 500 " + std::to_string(y) + "\n" + std::to_string(frame + 1) + " click left\n"; }
std::string Click(int frame, int x, int y) { return std::to_string(frame) + " move " + std::to_string(x) + " " + std::to_string(y) + "\n" + std::to_string(frame + 1) + " click left\n"; }


constexpr int kSavePointFrame = 200;

struct FlowRun {
    Bmp savePoint, later, loaded, thumbnail;
    Bmp afterSave; // the save page the frame after a slot save
    std::vector<int16_t> heard;
    std::string block; // the saved file
    std::string log;
};

// Plays to the third message, saves (slot 2 of page 1, or the quick save), plays on to the
// fourth and loads again. quick picks the bar's quick save and quick load.
void RunFlow(const char* renderer, bool quick, FlowRun* run)
{
    GameFolder game;
    PutGame(game);
    if (::testing::Test::HasFatalFailure()) return;
    std::string input = "1 move 320 240\n60 click left\n120 click left\n";
    int later = 0, loaded = 0;
    if (!quick) {
        input += OpenBar(210) + PressBarButton(260, 375) // Save: the save page opens at page 0
                 + Click(310, 600, 26)                   // the next arrow: page 1
                 + Click(330, 100, 238)                  // slot 2's thumbnail: saved
                 + "350 press right\n360 release right\n"  // the page closes
                 + "370 move 300 240\n"                    // and the bar
                 + "420 click left\n";                     // on to the fourth message
        later = 520;
        input += OpenBar(530) + PressBarButton(580, 390) // Load: the load page, still at page 1
                 + Click(630, 100, 238);                 // slot 2: loaded
        loaded = 780;
    } else {
        input += OpenBar(210) + PressBarButton(260, 420) // QuickSave
                 + "300 move 300 240\n350 click left\n";
        later = 450;
        input += OpenBar(460) + PressBarButton(510, 435) // QuickLoad
                 + "520 move 300 240\n";
        loaded = 700;
    }
    game.Put("input.txt", input);
    const std::string captures = std::to_string(kSavePointFrame) + ":savepoint.bmp;" + std::to_string(later) +
                                 ":later.bmp;" + std::to_string(loaded) + ":loaded.bmp" + (quick ? "" : ";345:aftersave.bmp");
    const std::string raw = game.File("heard.raw");
    const Result r = game.Run({{"SABLE_FRAMES", std::to_string(loaded + 2)},
                               {"SABLE_RENDERER", renderer},
                               {"SABLE_INPUT", "input.txt"},
                               {"SABLE_CAPTURE", captures},
                               {"SDL_AUDIODRIVER", "disk"},
                               {"SDL_DISKAUDIOFILE", raw}},
                              240);
    ASSERT_EQ(r.code, 0) << r.err;
    run->log = ReadFile(game.File("log.html"));
    ASSERT_TRUE(run->savePoint.Load(game.File("savepoint.bmp"))) << renderer;
    ASSERT_TRUE(run->later.Load(game.File("later.bmp"))) << renderer;
    ASSERT_TRUE(run->loaded.Load(game.File("loaded.bmp"))) << renderer;
    run->heard = Recording(raw);
    if (quick) {
        run->block = ReadFile(game.File("savedata/quicksave.sav"));
    } else {
        run->block = ReadFile(game.File("savedata/data008.sav"));
        EXPECT_TRUE(run->thumbnail.Load(game.File("savedata/data008.bmp"))) << renderer;
        EXPECT_TRUE(run->afterSave.Load(game.File("aftersave.bmp"))) << renderer;
    }
    if (getenv("SABLE_KEEP")) std::system(("cp -r '" + game.path + "' /tmp/saves-kept").c_str());
}

// Pixels of two captures that differ by more than a few levels, the side bar's strip left out.
int Differing(const Bmp& a, const Bmp& b)
{
    int n = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 580; ++x) n += Difference(a.At(x, y), b.At(x, y)) > 8;
    return n;
}

// The text area below y 330, where the message window writes.
int TextInk(const Bmp& b) { return InkIn(b, 0, 330, 580, 480); }

void ExpectTheSavePointCameBack(const FlowRun& run, const char* renderer)
{
    // The save point shows the second scene and the third message; the later capture the third
    // scene and a shorter message; the loaded one the save point again, pixel for pixel.
    EXPECT_LE(Difference(run.savePoint.At(100, 100), kSaveColour), 3) << renderer;
    EXPECT_LE(Difference(run.later.At(100, 100), kLaterColour), 3) << renderer;
    EXPECT_LE(Difference(run.loaded.At(100, 100), kSaveColour), 3) << renderer;
    const int savedInk = TextInk(run.savePoint);
    EXPECT_GT(savedInk, 200) << renderer;
    EXPECT_GT(TextInk(run.later), 30) << renderer;
    EXPECT_LT(TextInk(run.later) * 2, savedInk) << renderer;
    EXPECT_EQ(Differing(run.savePoint, run.loaded), 0) << renderer;

    // Music: the later scene's was heard, and at the end only the save point's plays.
    ASSERT_GT(run.heard.size() / 2, size_t(8 * kRate)) << "the disk driver wrote too little";
    EXPECT_GE(soundfix::OnsetOf(run.heard, kLaterTone, 1000), 0) << renderer << ": the game never played on";
    const size_t tail = run.heard.size() / 2 - kRate / 2;
    const double saveLevel = soundfix::LevelOf(run.heard.data(), tail, kRate / 5, kSaveTone);
    const double laterLevel = soundfix::LevelOf(run.heard.data(), tail, kRate / 5, kLaterTone);
    EXPECT_GT(saveLevel, 1000) << renderer;
    EXPECT_LT(laterLevel, saveLevel * 0.05) << renderer;
    EXPECT_EQ(run.log.find("LoadGame"), std::string::npos) << run.log;
}

// The saved block is the save point's: its label is the third message, its music the second.
void ExpectTheSavePointBlock(const std::string& block, const char* renderer)
{
    ASSERT_EQ(block.size(), 88088u) << renderer;
    const std::string label = SJ(kMessages[2]);
    EXPECT_EQ(block.substr(0, label.size() + 1), label + '\0') << renderer;
    EXPECT_EQ(std::string(block.c_str() + 0x9A20), "bgm\\save.ogg") << renderer;
}

// The thumbnail is a 129 x 92 picture of the scene at the save: the second scene and the third
// message, scaled down, without the side bar that was out and the page that was open.
void ExpectTheThumbnail(const Bmp& thumb, const Bmp& scene, const char* renderer)
{
    ASSERT_EQ(thumb.width, 129) << renderer;
    ASSERT_EQ(std::abs(thumb.height), 92) << renderer;
    int notScene = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 129; ++x) notScene += Difference(thumb.At(x, y), kSaveColour) > 3;
    EXPECT_EQ(notScene, 0) << renderer;
    // The text: the capture's message, box by box, within a few levels on average.
    long sum = 0;
    int ink = 0;
    for (int y = 60; y < 92; ++y)
        for (int x = 0; x < 110; ++x) {
            long grey = 0, n = 0;
            for (int sy = y * 480 / 92; sy < (y + 1) * 480 / 92; ++sy)
                for (int sx = x * 640 / 129; sx < (x + 1) * 640 / 129; ++sx, ++n) grey += scene.Grey(sx, sy);
            sum += std::abs(thumb.Grey(x, y) - int(grey / n));
            ink += thumb.Grey(x, y) > 120;
        }
    EXPECT_LT(double(sum) / (32 * 110), 8.0) << renderer;
    EXPECT_GT(ink, 20) << renderer;
}

TEST(HeadlessSaves, SlotSaveAndLoadBringBackTheSavePoint)
{
    for (const char* renderer : {"d3d", "soft"}) {
        FlowRun run;
        RunFlow(renderer, false, &run);
        if (HasFatalFailure()) return;
        ExpectTheSavePointCameBack(run, renderer);
        ExpectTheSavePointBlock(run.block, renderer);
        ExpectTheThumbnail(run.thumbnail, run.savePoint, renderer);
        // Right after the save the page shows the new thumbnail in slot 2; slot 3 has none.
        EXPECT_LE(Difference(run.afterSave.At(42 + 20, 192 + 20), kSaveColour), 3) << renderer;
        EXPECT_LE(Difference(run.afterSave.At(348 + 20, 192 + 20), kPageColour), 3) << renderer;
    }
}

TEST(HeadlessSaves, QuickSaveAndQuickLoadBringBackTheSavePoint)
{
    for (const char* renderer : {"d3d", "soft"}) {
        FlowRun run;
        RunFlow(renderer, true, &run);
        if (HasFatalFailure()) return;
        ExpectTheSavePointCameBack(run, renderer);
        // The quick save is the scrambled form: its header, then the block.
        ASSERT_EQ(run.block.size(), 8u + 88088u) << renderer;
        EXPECT_EQ(run.block.substr(0, 4), std::string("LSD\0", 4)) << renderer;
    }
}

// Where standard error shows a box: its caption and text, in UTF-8.
bool ShowsBox(const Result& r, const char* text) { return r.err.find(text) != std::string::npos; }

// A save made in novel mode: with novel mode allowed it loads onto a page of its own, exactly
// as the save point showed; with novel mode not allowed the script compiles to another program
// (its novel text blocks and its novelmode commands are read otherwise), which the save's
// snapshot does not fit: the load is refused with a box that says the save was made by another
// version of the script, and the game goes on in normal mode.
TEST(HeadlessSaves, NovelModeSaveLoadsOnlyWhereNovelModeIsAllowed)
{
    for (const char* renderer : {"d3d", "soft"}) {
        GameFolder game;
        PutGame(game, true);
        if (HasFatalFailure()) return;
        game.Put("save.txt", "1 move 320 240\n60 click left\n120 click left\n" + OpenBar(190) + PressBarButton(240, 420) +
                                 "250 move 300 240\n");
        game.Put("load.txt", "1 move 320 240\n" + OpenBar(5) + PressBarButton(60, 435) + "70 move 300 240\n");
        Result r = game.Run({{"SABLE_FRAMES", "260"}, {"SABLE_RENDERER", renderer}, {"SABLE_INPUT", "save.txt"},
                             {"SABLE_CAPTURE", "185:page.bmp"}});
        ASSERT_EQ(r.code, 0) << r.err;
        ASSERT_TRUE(e2e::Exists(game.File("savedata/quicksave.sav"))) << renderer;
        Bmp page, allowed, refused;
        ASSERT_TRUE(page.Load(game.File("page.bmp"))) << renderer;
        // The novel page: the third message alone at the top, nothing in the message window.
        EXPECT_GT(InkIn(page, 0, 0, 580, 60), 200) << renderer;
        EXPECT_EQ(TextInk(page), 0) << renderer;

        r = game.Run({{"SABLE_FRAMES", "200"}, {"SABLE_RENDERER", renderer}, {"SABLE_INPUT", "load.txt"},
                      {"SABLE_CAPTURE", "199:allowed.bmp"}});
        ASSERT_EQ(r.code, 0) << r.err;
        ASSERT_TRUE(allowed.Load(game.File("allowed.bmp"))) << renderer;
        EXPECT_EQ(Differing(page, allowed), 0) << renderer;
        EXPECT_FALSE(ShowsBox(r, "[ロード]")) << r.err;

        game.Edit("sablewick.ini", "Adventure", "UseNovelMode", "0");
        r = game.Run({{"SABLE_FRAMES", "200"}, {"SABLE_RENDERER", renderer}, {"SABLE_INPUT", "load.txt"},
                      {"SABLE_CAPTURE", "199:refused.bmp"}});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(ShowsBox(r, "[ロード] savedata\\quicksave.savを読み込めませんでした。別のバージョンのスクリプトで作られたセーブデータです"))
            << r.err;
        ASSERT_TRUE(refused.Load(game.File("refused.bmp"))) << renderer;
        // Still the first scene and its message, in the normal message window.
        EXPECT_LE(Difference(refused.At(100, 100), kFirstColour), 3) << renderer;
        EXPECT_GT(TextInk(refused), 30) << renderer;
        EXPECT_EQ(InkIn(refused, 0, 0, 580, 60), 0) << renderer;
    }
}

// The script's quickload of a damaged quick save: refused with a box, the file left as it
// was, and the script goes on to its next message.
TEST(HeadlessSaves, DamagedQuickSaveIsRefusedAndTheGameGoesOn)
{
    GameFolder game;
    PutGame(game);
    if (HasFatalFailure()) return;
    std::string s = "def main()\n picture 0, \"cg\\\\first.tga\";\n" + std::string(SJ(kMessages[0])) + "\n\n";
    s += " quickload;\n picture 0, \"cg\\\\save.tga\";\n" + std::string(SJ(kMessages[1])) + "\n\n wait 60000;\nend\n";
    game.Put("script/main.txt", s);
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string header("LSD\0\x18\x58\x01\0", 8); // the form's header for 88,088 bytes
    const Case cases[] = {
        {"cut short", header + std::string(1000, 'x')},
        {"bad magic", "LSX" + header.substr(3) + std::string(88088, 'x')},
        {"raw block one byte short", std::string(88087, '\0')},
    };
    for (const Case& c : cases) {
        game.Put("savedata/quicksave.sav", c.bytes);
        game.Put("input.txt", "1 move 320 240\n60 click left\n");
        const Result r = game.Run({{"SABLE_FRAMES", "150"}, {"SABLE_INPUT", "input.txt"}, {"SABLE_CAPTURE", "149:after.bmp"}});
        ASSERT_EQ(r.code, 0) << c.name << "\n" << r.err;
        EXPECT_TRUE(ShowsBox(r, "[ロード] savedata\\quicksave.savを読み込めませんでした。壊れているか")) << c.name << "\n" << r.err;
        EXPECT_EQ(ReadFile(game.File("savedata/quicksave.sav")), c.bytes) << c.name;
        Bmp after;
        ASSERT_TRUE(after.Load(game.File("after.bmp"))) << c.name;
        EXPECT_LE(Difference(after.At(100, 100), kSaveColour), 3) << c.name; // the next scene
        EXPECT_GT(TextInk(after), 30) << c.name;                             // and its message
    }
}

// Before the first message there is no save point: the quick save and a slot save are refused
// with a box and write nothing; once a message has shown, the quick save is written.
TEST(HeadlessSaves, SavesAreRefusedUntilASavePointExists)
{
    GameFolder game;
    PutGame(game);
    if (HasFatalFailure()) return;
    game.Put("script/main.txt", "def main()\n wait 300;\n" + std::string(SJ(kMessages[0])) + "\n\n wait 60000;\nend\n");
    game.Put("input.txt", "1 move 320 240\n" + OpenBar(5) + PressBarButton(60, 420)  // QuickSave
                              + PressBarButton(80, 375)                               // Save: the page
                              + Click(140, 100, 118)                                  // slot 0
                              + "160 press right\n170 release right\n"                // the page closes
                              + OpenBar(380) + PressBarButton(420, 420));           // QuickSave again
    const Result r = game.Run({{"SABLE_FRAMES", "450"}, {"SABLE_INPUT", "input.txt"}});
    ASSERT_EQ(r.code, 0) << r.err;
    size_t boxes = 0;
    for (size_t at = r.err.find("まだセーブできる場面がありません"); at != std::string::npos;
         at = r.err.find("まだセーブできる場面がありません", at + 1))
        ++boxes;
    EXPECT_EQ(boxes, 2u) << r.err;
    EXPECT_FALSE(e2e::Exists(game.File("savedata/data000.sav")));
    EXPECT_FALSE(e2e::Exists(game.File("savedata/data000.bmp")));
    // The last press came after the message: written.
    EXPECT_EQ(ReadFile(game.File("savedata/quicksave.sav")).size(), 8u + 88088u);
}

} // namespace
