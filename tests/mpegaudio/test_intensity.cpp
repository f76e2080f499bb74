// Intensity stereo on a crafted stream: MPEG-1 Layer III frames whose right channel is all
// zero, so that every long band from band 0 up is intensity-coded (position 0: all of the
// left channel's signal goes right).
#include "MpegTestSupport.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct BitWriter {
    std::vector<uint8_t>& out;
    size_t bit;
    void Put(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; i--, bit++) {
            if ((value >> i) & 1)
                out[bit >> 3] |= uint8_t(0x80 >> (bit & 7));
        }
    }
};

// One 128 kbit/s 44.1 kHz joint-stereo frame with intensity stereo on: in both granules the
// left channel carries 16 pairs (1, 0) of Huffman table 1 at global gain 190, the right
// channel nothing, and no scale factors (scalefac_compress 0, so every position is 0).
std::vector<uint8_t> IntensityFrame()
{
    std::vector<uint8_t> f(417, 0);
    f[0] = 0xFF;
    f[1] = 0xFB;
    f[2] = 0x90;
    f[3] = 0x50;  // joint stereo, mode extension 1: intensity on, middle/side off
    BitWriter side{f, 32};
    side.Put(0, 9);  // main_data_begin
    side.Put(0, 3);  // private bits
    side.Put(0, 8);  // scfsi of both channels
    const int pairs = 16, bitsPerPair = 3;  // code "01" for (1, 0), then the sign bit
    for (int gr = 0; gr < 2; gr++) {
        for (int c = 0; c < 2; c++) {
            const bool left = c == 0;
            side.Put(left ? pairs * bitsPerPair : 0, 12);  // part2_3_length
            side.Put(left ? pairs : 0, 9);                 // big_values
            side.Put(190, 8);                              // global_gain
            side.Put(0, 4);                                // scalefac_compress
            side.Put(0, 1);                                // no window switching
            side.Put(1, 5);                                // table_select: table 1 in all regions
            side.Put(1, 5);
            side.Put(1, 5);
            side.Put(15, 4);  // region0_count: region 0 covers the big values
            side.Put(7, 3);   // region1_count
            side.Put(0, 1);   // preflag
            side.Put(0, 1);   // scalefac_scale
            side.Put(0, 1);   // count1 table A
        }
    }
    BitWriter main{f, (4 + 32) * 8};
    for (int gr = 0; gr < 2; gr++)
        for (int p = 0; p < pairs; p++)
            main.Put(0b010, bitsPerPair);
    return f;
}

// libavcodec's decoding of frames that each hold their own main data, to 16-bit stereo:
// rounded to the nearest step and clipped.
std::vector<int16_t> DecodeWithAvcodec(const std::vector<uint8_t>& stream, size_t frameSize)
{
    std::vector<int16_t> out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MP3);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx || avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return out;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&]() {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            const bool planar = frame->format == AV_SAMPLE_FMT_FLTP;
            for (int i = 0; i < frame->nb_samples; i++) {
                for (int c = 0; c < 2; c++) {
                    const float* plane = reinterpret_cast<const float*>(frame->extended_data[planar ? c : 0]);
                    float v = planar ? plane[i] : plane[2 * i + c];
                    double x = std::nearbyint(double(v) * 32768.0);
                    out.push_back(int16_t(x > 32767 ? 32767 : x < -32768 ? -32768 : x));
                }
            }
        }
    };
    for (size_t at = 0; at + frameSize <= stream.size(); at += frameSize) {
        av_new_packet(packet, int(frameSize));
        std::memcpy(packet->data, stream.data() + at, frameSize);
        if (avcodec_send_packet(ctx, packet) == 0)
            drain();
        av_packet_unref(packet);
    }
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return out;
}

TEST(MpegIntensity, AllZeroRightChannelIsCodedFromBandZero)
{
    std::vector<uint8_t> stream;
    for (int i = 0; i < 24; i++) {
        std::vector<uint8_t> f = IntensityFrame();
        stream.insert(stream.end(), f.begin(), f.end());
    }
    mpegtest::Decoded ours = mpegtest::Decode(stream);
    ASSERT_TRUE(ours.started);
    EXPECT_EQ(ours.failures, 0);
    std::vector<int16_t> s = ours.Samples16();
    ASSERT_EQ(s.size(), size_t(24 * 1152 * 2));
    // Position 0 moves everything right: the left channel is silent, the right one is not.
    double left = 0.0, right = 0.0;
    for (size_t i = 0; i < s.size(); i += 2) {
        left += double(s[i]) * s[i];
        right += double(s[i + 1]) * s[i + 1];
    }
    EXPECT_EQ(left, 0.0);
    EXPECT_GT(right, 0.0);
    // libavcodec, which codes such a band 0 as intensity as ISO 11172-3 does, is the referee.
    std::vector<int16_t> reference = DecodeWithAvcodec(stream, 417);
    ASSERT_EQ(reference.size(), s.size());
    mpegtest::Accuracy acc = mpegtest::Compare(s, reference);
    EXPECT_LT(acc.rms, 2.0) << "max " << acc.maxError << " LSB at sample " << acc.firstBad;
}

}  // namespace
