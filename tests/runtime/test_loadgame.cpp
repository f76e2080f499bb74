// Loading a saved game: a slot file and a quick save load and resume the script at their save
// point; every file that is not exactly a saved game of this script is refused with the running
// game untouched; texts and slot numbers of a loaded block are cut and dropped; the full-width
// conversion of the slot labels.
#include "../script_vm/VmHost.h"
#include "../TestFiles.h"

#include "files/LsdFile.h"
#include "platform/Kiln.h"
#include "platform/ShiftJis.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"
#include "script/ScriptDriver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Messages = std::vector<std::string>;
using VmHost::StepMessages;

const char kScript[] = R"(
def main()
  print "one";
  keywait;
  print "two";
  keywait;
  print "three";
  keywait;
end
)";

std::string BlockBytes(const GameState& g) { return std::string(reinterpret_cast<const char*>(&g), sizeof g); }

class LoadGameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testfiles::EnterProcessScratchFolder("sable-load")); }
    void SetUp() override
    {
        mkdir("savedata", 0755);
        ASSERT_TRUE(VmHost::Boot(kScript));
        ScriptDriver::GetHost().LoadGame = SystemManager::LoadGame;
        // Run to "two": the save point is the message "two".
        EXPECT_EQ(StepMessages(), (Messages{"one"}));
        VmHost::gAdvance = true;
        EXPECT_EQ(StepMessages(), (Messages{"two"}));
        VmHost::gAdvance = false;
        savePoint = std::make_unique<GameState>(SavePointState());
        // Then on to "three", where the tests load.
        VmHost::gAdvance = true;
        EXPECT_EQ(StepMessages(), (Messages{"three"}));
        VmHost::gAdvance = false;
    }
    std::unique_ptr<GameState> savePoint;
};

// A slot file is the block byte for byte; loading it resumes at "two", which shows again.
TEST_F(LoadGameTest, SlotFileResumesAtItsSavePoint)
{
    testfiles::WriteFile("savedata/data007.sav", BlockBytes(*savePoint));
    ASSERT_TRUE(SystemManager::LoadGame("savedata\\data007.sav"));
    EXPECT_EQ(StepMessages(), (Messages{"two"}));
    VmHost::gAdvance = true;
    EXPECT_EQ(StepMessages(), (Messages{"three"}));
}

// The quick save's scrambled form loads the same way.
TEST_F(LoadGameTest, QuickSaveResumesAtItsSavePoint)
{
    ASSERT_TRUE(LsdFile::Write("savedata\\quicksave.sav", savePoint.get(), LsdFile::kQuickSaveBytes,
                               LsdFile::kQuickSaveKey));
    ASSERT_TRUE(SystemManager::LoadGame("savedata\\quicksave.sav"));
    EXPECT_EQ(StepMessages(), (Messages{"two"}));
}

// Files that are not a saved game of this script: each refused, the live block and the machine
// exactly as they were, and the game goes on from where it stood.
TEST_F(LoadGameTest, RefusedFilesLeaveTheGameUntouched)
{
    const std::string good = BlockBytes(*savePoint);
    std::string quick(LsdFile::kHeaderBytes + sizeof(GameState), '\0');
    {
        ASSERT_TRUE(LsdFile::Write("savedata\\q.sav", savePoint.get(), LsdFile::kQuickSaveBytes, LsdFile::kQuickSaveKey));
        quick = testfiles::ReadFile("savedata/q.sav");
        ASSERT_EQ(quick.size(), LsdFile::kHeaderBytes + sizeof(GameState));
    }
    GameState corrupt = *savePoint;
    corrupt.snapshot.stackTop = 0x7FFFFFF0; // far beyond the value stack
    std::string badMagic = quick;
    badMagic[0] = 'X';
    std::string badLength = quick;
    badLength[4] ^= 1;
    GameState farRight = *savePoint, farUp = *savePoint, otherScript = *savePoint, zero{};
    farRight.windowX = 0x7FFFFFFF; // the frame's hit test would overflow
    farUp.windowY = INT32_MIN;
    otherScript.snapshot.scriptFingerprint ^= 1;
    GameState otherScriptDamaged = otherScript; // of another script and damaged besides
    otherScriptDamaged.snapshot.frameBase = otherScriptDamaged.snapshot.stackTop + 8;
    memset(&zero, 0, sizeof zero);
    struct Row {
        const char* name;
        std::string bytes;
        const char* why; // the box's reason
    };
    const char* damaged = "壊れているか、このゲームのセーブデータではありません";
    const Row rows[] = {
        {"one byte short", good.substr(0, good.size() - 1), damaged},
        {"one byte long", good + "x", damaged},
        {"empty", "", damaged},
        {"quick save with a bad magic", badMagic, damaged},
        {"quick save with a bad length", badLength, damaged},
        {"quick save cut short", quick.substr(0, quick.size() - 1), damaged},
        {"corrupt snapshot", BlockBytes(corrupt), damaged},
        {"window frame at x 0x7FFFFFFF", BlockBytes(farRight), damaged},
        {"window frame at y INT32_MIN", BlockBytes(farUp), damaged},
        {"a block of zeros", BlockBytes(zero), damaged},
        {"a whole save of another script", BlockBytes(otherScript), "別のバージョンのスクリプトで作られたセーブデータです"},
        {"another script's save with its frame base above the top", BlockBytes(otherScriptDamaged), damaged},
    };
    // Each refusal of a file that is there tells the player why; a missing slot file is no news,
    // a missing quick save is.
    static std::vector<std::string> boxes;
    const Kiln::MessageBoxHook old = Kiln::SetMessageBoxHook([](uint32_t, const char* caption, const char* text) {
        boxes.push_back(Sjis::ToUtf8(caption) + "|" + Sjis::ToUtf8(text));
        return Kiln::IDOK;
    });
    const auto refuse = [&](const char* name, const char* why) {
        const std::string before = BlockBytes(LiveState());
        const ScriptAddr node = ScriptDriver::CurrentNode();
        boxes.clear();
        EXPECT_FALSE(SystemManager::LoadGame("savedata\\bad.sav")) << name;
        EXPECT_TRUE(BlockBytes(LiveState()) == before) << name; // not printed: 88 KB
        EXPECT_EQ(ScriptDriver::CurrentNode(), node) << name;
        ASSERT_EQ(boxes.size(), 1u) << name;
        EXPECT_EQ(boxes[0].rfind("ロード|savedata\\bad.savを読み込めませんでした。", 0), 0u) << boxes[0];
        EXPECT_NE(boxes[0].find(why), std::string::npos) << name << ": " << boxes[0];
    };
    for (const Row& r : rows) {
        testfiles::WriteFile("savedata/bad.sav", r.bytes);
        refuse(r.name, r.why);
    }
    // Not a regular file: refused without being opened (a FIFO's open would wait for a writer).
    unlink("savedata/bad.sav");
    ASSERT_EQ(mkfifo("savedata/bad.sav", 0644), 0);
    refuse("a FIFO", damaged);
    unlink("savedata/bad.sav");
    ASSERT_EQ(mkdir("savedata/bad.sav", 0755), 0);
    refuse("a folder", damaged);
    rmdir("savedata/bad.sav");

    boxes.clear();
    EXPECT_FALSE(SystemManager::LoadGame("savedata\\none.sav"));
    EXPECT_FALSE(SystemManager::LoadGame("..\\outside.sav"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(SystemManager::LoadGame("savedata\\quicksave.sav"));
    EXPECT_EQ(boxes, (std::vector<std::string>{"クイックロード|クイックセーブのデータがありません。"}));
    Kiln::SetMessageBoxHook(old);
    // The game goes on: past "three" main ends (that step) and starts again with "one".
    VmHost::gAdvance = true;
    EXPECT_EQ(StepMessages(), (Messages{}));
    EXPECT_EQ(StepMessages(), (Messages{"one"}));
}

// A save made in novel mode comes back in novel mode only where novel mode is allowed: a new
// page, no speaker name, line spacing 8 and the novel font; else in normal mode with spacing 0
// and the normal font.
TEST_F(LoadGameTest, NovelModeSavesFollowTheSetting)
{
    static int spacing = -1, font = -1;
    ScriptDriver::Host& host = ScriptDriver::GetHost();
    const ScriptDriver::Host kept = host;
    host.SetLineSpacing = [](int s) { spacing = s; };
    host.ReloadMessageFont = [](bool novel) { font = novel ? 1 : 0; };
    GameState novel = *savePoint;
    novel.novelMode = 1;
    novel.newPage = 0;
    novel.speakerShown = 1;
    testfiles::WriteFile("savedata/data001.sav", BlockBytes(novel));
    const bool setting = gSettings.Adventure.UseNovelMode;
    for (const bool allowed : {false, true}) {
        gSettings.Adventure.UseNovelMode = allowed;
        spacing = font = -1;
        ASSERT_TRUE(SystemManager::LoadGame("savedata\\data001.sav")) << allowed;
        EXPECT_EQ(LiveState().novelMode, allowed ? 1 : 0) << allowed;
        EXPECT_EQ(LiveState().newPage, allowed ? 1 : 0) << allowed;
        EXPECT_EQ(LiveState().speakerShown, 0) << allowed;
        EXPECT_EQ(spacing, allowed ? 8 : 0) << allowed;
        EXPECT_EQ(font, allowed ? 1 : 0) << allowed;
    }
    gSettings.Adventure.UseNovelMode = setting;
    host = kept;
}

// Texts of a loaded block end inside their fields without half a character, key counts are
// clamped and slot numbers dropped.
TEST_F(LoadGameTest, LoadedTextsAndSlotsAreCutAndDropped)
{
    GameState g = *savePoint;
    memset(g.layers[3].name, 'a', sizeof g.layers[3].name); // no terminator at all
    g.layers[3].active = 1;
    g.layers[3].keyCount = 99;
    g.layers[3].trackX = 7;
    g.layers[4].keyCount = -3;
    memset(g.bgmName, 'b', sizeof g.bgmName);
    g.bgmName[254] = char(0x82); // a lead byte whose trail would be the terminator
    memset(g.voicePrefixes[0].speaker, 'c', sizeof g.voicePrefixes[0].speaker);
    g.movieSlot = 12;
    g.moviePlaying = 1;
    SystemManager::SanitizeLoadedState(g);
    EXPECT_EQ(strlen(g.layers[3].name), sizeof g.layers[3].name - 1);
    EXPECT_EQ(g.layers[3].keyCount, 16);
    EXPECT_EQ(g.layers[4].keyCount, 0);
    EXPECT_EQ(g.layers[3].trackX, -1);
    EXPECT_EQ(strlen(g.bgmName), 254u);
    EXPECT_EQ(strlen(g.voicePrefixes[0].speaker), 63u);
    EXPECT_EQ(g.movieSlot, -1);
    EXPECT_EQ(g.moviePlaying, 0);
}

std::string Hex(const std::string& s)
{
    std::string out;
    char b[4];
    for (unsigned char c : s) {
        snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    return out;
}

// Dates and times of the slot labels become full-width; two-byte characters stay whole even
// when their second byte is printable ASCII; the result is cut to its buffer on a character.
TEST(ToFullWidth, Table)
{
    struct Row {
        std::string in;
        std::string out; // hex
        size_t capacity;
    };
    const Row rows[] = {
        {"12/19/26", "82 50 82 51 81 5E 82 50 82 58 81 5E 82 51 82 55 ", 64},
        {"      12:34", "81 40 81 40 81 40 81 40 81 40 81 40 82 50 82 51 81 46 82 52 82 53 ", 64},
        {"\\~", "81 8F 7E ", 64},
        {"\"'`Az", "81 68 81 66 81 65 82 60 82 9A ", 64},
        {"\x95\x5C" "a", "95 5C 82 81 ", 64},   // a two-byte character with trail 0x5C, then "a"
        {"123", "82 50 82 51 ", 6},             // room for two full-width digits and the NUL
    };
    for (const Row& r : rows) {
        std::vector<char> buffer(r.capacity, '\0');
        memcpy(buffer.data(), r.in.c_str(), std::min(r.in.size() + 1, r.capacity));
        const size_t n = SystemManager::ToFullWidth(buffer.data(), r.capacity);
        const std::string got(buffer.data(), n);
        EXPECT_EQ(Hex(got), r.out) << r.in;
        EXPECT_EQ(buffer[n], 0);
    }
}

} // namespace
