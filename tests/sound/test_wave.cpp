// The WAVE reader: the layouts it takes come out as the right samples; damaged or foreign files
// are refused with a reason.
#include "platform/KilnWave.h"
#include "tests/sound/SoundFixtures.h"

#include <gtest/gtest.h>

namespace {

using soundfix::Wave;

// Feeds WAVE files built in memory to the reader and compares the samples or the refusal that come
// back. Raw spells out sample bytes, Format builds a format chunk's body and Riff wraps chunks
// into a whole file, while this function hands the bytes over and passes the reason on if asked.
// Output is interleaved 16-bit stereo, so one mono sample shows up as two equal values. A refusal
// is an empty result together with a reason that is no longer null.
std::vector<int16_t> Decode(const std::string& file, const char** reason = nullptr)
{
    const char* r = nullptr;
    auto pcm = KilnWave::Decode(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &r);
    if (reason) *reason = r;
    return pcm;
}

// Takes ints because values such as 0xFF do not fit a signed char in a braced list; the cast keeps
// the low byte.
std::string Raw(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

// 8-bit samples are unsigned around 0x80, so 0xFF gives 127 x 256 = 32512 and 0x00 gives -32768.
// Wider integers keep their top 16 bits: 0x123499 becomes 0x1234. Floats are scaled by 32767 and
// rounded, so 0.5 gives 16384 and -1.0 gives -32767. Of three channels the first two are kept.
TEST(Wave, SampleLayoutsComeOutAs16BitStereo)
{
    float f[2] = {0.5f, -1.0f};
    // Copies the floats as they lie in memory, which matches the file format on a little-endian
    // machine.
    std::string floats(reinterpret_cast<const char*>(f), sizeof f);
    const struct {
        const char* name;
        std::string file;
        std::vector<int16_t> expected;
    } table[] = {
        {"8-bit mono", Wave(1, 1, 44100, 8, Raw({0x80, 0xFF, 0x00})), {0, 0, 32512, 32512, -32768, -32768}},
        {"16-bit stereo", Wave(1, 2, 44100, 16, Raw({0x34, 0x12, 0xCC, 0xED})), {0x1234, -0x1234}},
        {"24-bit mono", Wave(1, 1, 44100, 24, Raw({0x99, 0x34, 0x12})), {0x1234, 0x1234}},
        {"32-bit stereo", Wave(1, 2, 44100, 32, Raw({0, 0, 0x34, 0x12, 0, 0, 0x00, 0x80})), {0x1234, -32768}},
        {"float mono", Wave(3, 1, 44100, 32, floats), {16384, 16384, -32767, -32767}},
        {"three channels", Wave(1, 3, 44100, 16, Raw({1, 0, 2, 0, 3, 0})), {1, 2}},
    };
    for (const auto& row : table) {
        const char* reason = nullptr;
        const auto pcm = Decode(row.file, &reason);
        EXPECT_EQ(pcm, row.expected) << row.name << ": " << (reason ? reason : "");
    }
}

// A file of the given chunks (each name, then its body, padded to even length).
std::string Riff(const std::vector<std::pair<std::string, std::string>>& chunks)
{
    std::string body = "WAVE";
    for (const auto& [name, bytes] : chunks) {
        body += name;
        // The chunk's size leaves out the padding byte added below, while the RIFF size counts it,
        // being taken from the finished body.
        soundfix::Put32(body, static_cast<uint32_t>(bytes.size()));
        body += bytes;
        if (bytes.size() & 1) body.push_back(0);
    }
    std::string s = "RIFF";
    soundfix::Put32(s, static_cast<uint32_t>(body.size()));
    return s + body;
}

// Writes the 16 bytes of a basic format chunk without checking that the fields agree, so the
// refusal tests can ask for contradictory ones.
std::string Format(int format, int channels, int rate, int bits, int align)
{
    std::string f;
    soundfix::Put16(f, static_cast<uint16_t>(format));
    soundfix::Put16(f, static_cast<uint16_t>(channels));
    soundfix::Put32(f, static_cast<uint32_t>(rate));
    soundfix::Put32(f, static_cast<uint32_t>(rate * align));
    soundfix::Put16(f, static_cast<uint16_t>(align));
    soundfix::Put16(f, static_cast<uint16_t>(bits));
    return f;
}

TEST(Wave, OtherChunksAndOddPaddingAreSteppedOver)
{
    const std::string fmt = Format(1, 1, 44100, 16, 2);
    // The 3 and 5 byte chunks each get a padding byte; a reader that missed it would look for the
    // next chunk name one byte too early.
    const std::string file = Riff({{"LIST", "abc"}, {"fmt ", fmt}, {"junk", std::string(5, 'x')}, {"data", Raw({5, 0, 6, 0})}});
    EXPECT_EQ(Decode(file), (std::vector<int16_t>{5, 5, 6, 6}));
    // The extensible format names integer PCM in its sub-format.
    std::string ext = Format(0xFFFE, 1, 44100, 16, 2);
    // The 22 bytes that follow are the valid bits (2), the speaker mask (4) and the sub-format
    // (16), whose first two bytes hold the format code 1.
    soundfix::Put16(ext, 22);
    soundfix::Put16(ext, 16);
    soundfix::Put32(ext, 4);
    soundfix::Put16(ext, 1);
    ext += std::string(14, '\0');
    EXPECT_EQ(Decode(Riff({{"fmt ", ext}, {"data", Raw({7, 0})}})), (std::vector<int16_t>{7, 7}));
}

TEST(Wave, DamagedOrForeignFilesAreRefused)
{
    const std::string fmt = Format(1, 2, 44100, 16, 4);
    const std::string good = Riff({{"fmt ", fmt}, {"data", std::string(8, '\1')}});
    // If the undamaged file were refused too, the refusals below would prove nothing.
    ASSERT_FALSE(Decode(good).empty());
    std::string dataTooLong = good;
    // The file ends with the 4-byte data size and 8 bytes of data, so 12 from the end is the low
    // byte of that size.
    dataTooLong[good.size() - 12] = 16; // the data chunk claims 16 bytes; 8 are there
    std::string riffTooLong = good;
    // The true size is 44, so the header now claims 48.
    riffTooLong[4] = static_cast<char>(riffTooLong[4] + 4);
    // Most rows break one thing and keep the rest consistent: the 12-bit row has the matching
    // frame size of 3 and whole frames of data, so only the sample width can be the cause. In the
    // part-frame row, 6 bytes make one and a half frames of 4.
    const struct {
        const char* name;
        std::string file;
    } table[] = {
        {"empty", ""},
        {"not RIFF", "RIFX" + good.substr(4)},
        {"not WAVE", good.substr(0, 8) + "AVI " + good.substr(12)},
        {"cut in the header", good.substr(0, 10)},
        {"cut in the data", good.substr(0, good.size() - 3)},
        {"data chunk past the end", dataTooLong},
        {"RIFF size past the end", riffTooLong},
        {"no format chunk", Riff({{"data", std::string(8, '\1')}})},
        {"no data chunk", Riff({{"fmt ", fmt}})},
        {"data before format", Riff({{"data", std::string(8, '\1')}, {"fmt ", fmt}})},
        {"ADPCM", Riff({{"fmt ", Format(2, 2, 44100, 4, 4)}, {"data", std::string(8, '\1')}})},
        {"no channel", Riff({{"fmt ", Format(1, 0, 44100, 16, 0)}, {"data", std::string(8, '\1')}})},
        {"rate 0", Riff({{"fmt ", Format(1, 2, 0, 16, 4)}, {"data", std::string(8, '\1')}})},
        {"12-bit", Riff({{"fmt ", Format(1, 2, 44100, 12, 3)}, {"data", std::string(6, '\1')}})},
        {"frame size wrong", Riff({{"fmt ", Format(1, 2, 44100, 16, 3)}, {"data", std::string(6, '\1')}})},
        {"part frame", Riff({{"fmt ", fmt}, {"data", std::string(6, '\1')}})},
        {"short format chunk", Riff({{"fmt ", fmt.substr(0, 14)}, {"data", std::string(8, '\1')}})},
        {"64-bit float", Riff({{"fmt ", Format(3, 1, 44100, 64, 8)}, {"data", std::string(8, '\1')}})},
    };
    for (const auto& row : table) {
        const char* reason = nullptr;
        EXPECT_TRUE(Decode(row.file, &reason).empty()) << row.name;
        EXPECT_NE(reason, nullptr) << row.name;
    }
}

} // namespace
