// Corrupt input: truncated and bit-flipped streams, side information that points outside
// the bit reservoir, and the reservoir across a skip and resume.
#include "MpegTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Feeds damaged or hand-built frames to the decoder and checks that its output stays within
// limits. The first two tests cut or flip bits in the streams gathered here. The others drive
// MpegAudio frame by frame, where DecodeStart must come first and the bit reservoir carries over
// from one DecodeFrame call to the next. SilentFrame and SetBits build the frames for most of
// these, and DecodeOne returns the bytes of sound a frame gave.
std::vector<std::vector<uint8_t>> SampleStreams()
{
    std::vector<std::vector<uint8_t>> streams;
    if (mpegtest::HaveTool("lame")) {
        streams.push_back(mpegtest::Encode("lame --quiet -b 128 -m j", "c1", 44100, 0.5));
        streams.push_back(mpegtest::Encode("lame --quiet --resample 22.05 -b 48", "c2", 44100, 0.5));
        streams.push_back(mpegtest::Encode("lame --quiet --resample 8 -b 16 -m m", "c3", 44100, 0.5));
    }
    if (mpegtest::HaveTool("twolame"))
        streams.push_back(mpegtest::Encode("twolame --quiet -b 192", "c4", 44100, 0.5));
    std::vector<uint8_t> conformance;
    if (mpegtest::ReadFile(std::string(SABLE_TESTDATA_DIR) + "/mpeg/l1-fl2.bit", conformance)) {
        // Keeps the first quarter by byte count, so the stream may end in the middle of a frame.
        conformance.resize(conformance.size() / 4);
        streams.push_back(conformance);
    }
    return streams;
}

TEST(MpegCorrupt, TruncatedStreamsDecodeWhatIsThere)
{
    for (const std::vector<uint8_t>& stream : SampleStreams()) {
        int whole = mpegtest::Decode(stream).frames;
        // The step limits this to 23 cuts per stream: 8000 bytes give a step of 348 and cuts at 1,
        // 349 and so on up to 7657.
        for (size_t cut = 1; cut < stream.size(); cut += stream.size() / 23 + 1) {
            std::vector<uint8_t> part(stream.begin(), stream.begin() + long(cut));
            mpegtest::Decoded out = mpegtest::Decode(part);
            EXPECT_LE(out.frames, whole);
        }
    }
}

TEST(MpegCorrupt, BitFlippedStreamsStayBounded)
{
    uint32_t seed = 1;
    for (const std::vector<uint8_t>& stream : SampleStreams()) {
        int whole = mpegtest::Decode(stream).frames;
        for (int round = 0; round < 30; round++) {
            std::vector<uint8_t> bad(stream);
            // Damage grows from 1 flip in round 0 to 117 in round 29. The flips add up from a
            // fixed seed, so a failure can be repeated.
            for (int flips = 0; flips < 1 + round * 4; flips++) {
                seed = seed * 1664525u + 1013904223u;
                size_t at = (seed >> 8) % bad.size();
                bad[at] ^= uint8_t(1u << (seed & 7));
            }
            mpegtest::Decoded out = mpegtest::Decode(bad);
            // No frame writes more than one frame of output.
            EXPECT_LE(out.bytes.size(), size_t(out.frames) * MpegAudio::MaxOutputBytes);
            // A damaged header can describe a shorter frame, so more frames than in the intact
            // stream may turn up; the slack is one per 96 bytes.
            EXPECT_LE(out.frames, whole + int(stream.size() / 96));
        }
    }
}

// Silent MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz, stereo) whose side information the
// test fills in.
std::vector<uint8_t> SilentFrame()
{
    // 144 * 128000 / 44100 is 417 when rounded down, the frame size without padding. It splits
    // into 4 bytes of header, 32 of side information and 381 of main data.
    std::vector<uint8_t> f(417, 0);
    f[0] = 0xFF;
    f[1] = 0xFB;
    f[2] = 0x90;
    f[3] = 0x04;
    return f;
}

// Writes value with its highest bit first, as the bitstream does. 381 in 9 bits at bit 32 gives
// 0xBE in byte 4 and sets the top bit of byte 5. Zero bits are cleared too, so a field can be
// written again with another value.
void SetBits(std::vector<uint8_t>& f, size_t bit, int n, uint32_t value)
{
    for (int i = 0; i < n; i++, bit++) {
        uint8_t mask = uint8_t(0x80 >> (bit & 7));
        if ((value >> (n - 1 - i)) & 1)
            f[bit >> 3] |= mask;
        else
            f[bit >> 3] &= uint8_t(~mask);
    }
}

// Expects the call to succeed even when no sound comes out; a result of 0 means the frame was
// accepted without output. The pcm buffer must hold MaxOutputBytes.
int DecodeOne(std::vector<uint8_t>& frame, uint8_t* pcm)
{
    MpegFrameIo io;
    io.input = frame.data();
    io.inputSize = int(frame.size());
    io.output = pcm;
    EXPECT_EQ(MpegAudio::DecodeFrame(&io), 1);
    return io.outputBytes;
}

TEST(MpegCorrupt, MainDataBeforeTheReservoirYieldsNothing)
{
    MpegAudio::Init();
    std::vector<uint8_t> first = SilentFrame();
    SetBits(first, 32, 9, 100);  // main_data_begin 100 with nothing held
    ASSERT_EQ(MpegAudio::DecodeStart(first.data(), int(first.size())), 1);
    alignas(16) uint8_t pcm[MpegAudio::MaxOutputBytes];
    EXPECT_EQ(DecodeOne(first, pcm), 0);
    // The next frame may reach back into the first one's main data.
    std::vector<uint8_t> second = SilentFrame();
    // 381 is exactly the main data of the first frame, which is held even though that frame gave
    // no sound. Full output is 1152 samples * 2 channels * 2 bytes = 4608.
    SetBits(second, 32, 9, 381);
    EXPECT_EQ(DecodeOne(second, pcm), 4608);
    std::vector<uint8_t> third = SilentFrame();
    // 511 is the most a 9-bit field can ask for; two frames have supplied 762 bytes by now.
    SetBits(third, 32, 9, 511);
    EXPECT_EQ(DecodeOne(third, pcm), 4608);
}

TEST(MpegCorrupt, LongRunsAtTheLargestReachKeepDecoding)
{
    MpegAudio::Init();
    std::vector<uint8_t> f = SilentFrame();
    ASSERT_EQ(MpegAudio::DecodeStart(f.data(), int(f.size())), 1);
    alignas(16) uint8_t pcm[MpegAudio::MaxOutputBytes];
    EXPECT_EQ(DecodeOne(f, pcm), 4608);
    // The reach has to grow in steps, since only 381 bytes are held after the first frame.
    SetBits(f, 32, 9, 381);
    EXPECT_EQ(DecodeOne(f, pcm), 4608);
    SetBits(f, 32, 9, 511);
    // These frames pass 200 * 381 = 76200 bytes of main data through the reservoir while each
    // reaches back as far as the field allows.
    for (int i = 0; i < 200; i++)
        ASSERT_EQ(DecodeOne(f, pcm), 4608) << "frame " << i;
}

TEST(MpegCorrupt, OversizedSideInformationIsBounded)
{
    MpegAudio::Init();
    std::vector<uint8_t> f = SilentFrame();
    ASSERT_EQ(MpegAudio::DecodeStart(f.data(), int(f.size())), 1);
    alignas(16) uint8_t pcm[MpegAudio::MaxOutputBytes];
    // Granule 0, channel 0 starts at bit 4 * 8 + 20 of the frame: part2_3_length 4095
    // (more than the reservoir holds), big_values 511, global_gain 255, region counts
    // beyond the band table, table 31.
    size_t gi = 32 + 9 + 3 + 8;
    // 4095 bits are nearly 512 bytes, but with main_data_begin at 0 the granule has only the 381
    // bytes of its own frame.
    SetBits(f, gi, 12, 4095);
    SetBits(f, gi + 12, 9, 511);
    SetBits(f, gi + 21, 8, 255);
    SetBits(f, gi + 29, 4, 15);
    // A 0 here means no window switching, which selects the layout with three table numbers and
    // two region counts that the next writes fill.
    SetBits(f, gi + 33, 1, 0);
    SetBits(f, gi + 34, 15, 0x7FFF);
    SetBits(f, gi + 49, 4, 15);
    SetBits(f, gi + 53, 3, 7);
    // Starts after the header and side information, so the fields set above survive.
    for (size_t i = 36; i < f.size(); i++)
        f[i] = uint8_t(0xA5 ^ i);
    EXPECT_EQ(DecodeOne(f, pcm), 4608);
    // The same granule with a length the reservoir does hold: garbage Huffman data.
    SetBits(f, gi, 12, 2000);
    // 2000 bits are 250 bytes, which the main data of one frame covers, so the decoder works
    // through the garbage instead of running out of data.
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(DecodeOne(f, pcm), 4608);
}

TEST(MpegCorrupt, ResumeEmptiesTheReservoir)
{
    if (!mpegtest::HaveTool("lame"))
        GTEST_FAIL() << "lame is not installed (scripts/deps.sh installs it)";
    std::vector<uint8_t> stream = mpegtest::Encode("lame --quiet -b 128 -m j", "resume", 44100, 1.0);
    ASSERT_FALSE(stream.empty());
    // The zero bytes extend the buffer passed to GetDecodeInfo and DecodeStart. They are not
    // stream data, so the loop below subtracts the 512 from its limit and from inputSize.
    stream.resize(stream.size() + 512, 0);
    MpegAudio::Init();
    MpegStreamInfo info;
    ASSERT_EQ(MpegAudio::GetDecodeInfo(stream.data(), int(stream.size()), &info), 1);
    ASSERT_EQ(MpegAudio::DecodeStart(stream.data(), int(stream.size())), 1);
    size_t at = size_t(info.skipBytes);
    alignas(16) uint8_t pcm[MpegAudio::MaxOutputBytes];
    int frame = 0, soundAfterResume = -1;
    while (at + 4 < stream.size() - 512 && frame < 30) {
        MpegFrameIo io;
        io.input = stream.data() + at;
        io.inputSize = int(stream.size() - 512 - at);
        io.output = pcm;
        if (frame == 10)
            MpegAudio::SkipOutput();
        // Frames 10 to 14 are skipped. ResumeOutput gets the header of frame 15, the one about to
        // be decoded.
        if (frame == 15) {
            MpegHeader h;
            ASSERT_EQ(MpegAudio::ParseHeader(io.input, &h), 1);
            MpegAudio::ResumeOutput(&h);
        }
        ASSERT_EQ(MpegAudio::DecodeFrame(&io), 1);
        if (frame >= 10 && frame < 15) {
            EXPECT_EQ(io.outputBytes, 0) << "skipped frame " << frame;
        }
        if (frame >= 15) {
            // main_data_begin of lame's frames is mostly above 0: the first frames after the
            // resume find their data missing.
            int mdb = (io.input[4] << 1) | (io.input[5] >> 7);
            if (io.outputBytes && soundAfterResume < 0)
                soundAfterResume = frame;
            // Only a frame that reaches back must stay silent here; with main_data_begin 0 it
            // carries all its data and may sound at once.
            if (mdb > 0 && frame == 15) {
                EXPECT_EQ(io.outputBytes, 0);
            }
        }
        // DecodeFrame has replaced inputSize with the number of bytes it used, which leads to the
        // next frame.
        at += size_t(io.inputSize);
        frame++;
    }
    // The value is still -1 if no frame from 15 on gave sound, so this also checks that output
    // does come back.
    EXPECT_GE(soundAfterResume, 15);
}

}  // namespace
