// Saved games on disk: slot file names, slot labels, byte-identical round trips of slot and quick
// saves, failed writes that keep the old save, and a writer killed at many points that leaves
// the old save or the new one whole, with no thumbnail of another save beside it.
#include "../TestFiles.h"

#include "diblib/Dib.h"
#include "files/LsdFile.h"
#include "platform/ShiftJis.h"
#include "runtime/GameState.h"
#include "runtime/SaveFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

class SaveFilesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testfiles::EnterProcessScratchFolder("sable-saves")); }
    void SetUp() override
    {
        std::filesystem::remove_all("savedata");
        mkdir("savedata", 0755);
    }
};

std::unique_ptr<GameState> BlockOf(int generation)
{
    auto g = std::make_unique<GameState>();
    memset(g.get(), 0, sizeof *g);
    snprintf(g->label, sizeof g->label, "gen %d", generation);
    for (size_t i = 256; i < sizeof *g; i += 97) reinterpret_cast<uint8_t*>(g.get())[i] = uint8_t(generation + i);
    return g;
}

uint32_t ColourOf(int generation) { return 0xFF000000u | ((uint32_t(generation) * 0x2F1B3Du) & 0xFFFFFF); }

std::vector<uint32_t> FrameOf(int generation) { return std::vector<uint32_t>(64 * 48, ColourOf(generation)); }

TEST(SaveFileNames, Table)
{
    struct Row {
        int page, slot, n;
        const char* sav;
    };
    const Row rows[] = {
        {0, 0, 0, "savedata\\data000.sav"},
        {1, 1, 7, "savedata\\data007.sav"},
        {98, 5, 593, "savedata\\data593.sav"},
        {99, 0, -1, nullptr},
        {0, 6, -1, nullptr},
        {-1, 0, -1, nullptr},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(SaveFiles::SlotNumber(r.page, r.slot), r.n) << r.page << "/" << r.slot;
        if (r.sav) {
            EXPECT_EQ(SaveFiles::SavePath(r.n), r.sav);
        }
    }
    EXPECT_EQ(SaveFiles::ThumbnailPath(7), "savedata\\data007.bmp");
}

// The label: full-width date and time lines of the file's write time, then at most 80 bytes of
// the saved label text cut on a character boundary, and "・・・" when it is longer.
TEST_F(SaveFilesTest, SlotLabels)
{
    const std::string dots = Sjis::SJ("・・・");
    const std::string a80(80, 'a');
    std::string lead79(79, 'b');
    lead79 += "\x82\xA0" "cc"; // a two-byte character at bytes 79-80
    struct Row {
        const char* name;
        std::string text; // the block's first bytes
        std::string shown;
    };
    const Row rows[] = {
        {"80 bytes", a80, a80},
        {"81 bytes", a80 + "z", a80 + dots},
        {"256 unterminated", std::string(256, 'q'), std::string(80, 'q') + dots},
        {"a lead byte at byte 79", lead79, std::string(79, 'b') + dots},
        {"short", "hello", "hello"},
    };
    for (const Row& r : rows) {
        std::string file(sizeof(GameState), '\0');
        memcpy(file.data(), r.text.data(), r.text.size());
        testfiles::WriteFile("savedata/data012.sav", file);
        std::tm when {};
        when.tm_year = 2026 - 1900;
        when.tm_mon = 11;
        when.tm_mday = 9;
        when.tm_hour = 7;
        when.tm_min = 5;
        when.tm_isdst = -1;
        const utimbuf times{mktime(&when), mktime(&when)};
        ASSERT_EQ(utime("savedata/data012.sav", &times), 0);
        char label[512];
        ASSERT_TRUE(SaveFiles::SlotLabel(12, label, sizeof label)) << r.name;
        const std::string expected =
            Sjis::SJ("２０２６／１２／０９\n　　　　　　０７：０５\n") + r.shown;
        EXPECT_EQ(std::string(label), expected) << r.name;
    }
    char label[512];
    EXPECT_FALSE(SaveFiles::SlotLabel(13, label, sizeof label));
    EXPECT_EQ(std::string(label), Sjis::SJ("００００／００／００\n　　　　　　００：００\n\nＮＯ　ＤＡＴＡ"));
}

// A slot save is the block byte for byte with a 129 x 92 thumbnail of the frame; the quick save
// reads back to the same block.
TEST_F(SaveFilesTest, RoundTrips)
{
    const auto block = BlockOf(3);
    const auto frame = FrameOf(3);
    ASSERT_TRUE(SaveFiles::WriteSlot(7, *block, frame.data(), 64, 48));
    EXPECT_TRUE(testfiles::ReadFile("savedata/data007.sav") ==
                std::string(reinterpret_cast<const char*>(block.get()), sizeof *block));
    Dib thumb;
    ASSERT_TRUE(thumb.LoadBmp("savedata/data007.bmp", ~0u));
    EXPECT_EQ(thumb.Width(), 129);
    EXPECT_EQ(thumb.AbsHeight(), 92);

    ASSERT_TRUE(SaveFiles::WriteQuickSave(*block));
    auto back = std::make_unique<GameState>();
    ASSERT_TRUE(LsdFile::Read(SaveFiles::kQuickSavePath, back.get(), sizeof *back, LsdFile::kQuickSaveKey));
    EXPECT_EQ(memcmp(back.get(), block.get(), sizeof *back), 0);
}

// The generation a slot file holds ("gen N" label), or -1 when it is not a whole save.
int SavedGeneration(const std::string& path)
{
    const std::string bytes = testfiles::ReadFile(path);
    if (bytes.size() != sizeof(GameState)) return -1;
    int gen = -1;
    if (sscanf(bytes.c_str(), "gen %d", &gen) != 1) return -1;
    return memcmp(bytes.data(), BlockOf(gen).get(), bytes.size()) == 0 ? gen : -1;
}

// The generation a thumbnail shows (by its colour), -1 when it is unreadable, -2 when absent.
int ThumbnailGeneration(const std::string& path, int candidate)
{
    if (!testfiles::Exists(path)) return -2;
    Dib dib;
    if (!dib.LoadBmp(path.c_str(), ~0u)) return -1;
    const uint8_t* p = dib.GetRow(40) + 3 * 60;
    const uint32_t colour = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    for (int g : {candidate, candidate - 1, candidate + 1})
        if (g >= 0 && ColourOf(g) == colour) return g;
    return -1;
}

// A write that cannot finish (the file-size limit stands for a full disk; a folder in the
// thumbnail's place for a file that cannot be replaced; no savedata folder) keeps the old pair.
TEST_F(SaveFilesTest, FailedWritesKeepTheOldSave)
{
    ASSERT_TRUE(SaveFiles::WriteSlot(7, *BlockOf(1), FrameOf(1).data(), 64, 48));

    signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 40000; // the 88,088-byte block cannot be written
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = SaveFiles::WriteSlot(7, *BlockOf(2), FrameOf(2).data(), 64, 48);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(written);
    EXPECT_EQ(SavedGeneration("savedata/data007.sav"), 1);
    EXPECT_EQ(ThumbnailGeneration("savedata/data007.bmp", 1), 1);

    ASSERT_TRUE(SaveFiles::WriteSlot(8, *BlockOf(1), FrameOf(1).data(), 64, 48));
    ASSERT_EQ(unlink("savedata/data008.bmp"), 0);
    ASSERT_EQ(mkdir("savedata/data008.bmp", 0755), 0);
    testfiles::WriteFile("savedata/data008.bmp/x", "x");
    EXPECT_FALSE(SaveFiles::WriteSlot(8, *BlockOf(2), FrameOf(2).data(), 64, 48));
    EXPECT_EQ(SavedGeneration("savedata/data008.sav"), 1);

    std::filesystem::remove_all("savedata");
    EXPECT_FALSE(SaveFiles::WriteSlot(9, *BlockOf(2), FrameOf(2).data(), 64, 48));
    EXPECT_FALSE(testfiles::Exists("savedata"));
    // No file left behind in the folder beside the slots.
    mkdir("savedata", 0755);
}

// A writer killed at many points while it saves again and again: the slot always holds a whole
// save, and its thumbnail, when there is one, is that save's.
TEST_F(SaveFilesTest, KilledWriterNeverTearsASave)
{
    ASSERT_TRUE(SaveFiles::WriteSlot(7, *BlockOf(0), FrameOf(0).data(), 64, 48));
    for (int round = 0; round < 40; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int gen = SavedGeneration("savedata/data007.sav");
            for (;;) {
                ++gen;
                SaveFiles::WriteSlot(7, *BlockOf(gen), FrameOf(gen).data(), 64, 48);
            }
        }
        usleep(useconds_t(200 + round * 397 % 6000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const int gen = SavedGeneration("savedata/data007.sav");
        ASSERT_GE(gen, 0) << "round " << round << ": the save is torn";
        const int thumb = ThumbnailGeneration("savedata/data007.bmp", gen);
        EXPECT_TRUE(thumb == gen || thumb == -2) << "round " << round << ": save " << gen << ", thumbnail " << thumb;
    }
}

} // namespace
