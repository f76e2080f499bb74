// The settings exchange: the order in which missing keys are reported, the clamps, the write
// back (Backlog and Sidebar untouched), and the seen lists.
#include "platform/Kiln.h"
#include "platform/KilnLog.h"
#include "platform/ShiftJis.h"
#include "runtime/SystemManager.h"
#include "tests/TestFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using testfiles::Exists;
using testfiles::ReadFile;
using testfiles::WriteFile;

// Every box shown while a test runs.
std::vector<std::string> gBoxes;
// Takes the place of the real message box. Caption and text arrive as Shift-JIS and are joined
// with "|" in UTF-8, so one comparison with a source literal checks both. Returning IDOK at once
// lets the caller go on without a user.
int RecordBox(uint32_t, const char* caption, const char* text)
{
    gBoxes.push_back(Sjis::ToUtf8(caption) + "|" + Sjis::ToUtf8(text));
    return Kiln::IDOK;
}

// An INI text with one key's line taken out (or its value replaced).
struct IniText {
    std::string text;

    // A null value takes the line out, while an empty string keeps the key with nothing after the
    // "=". The two are different cases for the exchange: a required key that is gone stops the
    // reading, but an empty FastText only draws a warning.
    void Edit(const std::string& section, const std::string& key, const std::string* value)
    {
        text = testfiles::EditIniKey(text, section, key, value ? value->c_str() : nullptr);
    }
    void Remove(const std::string& section, const std::string& key) { Edit(section, key, nullptr); }
    void Set(const std::string& section, const std::string& key, const std::string& value) { Edit(section, key, &value); }
};

// A struct, so that its members are public and the free helpers FileOf, Save and SetOne can reach
// the texts. A test edits the three texts in memory and then calls Read(), which is the step that
// puts them on disk.
struct SettingsTest : ::testing::Test {
    std::string folder;
    IniText main, scene, picture;

    void SetUp() override
    {
        // mkdtemp writes the unique name over the six X's, so the template has to be a writable
        // array and not a string literal.
        char t[] = "/tmp/sable-settingsXXXXXX";
        folder = mkdtemp(t);
        main.text = ReadFile(SABLE_FIXTURE_DIR "/sablewick.ini");
        scene.text = ReadFile(SABLE_FIXTURE_DIR "/scene.ini");
        picture.text = ReadFile(SABLE_FIXTURE_DIR "/picture.ini");
        ASSERT_FALSE(main.text.empty());
        // The list is global and would otherwise still hold the boxes of the test before.
        gBoxes.clear();
        Kiln::SetMessageBoxHook(RecordBox);
    }
    void TearDown() override
    {
        Kiln::SetMessageBoxHook(nullptr);
        std::system(("rm -rf '" + folder + "'").c_str());
    }
    std::string Path(const char* name) const { return folder + "/" + name; }

    // Writes the three files, loads them afresh and reads the settings.
    bool Read()
    {
        // The files are written first, so one test can edit the texts and call Read() many times,
        // each time seeing just the present texts.
        WriteFile(Path("sablewick.ini"), main.text);
        WriteFile(Path("scene.ini"), scene.text);
        WriteFile(Path("picture.ini"), picture.text);
        // Fresh objects drop what an earlier Read() loaded. Without this a key taken out of the
        // text could still be found from the previous pass.
        SystemManager::SettingsIni = CIniFile();
        SystemManager::SceneIni = CIniFile();
        SystemManager::PictureIni = CIniFile();
        // The settings and seen lists are process-wide too; resetting them keeps a value of an
        // earlier pass from passing as one read now.
        gSettings = SystemSettings{};
        SystemManager::ClearSeenLists();
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this
        // function returns bool. Loading must succeed even for an empty or garbage list file: the
        // refusal is expected from the exchange below.
        EXPECT_TRUE(SystemManager::SettingsIni.Load(Path("sablewick.ini")));
        EXPECT_TRUE(SystemManager::SceneIni.Load(Path("scene.ini")));
        EXPECT_TRUE(SystemManager::PictureIni.Load(Path("picture.ini")));
        return SystemManager::ExchangeSettings(CIniFile::Read);
    }
};

// Every required key, in the order the exchange reads them (the fixture has four voices).
std::vector<std::pair<std::string, std::string>> RequiredKeys()
{
    // The order is that of reading, not that of the lines in the file: Bgm/Volume comes before
    // Bgm/Switch here, though the saved file has Switch first. The Voice/CharaVoice switches and
    // the Tips keys are left out because they may be absent.
    std::vector<std::pair<std::string, std::string>> keys = {
        {"System", "Title"}, {"System", "WorkMemory"}, {"System", "DebugMode"}, {"System", "RecordLog"},
        {"System", "EmulationMode"}, {"System", "PictureQuality"}, {"System", "SavePage"}, {"System", "LoadPage"},
        {"System", "UseNetwork"}, {"System", "UseHardwareCursor"}, {"System", "UseVSync"}, {"Screen", "Width"},
        {"Screen", "Height"}, {"Screen", "Window"}, {"Adventure", "Script"}, {"Adventure", "Emergency"},
        {"Adventure", "SystemParts"}, {"Adventure", "UseNovelMode"}, {"Text", "Fonts"}, {"Text", "FastText"},
        {"TextWindow", "Window"}, {"TextWindow", "X"}, {"TextWindow", "Y"}, {"Effect", "Speed"},
        {"Effect", "Switch"}, {"Automode", "Speed"}, {"Automode", "Switch"}, {"Volume", "Volume"},
        {"Se", "Volume"}, {"Se", "Switch"}, {"Bgm", "Volume"}, {"Bgm", "Switch"}, {"Voice", "Volume"},
        {"Voice", "Switch"}, {"Voice", "MaxVoices"}, {"Pictures", "Picture"}, {"Pictures", "MaxPicture"},
        {"Scenes", "Scene"}, {"Scenes", "MaxScene"}, {"Backlog", "TextWindow"},
    };
    for (const char* name : {"Title", "Quit", "Network", "Emergency", "SkipAll", "SkipRead", "MessageSpeedNormal",
                             "MessageSpeedFast", "ModeWindow", "ModeFull", "EffectSwitch", "EffectHigh", "EffectMid",
                             "EffectLow", "AutoVolume", "AutoSwitch", "VoiceVolume", "VoiceSwitch", "SeVolume",
                             "SeSwitch", "BgmVolume", "BgmSwitch", "Skip", "Auto", "Save", "Load", "Volume",
                             "QuickSave", "QuickLoad"})
        keys.push_back({"Sidebar", name});
    // One button for each voice, so these four names follow the fixture's MaxVoices of 4. They
    // must change together with it.
    for (const char* name : {"CharaVoice[00]", "CharaVoice[01]", "CharaVoice[02]", "CharaVoice[03]"})
        keys.push_back({"Sidebar", name});
    return keys;
}

// Returns a reference into the fixture, so Set and Remove on the result change the text that the
// next Read() writes. A section other than the two seen lists belongs to the main file.
IniText& FileOf(SettingsTest& t, const std::string& section)
{
    return section == "Pictures" ? t.picture : section == "Scenes" ? t.scene : t.main;
}

// The three texts as they stand, and each row of a table as those texts with one value set.
struct Texts {
    std::string main, scene, picture;
};
Texts Save(const SettingsTest& t) { return {t.main.text, t.scene.text, t.picture.text}; }
// All three texts are put back before the one edit, so rows do not pile up: after the row
// Effect/Speed=7, the row for Volume/Volume runs with the fixture's own speed again.
void SetOne(SettingsTest& t, const Texts& from, const char* section, const char* key, const char* value)
{
    t.main.text = from.main;
    t.scene.text = from.scene;
    t.picture.text = from.picture;
    FileOf(t, section).Set(section, key, value);
}

TEST_F(SettingsTest, TheFixtureReadsWithoutABox)
{
    ASSERT_TRUE(Read());
    EXPECT_TRUE(gBoxes.empty());
    EXPECT_STREQ(gSettings.System.Title, "Sablewick Demo");
    EXPECT_EQ(gSettings.Screen.Width, 640);
    EXPECT_EQ(gSettings.Voice.MaxVoices, 4);
    // Index 3 is the last of the four voices.
    EXPECT_TRUE(gSettings.Voice.CharaVoice[3]);
    EXPECT_EQ(gSettings.Sidebar.Quit.y, 23);
    // partHeight is the last of a button's eight numbers, so this shows that the value was read to
    // its end.
    EXPECT_EQ(gSettings.Sidebar.Quit.partHeight, 14);
    EXPECT_STREQ(gSettings.Sidebar.Quit.tips, "parts\\tips_quit.tga");
    // The third number of the line TextWindow=560,8,60,20,0,0,0,0.
    EXPECT_EQ(gSettings.Backlog.TextWindow[2], 60);
}

// Removing a key and the one after it reports the earlier one: each key is required, and they
// are read in this order. Keys after the missing one are not read.
TEST_F(SettingsTest, MissingKeysAreReportedInReadingOrder)
{
    const auto keys = RequiredKeys();
    const std::string full[3] = {main.text, scene.text, picture.text};
    for (size_t i = 0; i < keys.size(); ++i) {
        main.text = full[0];
        scene.text = full[1];
        picture.text = full[2];
        FileOf(*this, keys[i].first).Remove(keys[i].first, keys[i].second);
        // With one key missing the box would name it whatever the order. With two neighbours
        // missing, the name in the box tells which is read first, and all the pairs together fix
        // the whole order. A pair may lie in two files, such as Pictures/MaxPicture and
        // Scenes/Scene. The last key has no neighbour and is removed alone.
        if (i + 1 < keys.size()) FileOf(*this, keys[i + 1].first).Remove(keys[i + 1].first, keys[i + 1].second);
        gBoxes.clear();
        EXPECT_FALSE(Read()) << keys[i].first << "/" << keys[i].second;
        // Exactly one box also proves that reading stopped, since the second missing key would
        // have brought another. It is an ASSERT because the next check indexes the list.
        ASSERT_EQ(gBoxes.size(), 1u) << keys[i].first << "/" << keys[i].second;
        // The seen lists' keys are named with their file.
        const std::string file = keys[i].first == "Pictures" ? "picture.iniの" : keys[i].first == "Scenes" ? "scene.iniの" : "";
        // Gives, for example, "System/Title..." for a key of the main file, but
        // "picture.iniのPictures/Picture..." for one of a seen list.
        EXPECT_EQ(gBoxes[0], "初期化エラー|" + file + keys[i].first + "/" + keys[i].second + "が設定されていません");
    }
}

// A seen list that is empty or damaged (its counts missing or not counts) stops start-up with a
// box naming the file and what is wrong in it.
TEST_F(SettingsTest, DamagedSeenListsStopStartUpNamingTheFile)
{
    // Two wordings are told apart. A file without one setting in it, empty or garbage, is reported
    // as having no settings, with the first required key in brackets. A file that has some
    // setting, even in another section, gets the plain report of the missing key. A count that is
    // negative or not a number is quoted, with an unprintable byte written out as \x7F.
    const struct {
        const char* file;
        std::string text;
        const char* box;
    } table[] = {
        {"scene.ini", "", "初期化エラー|scene.iniに設定がありません (Scenes/Sceneが設定されていません)"},
        {"picture.ini", "\x01\x02garbage\r\n", "初期化エラー|picture.iniに設定がありません (Pictures/Pictureが設定されていません)"},
        {"scene.ini", "[Scenes]\r\nScene=-4\r\nMaxScene=200\r\n", "初期化エラー|scene.iniのScenes/Scene=-4は0以上の整数ではありません"},
        {"scene.ini", "[Scenes]\r\nScene=0\r\nMaxScene=lots\r\n", "初期化エラー|scene.iniのScenes/MaxScene=lotsは0以上の整数ではありません"},
        {"picture.ini", "[Pictures]\r\nPicture=\x7f\r\nMaxPicture=9\r\n", "初期化エラー|picture.iniのPictures/Picture=\\x7Fは0以上の整数ではありません"},
        {"picture.ini", "[Pictures]\r\nPicture=1\r\n", "初期化エラー|picture.iniのPictures/MaxPictureが設定されていません"},
        {"picture.ini", "[Other]\r\nPicture=1\r\n", "初期化エラー|picture.iniのPictures/Pictureが設定されていません"},
    };
    const Texts full = Save(*this);
    for (const auto& row : table) {
        // The other two files go back to the fixture's texts, so the box can only come from the
        // row's own file.
        main.text = full.main;
        scene.text = full.scene;
        picture.text = full.picture;
        (std::string(row.file) == "scene.ini" ? scene : picture).text = row.text;
        gBoxes.clear();
        EXPECT_FALSE(Read()) << row.box;
        ASSERT_EQ(gBoxes.size(), 1u) << row.box;
        EXPECT_EQ(gBoxes[0], row.box);
    }
}

TEST_F(SettingsTest, OptionalKeysMayBeAbsent)
{
    main.Remove("Voice", "CharaVoice[01]");
    main.Remove("Sidebar", "QuitTips");
    main.Remove("Sidebar", "CharaVoiceTips");
    main.Remove("Backlog", "BacklogSwitchTips");
    // The count covers slots 0 and 1 but only Key[001] has a line, so slot 0 must read as an empty
    // string and not shift "b" down.
    picture.text = "[Pictures]\r\nPicture=2\r\nMaxPicture=10\r\nKey[001]=b\r\n";
    ASSERT_TRUE(Read());
    EXPECT_TRUE(gBoxes.empty());
    EXPECT_FALSE(gSettings.Voice.CharaVoice[1]);
    EXPECT_TRUE(gSettings.Voice.CharaVoice[2]);
    EXPECT_STREQ(gSettings.Sidebar.Quit.tips, "");
    // The neighbour's tips are still read: a missing optional key does not end the exchange as a
    // required one does.
    EXPECT_STREQ(gSettings.Sidebar.Emergency.tips, "parts\\tips_emergency.tga");
    EXPECT_STREQ(gSettings.Sidebar.CharaVoiceTips, "");
    EXPECT_STREQ(gSettings.Backlog.BacklogSwitchTips, "");
    EXPECT_STREQ(SystemManager::PictureKeys[0], "");
    EXPECT_STREQ(SystemManager::PictureKeys[1], "b");
    // The missing switch and the missing Key line are written at the next save.
    SystemManager::ExchangeSettings(CIniFile::Write);
    std::string v;
    // The return value tells that the key now exists. For Key[000] below this matters most,
    // because its written value is empty and the text alone could not show it.
    EXPECT_TRUE(SystemManager::SettingsIni.GetValue("Voice", "CharaVoice[01]", &v));
    EXPECT_EQ(v, "0");
    EXPECT_TRUE(SystemManager::PictureIni.GetValue("Pictures", "Key[000]", &v));
    EXPECT_EQ(v, "");
}

TEST_F(SettingsTest, AButtonValueWithFewerThanEightNumbersCountsAsMissing)
{
    // Seven numbers would leave the last field unset, so the whole value is refused and reported
    // with the same box as an absent key.
    main.Set("Sidebar", "Save", "1,2,3,4,5,6,7");
    EXPECT_FALSE(Read());
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0], "初期化エラー|Sidebar/Saveが設定されていません");

    main.Set("Sidebar", "Save", " 1, 2,3,4,5,6,7,8"); // blanks before the numbers are fine
    gBoxes.clear();
    EXPECT_TRUE(Read());
    EXPECT_EQ(gSettings.Sidebar.Save.x, 1);
    EXPECT_EQ(gSettings.Sidebar.Save.partHeight, 8);

    // Backlog/TextWindow is held to the same eight numbers. Sidebar/Save is valid again by now, so
    // this is the one bad value left.
    main.Set("Backlog", "TextWindow", "1,2,3");
    gBoxes.clear();
    EXPECT_FALSE(Read());
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0], "初期化エラー|Backlog/TextWindowが設定されていません");
}

TEST_F(SettingsTest, ValuesThatWouldBreakATableAreClamped)
{
    // The rows try values beyond the ends of the ranges: speed 1 to 3, volumes 0 to 100, pages 0
    // to 98, at most 1000 pictures and 200 scenes. Page 98 is the last that SaveFiles::SlotNumber
    // accepts; page 99 gives -1 there.
    const struct {
        const char* section;
        const char* key;
        const char* value;
        // Points into the global gSettings. It stays valid through the loop because Read() assigns
        // to that object and does not replace it.
        const int* field;
        int expected;
    } table[] = {
        {"Effect", "Speed", "0", &gSettings.Effect.Speed, 1},
        {"Effect", "Speed", "7", &gSettings.Effect.Speed, 3},
        {"Effect", "Speed", "2", &gSettings.Effect.Speed, 2},
        {"Volume", "Volume", "-5", &gSettings.Volume.Volume, 0},
        {"Se", "Volume", "150", &gSettings.Se.Volume, 100},
        {"Bgm", "Volume", "101", &gSettings.Bgm.Volume, 100},
        {"Voice", "Volume", "-1", &gSettings.Voice.Volume, 0},
        {"Voice", "MaxVoices", "-3", &gSettings.Voice.MaxVoices, 0},
        {"System", "SavePage", "120", &gSettings.System.SavePage, 98},
        {"System", "SavePage", "-1", &gSettings.System.SavePage, 0},
        {"Pictures", "MaxPicture", "5000", &gSettings.Pictures.MaxPicture, 1000},
        {"Scenes", "MaxScene", "999", &gSettings.Scenes.MaxScene, 200},
    };
    const Texts full = Save(*this);
    for (const auto& row : table) {
        SetOne(*this, full, row.section, row.key, row.value);
        ASSERT_TRUE(Read()) << row.section << "/" << row.key;
        EXPECT_EQ(*row.field, row.expected) << row.section << "/" << row.key << "=" << row.value;
    }
    // More voices than the fixture's buttons: sixteen at most, and each needs its button.
    main.text = full.main;
    main.Set("Voice", "MaxVoices", "40");
    EXPECT_FALSE(Read());
    // The clamped 16 is in place though Read() failed, since values read before the stop are kept.
    // Reading then asks for a button per voice, finds 00 to 03 in the fixture and stops at 04.
    EXPECT_EQ(gSettings.Voice.MaxVoices, 16);
    EXPECT_EQ(gBoxes.back(), "初期化エラー|Sidebar/CharaVoice[04]が設定されていません");
    // A filled count above the usable slots is cut to them.
    main.text = full.main;
    // Picture=5 is cut to MaxPicture=3, so slots 0 to 2 count and the line Key[003]=d lies outside
    // and is not loaded.
    picture.text = "[Pictures]\r\nPicture=5\r\nMaxPicture=3\r\nKey[000]=a\r\nKey[003]=d\r\n";
    ASSERT_TRUE(Read());
    EXPECT_EQ(gSettings.Pictures.Picture, 3);
    EXPECT_STREQ(SystemManager::PictureKeys[3], "");
}

TEST_F(SettingsTest, ReadChangeWriteRoundTripLeavesBacklogAndSidebarAlone)
{
    // Hand edits in the read-only sections survive the save byte for byte.
    main.Set("Sidebar", "Title", " 12, 8,134,14,0,0,134,14");
    const size_t backlog = main.text.find("[Backlog]\r\n");
    ASSERT_NE(backlog, std::string::npos);
    // 11 is the length of "[Backlog]" plus its CR and LF, so the extra line lands directly below
    // the section's header.
    main.text.insert(backlog + 11, "Extra=kept by hand\r\n");
    ASSERT_TRUE(Read());
    gSettings.Effect.Speed = 2;
    gSettings.Screen.Window = false;
    gSettings.Bgm.Volume = 33;
    gSettings.Voice.CharaVoice[2] = false;
    strcpy(gSettings.System.Title, "Renamed");
    gSettings.Sidebar.Title.x = 999; // never written back
    // Write puts gSettings into the loaded INI objects; the file on disk is compared only after
    // Save. The null path makes Save use the path the file was loaded from.
    SystemManager::ExchangeSettings(CIniFile::Write);
    ASSERT_TRUE(SystemManager::SettingsIni.Save(nullptr, SystemManager::SettingsComment));

    const std::string text = ReadFile(Path("sablewick.ini"));
    // rfind with position 0 looks at the very start only, so this tests that the file begins with
    // the comment.
    EXPECT_EQ(text.rfind("//", 0), 0u);
    EXPECT_NE(text.find("[Effect]\r\nSpeed=2\r\nSwitch=1\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nWindow=0\r\n"), std::string::npos);
    // Switch stands before Volume although the exchange handles Volume first: the order of the
    // lines in the file is kept.
    EXPECT_NE(text.find("[Bgm]\r\nSwitch=1\r\nVolume=33\r\n"), std::string::npos);
    EXPECT_NE(text.find("CharaVoice[02]=0\r\n"), std::string::npos);
    EXPECT_NE(text.find("Title=Renamed\r\n"), std::string::npos);
    EXPECT_NE(text.find("Title= 12, 8,134,14,0,0,134,14\r\n"), std::string::npos);
    EXPECT_NE(text.find("Extra=kept by hand\r\n"), std::string::npos);
    EXPECT_NE(text.find("TextWindow=560,8,60,20,0,0,0,0\r\n"), std::string::npos);
    // Searches the whole file for the changed Title.x, so no other value in the fixture or set
    // above may contain these digits.
    EXPECT_EQ(text.find("999"), std::string::npos);
    EXPECT_EQ(text.find("\n\n"), std::string::npos); // every line ends in CRLF

    // And it reads back to the same values.
    main.text = text;
    ASSERT_TRUE(Read());
    EXPECT_EQ(gSettings.Effect.Speed, 2);
    EXPECT_FALSE(gSettings.Screen.Window);
    // 12 and not 999: the read takes the hand-edited line, with its leading blank skipped.
    EXPECT_EQ(gSettings.Sidebar.Title.x, 12);
}

TEST_F(SettingsTest, PictureKeysAreLowerCasedAndRewriteTheFileOnlyWhenNew)
{
    picture.text = "[Pictures]\r\nPicture=0\r\nMaxPicture=3\r\n";
    ASSERT_TRUE(Read());
    SystemManager::AddPictureKey("Event\\CG01.TGA");
    EXPECT_STREQ(SystemManager::PictureKeys[0], "event\\cg01.tga");
    EXPECT_EQ(gSettings.Pictures.Picture, 1);
    // No Save is called here: adding a new key writes the list file by itself.
    const std::string once = ReadFile(Path("picture.ini"));
    EXPECT_NE(once.find("Key[000]=event\\cg01.tga\r\n"), std::string::npos) << once;
    EXPECT_NE(once.find("Picture=1\r\n"), std::string::npos);

    EXPECT_TRUE(SystemManager::HasPictureKey("EVENT\\Cg01.tga")); // the test lower-cases too
    EXPECT_FALSE(SystemManager::HasPictureKey("event\\cg02.tga"));
    // Slots 1 and 2 hold empty strings at this point, so a plain comparison would find the empty
    // name.
    EXPECT_FALSE(SystemManager::HasPictureKey(""));

    // With the file gone, its absence after the call shows that nothing was written.
    unlink(Path("picture.ini").c_str());
    SystemManager::AddPictureKey("EVENT\\cg01.tga"); // known in any letter case: nothing written
    EXPECT_FALSE(Exists(Path("picture.ini")));
    EXPECT_EQ(gSettings.Pictures.Picture, 1);

    // The table of usable slots fills up; a further key is not stored and nothing is written.
    SystemManager::AddPictureKey("b");
    SystemManager::AddPictureKey("c");
    EXPECT_EQ(gSettings.Pictures.Picture, 3);
    unlink(Path("picture.ini").c_str());
    // Three keys fill MaxPicture=3, so "d" is dropped without a box and the count stays at 3.
    SystemManager::AddPictureKey("d");
    EXPECT_FALSE(Exists(Path("picture.ini")));
    EXPECT_FALSE(SystemManager::HasPictureKey("d"));
    EXPECT_EQ(gSettings.Pictures.Picture, 3);
}

TEST_F(SettingsTest, OnlyTheFilledCountOfKeysIsReadAndWritten)
{
    picture.text = "[Pictures]\r\nPicture=3\r\nMaxPicture=5\r\nKey[000]=a\r\nKey[001]=b\r\nKey[002]=c\r\nKey[003]=zz\r\n";
    ASSERT_TRUE(Read());
    EXPECT_STREQ(SystemManager::PictureKeys[3], "");
    // Takes slot 3, the first after the filled count. The leftover Key[003]=zz was never loaded,
    // so it neither blocks the slot nor survives the write.
    SystemManager::AddPictureKey("new");
    const std::string text = ReadFile(Path("picture.ini"));
    EXPECT_NE(text.find("Picture=4\r\n"), std::string::npos);
    EXPECT_NE(text.find("Key[003]=new\r\n"), std::string::npos) << text;
}

// A count that claims more filled slots than the file has keys (lines lost or emptied by hand)
// leaves holes; a new key fills one, and the count never grows past the usable slots (the write
// would read past the table).
TEST_F(SettingsTest, ANewKeyInAHoleKeepsTheCountWithinTheUsableSlots)
{
    // All 200 slots count as filled, but only slot 1 has a key. Adding "a" must use slot 0 and
    // leave the count at 200; counting up to 201 would make the write reach for SceneKeys[200],
    // one past the last index of 199.
    scene.text = "[Scenes]\r\nScene=200\r\nMaxScene=200\r\nKey[001]=b\r\n";
    ASSERT_TRUE(Read());
    SystemManager::AddSceneKey("a");
    EXPECT_STREQ(SystemManager::SceneKeys[0], "a");
    EXPECT_EQ(gSettings.Scenes.Scene, 200);
    const std::string text = ReadFile(Path("scene.ini"));
    EXPECT_NE(text.find("Key[000]=a\r\nKey[001]=b\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Key[200]"), std::string::npos);

    picture.text = "[Pictures]\r\nPicture=2\r\nMaxPicture=5\r\nKey[001]=b\r\n";
    ASSERT_TRUE(Read());
    SystemManager::AddPictureKey("a"); // into the hole: the count already covers it
    // Slots 0 and 1 are now taken and the count is still 2, so "c" goes to slot 2 and raises the
    // count to 3.
    SystemManager::AddPictureKey("c");
    EXPECT_EQ(gSettings.Pictures.Picture, 3);
    const std::string pictures = ReadFile(Path("picture.ini"));
    EXPECT_NE(pictures.find("Key[000]=a\r\nKey[001]=b\r\nKey[002]=c\r\n"), std::string::npos) << pictures;
}

TEST_F(SettingsTest, SceneKeysKeepTheirCaseAndTheEmptyNameIsNeverSeen)
{
    scene.text = "[Scenes]\r\nScene=0\r\nMaxScene=4\r\n";
    ASSERT_TRUE(Read());
    EXPECT_FALSE(SystemManager::HasSceneKey("")); // even with every slot free
    SystemManager::AddSceneKey("Prologue");
    SystemManager::AddSceneKey("prologue");
    // Two entries, because scene names that differ only in case are different keys, unlike picture
    // names.
    EXPECT_EQ(gSettings.Scenes.Scene, 2);
    EXPECT_TRUE(SystemManager::HasSceneKey("Prologue"));
    EXPECT_TRUE(SystemManager::HasSceneKey("prologue"));
    EXPECT_FALSE(SystemManager::HasSceneKey("PROLOGUE"));
    EXPECT_FALSE(SystemManager::HasSceneKey(""));
    const std::string text = ReadFile(Path("scene.ini"));
    EXPECT_NE(text.find("Key[000]=Prologue\r\nKey[001]=prologue\r\n"), std::string::npos) << text;
}

TEST_F(SettingsTest, KeysOfEightyBytesOrMoreAreRefused)
{
    ASSERT_TRUE(Read());
    // 79 bytes is the longest key accepted; with its terminator it makes 80.
    const std::string fits(79, 'k'), tooLong(80, 'k');
    SystemManager::AddSceneKey(tooLong.c_str());
    SystemManager::AddPictureKey(tooLong.c_str());
    // A refused key is not cut to fit and stored: the counts stay at the fixture's 0.
    EXPECT_EQ(gSettings.Scenes.Scene, 0);
    EXPECT_EQ(gSettings.Pictures.Picture, 0);
    EXPECT_FALSE(SystemManager::HasSceneKey(tooLong.c_str()));
    SystemManager::AddSceneKey(fits.c_str());
    SystemManager::AddPictureKey(fits.c_str());
    // Found under its full 79 bytes, so the longest key is stored whole.
    EXPECT_TRUE(SystemManager::HasSceneKey(fits.c_str()));
    EXPECT_TRUE(SystemManager::HasPictureKey(fits.c_str()));
}

// A value that does not read as it is written keeps the reading of the exchange, and the log
// names the file, the section, the key and the value; values that read as written say nothing.
TEST_F(SettingsTest, ValuesThatDoNotReadAsWrittenAreWarnedAbout)
{
    // A switch is off for the exact text "0"; "00", "yes", "2" and even an empty value are taken
    // as 1. A leading blank is enough for a warning on a plain number, though button values allow
    // it. Width=99999999999 is held at the largest int. Width=-640 draws no warning, as it reads
    // just as written.
    const struct {
        const char* section;
        const char* key;
        const char* value;
        const char* warning; // null: none
    } table[] = {
        {"System", "WorkMemory", "64M", "sablewick.ini [System] WorkMemory=64M is not a number; taken as 64"},
        {"Screen", "Width", "wide", "sablewick.ini [Screen] Width=wide is not a number; taken as 0"},
        {"Screen", "Width", " 640", "sablewick.ini [Screen] Width= 640 is not a number; taken as 640"},
        {"Screen", "Width", "99999999999", "Width=99999999999 is not a number; taken as 2147483647"},
        {"Screen", "Window", "yes", "sablewick.ini [Screen] Window=yes is not 0 or 1; taken as 1"},
        {"Text", "FastText", "00", "sablewick.ini [Text] FastText=00 is not 0 or 1; taken as 1"},
        {"Text", "FastText", "", "sablewick.ini [Text] FastText= is not 0 or 1; taken as 1"},
        {"Voice", "CharaVoice[01]", "2", "sablewick.ini [Voice] CharaVoice[01]=2 is not 0 or 1; taken as 1"},
        {"Effect", "Speed", "5", "sablewick.ini [Effect] Speed=5 is outside 1..3; taken as 3"},
        {"Screen", "Width", "-640", nullptr},
        {"Screen", "Window", "0", nullptr},
        {"Effect", "Speed", "2", nullptr},
    };
    // Lines kept from before (no log open) go into the first log opened: flush them.
    ASSERT_TRUE(KilnLog::Open(Path("log").c_str()));
    KilnLog::Close();
    const Texts fixture = Save(*this);
    for (const auto& row : table) {
        SetOne(*this, fixture, row.section, row.key, row.value);
        // Each row opens the log anew. The rows without a warning come last and rely on the file
        // holding nothing from the rows before.
        ASSERT_TRUE(KilnLog::Open(Path("log").c_str()));
        EXPECT_TRUE(Read()) << row.key;
        // Closed before reading, so that the whole log is on disk. It was opened as "log" and is
        // found as "log.html".
        KilnLog::Close();
        const std::string log = ReadFile(Path("log.html"));
        if (row.warning) {
            EXPECT_NE(log.find(row.warning), std::string::npos) << row.key << "=" << row.value << "\n" << log;
        } else {
            // This colour marks a warning line. Its absence covers every key, so the fixture
            // itself must not hold a value that draws a warning.
            EXPECT_EQ(log.find("color:darkorange"), std::string::npos) << row.key << "=" << row.value << "\n" << log;
        }
    }
    // Odd values are reported in the log alone; the player sees no box and start-up goes on.
    EXPECT_TRUE(gBoxes.empty());
}

} // namespace
