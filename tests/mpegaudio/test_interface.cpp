// The decoder's interface: header parsing, sync search, stream information with Xing and
// Info headers, frame sizes, error codes, start-up refusals and the frame-to-stream checks.
#include "MpegTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// `size` must be at least 4, because the header bytes are written unconditionally. The zero body
// makes a Layer III frame self-contained and silent: main_data_begin 0 borrows no bits from
// earlier frames, and part2_3_length 0 leaves no coefficients.
std::vector<uint8_t> Frame(uint8_t b1, uint8_t b2, uint8_t b3, int size)
{
    std::vector<uint8_t> f(size_t(size), 0);
    f[0] = 0xFF;
    f[1] = b1;
    f[2] = b2;
    f[3] = b3;
    return f;
}

// Silent frames of one stream, back to back, with zero bytes behind for look-ahead.
std::vector<uint8_t> Stream(uint8_t b1, uint8_t b2, uint8_t b3, int frames)
{
    MpegHeader h;
    uint8_t head[4] = {0xFF, b1, b2, b3};
    // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(MpegAudio::ParseHeader(head, &h));
    int size = MpegAudio::FrameSize(h, MpegAudio::SamplingFrequency(h));
    std::vector<uint8_t> s;
    for (int i = 0; i < frames; i++) {
        std::vector<uint8_t> f = Frame(b1, b2, b3, size);
        s.insert(s.end(), f.begin(), f.end());
    }
    // For FB 90 64 and two frames this gives 2 * 417 + 512 = 1346 bytes. The zeros hold no 0xFF,
    // so they can't pass for another sync word.
    s.resize(s.size() + 512, 0);
    return s;
}

// Rows with `result` 0 are checked for `error` alone and the fields behind it are ignored; rows
// with `result` 1 are checked for the fields and `error` is ignored.
struct HeaderCase {
    uint8_t bytes[4];
    int result;
    int error;
    int version, layer, protection, bitrateIndex, samplingIndex, mode, modeExtension;
};

TEST(MpegInterface, ParsesHeaders)
{
    // The first row traced: 0xFB is 1111 1011, so version bits 11 give 1, layer bits 01 give 3,
    // and the set last bit means no CRC, hence `protection` 0. 0x90 holds bitrate index 9 and
    // sampling index 0; 0x64 starts with 01 10, which is mode 1 and extension 2. Version bits 10
    // are reported as 2 and 00, for MPEG 2.5, as 3.
    const HeaderCase cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, 1, 0, 1, 3, 0, 9, 0, 1, 2},
        {{0xFF, 0xE3, 0x90, 0xC4}, 1, 0, 3, 3, 0, 9, 0, 3, 0},
        {{0xFF, 0xF3, 0x90, 0xC4}, 1, 0, 2, 3, 0, 9, 0, 3, 0},
        {{0xFF, 0xFC, 0x44, 0x00}, 1, 0, 1, 2, 1, 4, 1, 0, 0},
        {{0xFF, 0xFE, 0xE8, 0xB0}, 1, 0, 1, 1, 1, 14, 2, 2, 3},
        {{0xFF, 0xDA, 0x90, 0x64}, 0, MpegErrorSync, 0, 0, 0, 0, 0, 0, 0},
        {{0xFE, 0xFB, 0x90, 0x64}, 0, MpegErrorSync, 0, 0, 0, 0, 0, 0, 0},
        {{0xFF, 0xDA, 0x00, 0x64}, 0, MpegErrorValue, 0, 0, 0, 0, 0, 0, 0},  // value test before the sync nibble
        {{0xFF, 0xF9, 0x90, 0x64}, 0, MpegErrorValue, 0, 0, 0, 0, 0, 0, 0},  // layer bits 0
        {{0xFF, 0xFB, 0xF0, 0x64}, 0, MpegErrorValue, 0, 0, 0, 0, 0, 0, 0},  // bitrate index 15
        {{0xFF, 0xFB, 0x9C, 0x64}, 0, MpegErrorValue, 0, 0, 0, 0, 0, 0, 0},  // sampling index 3
    };
    for (const HeaderCase& c : cases) {
        MpegAudio::Init();
        MpegHeader h;
        EXPECT_EQ(MpegAudio::ParseHeader(c.bytes, &h), c.result);
        if (!c.result) {
            // The code is read after a failure only: neither Init nor a successful parse clears
            // it, so after a success it may belong to an earlier row.
            EXPECT_EQ(MpegAudio::GetErrorCode(), c.error);
            continue;
        }
        EXPECT_EQ(h.version, c.version);
        EXPECT_EQ(h.layer, c.layer);
        EXPECT_EQ(h.protection, c.protection);
        EXPECT_EQ(h.bitrateIndex, c.bitrateIndex);
        EXPECT_EQ(h.samplingIndex, c.samplingIndex);
        EXPECT_EQ(h.mode, c.mode);
        EXPECT_EQ(h.modeExtension, c.modeExtension);
    }
    MpegHeader h;
    const uint8_t flags[4] = {0xFF, 0xFB, 0x93, 0x6F};
    ASSERT_TRUE(MpegAudio::ParseHeader(flags, &h));
    EXPECT_EQ(h.padding, 1);
    EXPECT_EQ(h.privateBit, 1);
    EXPECT_EQ(h.copyright, 1);
    EXPECT_EQ(h.original, 1);
    EXPECT_EQ(h.emphasis, 3);
}

TEST(MpegInterface, FrameSizes)
{
    struct Case {
        uint8_t b1, b2;
        int size;
    } cases[] = {
        {0xFB, 0x90, 417}, {0xFB, 0x92, 418},  // MPEG-1 Layer III 128 kbit/s 44.1 kHz
        {0xFD, 0xA4, 576},                     // Layer II 192 kbit/s 48 kHz
        {0xFF, 0x84, 256},                     // Layer I 256 kbit/s 48 kHz
        {0xFF, 0x86, 260},                     // the same with padding (one slot of 4 bytes)
        {0xF3, 0x90, 261},                     // MPEG-2 Layer III 80 kbit/s 22.05 kHz
        {0xE3, 0x18, 72},                      // MPEG 2.5 Layer III 8 kbit/s 8 kHz
    };
    for (const Case& c : cases) {
        MpegHeader h;
        uint8_t b[4] = {0xFF, c.b1, c.b2, 0x00};
        ASSERT_TRUE(MpegAudio::ParseHeader(b, &h));
        EXPECT_EQ(MpegAudio::FrameSize(h, MpegAudio::SamplingFrequency(h)), c.size) << std::hex << int(c.b1) << " " << int(c.b2);
    }
}

TEST(MpegInterface, FindsSync)
{
    MpegAudio::Init();
    int offset = -1;
    const uint8_t a[] = {0x00, 0xFF, 0xFB, 0x90, 0x64};
    EXPECT_EQ(MpegAudio::FindSync(a, 5, &offset), 1);
    EXPECT_EQ(offset, 1);
    // MPEG 2.5 clears the twelfth sync bit, so 0xE3 has to match on its top three bits alone.
    const uint8_t mpeg25[] = {0x12, 0x34, 0xFF, 0xE3, 0x90, 0xC4};
    EXPECT_EQ(MpegAudio::FindSync(mpeg25, 6, &offset), 1);
    EXPECT_EQ(offset, 2);
    // `offset` still holds 2 from the search before, so the 0 expected below shows that a failed
    // search overwrites it.
    EXPECT_EQ(MpegAudio::FindSync(a, 3, &offset), 0);
    EXPECT_EQ(MpegAudio::GetErrorCode(), MpegErrorInput);
    EXPECT_EQ(offset, 0);
    // A match needs a whole 4-byte header within the input. Here three bytes remain from the 0xFF
    // on, while array `a` has exactly four from offset 1.
    const uint8_t late[] = {0x00, 0x00, 0xFF, 0xFB, 0x90};  // sync at the third-last byte
    EXPECT_EQ(MpegAudio::FindSync(late, 5, &offset), 0);
    // Both 0xFF bytes have four bytes left, so they fail on the pattern and not on length: 0x00
    // and 0xD0 (1101 0000) lack the three set top bits.
    const uint8_t none[] = {0xFF, 0x00, 0xFF, 0xD0, 0x00, 0x00, 0x00};
    EXPECT_EQ(MpegAudio::FindSync(none, 7, &offset), 0);
}

// `first` and `second` are written whatever `flags` says; the flags alone decide how a reader
// takes them. Bit 0 announces a frame count, bit 1 a byte count, in that order and without a gap
// for an absent one.
std::vector<uint8_t> XingFrame(const char* tag, uint32_t flags, uint32_t first, uint32_t second)
{
    std::vector<uint8_t> f = Frame(0xFB, 0x90, 0x64, 417);  // MPEG-1 Layer III, joint stereo
    // The tag follows the 4 header bytes and the 32 bytes of side information of a two-channel
    // MPEG-1 frame, at offset 36. A single-channel or MPEG-2 frame has shorter side information,
    // so this offset fits the fixed header above only.
    uint8_t* p = f.data() + 4 + 32;
    std::memcpy(p, tag, 4);
    // Big-endian, as the tag's fields are stored: 1234 becomes 00 00 04 D2.
    auto put = [](uint8_t* q, uint32_t v) {
        q[0] = uint8_t(v >> 24);
        q[1] = uint8_t(v >> 16);
        q[2] = uint8_t(v >> 8);
        q[3] = uint8_t(v);
    };
    put(p + 4, flags);
    put(p + 8, first);
    put(p + 12, second);
    return f;
}

TEST(MpegInterface, ReadsXingAndInfoHeaders)
{
    for (const char* tag : {"Xing", "Info"}) {
        MpegAudio::Init();
        std::vector<uint8_t> f = XingFrame(tag, 3, 1234, 567890);
        MpegStreamInfo info;
        ASSERT_EQ(MpegAudio::GetDecodeInfo(f.data(), int(f.size()), &info), 1) << tag;
        EXPECT_EQ(info.xingFrames, 1234) << tag;
        EXPECT_EQ(info.xingBytes, 567890) << tag;
        // With a tag the stream may change bitrate, so none is reported and the input sizes span
        // the whole Layer III table: 144 * 32000 / 44100 = 104.5 gives 104, and 144 * 320000 /
        // 44100 = 1044.9 gives 1044, plus one byte of padding. `skipBytes` covers the entire tag
        // frame.
        EXPECT_EQ(info.bitrate, 0) << tag;
        EXPECT_EQ(info.skipBytes, 417) << tag;
        EXPECT_EQ(info.minimumInput, 104) << tag;       // 32 kbit/s
        EXPECT_EQ(info.maximumInput, 1044 + 1) << tag;  // 320 kbit/s
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.frequency, 44100);
        EXPECT_EQ(info.outputBytes, 4608);
    }
    // Only the byte count present: it sits right behind the flags.
    MpegAudio::Init();
    std::vector<uint8_t> f = XingFrame("Xing", 2, 99999, 0);
    MpegStreamInfo info;
    ASSERT_EQ(MpegAudio::GetDecodeInfo(f.data(), int(f.size()), &info), 1);
    EXPECT_EQ(info.xingFrames, 0);
    EXPECT_EQ(info.xingBytes, 99999);
    // Neither count: refused.
    f = XingFrame("Xing", 0, 1, 2);
    // A tag without counts is an error; the frame isn't taken for ordinary audio instead.
    EXPECT_EQ(MpegAudio::GetDecodeInfo(f.data(), int(f.size()), &info), 0);
    EXPECT_EQ(MpegAudio::GetErrorCode(), MpegErrorValue);
    // No tag: the frame's own bitrate, sizes of this frame.
    f = Frame(0xFB, 0x90, 0x64, 417);
    ASSERT_EQ(MpegAudio::GetDecodeInfo(f.data(), int(f.size()), &info), 1);
    EXPECT_EQ(info.bitrate, 128000);
    EXPECT_EQ(info.skipBytes, 0);
    EXPECT_EQ(info.minimumInput, 417);
    EXPECT_EQ(info.maximumInput, 418);
    // 155 bytes reach past the header and the place of a tag, yet are too few even for a frame
    // without one.
    EXPECT_EQ(MpegAudio::GetDecodeInfo(f.data(), 155, &info), 0);
    EXPECT_EQ(MpegAudio::GetErrorCode(), MpegErrorInput);
}

TEST(MpegInterface, OutputSizesFollowTheOptions)
{
    struct Case {
        uint8_t b1, b2, b3;
        MpegOptions options;
        int channels, bits, frequency, outputBytes;
    } cases[] = {
        {0xFB, 0x90, 0x64, {0, 0, 24000}, 2, 16, 44100, 4608},
        {0xFB, 0x90, 0x64, {2, 1 | 8, 24000}, 1, 8, 11025, 288},
        {0xF3, 0x90, 0xC4, {0, 0, 24000}, 1, 16, 22050, 1152},
        {0xF3, 0x90, 0x44, {1, 0, 24000}, 2, 16, 11025, 1152},
        {0xFF, 0x84, 0x00, {1, 2, 24000}, 1, 16, 24000, 384},
        {0xFD, 0xA4, 0x00, {0, 8, 24000}, 2, 8, 48000, 2304},
    };
    for (const Case& c : cases) {
        MpegAudio::Init();
        MpegAudio::SetOptions(&c.options);
        // 600 bytes exceed the longest frame among these headers, the 576 bytes of Layer II.
        std::vector<uint8_t> f = Frame(c.b1, c.b2, c.b3, 600);
        MpegStreamInfo info;
        ASSERT_EQ(MpegAudio::GetDecodeInfo(f.data(), int(f.size()), &info), 1);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.bitsPerSample, c.bits);
        EXPECT_EQ(info.frequency, c.frequency);
        EXPECT_EQ(info.outputBytes, c.outputBytes);
    }
}

TEST(MpegInterface, ReductionOutsideTheRangeIsRefused)
{
    // The values next to the accepted range 0 to 2, and one far outside. The refusal shows up in
    // GetDecodeInfo and DecodeStart, after the options have been set.
    for (int reduction : {-1, 3, 40}) {
        MpegAudio::Init();
        MpegOptions o = {reduction, 0, 24000};
        MpegAudio::SetOptions(&o);
        std::vector<uint8_t> f = Frame(0xFB, 0x90, 0x64, 417);
        MpegStreamInfo info;
        EXPECT_EQ(MpegAudio::GetDecodeInfo(f.data(), int(f.size()), &info), 0);
        EXPECT_EQ(MpegAudio::GetErrorCode(), MpegErrorValue);
        EXPECT_EQ(MpegAudio::DecodeStart(f.data(), int(f.size())), 0);
    }
}

// Callers must go by the return value and ask for the code only after a 0, since a success leaves
// the old code in place.
TEST(MpegInterface, ErrorCodeStaysUntilTheNextFailure)
{
    MpegAudio::Init();
    MpegHeader h;
    const uint8_t bad[4] = {0xFF, 0xFB, 0xF0, 0x00};
    const uint8_t good[4] = {0xFF, 0xFB, 0x90, 0x64};
    EXPECT_EQ(MpegAudio::ParseHeader(bad, &h), 0);
    EXPECT_EQ(MpegAudio::ParseHeader(good, &h), 1);
    EXPECT_EQ(MpegAudio::GetErrorCode(), MpegErrorValue);
    MpegAudio::Init();
    EXPECT_EQ(MpegAudio::GetErrorCode(), MpegErrorValue) << "Init keeps the last error";
}

TEST(MpegInterface, DecodeFrameBeforeStartDoesNothing)
{
    MpegAudio::Init();
    std::vector<uint8_t> s = Stream(0xFB, 0x90, 0x64, 2);
    uint8_t pcm[MpegAudio::MaxOutputBytes];
    // A pattern other than zero, because zero bytes would look the same as decoded silence.
    std::memset(pcm, 0x5A, sizeof pcm);
    MpegFrameIo io;
    io.input = s.data();
    io.inputSize = int(s.size());
    io.output = pcm;
    EXPECT_EQ(MpegAudio::DecodeFrame(&io), 1);
    // `inputSize` goes in as the bytes available (1346) and comes back as the bytes used. Even
    // without a start the frame is measured and stepped over, so a caller's loop still advances.
    EXPECT_EQ(io.inputSize, 417);
    EXPECT_EQ(io.outputBytes, 0);
    EXPECT_EQ(pcm[0], 0x5A);
}

TEST(MpegInterface, RefusesFramesOfAnotherStream)
{
    std::vector<uint8_t> s = Stream(0xFB, 0x90, 0x64, 2);
    uint8_t pcm[MpegAudio::MaxOutputBytes];
    struct Case {
        uint8_t b1, b2, b3;
    } others[] = {
        {0xF3, 0x90, 0x64},  // MPEG-2
        {0xFD, 0x90, 0x64},  // Layer II
        {0xFB, 0x94, 0x64},  // 48 kHz
        {0xFB, 0x90, 0xC4},  // single channel
    };
    for (const Case& c : others) {
        MpegAudio::Init();
        ASSERT_EQ(MpegAudio::DecodeStart(s.data(), int(s.size())), 1);
        // Stream's zero tail keeps the input long enough, so the refusal comes from the mismatch;
        // a short input would give MpegErrorInput.
        std::vector<uint8_t> f = Stream(c.b1, c.b2, c.b3, 1);
        MpegFrameIo io;
        io.input = f.data();
        io.inputSize = int(f.size());
        io.output = pcm;
        EXPECT_EQ(MpegAudio::DecodeFrame(&io), 0);
        EXPECT_EQ(MpegAudio::GetErrorCode(), MpegErrorValue);
        EXPECT_EQ(io.outputBytes, 0);
    }
    // A mode change between stereo forms is the same stream.
    MpegAudio::Init();
    ASSERT_EQ(MpegAudio::DecodeStart(s.data(), int(s.size())), 1);
    // 0x04 is plain stereo where the started stream is joint stereo; both have two channels, so a
    // full 1152 * 2 * 2 = 4608 bytes come out.
    std::vector<uint8_t> f = Stream(0xFB, 0x90, 0x04, 1);
    MpegFrameIo io;
    io.input = f.data();
    io.inputSize = int(f.size());
    io.output = pcm;
    EXPECT_EQ(MpegAudio::DecodeFrame(&io), 1);
    EXPECT_EQ(io.outputBytes, 4608);
}

TEST(MpegInterface, LayerTwoStartRefusesForbiddenCombinations)
{
    // Bitrate and channel mode are judged together: 0x10 is refused with mode bits 00 and accepted
    // with 0xC0, single channel.
    struct Case {
        uint8_t b2, b3;
        int ok;
    } cases[] = {
        {0xE0, 0xC0, 0},  // 384 kbit/s single channel
        {0x10, 0x00, 0},  // 32 kbit/s stereo
        {0x50, 0x00, 0},  // 80 kbit/s stereo
        {0x40, 0x00, 1},  // 64 kbit/s stereo
        {0x10, 0xC0, 1},  // 32 kbit/s single channel
        {0xB0, 0x00, 1},  // 192 kbit/s stereo
    };
    for (const Case& c : cases) {
        MpegAudio::Init();
        // 1300 bytes hold even the longest of these frames, 144 * 384000 / 44100 = 1253, so length
        // can't be the reason for a refusal.
        std::vector<uint8_t> f = Frame(0xFD, c.b2, c.b3, 1300);
        EXPECT_EQ(MpegAudio::DecodeStart(f.data(), int(f.size())), c.ok) << std::hex << int(c.b2);
    }
}

TEST(MpegInterface, ShortInputIsRefused)
{
    MpegAudio::Init();
    std::vector<uint8_t> s = Stream(0xFB, 0x90, 0x64, 1);
    ASSERT_EQ(MpegAudio::DecodeStart(s.data(), int(s.size())), 1);
    uint8_t pcm[MpegAudio::MaxOutputBytes];
    MpegFrameIo io;
    io.input = s.data();
    // A bare header is too little, although the buffer behind the pointer goes on: `inputSize`
    // alone sets the limit.
    io.inputSize = 4;
    io.output = pcm;
    EXPECT_EQ(MpegAudio::DecodeFrame(&io), 0);
    EXPECT_EQ(MpegAudio::GetErrorCode(), MpegErrorInput);
    // One byte short of the frame. `inputSize` is set again before each call because DecodeFrame
    // writes to it.
    io.inputSize = 416;
    EXPECT_EQ(MpegAudio::DecodeFrame(&io), 0);
    EXPECT_EQ(MpegAudio::GetErrorCode(), MpegErrorInput);
    // Exactly one frame is enough, without look-ahead bytes, and the two refusals before it don't
    // require another DecodeStart.
    io.inputSize = 417;
    EXPECT_EQ(MpegAudio::DecodeFrame(&io), 1);
    EXPECT_EQ(io.inputSize, 417);
}

}  // namespace
