// The ISO conformance bitstreams decode to full accuracy against their reference output.
#include "MpegTestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Runs one test for each .bit file in the test data folder. The file names are collected when the
// tests are registered, and each becomes the parameter of a Conformance test. That test decodes
// the .bit file and compares the samples with the .pcm file of the same name.
std::string ConformanceDir()
{
    return std::string(SABLE_TESTDATA_DIR) + "/mpeg";
}

std::vector<std::string> ConformanceStreams()
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, hence no tests.
    if (DIR* d = opendir(ConformanceDir().c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".bit") == 0)
                names.push_back(n.substr(0, n.size() - 4));
        }
        closedir(d);
    }
    // readdir promises no order; sorting keeps the test order stable.
    std::sort(names.begin(), names.end());
    return names;
}

class Conformance : public ::testing::TestWithParam<std::string> {};

TEST_P(Conformance, DecodesToFullAccuracy)
{
    std::vector<uint8_t> bits, pcm;
    ASSERT_TRUE(mpegtest::ReadFile(ConformanceDir() + "/" + GetParam() + ".bit", bits));
    ASSERT_TRUE(mpegtest::ReadFile(ConformanceDir() + "/" + GetParam() + ".pcm", pcm));
    mpegtest::Decoded out = mpegtest::Decode(bits);
    ASSERT_TRUE(out.started);
    EXPECT_EQ(out.frames, mpegtest::CountFrames(bits)) << "every whole frame is decoded";
    EXPECT_EQ(out.failures, 0);
    std::vector<int16_t> ref(pcm.size() / 2);
    // The reference is read as little-endian on any host: FE FF becomes -2.
    for (size_t i = 0; i < ref.size(); i++)
        ref[i] = int16_t(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    std::vector<int16_t> ours = out.Samples16();
    // The reference may be longer (a cut stream) or up to one frame shorter.
    EXPECT_LE(ours.size(), ref.size() + 1152 * size_t(out.channels));
    mpegtest::Accuracy acc = mpegtest::Compare(ours, ref);
    // Compare ignores whatever one side lacks, so a very short output could otherwise pass.
    EXPECT_GT(acc.compared, ref.size() / 2);
    EXPECT_TRUE(acc.Full()) << GetParam() << ": rms " << acc.rms << " LSB, max " << acc.maxError
                            << " LSB, first bad sample " << acc.firstBad;
}

INSTANTIATE_TEST_SUITE_P(Streams, Conformance, ::testing::ValuesIn(ConformanceStreams()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // gtest accepts only letters, digits and underscores here: l1-fl2
                             // becomes l1_fl2. The results must stay unique.
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });
// Without this, gtest reports a failure when the list of streams is empty.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Conformance);

}  // namespace
