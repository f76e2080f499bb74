// The player's files and the author's buttons when something is wrong, in the whole program: one
// table of cases, each a game folder made for it and one headless run, with the box (a line on
// standard error) it must show, its exit code and what must be left on disk. Beside it, names
// that would rewrite the seen lists, given to setscene and the picture command.
#include "Headless.h"

#include "files/CIniFile.h"
#include "files/LsdFile.h"
#include "platform/ShiftJis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using e2e::Bmp;
using e2e::Exists;
using e2e::GameFolder;
using e2e::Launch;
using e2e::ReadFile;
using e2e::Result;
using e2e::SolidTga;
using e2e::WriteFile;

constexpr uint32_t kGreen = 0x20C040, kRed = 0xC02020;

// The story: one message (it makes the save point), then a long wait. before goes in front.
std::string Story(const std::string& before = "")
{
    return "def main()\n" + before + SJ("セーブできる場面です。") + "\n\n wait 60000;\nend\n";
}

// The fixture's side bar comes out when the pointer touches the right edge and is fully out
// some 40 frames later; its QuickSave and QuickLoad buttons are at y 420 and 435 (x 500).
std::string BarButton(int frame, int y)
{
    return std::to_string(frame) + " move 620 100\n" + std::to_string(frame + 2) + " move 520 200\n" +
           std::to_string(frame + 50) + " move 500 " + std::to_string(y) + "\n" + std::to_string(frame + 51) +
           " click left\n" + std::to_string(frame + 55) + " move 300 240\n";
}
const std::string kQuickSave = BarButton(5, 420), kQuickLoad = BarButton(5, 435);

// A quick save of Story(), made once by the game itself through the side bar.
const std::string& QuickSaveOfTheStory()
{
    static std::string bytes;
    if (!bytes.empty()) return bytes;
    GameFolder game;
    mkdir(game.File("savedata").c_str(), 0755);
    game.Put("script/main.txt", Story());
    game.Put("input.txt", kQuickSave);
    const Result r = game.Run({{"SABLE_FRAMES", "70"}, {"SABLE_RENDERER", "soft"}, {"SABLE_INPUT", "input.txt"}});
    EXPECT_EQ(r.code, 0) << r.err;
    bytes = ReadFile(game.File("savedata/quicksave.sav"));
    EXPECT_EQ(bytes.size(), LsdFile::kHeaderBytes + LsdFile::kQuickSaveBytes);
    return bytes;
}

// The same quick save with the message-window frame's x (offset 0x9A10 of the block) replaced.
std::string WithWindowX(std::string file, int32_t x)
{
    std::vector<uint8_t> block(LsdFile::kQuickSaveBytes);
    LsdFile::Unscramble(file.data() + LsdFile::kHeaderBytes, block.data(), block.size(), LsdFile::kQuickSaveKey);
    memcpy(block.data() + 0x9A10, &x, sizeof x);
    LsdFile::Scramble(block.data(), file.data() + LsdFile::kHeaderBytes, block.size(), LsdFile::kQuickSaveKey);
    return file;
}

// A settings file too big for a file-size limit of kLimit bytes once it is written back (a
// section that the game keeps and writes out again), while standard error stays well below it.
constexpr long long kLimit = 16384;
void PadTheSettings(GameFolder& game)
{
    WriteFile(game.File("sablewick.ini"), ReadFile(game.File("sablewick.ini")) + "[Padding]\r\nFill=" +
                                              std::string(32768, 'x') + "\r\n");
}

// The pixel of the last capture as 0xRRGGBB.
uint32_t Pixel(const GameFolder& game, int x, int y)
{
    Bmp shot;
    return shot.Load(game.File("shot.bmp")) ? shot.At(x, y) : 0xFFFFFFFFu;
}

struct Case {
    const char* name;
    std::function<void(GameFolder&)> prepare;
    std::string input;                // SABLE_INPUT, when not empty
    int frames;
    int code;                         // the exit code
    std::vector<std::string> said;    // each on standard error
    std::function<void(GameFolder&, const Result&)> after; // what must be on disk or on screen
    long long fileSizeLimit = -1;
};

TEST(HeadlessFailures, EachCaseShowsItsBoxAndEndsWithItsCode)
{
    const std::string quickSave = QuickSaveOfTheStory();
    ASSERT_FALSE(quickSave.empty());
    const std::string fixtureSettings = ReadFile(SABLE_FIXTURE_DIR "/sablewick.ini");
    const auto put = [](const std::string& script) {
        return [script](GameFolder& g) {
            mkdir(g.File("savedata").c_str(), 0755);
            g.Put("script/main.txt", script);
            g.Put("cg/green.tga", SolidTga(640, 480, kGreen));
            g.Put("cg/mark.tga", SolidTga(40, 40, kGreen));
            g.Put("event/ev01.tga", SolidTga(640, 480, kRed));
        };
    };
    const std::string damaged = "[ロード] savedata\\quicksave.savを読み込めませんでした。壊れているか、このゲームのセーブデータではありません。";
    const std::string noQuickSave = "[クイックロード] クイックセーブのデータがありません。";
    const std::string titleMenu = "def main()\n quickload;\n picture 0, \"cg\\\\green.tga\";\n wait 60000;\nend\n";

    const Case table[] = {
        {"a quick save that is a FIFO is refused at once, unopened",
         [&](GameFolder& g) {
             put(titleMenu)(g);
             ASSERT_EQ(mkfifo(g.File("savedata/quicksave.sav").c_str(), 0644), 0);
         },
         "", 20, 0, {damaged},
         [](GameFolder& g, const Result&) { EXPECT_EQ(Pixel(g, 100, 100), kGreen); }},
        {"a quick save that is a folder is refused",
         [&](GameFolder& g) {
             put(titleMenu)(g);
             mkdir(g.File("savedata/quicksave.sav").c_str(), 0755);
         },
         "", 20, 0, {damaged}, nullptr},
        {"a quick save of another version of the script says so",
         [&](GameFolder& g) {
             put(Story(" wait 1;\n"))(g);
             g.Put("savedata/quicksave.sav", quickSave);
         },
         kQuickLoad, 70, 0,
         {"[ロード] savedata\\quicksave.savを読み込めませんでした。別のバージョンのスクリプトで作られたセーブデータです"},
         [&](GameFolder& g, const Result&) { EXPECT_EQ(ReadFile(g.File("savedata/quicksave.sav")), quickSave); }},
        {"the same quick save with the script it was made by loads without a box",
         [&](GameFolder& g) {
             put(Story())(g);
             g.Put("savedata/quicksave.sav", quickSave);
         },
         kQuickLoad, 70, 0, {},
         [](GameFolder&, const Result& r) { EXPECT_EQ(r.err.find("[ロード]"), std::string::npos) << r.err; }},
        {"a quick save whose message window stands at x 0x7FFFFFFF is refused as damaged",
         [&](GameFolder& g) {
             put(Story())(g);
             g.Put("savedata/quicksave.sav", WithWindowX(quickSave, 0x7FFFFFFF));
         },
         kQuickLoad, 70, 0, {damaged}, nullptr},
        {"the script's quickload without a quick save tells the player",
         put(titleMenu), "", 20, 0, {noQuickSave},
         [](GameFolder& g, const Result&) { EXPECT_EQ(Pixel(g, 100, 100), kGreen); }},
        {"the side bar's quick load without a quick save tells the player",
         put(Story()), kQuickLoad, 70, 0, {noQuickSave}, nullptr},
        {"the temporary files of cut-off writes go at start-up, and nothing else",
         [&](GameFolder& g) {
             put(Story())(g);
             for (const char* name : {"savedata/data001.sav.tmpAb12Cd", "savedata/DATA593.BMP.tmpzzzzzz",
                                      "savedata/quicksave.sav.tmp000000", "sablewick.ini.tmpQwErTy", "picture.ini.tmpa1b2c3",
                                      // kept: not the writer's names, or not its files
                                      "savedata/data001.sav", "savedata/notes.txt.tmpAb12Cd", "savedata/data001.sav.tmp",
                                      "savedata/data001.sav.tmpAb12CdE", "savedata/data01.sav.tmpAb12Cd",
                                      "savedata/data001.sav.tmpAb-2Cd", "other.ini.tmpAb12Cd", "data001.sav.tmpAb12Cd"})
                 g.Put(name, "x");
             mkdir(g.File("savedata/data002.sav.tmpFolder").c_str(), 0755);
         },
         "", 3, 0, {},
         [](GameFolder& g, const Result&) {
             for (const char* gone : {"savedata/data001.sav.tmpAb12Cd", "savedata/DATA593.BMP.tmpzzzzzz",
                                      "savedata/quicksave.sav.tmp000000", "sablewick.ini.tmpQwErTy", "picture.ini.tmpa1b2c3"})
                 EXPECT_FALSE(Exists(g.File(gone))) << gone;
             for (const char* kept : {"savedata/data001.sav", "savedata/notes.txt.tmpAb12Cd", "savedata/data001.sav.tmp",
                                      "savedata/data001.sav.tmpAb12CdE", "savedata/data01.sav.tmpAb12Cd",
                                      "savedata/data001.sav.tmpAb-2Cd", "other.ini.tmpAb12Cd", "data001.sav.tmpAb12Cd",
                                      "savedata/data002.sav.tmpFolder"})
                 EXPECT_TRUE(Exists(g.File(kept))) << kept;
             EXPECT_NE(ReadFile(g.File("log.html")).find("removed savedata/data001.sav.tmpAb12Cd"), std::string::npos);
         }},
        {"read-only settings at exit: the box names the file, which keeps its old contents",
         [&](GameFolder& g) {
             put(Story())(g);
             chmod(g.File("sablewick.ini").c_str(), 0444);
         },
         "2 key F1\n", 5, 4, {"[設定の保存] sablewick.iniに書き込めませんでした (read-only)\nファイルは前の内容のまま残っています。"},
         [&](GameFolder& g, const Result&) { EXPECT_EQ(ReadFile(g.File("sablewick.ini")), fixtureSettings); }},
        {"a file-size limit at exit: the write fails as on a full disk, the box names the file",
         [&](GameFolder& g) {
             put(Story())(g);
             PadTheSettings(g);
             WriteFile(g.File("expected.ini"), ReadFile(g.File("sablewick.ini")));
         },
         "2 key F1\n", 5, 4, {"[設定の保存] sablewick.iniに書き込めませんでした (File too large)"},
         [](GameFolder& g, const Result&) {
             EXPECT_EQ(ReadFile(g.File("sablewick.ini")), ReadFile(g.File("expected.ini"))); // F1's change is not in it
             EXPECT_NE(ReadFile(g.File("scene.ini")).find("Rewritten by the game"), std::string::npos); // the small ones are
         },
         kLimit},
        {"the same run without the limit writes F1's change back",
         [&](GameFolder& g) {
             put(Story())(g);
             PadTheSettings(g);
         },
         "2 key F1\n", 5, 0, {},
         [](GameFolder& g, const Result&) {
             CIniFile ini;
             ASSERT_TRUE(ini.Load(g.File("sablewick.ini")));
             std::string window;
             EXPECT_TRUE(ini.GetValue("Screen", "Window", &window));
             EXPECT_EQ(window, "0");
         }},
        {"a deleted picture.ini stops start-up, naming it",
         [&](GameFolder& g) {
             put(Story())(g);
             unlink(g.File("picture.ini").c_str());
         },
         "", 3, 1, {"[初期化エラー] picture.iniが読み込めません (No such file or directory)"},
         [](GameFolder& g, const Result&) { EXPECT_FALSE(Exists(g.File("picture.ini"))); }},
        {"a damaged scene.ini stops start-up, naming it and what is wrong, and stays as it is",
         [&](GameFolder& g) {
             put(Story())(g);
             WriteFile(g.File("scene.ini"), "[Scenes]\r\nScene=abc\r\nMaxScene=200\r\n");
         },
         "", 3, 1, {"[初期化エラー] scene.iniのScenes/Scene=abcは0以上の整数ではありません"},
         [](GameFolder& g, const Result&) {
             EXPECT_EQ(ReadFile(g.File("scene.ini")), "[Scenes]\r\nScene=abc\r\nMaxScene=200\r\n");
         }},
        {"an empty scene.ini stops start-up, naming it",
         [&](GameFolder& g) {
             put(Story())(g);
             WriteFile(g.File("scene.ini"), "");
         },
         "", 3, 1, {"[初期化エラー] scene.iniに設定がありません (Scenes/Sceneが設定されていません)"},
         [](GameFolder& g, const Result&) { EXPECT_EQ(ReadFile(g.File("scene.ini")), ""); }},
        {"setbutton with a missing picture sets no button, and getbutton answers -1 at once",
         put("def main()\n var b;\n setbutton 0, 10, 10, 0, \"ui\\\\none.tga\";\n b = getbutton;\n"
             " if b == -1 then\n  picture 0, \"cg\\\\green.tga\";\n end\n wait 60000;\nend\n"),
         "", 10, 0, {"[スクリプトの警告] [script\\main.txt](3行目) main: setbutton: ui\\none.tgaが読み込めません。ボタン0は設定されません"},
         [](GameFolder& g, const Result&) { EXPECT_EQ(Pixel(g, 100, 100), kGreen); }},
        {"checkcg takes the CG gallery's name, and the whole path still",
         put("def main()\n picture 0, \"event\\\\ev01.tga\";\n"
             " if checkcg(\"ev01\") then\n  picture 1, 0, 0, 0, \"cg\\\\mark.tga\";\n end\n"
             " if checkcg(\"EVENT\\\\EV01.TGA\") then\n  picture 2, 100, 0, 0, \"cg\\\\mark.tga\";\n end\n"
             " if checkcg(\"ev02\") then\n  picture 3, 200, 0, 0, \"cg\\\\mark.tga\";\n end\n"
             " if checkcg(\"ev0\") then\n  picture 4, 300, 0, 0, \"cg\\\\mark.tga\";\n end\n wait 60000;\nend\n"),
         "", 10, 0, {},
         [](GameFolder& g, const Result&) {
             EXPECT_EQ(Pixel(g, 20, 20), kGreen);
             EXPECT_EQ(Pixel(g, 120, 20), kGreen);
             EXPECT_EQ(Pixel(g, 220, 20), kRed);
             EXPECT_EQ(Pixel(g, 320, 20), kRed);
         }},
    };
    for (const Case& c : table) {
        GameFolder game;
        c.prepare(game);
        if (HasFatalFailure()) return;
        std::map<std::string, std::string> settings = {{"SABLE_FRAMES", std::to_string(c.frames)},
                                                       {"SABLE_RENDERER", "soft"},
                                                       {"SABLE_CAPTURE", std::to_string(c.frames) + ":shot.bmp"}};
        if (!c.input.empty()) {
            game.Put("input.txt", c.input);
            settings["SABLE_INPUT"] = "input.txt";
        }
        // No capture where no frame runs, nor under the limit (the picture would not fit it).
        if (c.code == 1 || c.fileSizeLimit >= 0) settings.erase("SABLE_CAPTURE");
        Launch launch;
        launch.fileSizeLimit = c.fileSizeLimit;
        // A run that hangs (a FIFO opened for reading) is killed and fails on its code.
        const Result r = game.Run(settings, 20, launch);
        EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.err;
        for (const std::string& text : c.said) EXPECT_NE(r.err.find(text), std::string::npos) << c.name << "\n" << r.err;
        if (c.after) c.after(game, r);
    }
}

// Names that hold a line break would have written their rest into scene.ini and picture.ini as
// lines of their own (a [System] section, a changed count). Each name goes through setscene and
// the picture command in a first run; names with a line break or another control character are
// refused with a box naming them, the others are stored. The files then read back as the
// same lists, and a second run's checkscene and checkcg find exactly the stored names.
TEST(HeadlessFailures, HostileNamesLeaveTheSeenListsReadingBackUnchanged)
{
    const struct Name {
        std::string script; // as the script's string literal writes it
        std::string name;   // the name the script gives
        bool stored;
    } names[] = {
        {"x\\n[System]\\nWorkMemory=1\\n", "x\n[System]\nWorkMemory=1\n", false},
        {"z]\\n[Scenes]\\nScene=-7", "z]\n[Scenes]\nScene=-7", false},
        {"tab\\there", "tab\there", false},
        {"ctrl\x01" "a", "ctrl\x01" "a", false},
        {"z]", "z]", true},
        {"[Scenes]", "[Scenes]", true},
        {"a=b=c", "a=b=c", true},
        {"//not a comment", "//not a comment", true},
        {" blank ", " blank ", true},
        {"\x83\x5D" "end", "\x83\x5D" "end", true}, // a two-byte character whose trail byte is "]"
    };
    GameFolder game;
    game.Put("cg/mark.tga", SolidTga(20, 20, kGreen));
    std::string first = "def main()\n";
    for (const Name& n : names) first += " setscene \"" + n.script + "\";\n picture 9, \"event\\\\" + n.script + ".tga\";\n";
    game.Put("script/main.txt", first + " wait 60000;\nend\n");
    const std::string settingsBefore = ReadFile(game.File("sablewick.ini"));
    Result r = game.Run({{"SABLE_FRAMES", "5"}, {"SABLE_RENDERER", "soft"}});
    ASSERT_EQ(r.code, 0) << r.err;

    std::vector<std::string> scenes, pictures;
    // Name i is given by setscene on line 2 + 2 i of the script and by picture on the next line.
    int line = 2;
    for (const Name& n : names) {
        const int setsceneLine = line, pictureLine = line + 1;
        line += 2;
        std::string picture = "event\\" + n.name + ".tga";
        for (char& c : picture) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (n.stored) {
            scenes.push_back(n.name);
            pictures.push_back(picture);
            continue;
        }
        const struct {
            std::string shown;
            const char* file;
            int line;
        } warnings[] = {{CIniFile::Visible(n.name), "scene.ini", setsceneLine}, {CIniFile::Visible(picture), "picture.ini", pictureLine}};
        for (const auto& w : warnings)
            EXPECT_NE(r.err.find("[スクリプトの警告] [script\\main.txt](" + std::to_string(w.line) + "行目) main: \"" + w.shown +
                                 "\"は改行か制御文字を含むので" + w.file + "に記録されません"),
                      std::string::npos)
                << w.shown << "\n" << r.err;
    }
    // Each list reads back as one section with its count and its names, in order.
    const auto expectList = [&](const char* file, const char* section, const char* count, const std::vector<std::string>& keys) {
        CIniFile ini;
        ASSERT_TRUE(ini.Load(game.File(file))) << file;
        ASSERT_EQ(ini.Sections().size(), 1u) << file << "\n" << ReadFile(game.File(file));
        EXPECT_EQ(ini.Sections()[0].name, section);
        EXPECT_EQ(ini.Sections()[0].keys.size(), keys.size() + 2) << ReadFile(game.File(file));
        std::string value;
        EXPECT_TRUE(ini.GetValue(section, count, &value));
        EXPECT_EQ(value, std::to_string(keys.size())) << file;
        for (size_t i = 0; i < keys.size(); ++i) {
            char key[32];
            snprintf(key, sizeof key, "Key[%03zu]", i);
            EXPECT_TRUE(ini.GetValue(section, key, &value)) << file << " " << key;
            EXPECT_EQ(value, keys[i]) << file << " " << key;
        }
    };
    expectList("scene.ini", "Scenes", "Scene", scenes);
    expectList("picture.ini", "Pictures", "Picture", pictures);
    // The settings lost nothing to a name either (the run writes them back in its own form).
    CIniFile before, after;
    WriteFile(game.File("before.ini"), settingsBefore);
    ASSERT_TRUE(before.Load(game.File("before.ini")) && after.Load(game.File("sablewick.ini")));
    ASSERT_EQ(after.Sections().size(), before.Sections().size());
    for (size_t i = 0; i < before.Sections().size(); ++i) EXPECT_EQ(after.Sections()[i].keys, before.Sections()[i].keys);

    // The second run starts on those files and finds the stored names, by scene and by the CG
    // gallery's name: a mark at (30 i, 0) for checkscene, at (30 i, 100) for checkcg.
    std::string second = "def main()\n";
    for (size_t i = 0; i < std::size(names); ++i) {
        const std::string x = std::to_string(30 * i);
        second += " if checkscene(\"" + names[i].script + "\") then\n  picture " + std::to_string(1 + i) + ", " + x +
                  ", 0, 0, \"cg\\\\mark.tga\";\n end\n";
        second += " if checkcg(\"" + names[i].script + "\") then\n  picture " + std::to_string(20 + i) + ", " + x +
                  ", 100, 0, \"cg\\\\mark.tga\";\n end\n";
    }
    game.Put("script/main.txt", second + " wait 60000;\nend\n");
    r = game.Run({{"SABLE_FRAMES", "5"}, {"SABLE_RENDERER", "soft"}, {"SABLE_CAPTURE", "5:shot.bmp"}});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("初期化エラー"), std::string::npos) << r.err;
    for (size_t i = 0; i < std::size(names); ++i) {
        const int x = int(30 * i) + 10;
        EXPECT_EQ(Pixel(game, x, 10) == kGreen, names[i].stored) << "checkscene " << CIniFile::Visible(names[i].name);
        EXPECT_EQ(Pixel(game, x, 110) == kGreen, names[i].stored) << "checkcg " << CIniFile::Visible(names[i].name);
    }
}

} // namespace
