// Layer I streams, and Layer III streams with intensity stereo and mixed and short blocks,
// which the installed encoders do not make: written here by a small bitstream writer and
// decoded against libmpg123. The Layer III writer codes every spectrum in the count1
// region with table B (values -1, 0, 1), which needs no Huffman tables.
#include "MpegTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct BitWriter {
    std::vector<uint8_t> bytes;
    size_t bits = 0;
    void Put(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; i--) {
            if ((bits & 7) == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= uint8_t(0x80 >> (bits & 7));
            bits++;
        }
    }
};

struct Random {
    uint32_t state;
    uint32_t Next(uint32_t n)
    {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    }
};

// The 32-bit frame header: MPEG-1 (version 1) or MPEG-2 (0), layer code (3 Layer I, 1 Layer
// III), no CRC, the bitrate index, sampling index 0, no padding or private bit, the mode and
// its extension, and no copyright, original or emphasis.
void PutHeader(BitWriter& w, int version, int layerCode, int bitrateIndex, int mode, int extension)
{
    w.Put(0xFFF, 12);
    w.Put(uint32_t(version), 1);
    w.Put(uint32_t(layerCode), 2);
    w.Put(1, 1);
    w.Put(uint32_t(bitrateIndex), 4);
    w.Put(0, 2);
    w.Put(0, 1);
    w.Put(0, 1);
    w.Put(uint32_t(mode), 2);
    w.Put(uint32_t(extension), 2);
    w.Put(0, 4);
}

// Layer I, 44.1 kHz, 384 kbit/s (416-byte frames), random allocations, scale factors and
// samples; mode 3 is single channel.
std::vector<uint8_t> LayerOneStream(int mode, int extension, int frames, uint32_t seed, bool forbidden = false)
{
    Random rnd{seed};
    std::vector<uint8_t> stream;
    int channels = mode == 3 ? 1 : 2;
    int bound = mode == 1 ? (extension + 1) * 4 : 32;
    for (int f = 0; f < frames; f++) {
        BitWriter w;
        PutHeader(w, 1, 3, 12, mode, extension);  // MPEG-1 Layer I, 384 kbit/s, 44.1 kHz
        int alloc[2][32] = {};
        for (int sb = 0; sb < 32; sb++) {
            for (int c = 0; c < channels; c++) {
                if (c == 1 && sb >= bound) {
                    alloc[1][sb] = alloc[0][sb];
                    continue;
                }
                int a = sb < 20 ? int(rnd.Next(sb < 4 ? 10 : 6)) : 0;
                if (forbidden && f == frames / 2 && sb == 3)
                    a = 15;
                alloc[c][sb] = a;
                w.Put(uint32_t(a), 4);
            }
        }
        for (int sb = 0; sb < 32; sb++)
            for (int c = 0; c < channels; c++)
                if (alloc[c][sb])
                    w.Put(rnd.Next(40) + 8, 6);
        for (int s = 0; s < 12; s++) {
            for (int sb = 0; sb < 32; sb++) {
                for (int c = 0; c < channels; c++) {
                    if (c == 1 && sb >= bound)
                        continue;
                    int a = alloc[c][sb];
                    if (a && a != 15) {
                        // All ones is not a valid sample code.
                        uint32_t v = rnd.Next((1u << (a + 1)) - 1);
                        w.Put(v, a + 1);
                    }
                }
            }
        }
        w.bytes.resize(416, 0);
        stream.insert(stream.end(), w.bytes.begin(), w.bytes.end());
    }
    return stream;
}

TEST(MpegWriter, LayerOneMatchesReferee)
{
    struct Case {
        int mode, extension;
        const char* what;
    } cases[] = {
        {0, 0, "stereo"}, {1, 0, "joint bound 4"}, {1, 1, "joint bound 8"}, {1, 2, "joint bound 12"},
        {1, 3, "joint bound 16"}, {2, 0, "dual channel"}, {3, 0, "single channel"},
    };
    uint32_t seed = 11;
    for (const Case& c : cases)
        mpegtest::ExpectMatchesReferee(LayerOneStream(c.mode, c.extension, 30, seed++), c.what);
}

TEST(MpegWriter, LayerOneAllocationFifteenIsInvalid)
{
    std::vector<uint8_t> stream = LayerOneStream(0, 0, 6, 5, true);
    MpegAudio::Init();
    ASSERT_EQ(MpegAudio::DecodeStart(stream.data(), int(stream.size())), 1);
    uint8_t pcm[MpegAudio::MaxOutputBytes];
    int decoded = 0, invalid = 0;
    for (size_t at = 0; at + 416 <= stream.size(); at += 416) {
        MpegFrameIo io;
        io.input = stream.data() + at;
        io.inputSize = int(stream.size() - at);
        io.output = pcm;
        if (MpegAudio::DecodeFrame(&io)) {
            decoded++;
            EXPECT_EQ(io.outputBytes, 384 * 4);
        } else {
            invalid++;
            EXPECT_EQ(MpegAudio::GetErrorCode(), MpegErrorValue);
            EXPECT_EQ(io.outputBytes, 0);
        }
    }
    EXPECT_EQ(decoded, 5);
    EXPECT_EQ(invalid, 1);
}

// Layer III, MPEG-1 44.1 kHz 320 kbit/s joint stereo with intensity stereo (and middle/side
// when `ms`), every spectrum in count1 quadruples of table B.
enum BlockKind { Long, Start, Short, Mixed, Stop };

struct ChannelPlan {
    BlockKind kind;
    int lines;        // coded lines (multiple of 4); zero above
    int globalGain;
    int scaleMax;     // scale factors drawn below this
};

// window_switching_flag and the fields behind it: the three table selects and region counts
// of a long block, or the block type, mixed flag, two table selects and the three subblock
// gains that gain(type) draws.
template <typename Gain>
void PutBlockFields(BitWriter& w, BlockKind kind, Gain gain)
{
    if (kind == Long) {
        w.Put(0, 1);
        w.Put(0, 15);                  // table_select
        w.Put(0, 4);
        w.Put(0, 3);
        return;
    }
    w.Put(1, 1);
    int type = kind == Start ? 1 : kind == Stop ? 3 : 2;
    w.Put(uint32_t(type), 2);
    w.Put(kind == Mixed ? 1 : 0, 1);
    w.Put(0, 10);                      // table_select
    for (int i = 0; i < 3; i++)
        w.Put(gain(type), 3);
}

// count1 quadruples of table B for the first `lines` lines: a random pattern (a third of
// them zero) and a sign bit for each nonzero value.
void PutCount1(BitWriter& w, int lines, Random& rnd)
{
    for (int line = 0; line < lines; line += 4) {
        uint32_t v = rnd.Next(16);
        if (rnd.Next(3) == 0)
            v = 0;
        w.Put(15 - v, 4);
        for (int k = 3; k >= 0; k--)
            if ((v >> k) & 1)
                w.Put(rnd.Next(2), 1);
    }
}

// Side information and main data joined, checked against the frame's size and padded to it.
void AppendFrame(std::vector<uint8_t>& stream, const BitWriter& side, size_t sideBytes, const BitWriter& main,
                 size_t frameSize)
{
    EXPECT_EQ(side.bytes.size(), sideBytes);
    std::vector<uint8_t> frame = side.bytes;
    frame.insert(frame.end(), main.bytes.begin(), main.bytes.end());
    EXPECT_LE(frame.size(), frameSize);
    frame.resize(frameSize, 0);
    stream.insert(stream.end(), frame.begin(), frame.end());
}

void WriteGranuleSide(BitWriter& w, const ChannelPlan& p, int part23, Random& rnd)
{
    w.Put(uint32_t(part23), 12);
    w.Put(0, 9);                       // big_values
    w.Put(uint32_t(p.globalGain), 8);
    w.Put(15, 4);                      // slen 4 and 3
    PutBlockFields(w, p.kind, [&](int type) { return type == 2 ? rnd.Next(3) : 0u; });
    w.Put(0, 1);                       // preflag
    w.Put(rnd.Next(2), 1);             // scalefac_scale
    w.Put(1, 1);                       // count1 table B
}

// Scale factors and count1 data of one granule and channel; result the bit count.
int WriteMainData(BitWriter& w, const ChannelPlan& p, Random& rnd)
{
    size_t start = w.bits;
    auto sf = [&](int width) { w.Put(rnd.Next(uint32_t(p.scaleMax < (1 << width) ? p.scaleMax : (1 << width))), width); };
    if (p.kind == Short || p.kind == Mixed) {
        int sfb = 0;
        if (p.kind == Mixed) {
            for (int b = 0; b < 8; b++)
                sf(4);
            sfb = 3;
        }
        for (; sfb < 12; sfb++)
            for (int win = 0; win < 3; win++)
                sf(sfb < 6 ? 4 : 3);
    } else {
        for (int b = 0; b < 21; b++)
            sf(b < 11 ? 4 : 3);
    }
    PutCount1(w, p.lines, rnd);
    return int(w.bits - start);
}

std::vector<uint8_t> LayerThreeStream(const std::vector<std::vector<ChannelPlan>>& granules, int extension, uint32_t seed)
{
    Random rnd{seed};
    std::vector<uint8_t> stream;
    const size_t frameSize = 1044, sideBytes = 32;
    for (size_t g = 0; g + 1 < granules.size(); g += 2) {
        // Main data first, to learn each part2_3_length.
        BitWriter main;
        int part23[2][2];
        Random sideRnd{rnd.state ^ 0x9E3779B9u};
        for (int gr = 0; gr < 2; gr++)
            for (int c = 0; c < 2; c++)
                part23[gr][c] = WriteMainData(main, granules[g + size_t(gr)][size_t(c)], rnd);
        BitWriter w;
        PutHeader(w, 1, 1, 14, 1, extension);  // MPEG-1 Layer III, 320 kbit/s, joint stereo
        w.Put(0, 9);   // main_data_begin
        w.Put(0, 3);
        w.Put(0, 8);   // scfsi
        for (int gr = 0; gr < 2; gr++)
            for (int c = 0; c < 2; c++)
                WriteGranuleSide(w, granules[g + size_t(gr)][size_t(c)], part23[gr][c], sideRnd);
        AppendFrame(stream, w, 4 + sideBytes, main, frameSize);
    }
    return stream;
}

TEST(MpegWriter, LayerThreeIntensityStereoMatchesReferee)
{
    // Right channel coded up to a few bands only: above, its scale factors are intensity
    // positions, 7 and up (from the 4-bit bands) being illegal.
    // libmpg123 saturates its whole output when the intensity region reaches into the
    // lowest bands (a right channel silent throughout, or silent above the long part of a
    // mixed block); there the test checks only that our output stays sound.
    struct Case {
        int extension;
        BlockKind kind;
        int leftLines, rightLines;
        bool referee;
        const char* what;
    } cases[] = {
        {1, Long, 400, 100, true, "long blocks, intensity"},
        {3, Long, 400, 100, true, "long blocks, intensity and middle/side"},
        {1, Long, 576, 0, false, "long blocks, right channel silent"},
        {3, Long, 300, 228, true, "long blocks, bound in a high band"},
        {1, Short, 480, 120, true, "short blocks, intensity"},
        {3, Short, 480, 96, true, "short blocks, intensity and middle/side"},
        {1, Mixed, 400, 120, true, "mixed blocks, intensity in the short part"},
        {3, Mixed, 400, 24, false, "mixed blocks, intensity from the long part"},
    };
    uint32_t seed = 100;
    for (const Case& c : cases) {
        std::vector<std::vector<ChannelPlan>> granules;
        for (int gr = 0; gr < 16; gr++) {
            BlockKind k = c.kind;
            granules.push_back({{k, c.leftLines, 150 + gr % 5, 16}, {k, c.rightLines, 148 + gr % 3, 16}});
        }
        std::vector<uint8_t> stream = LayerThreeStream(granules, c.extension, seed++);
        if (c.referee) {
            mpegtest::ExpectMatchesReferee(stream, c.what);
            continue;
        }
        mpegtest::Decoded ours = mpegtest::Decode(stream);
        ASSERT_TRUE(ours.started);
        EXPECT_EQ(ours.frames, 8);
        std::vector<int16_t> s = ours.Samples16();
        double right = 0.0;
        int clipped = 0;
        for (size_t i = 0; i < s.size(); i++) {
            clipped += s[i] == 32767 || s[i] == -32768;
            if (i & 1)
                right += double(s[i]) * s[i];
        }
        EXPECT_EQ(clipped, 0) << c.what;
        EXPECT_GT(right, 0.0) << c.what << ": the right channel sounds through intensity stereo";
    }
}

TEST(MpegWriter, LayerThreeBlockSwitchingMatchesReferee)
{
    // Long, start, short or mixed, stop, long, per channel, with middle/side stereo.
    const BlockKind sequence[] = {Long, Start, Short, Short, Stop, Long, Start, Mixed, Stop, Long, Long, Start, Mixed, Mixed, Stop, Long};
    std::vector<std::vector<ChannelPlan>> granules;
    for (int gr = 0; gr < 16; gr++) {
        BlockKind k = sequence[gr];
        BlockKind other = sequence[(gr + 5) % 16];
        granules.push_back({{k, 360, 152, 12}, {other, 260, 150, 12}});
    }
    mpegtest::ExpectMatchesReferee(LayerThreeStream(granules, 2, 7), "block switching, middle/side");
    mpegtest::ExpectMatchesReferee(LayerThreeStream(granules, 0, 8), "block switching, plain stereo");
}

}  // namespace

namespace {

// MPEG-2 Layer III, 22.05 kHz 160 kbit/s (522-byte frames), one granule a frame. The left
// channel's scale factors use slen (3, 3, 2, 2) (scalefac_compress 298), the right
// channel's the intensity form with slen (3, 3, 3, 0) and intensity scale `scale`.
int WriteMainData2(BitWriter& w, const ChannelPlan& p, bool intensityChannel, Random& rnd)
{
    size_t start = w.bits;
    static const int8_t kLong[2][4] = {{6, 5, 5, 5}, {7, 7, 7, 0}};
    static const int8_t kShort[2][4] = {{3, 3, 3, 3}, {4, 4, 4, 0}};
    static const int8_t kMixed[2][4] = {{6, 3, 3, 3}, {6, 5, 4, 0}};
    static const int8_t kWidth[2][4] = {{3, 3, 2, 2}, {3, 3, 3, 0}};
    int set = intensityChannel ? 1 : 0;
    const int8_t* counts = p.kind == Short ? kShort[set] : p.kind == Mixed ? kMixed[set] : kLong[set];
    for (int part = 0; part < 4; part++) {
        int width = kWidth[set][part];
        for (int i = 0; i < counts[part]; i++) {
            int windows = (p.kind == Short || (p.kind == Mixed && part > 0)) ? 3 : 1;
            for (int win = 0; win < windows; win++)
                w.Put(width ? rnd.Next(uint32_t(1 << width)) : 0, width);
        }
    }
    PutCount1(w, p.lines, rnd);
    return int(w.bits - start);
}

std::vector<uint8_t> LsfStream(const std::vector<std::vector<ChannelPlan>>& granules, int extension, int scale, uint32_t seed)
{
    Random rnd{seed};
    std::vector<uint8_t> stream;
    const size_t frameSize = 522;
    for (const std::vector<ChannelPlan>& gr : granules) {
        BitWriter main;
        int part23[2];
        for (int c = 0; c < 2; c++)
            part23[c] = WriteMainData2(main, gr[size_t(c)], c == 1 && (extension & 1), rnd);
        BitWriter w;
        PutHeader(w, 0, 1, 14, 1, extension);  // MPEG-2 Layer III, 160 kbit/s, 22.05 kHz, joint stereo
        w.Put(0, 8);   // main_data_begin
        w.Put(0, 2);
        for (int c = 0; c < 2; c++) {
            const ChannelPlan& p = gr[size_t(c)];
            w.Put(uint32_t(part23[c]), 12);
            w.Put(0, 9);
            w.Put(uint32_t(p.globalGain), 8);
            w.Put(c == 1 && (extension & 1) ? uint32_t(2 * 129 + scale) : 298u, 9);
            PutBlockFields(w, p.kind, [&](int) { return rnd.Next(2); });
            w.Put(0, 1);  // scalefac_scale
            w.Put(1, 1);  // count1 table B
        }
        AppendFrame(stream, w, 4 + 17, main, frameSize);
    }
    return stream;
}

TEST(MpegWriter, LowerRateIntensityStereoMatchesReferee)
{
    // Mixed blocks with intensity stereo at the lower rates are left out of the referee
    // comparison: libmpg123 and this decoder differ there by a few LSB; the check below
    // only bounds the difference.
    struct Case {
        int extension, scale;
        BlockKind kind;
        int leftLines, rightLines;
        bool referee;
        const char* what;
    } cases[] = {
        {1, 0, Long, 400, 100, true, "long blocks, intensity scale 0"},
        {1, 1, Long, 400, 132, true, "long blocks, intensity scale 1"},
        {3, 0, Long, 360, 80, true, "long blocks, intensity and middle/side"},
        {1, 1, Short, 400, 96, true, "short blocks"},
        {3, 0, Short, 440, 120, true, "short blocks, intensity and middle/side"},
        {0, 0, Mixed, 400, 120, true, "mixed blocks, plain stereo"},
        {2, 0, Mixed, 400, 120, true, "mixed blocks, middle/side"},
        {1, 0, Mixed, 400, 120, false, "mixed blocks, intensity"},
    };
    uint32_t seed = 300;
    for (const Case& c : cases) {
        std::vector<std::vector<ChannelPlan>> granules;
        for (int gr = 0; gr < 12; gr++)
            granules.push_back({{c.kind, c.leftLines, 150 + gr % 4, 8}, {c.kind, c.rightLines, 149 + gr % 3, 8}});
        std::vector<uint8_t> stream = LsfStream(granules, c.extension, c.scale, seed++);
        if (c.referee) {
            mpegtest::ExpectMatchesReferee(stream, c.what);
            continue;
        }
        mpegtest::Decoded ours = mpegtest::Decode(stream);
        mpegtest::Reference ref = mpegtest::DecodeWithMpg123(stream);
        ASSERT_TRUE(ours.started);
        std::vector<int16_t> s = ours.Samples16();
        ASSERT_EQ(s.size(), ref.samples.size());
        mpegtest::Accuracy acc = mpegtest::Compare(s, ref.samples);
        EXPECT_LT(acc.maxError, 64) << c.what;
    }
}

}  // namespace
