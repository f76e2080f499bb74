// The quick-save file: the LSD form written and read back under every starting key.
#include "FileTestUtil.h"

#include "files/LsdFile.h"

#include <random>

// Checks the quick-save form: an 8-byte header with magic and length, then the state scrambled
// with a key that goes up by one per byte. SetUp creates the savedata folder, because writing does
// not make one, and fills state_ from a fixed seed. The tests write that state and read it back
// with the same key, or damage the file in between; the scrambling is also tried alone on small
// arrays.
class LsdTest : public FileTest {
protected:
    void SetUp() override
    {
        FileTest::SetUp();
        std::filesystem::create_directory("savedata");
        std::mt19937 rng(11);
        state_.resize(LsdFile::kQuickSaveBytes);
        for (uint8_t& b : state_) b = uint8_t(rng());
    }
    std::vector<uint8_t> state_;
};

TEST_F(LsdTest, RoundTripForEveryStartingKey)
{
    std::vector<uint8_t> back(state_.size());
    for (int key = 0; key < 256; ++key) {
        ASSERT_TRUE(LsdFile::Write("savedata\\quicksave.sav", state_.data(), uint32_t(state_.size()), uint8_t(key)));
        // The name is read back in upper case, so save files depend on the case-blind lookup too.
        ASSERT_TRUE(LsdFile::Read("SAVEDATA\\QUICKSAVE.SAV", back.data(), uint32_t(back.size()), uint8_t(key)));
        ASSERT_EQ(back, state_) << "key " << key;
    }
    const std::string file = ReadOsFile("savedata/quicksave.sav");
    ASSERT_EQ(file.size(), 8u + 88088u);
    EXPECT_EQ(file.substr(0, 4), std::string("LSD\0", 4));
    // The length is stored low byte first: 88088 is 0x15818, kept as 18 58 01, so it needs the
    // third byte.
    EXPECT_EQ(uint8_t(file[4]) | (uint8_t(file[5]) << 8) | (uint8_t(file[6]) << 16), 88088);
}

TEST_F(LsdTest, ScramblingDependsOnlyOnThePositionsKey)
{
    // Byte i is stored as swap(byte ^ (key + i)): a byte equal to its key is 0, keys wrap at 256.
    std::vector<uint8_t> data(600);
    // With starting key 0x30 each byte equals its own key, also after both wrap to 0 at index 208.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(0x30 + i);
    std::vector<uint8_t> stored(data.size());
    LsdFile::Scramble(data.data(), stored.data(), data.size(), 0x30);
    for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(stored[i], 0) << i;
    const uint8_t one = 0x12;
    uint8_t out = 0;
    LsdFile::Scramble(&one, &out, 1, 0x01);
    EXPECT_EQ(out, 0x31) << "0x12 ^ 0x01 = 0x13, nibbles swapped";
    LsdFile::Scramble(data.data(), stored.data(), data.size(), 0xFF);
    EXPECT_EQ(stored[1], uint8_t(((data[1] ^ 0x00) >> 4) | ((data[1] ^ 0x00) << 4))) << "the key wrapped to 0";
    // The data repeats every 256 bytes as well, so equal output means that the keys repeat.
    for (size_t i = 0; i + 256 < data.size(); ++i) ASSERT_EQ(stored[i], stored[i + 256]) << "keys repeat every 256";

    ASSERT_TRUE(LsdFile::Write("savedata\\empty.sav", nullptr, 0, 9));
    EXPECT_EQ(ReadOsFile("savedata/empty.sav"), std::string("LSD\0\0\0\0\0", 8));
}

TEST_F(LsdTest, ReadRefusesWhatIsNotAQuickSave)
{
    ASSERT_TRUE(LsdFile::Write("savedata\\q.sav", state_.data(), uint32_t(state_.size()), LsdFile::kQuickSaveKey));
    const std::string good = ReadOsFile("savedata/q.sav");
    std::string raw(state_.begin(), state_.end());
    std::string badMagic = good;
    badMagic[2] = 'X';
    std::string shortLength = good;
    // The low byte goes from 0x18 to 0x19: the header now claims 88089 bytes while 88088 follow.
    shortLength[4] = char(shortLength[4] + 1);
    const std::pair<const char*, std::string> cases[] = {
        {"a raw slot file", raw},
        {"wrong magic", badMagic},
        {"length field disagrees", shortLength},
        {"one byte short", good.substr(0, good.size() - 1)},
        {"one byte extra", good + "x"},
        {"header only", good.substr(0, 8)},
        {"empty", ""},
    };
    for (const auto& [what, bytes] : cases) {
        WriteOsFile("savedata/q.sav", bytes);
        // The 0x5A fill shows whether a refused read wrote anything; the caller's buffer must keep
        // its old content.
        std::vector<uint8_t> out(88088, 0x5A);
        EXPECT_FALSE(LsdFile::Read("savedata\\q.sav", out.data(), 88088, LsdFile::kQuickSaveKey)) << what;
        EXPECT_EQ(out, std::vector<uint8_t>(88088, 0x5A)) << what << ": untouched on failure";
    }
    std::vector<uint8_t> out(88088);
    EXPECT_FALSE(LsdFile::Read("savedata\\none.sav", out.data(), 88088, LsdFile::kQuickSaveKey));
    EXPECT_FALSE(LsdFile::Write("nofolder\\q.sav", state_.data(), 10, 0)) << "the folder is missing";
}
