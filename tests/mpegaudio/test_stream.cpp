// Whole streams with damage around the frames: garbage before the first sync and between
// frames, a change of channel count or rate half way, ID3 tags with bad sizes or false syncs
// inside, free-format frames; and the reader handing the file over in small pieces.
#include "MpegTestSupport.h"

#include "mpegaudio/MpegStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

namespace {

// Builds damaged or changing streams from lame output, decodes them through MpegStream and
// compares the result with decodes of the undamaged parts. Each table row holds a function that
// makes its stream and expected result, and one parameterised test runs it and checks the output,
// skipped bytes and failures. Two further tests use the callback form of Decode, with a reader
// that gives small pieces or fails and a writer that stops. An empty encoding is recorded with
// EXPECT, since ASSERT cannot be used in a function that returns a value.
std::vector<uint8_t> Lame(const char* command, const char* name)
{
    std::vector<uint8_t> s = mpegtest::Encode(command, name, 44100, 1.0, 2);
    EXPECT_FALSE(s.empty()) << command;
    return s;
}

MpegStream::Decoded DecodeWith(const std::vector<uint8_t>& stream, MpegOptions options = {0, 0, 24000})
{
    // Options are set again before each decode, so those of an earlier call do not carry over.
    MpegAudio::Init();
    MpegAudio::SetOptions(&options);
    return MpegStream::Decode(stream);
}

// The same seed gives the same bytes on each run. The rows expect exact skip counts, so another
// seed or length could form a plausible header in the garbage and change the result.
std::vector<uint8_t> Random(size_t n, uint32_t seed)
{
    std::vector<uint8_t> r(n);
    for (uint8_t& b : r) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat soon: the lowest
        // byte has a period of at most 256.
        b = uint8_t(seed >> 24);
    }
    return r;
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 16-bit one-channel PCM as two equal channels.
std::vector<uint8_t> Doubled(const std::vector<uint8_t>& pcm)
{
    std::vector<uint8_t> out;
    // An odd last byte is dropped: 5 bytes in give two samples, 8 bytes out.
    for (size_t i = 0; i + 1 < pcm.size(); i += 2)
        out.insert(out.end(), {pcm[i], pcm[i + 1], pcm[i], pcm[i + 1]});
    return out;
}

// Offset of the frame after the first `frames` frames of a stream of fixed layout.
size_t FrameOffset(const std::vector<uint8_t>& stream, int frames)
{
    size_t at = 0;
    MpegHeader h;
    // Sizes are read frame by frame because padding varies them: 128 kbit/s at 44.1 kHz gives 417
    // or 418 bytes. ParseHeader gets no length, so the stream must hold at least `frames` whole
    // frames.
    for (int i = 0; i < frames && MpegAudio::ParseHeader(stream.data() + at, &h); i++)
        at += size_t(MpegAudio::FrameSize(h, MpegAudio::SamplingFrequency(h)));
    return at;
}

// The defaults describe a stereo stream that decodes without failures or skipped bytes; a row sets
// what differs. When `starts` is false, just the error and the empty output are checked.
struct Expect {
    std::vector<uint8_t> stream;
    bool starts = true;
    int error = MpegErrorNone;   // when it does not start
    std::vector<uint8_t> pcm;    // exactly this output
    int channels = 2;
    bool failures = false;       // some frames fail
    uint64_t skipped = 0;        // bytes skipped
    bool referee = false;        // libmpg123 makes as many samples
};

// A clean stream with bytes before and after it: the output is the clean stream's.
Expect Wrapped(const char* command, const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
               uint64_t skipped, bool referee = false)
{
    const std::vector<uint8_t> clean = Lame(command, "wrapped");
    Expect e;
    e.stream = Join(Join(before, clean), after);
    e.pcm = DecodeWith(clean).pcm;
    e.skipped = skipped;
    e.referee = referee;
    return e;
}

struct Row {
    const char* name;
    // Held as a function so that no encoder runs while the table is built, before the test has
    // looked for lame.
    std::function<Expect()> make;
};

const Row kDamaged[] = {
    {"garbage before the sync", [] { return Wrapped("lame --quiet -b 128 -m j", Random(20480, 5), {}, 20480, true); }},
    {"garbage between frames",
     [] {
         std::vector<uint8_t> clean = Lame("lame --quiet -t -b 128 -m j", "g2");
         // The cut falls between two frames, so no frame is damaged. Expecting the clean output
         // also requires the bit reservoir to survive the gap, as a frame may use data from frames
         // before it.
         const size_t cut = FrameOffset(clean, 20);
         std::vector<uint8_t> s(clean.begin(), clean.begin() + long(cut));
         s = Join(Join(s, Random(3000, 9)), std::vector<uint8_t>(clean.begin() + long(cut), clean.end()));
         Expect e;
         e.stream = s;
         e.pcm = DecodeWith(clean).pcm;
         e.skipped = 3000;
         return e;
     }},
    {"a stereo stream going mono",
     [] {
         std::vector<uint8_t> a = Lame("lame --quiet -t -b 128 -m j", "s1"), b = Lame("lame --quiet -t -b 64 -m m", "m1");
         Expect e;
         e.stream = Join(a, b);
         // The output keeps the two channels it started with, so each mono sample is expected
         // twice.
         e.pcm = Join(DecodeWith(a).pcm, Doubled(DecodeWith(b).pcm));
         return e;
     }},
    {"a mono stream going stereo",
     [] {
         std::vector<uint8_t> a = Lame("lame --quiet -t -b 64 -m m", "m2"), b = Lame("lame --quiet -t -b 128 -m j", "s2");
         Expect e;
         e.stream = Join(a, b);
         // The output stays mono, so the stereo part must come out as if decoded with ConvertMix,
         // though the joined stream itself is decoded with the default options.
         e.pcm = Join(DecodeWith(a).pcm, DecodeWith(b, {0, MpegAudio::ConvertMix, 24000}).pcm);
         e.channels = 1;
         return e;
     }},
    {"a rate switch",
     [] {
         std::vector<uint8_t> a = Lame("lame --quiet -t -b 128", "r1"), b = Lame("lame --quiet -t --resample 48 -b 128", "r2");
         Expect e;
         e.stream = Join(a, b);
         // Frames at the new rate add no output and count as failures, not as skipped bytes.
         e.pcm = DecodeWith(a).pcm;
         e.failures = true;
         return e;
     }},
    {"an ID3 size with its top bits set",
     [] { return Wrapped("lame --quiet -b 128 -m j", {'I', 'D', '3', 3, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, {}, 10, true); }},
    {"an ID3 tag holding a false sync",
     [] {
         // The size has 7 bits a byte, 2 * 128 + 0 = 256, and leaves out the 10-byte header.
         std::vector<uint8_t> tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 2, 0};  // 256 bytes of body
         tag.resize(10 + 256, 0);
         const uint8_t sync[] = {0xFF, 0xFB, 0x90, 0x64};
         for (size_t i = 10; i + 4 <= tag.size(); i += 37)
             std::memcpy(&tag[i], sync, 4);
         return Wrapped("lame --quiet -b 128 -m j", tag, {}, 0);
     }},
    {"an ID3v1 tag at the end",
     [] {
         // The 0xFF filling looks like sync bits, so the tag has to be recognised by its first
         // three bytes.
         std::vector<uint8_t> tag(128, 0xFF);
         std::memcpy(tag.data(), "TAG", 3);
         return Wrapped("lame --quiet -t -b 128 -m j", {}, tag, 0);
     }},
    {"free format",
     [] {
         std::vector<uint8_t> s = Lame("lame --quiet -t -b 128 -m j", "f1");
         MpegHeader h;
         for (size_t at = 0; at + 4 <= s.size() && MpegAudio::ParseHeader(s.data() + at, &h);) {
             // The size must be taken before the bitrate is cleared, since it depends on it. The
             // mask keeps the rate and padding bits: 0x92 becomes 0x02.
             const size_t size = size_t(MpegAudio::FrameSize(h, MpegAudio::SamplingFrequency(h)));
             s[at + 2] &= 0x0F;  // bitrate index 0
             at += size;
         }
         Expect e;
         e.stream = s;
         e.starts = false;
         e.error = MpegErrorValue;
         return e;
     }},
};

// gtest finds this by argument lookup, so it must stay in Row's namespace; without it, a failure
// would print the row as raw bytes.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

class DamagedStreams : public ::testing::TestWithParam<Row> {};

TEST_P(DamagedStreams, DecodeWhatIsThere)
{
    if (!mpegtest::HaveTool("lame"))
        GTEST_FAIL() << "lame is not installed (scripts/deps.sh installs it)";
    const Expect e = GetParam().make();
    // The default options matter here, as make() may have left ConvertMix set.
    const MpegStream::Decoded d = DecodeWith(e.stream);
    ASSERT_EQ(d.started, e.starts);
    if (!e.starts) {
        EXPECT_EQ(d.error, e.error);
        EXPECT_TRUE(d.pcm.empty());
        return;
    }
    EXPECT_EQ(d.info.channels, e.channels);
    EXPECT_EQ(d.pcm.size(), e.pcm.size());
    EXPECT_TRUE(d.pcm == e.pcm);
    EXPECT_EQ(d.failures > 0, e.failures) << d.failures << " failures";
    EXPECT_EQ(d.skippedBytes, e.skipped);
    if (e.referee) {
        // The referee's samples are 16-bit, so their count is doubled to compare with bytes.
        EXPECT_EQ(mpegtest::DecodeWithMpg123(e.stream).samples.size() * 2, d.pcm.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Stream, DamagedStreams, ::testing::ValuesIn(kDamaged),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             // "a rate switch" becomes a_rate_switch. Names that differ only in
                             // punctuation would clash.
                             std::string n;
                             for (const char* c = info.param.name; *c; c++)
                                 n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return n;
                         });

// The reader may hand the file over in pieces of any size: the output is the same.
TEST(MpegStreamReader, PiecesOfAnySizeDecodeAlike)
{
    if (!mpegtest::HaveTool("lame"))
        GTEST_FAIL() << "lame is not installed (scripts/deps.sh installs it)";
    // The leading garbage makes the search for the first sync cross piece borders too.
    const std::vector<uint8_t> stream = Join(Random(5000, 3), Lame("lame --quiet -b 96 -m j", "p1"));
    const MpegStream::Decoded whole = DecodeWith(stream);
    // Without this, two empty decodes would compare equal and pass.
    ASSERT_GT(whole.frames, 20);
    for (size_t piece : {size_t(1), size_t(7), size_t(417), size_t(5000)}) {
        size_t at = 0;
        std::vector<uint8_t> pcm;
        MpegStream::Summary s = MpegStream::Decode(
            [&](uint8_t* data, size_t size) {
                // Returns 0 once the whole stream has been given, which marks the end.
                const size_t n = std::min({size, piece, stream.size() - at});
                std::memcpy(data, stream.data() + at, n);
                at += n;
                return long(n);
            },
            [&](const uint8_t* p, size_t n) {
                pcm.insert(pcm.end(), p, p + n);
                return true;
            });
        EXPECT_EQ(s.frames, whole.frames) << piece;
        EXPECT_EQ(s.skippedBytes, whole.skippedBytes) << piece;
        EXPECT_TRUE(pcm == whole.pcm) << piece;
    }
}

// A read error ends the decoding and is reported; a writer that stops it ends it too.
TEST(MpegStreamReader, ReadErrorsAndStopsAreReported)
{
    if (!mpegtest::HaveTool("lame"))
        GTEST_FAIL() << "lame is not installed (scripts/deps.sh installs it)";
    const std::vector<uint8_t> stream = Lame("lame --quiet -b 96 -m j", "p2");
    MpegAudio::Init();
    bool given = false;
    MpegStream::Summary s = MpegStream::Decode(
        [&](uint8_t* data, size_t size) -> long {
            // The first call gives at most half the stream and the second fails, so frames decoded
            // before the error must still be counted.
            if (given)
                return -1;
            given = true;
            const size_t n = std::min(size, stream.size() / 2);
            std::memcpy(data, stream.data(), n);
            return long(n);
        },
        [](const uint8_t*, size_t) { return true; });
    EXPECT_TRUE(s.readError);
    EXPECT_GT(s.frames, 0);
    int calls = 0;
    size_t at = 0;
    s = MpegStream::Decode(
        [&](uint8_t* data, size_t size) {
            const size_t n = std::min(size, stream.size() - at);
            std::memcpy(data, stream.data() + at, n);
            at += n;
            return long(n);
        },
        [&](const uint8_t*, size_t) { return ++calls < 3; });
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(calls, 3);
}

}  // namespace
