// Streams made by lame (Layer III) and twolame (Layer II) decode to full accuracy against
// libmpg123 decoding the same bytes.
#include "MpegTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row runs an encoder command on a test signal, and the encoded bytes go to the comparison
// with libmpg123. Two tables of rows feed two parameterised suites through one shared function, so
// a new encoder setting needs a new row and no new code. The last test joins two encodings of
// different bitrates into one stream and compares that in the same way. A missing encoder fails a
// test instead of skipping it.
struct EncoderCase {
    const char* name;
    const char* command;
    int rate;      // of the input signal
    int channels;  // of the input signal
};

void ExpectEncodingMatchesReferee(const EncoderCase& c)
{
    // The first word of the command is the program to look for: "lame --quiet -V 2" has its first
    // space at 4 and gives "lame". Without a space, find() returns npos and the whole string is
    // taken.
    std::string tool = std::string(c.command).substr(0, std::string(c.command).find(' '));
    if (!mpegtest::HaveTool(tool.c_str()))
        GTEST_FAIL() << tool << " is not installed (scripts/deps.sh installs it)";
    std::vector<uint8_t> stream = mpegtest::Encode(c.command, c.name, c.rate, 1.2, c.channels);
    ASSERT_FALSE(stream.empty()) << c.command;
    mpegtest::ExpectMatchesReferee(stream, c.command);
}

class LameStreams : public ::testing::TestWithParam<EncoderCase> {};
TEST_P(LameStreams, MatchReferee) { ExpectEncodingMatchesReferee(GetParam()); }

// The resample rows still feed 44100 Hz: lame changes the rate itself, so the stream's rate comes
// from the command, not from the rate column.
const EncoderCase kLame[] = {
    {"joint128", "lame --quiet -b 128 -m j", 44100, 2},
    {"stereo192", "lame --quiet -b 192 -m s", 44100, 2},
    {"forcedms", "lame --quiet -b 112 -m f", 44100, 2},
    {"dual", "lame --quiet -b 160 -m d", 44100, 2},
    {"mono64", "lame --quiet -b 64 -m m", 44100, 2},
    {"vbr", "lame --quiet -V 2", 44100, 2},
    {"vbrlow", "lame --quiet -V 7", 44100, 2},
    {"abr", "lame --quiet --abr 96", 44100, 2},
    {"crc", "lame --quiet -p -b 128", 44100, 2},
    {"noreservoir", "lame --quiet --nores -b 128", 44100, 2},
    {"max320", "lame --quiet -b 320", 44100, 2},
    {"rate48", "lame --quiet --resample 48 -b 160", 44100, 2},
    {"rate32", "lame --quiet --resample 32 -b 96", 44100, 2},
    {"rate24", "lame --quiet --resample 24 -b 64", 44100, 2},
    {"rate22", "lame --quiet --resample 22.05 -b 64 -m s", 44100, 2},
    {"rate16", "lame --quiet --resample 16 -b 48", 44100, 2},
    {"rate12", "lame --quiet --resample 12 -b 32", 44100, 2},
    {"rate11", "lame --quiet --resample 11.025 -b 32 -m m", 44100, 2},
    {"rate8", "lame --quiet --resample 8 -b 16", 44100, 2},
    {"rate8vbr", "lame --quiet --resample 8 -V 5 -p", 44100, 2},
};
// gtest needs names that are unique within the suite and made of letters, digits and underscores,
// so the name column must keep to that.
INSTANTIATE_TEST_SUITE_P(Lame, LameStreams, ::testing::ValuesIn(kLame),
                         [](const ::testing::TestParamInfo<EncoderCase>& info) { return std::string(info.param.name); });

class TwolameStreams : public ::testing::TestWithParam<EncoderCase> {};
TEST_P(TwolameStreams, MatchReferee) { ExpectEncodingMatchesReferee(GetParam()); }

// Nothing is resampled here: the lower rates come from the rate column, and the mono rows feed one
// channel to go with -m m.
const EncoderCase kTwolame[] = {
    {"default192", "twolame --quiet -b 192", 44100, 2},
    {"stereo256", "twolame --quiet -m s -b 256", 44100, 2},
    {"joint128", "twolame --quiet -m j -b 128", 44100, 2},
    {"joint64", "twolame --quiet -m j -b 64", 48000, 2},
    {"dual192", "twolame --quiet -m d -b 192", 48000, 2},
    {"mono96", "twolame --quiet -m m -b 96", 44100, 1},
    {"mono48at32k", "twolame --quiet -m m -b 48", 32000, 1},
    {"stereo384", "twolame --quiet -m s -b 384", 32000, 2},
    {"crc", "twolame --quiet -p -b 224", 44100, 2},
    {"padding", "twolame --quiet -d -b 160", 44100, 2},
    {"energy", "twolame --quiet -E -b 192", 48000, 2},
    {"lsf24", "twolame --quiet -b 96", 24000, 2},
    {"lsf22", "twolame --quiet -m j -b 64", 22050, 2},
    {"lsf16mono", "twolame --quiet -m m -b 32", 16000, 1},
};
INSTANTIATE_TEST_SUITE_P(Twolame, TwolameStreams, ::testing::ValuesIn(kTwolame),
                         [](const ::testing::TestParamInfo<EncoderCase>& info) { return std::string(info.param.name); });

// Layer II streams may switch bitrate between frames, and across an allocation table's bounds
// the frames after the switch read their allocations with another table.
TEST(TwolameSwitches, BitrateAcrossAllocationTablesMatchesReferee)
{
    if (!mpegtest::HaveTool("twolame"))
        GTEST_FAIL() << "twolame is not installed (scripts/deps.sh installs it)";
    // The table depends on the bitrate per channel: stereo 112 counts as 56 and stereo 192 as 96.
    struct Case {
        const char* first;
        const char* second;
        int channels;
    } cases[] = {
        {"twolame --quiet -m m -b 64", "twolame --quiet -m m -b 96", 1},      // mono: table 0 to 1
        {"twolame --quiet -m m -b 96", "twolame --quiet -m m -b 48", 1},      // mono: 1 to 2
        {"twolame --quiet -m s -b 112", "twolame --quiet -m s -b 192", 2},    // stereo: 0 to 1
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> stream = mpegtest::Encode(c.first, "switch_a", 44100, 0.6, c.channels);
        std::vector<uint8_t> second = mpegtest::Encode(c.second, "switch_b", 44100, 0.6, c.channels);
        // With either half empty there would be no switch left to test.
        ASSERT_FALSE(stream.empty() || second.empty()) << c.first << " / " << c.second;
        // Layer II has no bit reservoir, so no frame needs data from an earlier one and two
        // encodings can be joined end to end.
        stream.insert(stream.end(), second.begin(), second.end());
        mpegtest::ExpectMatchesReferee(stream, std::string(c.first) + " then " + c.second);
    }
}

}  // namespace
