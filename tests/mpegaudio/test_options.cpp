// Decoding options: half and quarter rate, 8-bit output, channel conversion, frequency
// limit and equaliser.
#include "MpegTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

std::vector<uint8_t> LameTone()
{
    static std::vector<uint8_t> s = mpegtest::Encode("lame --quiet -b 128 -m s", "tone", 44100, 1.0, 2, true);
    return s;
}

std::vector<uint8_t> LameMix()
{
    static std::vector<uint8_t> s = mpegtest::Encode("lame --quiet -b 128 -m j", "mix", 44100, 1.0, 2);
    return s;
}

std::vector<uint8_t> TwolameMix()
{
    static std::vector<uint8_t> s = mpegtest::Encode("twolame --quiet -m j -b 192", "mix2", 44100, 1.0, 2);
    return s;
}

bool HaveEncoders()
{
    return mpegtest::HaveTool("lame") && mpegtest::HaveTool("twolame");
}

double Energy(const std::vector<int16_t>& s, size_t from, size_t step)
{
    double e = 0.0;
    size_t n = 0;
    for (size_t i = from; i < s.size(); i += step, n++)
        e += double(s[i]) * s[i];
    return n ? e / double(n) : 0.0;
}

// Signal-to-difference ratio in dB of b against a, over channel `ch` of two.
double Snr(const std::vector<int16_t>& a, const std::vector<int16_t>& b)
{
    double s = 0.0, d = 0.0;
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; i++) {
        s += double(a[i]) * a[i];
        d += double(a[i] - b[i]) * (a[i] - b[i]);
    }
    return 10.0 * std::log10(s / (d + 1e-9));
}

TEST(MpegOptions, ReducedRatesKeepTheLowBand)
{
    if (!HaveEncoders())
        GTEST_FAIL() << "lame/twolame not installed (scripts/deps.sh installs it)";
    for (const std::vector<uint8_t>& stream : {LameTone(), mpegtest::Encode("twolame --quiet -b 192", "tone2", 44100, 1.0, 2, true)}) {
        mpegtest::Decoded full = mpegtest::Decode(stream);
        ASSERT_TRUE(full.started);
        std::vector<int16_t> f = full.Samples16();
        for (int reduction = 1; reduction <= 2; reduction++) {
            mpegtest::Decoded red = mpegtest::Decode(stream, {reduction, 0, 24000});
            ASSERT_TRUE(red.started);
            EXPECT_EQ(red.frequency, 44100 >> reduction);
            EXPECT_EQ(red.frames, full.frames);
            std::vector<int16_t> r = red.Samples16();
            ASSERT_EQ(r.size(), f.size() >> reduction);
            // Every 2nd (4th) pair of the full-rate output, against the reduced output; the
            // filter banks differ in delay by a fraction of a sample, so compare after the
            // first frame and allow for it.
            std::vector<int16_t> picked, got;
            for (size_t i = 4096; i + 1 < r.size() / 2; i++) {
                size_t j = i << reduction;
                picked.push_back(f[2 * j]);
                got.push_back(r[2 * i]);
            }
            double best = -100.0;
            for (int shift = -4; shift <= 4; shift++) {
                std::vector<int16_t> a(picked.begin() + 8, picked.end() - 8);
                std::vector<int16_t> b(got.begin() + 8 + shift, got.end() - 8 + shift);
                best = std::max(best, Snr(a, b));
            }
            EXPECT_GT(best, 20.0) << "reduction " << reduction;
        }
    }
}

TEST(MpegOptions, EightBitIsTheTopByteOfSixteen)
{
    if (!HaveEncoders())
        GTEST_FAIL() << "lame/twolame not installed (scripts/deps.sh installs it)";
    for (const std::vector<uint8_t>& stream : {LameMix(), TwolameMix()}) {
        for (int reduction = 0; reduction <= 2; reduction++) {
            for (int channels : {0, 1}) {
                mpegtest::Decoded wide = mpegtest::Decode(stream, {reduction, channels, 24000});
                mpegtest::Decoded narrow = mpegtest::Decode(stream, {reduction, channels | 8, 24000});
                ASSERT_TRUE(narrow.started);
                EXPECT_EQ(narrow.bits, 8);
                std::vector<int16_t> w = wide.Samples16();
                ASSERT_EQ(narrow.bytes.size(), w.size());
                size_t bad = 0;
                for (size_t i = 0; i < w.size(); i++)
                    bad += narrow.bytes[i] != uint8_t((w[i] >> 8) ^ 0x80);
                EXPECT_EQ(bad, 0u);
            }
        }
    }
}

TEST(MpegOptions, ChannelConversion)
{
    if (!HaveEncoders())
        GTEST_FAIL() << "lame/twolame not installed (scripts/deps.sh installs it)";
    for (const std::vector<uint8_t>& stream : {LameMix(), TwolameMix(), mpegtest::Encode("lame --quiet -b 160 -m d", "dualmix", 44100, 1.0, 2)}) {
        std::vector<int16_t> both = mpegtest::Decode(stream).Samples16();
        mpegtest::Decoded mix = mpegtest::Decode(stream, {0, 1, 24000});
        mpegtest::Decoded left = mpegtest::Decode(stream, {0, 2, 24000});
        mpegtest::Decoded right = mpegtest::Decode(stream, {0, 3, 24000});
        ASSERT_EQ(mix.channels, 1);
        ASSERT_EQ(left.channels, 1);
        ASSERT_EQ(right.channels, 1);
        std::vector<int16_t> m = mix.Samples16(), l = left.Samples16(), r = right.Samples16();
        ASSERT_EQ(m.size() * 2, both.size());
        ASSERT_EQ(l.size() * 2, both.size());
        int leftOff = 0, rightOff = 0, mixOff = 0;
        for (size_t i = 0; i < m.size(); i++) {
            leftOff = std::max(leftOff, std::abs(l[i] - both[2 * i]));
            rightOff = std::max(rightOff, std::abs(r[i] - both[2 * i + 1]));
            // The mean of the channels, rounded once: within a step of the mean of the
            // two rounded channels.
            int mean2 = both[2 * i] + both[2 * i + 1];
            mixOff = std::max(mixOff, std::abs(2 * m[i] - mean2));
        }
        EXPECT_EQ(leftOff, 0);
        EXPECT_EQ(rightOff, 0);
        EXPECT_LE(mixOff, 2);
        EXPECT_GT(Energy(m, 0, 1), 0.0);
    }
    // A single-channel stream ignores the conversion (right only decodes its one channel).
    std::vector<uint8_t> mono = mpegtest::Encode("lame --quiet -b 64 -m m", "monoconv", 44100, 1.0, 2);
    EXPECT_EQ(mpegtest::Decode(mono, {0, 3, 24000}).bytes, mpegtest::Decode(mono).bytes);
    EXPECT_EQ(mpegtest::Decode(mono, {0, 1, 24000}).bytes, mpegtest::Decode(mono).bytes);
}

TEST(MpegOptions, FrequencyLimitDropsHighSubbands)
{
    if (!HaveEncoders())
        GTEST_FAIL() << "lame/twolame not installed (scripts/deps.sh installs it)";
    for (const std::vector<uint8_t>& stream : {LameMix(), TwolameMix()}) {
        std::vector<int16_t> full = mpegtest::Decode(stream).Samples16();
        std::vector<int16_t> none = mpegtest::Decode(stream, {0, 0, 0}).Samples16();
        ASSERT_EQ(none.size(), full.size());
        EXPECT_EQ(Energy(none, 0, 1), 0.0);
        std::vector<int16_t> low = mpegtest::Decode(stream, {0, 0, 5000}).Samples16();
        double eFull = Energy(full, 0, 1), eLow = Energy(low, 0, 1);
        EXPECT_LT(eLow, eFull);
        EXPECT_GT(eLow, 0.3 * eFull);
    }
}

TEST(MpegOptions, Equaliser)
{
    if (!HaveEncoders())
        GTEST_FAIL() << "lame/twolame not installed (scripts/deps.sh installs it)";
    const double flat[10] = {};
    const double noLows[10] = {-20, -20, -20, -20, -20, -20, 0, 0, 0, 0};
    const double half = std::log10(0.5);
    const double halved[10] = {half, half, half, half, half, half, half, half, half, half};
    for (const std::vector<uint8_t>& stream : {LameTone(), mpegtest::Encode("twolame --quiet -b 192", "tone3", 44100, 1.0, 2, true)}) {
        for (int reduction = 0; reduction <= 2; reduction++) {
            for (int convert : {0, 1}) {
                MpegOptions o = {reduction, convert, 24000};
                std::vector<int16_t> plain = mpegtest::Decode(stream, o).Samples16();
                EXPECT_EQ(mpegtest::Decode(stream, o, flat).Samples16(), plain) << "flat gains change nothing";
                std::vector<int16_t> cut = mpegtest::Decode(stream, o, noLows).Samples16();
                // The tones lie in subband 0: without the six lowest subbands almost nothing is left.
                EXPECT_LT(Energy(cut, 0, 1), Energy(plain, 0, 1) * 1e-3) << "reduction " << reduction;
                std::vector<int16_t> h = mpegtest::Decode(stream, o, halved).Samples16();
                ASSERT_EQ(h.size(), plain.size());
                int off = 0;
                for (size_t i = 0; i < h.size(); i++)
                    off = std::max(off, std::abs(2 * h[i] - plain[i]));
                EXPECT_LE(off, 2) << "gain 0.5 halves the output";
            }
        }
    }
}

}  // namespace
