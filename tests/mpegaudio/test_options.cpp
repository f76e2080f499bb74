// Decoding options: half and quarter rate, 8-bit output, channel conversion, frequency
// limit and equaliser.
#include "MpegTestSupport.h"

#include "mpegaudio/MpegStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// How close a reduced-rate decoding comes to the full-rate one, low-passed and decimated: the
// SNR in dB and the largest difference, at the best alignment within a few samples.
struct Closeness {
    double snr = -100.0;
    int maxError = 0;
};

// The full-rate stereo output low-passed (windowed sinc just below the reduced Nyquist
// frequency) and decimated by `factor`, read `delay` full-rate samples later.
std::vector<int16_t> Decimate(const std::vector<int16_t>& full, int factor, double delay)
{
    const int taps = 32 * factor + 1, half = taps / 2;
    const double cutoff = 0.45 / factor;
    std::vector<double> h(static_cast<size_t>(taps));
    for (int i = 0; i < taps; i++) {
        double x = i - half - (delay - std::floor(delay));
        double sinc = std::fabs(x) < 1e-9 ? 2 * cutoff : std::sin(2 * M_PI * cutoff * x) / (M_PI * x);
        double w = (i + 0.5 - (delay - std::floor(delay))) / taps;
        double blackman = 0.42 - 0.5 * std::cos(2 * M_PI * w) + 0.08 * std::cos(4 * M_PI * w);
        h[size_t(i)] = sinc * blackman;
    }
    const long whole = long(std::floor(delay));
    const long frames = long(full.size() / 2);
    std::vector<int16_t> out;
    for (long j = 0; j * factor < frames; j++) {
        for (int c = 0; c < 2; c++) {
            double acc = 0.0;
            for (int i = 0; i < taps; i++) {
                long k = j * factor + whole + i - half;
                if (k >= 0 && k < frames)
                    acc += h[size_t(i)] * full[size_t(k) * 2 + size_t(c)];
            }
            out.push_back(int16_t(std::lround(std::clamp(acc, -32768.0, 32767.0))));
        }
    }
    return out;
}

Closeness Compare(const std::vector<int16_t>& reference, const std::vector<int16_t>& got)
{
    Closeness c;
    const size_t skip = 2048;  // past the first frames and the filters' start
    double s = 0.0, d = 0.0;
    for (size_t i = skip; i + skip < reference.size() && i + skip < got.size(); i++) {
        double e = double(reference[i]) - got[i];
        s += double(reference[i]) * reference[i];
        d += e * e;
        c.maxError = std::max(c.maxError, int(std::fabs(e)));
    }
    c.snr = 10.0 * std::log10(s / (d + 1e-9));
    return c;
}

// The decimated full-rate output at the delay (in steps of an eighth of a full-rate sample)
// that fits the reduced-rate output best.
Closeness Measure(const std::vector<int16_t>& full, int factor, const std::vector<int16_t>& got)
{
    Closeness best;
    int at = 0;
    for (int step = -4 * factor; step <= 4 * factor; step++) {
        Closeness c = Compare(Decimate(full, factor, step), got);
        if (c.snr > best.snr) {
            best = c;
            at = step;
        }
    }
    for (int eighth = -7; eighth <= 7; eighth++) {
        Closeness c = Compare(Decimate(full, factor, at + eighth / 8.0), got);
        if (c.snr > best.snr)
            best = c;
    }
    return best;
}

// Drum hits: bursts of white noise with a sharp attack and a fast decay, four a second, over
// a quiet tone; lame codes each attack in short blocks that reach the top of the spectrum.
std::vector<uint8_t> EncodeDrums(const std::string& command, const std::string& name, double seconds)
{
    const int rate = 44100;
    const std::string wav = mpegtest::TempDir() + "/" + name + ".wav", out = mpegtest::TempDir() + "/" + name + ".mp3";
    const uint32_t frames = uint32_t(rate * seconds);
    std::vector<uint8_t> bytes(MpegStream::WavHeaderBytes + size_t(frames) * 4);
    MpegStream::WavHeader(bytes.data(), frames * 4, 2, rate, 16);
    uint32_t seed = 3;
    for (uint32_t i = 0; i < frames; i++) {
        const uint32_t sinceHit = i % uint32_t(rate / 4);
        const double envelope = std::exp(-double(sinceHit) / 900.0);
        const double tone = 0.05 * std::sin(2 * M_PI * 220 * i / rate);
        for (int c = 0; c < 2; c++) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = double(seed >> 8) / double(1 << 24) * 2 - 1;
            const int16_t v = int16_t(std::lround(20000 * (tone + 0.8 * envelope * noise)));
            std::memcpy(&bytes[MpegStream::WavHeaderBytes + size_t(i) * 4 + size_t(c) * 2], &v, 2);
        }
    }
    std::vector<uint8_t> stream;
    FILE* f = std::fopen(wav.c_str(), "wb");
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        const std::string cmd = command + " '" + wav + "' '" + out + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0 || !mpegtest::ReadFile(out, stream))
            stream.clear();
    }
    std::remove(wav.c_str());
    std::remove(out.c_str());
    return stream;
}

// Layer III short blocks (the transients of the test signal) at half and quarter rate: our
// output stays as close to the decimated full-rate output as libmpg123's own 2:1 and 4:1
// decoding does.
TEST(MpegOptions, ReducedRatesFollowTransients)
{
    if (!HaveEncoders())
        GTEST_FAIL() << "lame/twolame not installed (scripts/deps.sh installs it)";
    for (const char* command : {"lame --quiet -b 128 -m j", "lame --quiet -V 2"}) {
        std::vector<uint8_t> stream = EncodeDrums(command, "drums", 2.0);
        ASSERT_FALSE(stream.empty()) << command;
        std::vector<int16_t> full = mpegtest::Decode(stream).Samples16();
        for (int reduction = 1; reduction <= 2; reduction++) {
            SCOPED_TRACE(std::string(command) + ", reduction " + std::to_string(reduction));
            mpegtest::Decoded ours = mpegtest::Decode(stream, {reduction, 0, 24000});
            mpegtest::Reference theirs = mpegtest::DecodeWithMpg123(stream, reduction);
            ASSERT_EQ(theirs.frequency, 44100 >> reduction);
            Closeness a = Measure(full, 1 << reduction, ours.Samples16());
            Closeness b = Measure(full, 1 << reduction, theirs.samples);
            EXPECT_GE(a.snr, b.snr - 0.5) << "ours " << a.snr << " dB, libmpg123 " << b.snr << " dB";
            EXPECT_LE(a.maxError, b.maxError * 5 / 4 + 16) << "ours " << a.maxError << ", libmpg123 " << b.maxError;
        }
    }
}

// The reduced-rate synthesis of the lowest subbands against the full-rate synthesis of the same
// subbands (the equaliser silences the others), every 2nd or 4th sample: the SNR in dB at the
// best alignment.
double LowBandSnr(const std::vector<int16_t>& full, const std::vector<int16_t>& reduced, int factor)
{
    double best = -100.0;
    for (long shift = -4L * factor; shift <= 4L * factor; shift++) {
        double s = 0.0, d = 0.0;
        for (size_t i = 2048; i + 2048 < reduced.size() / 2; i++) {
            long j = long(i) * factor + shift;
            for (size_t c = 0; c < 2; c++) {
                double a = full[size_t(j) * 2 + c], e = a - reduced[i * 2 + c];
                s += a * a;
                d += e * e;
            }
        }
        best = std::max(best, 10.0 * std::log10(s / (d + 1e-9)));
    }
    return best;
}

// Short blocks at the decoded-line limit: drum hits, at quarter rate (8 subbands) and at half
// rate under a frequency limit of 12 subbands, against the full-rate output of those subbands.
TEST(MpegOptions, ShortBlocksAtTheLineLimit)
{
    if (!HaveEncoders())
        GTEST_FAIL() << "lame/twolame not installed (scripts/deps.sh installs it)";
    const double cut = -20.0;
    const double above7[10] = {0, 0, 0, 0, 0, 0, 0, cut, cut, cut};
    const double above11[10] = {0, 0, 0, 0, 0, 0, 0, 0, cut, cut};
    struct Case {
        MpegOptions options;
        const double* eq;
    } cases[] = {{{2, 0, 24000}, above7}, {{1, 0, 8300}, above11}};
    for (const char* command : {"lame --quiet -b 128 -m j", "lame --quiet -b 192 -m s"}) {
        std::vector<uint8_t> stream = EncodeDrums(command, "drums", 2.0);
        ASSERT_FALSE(stream.empty()) << command;
        for (const Case& c : cases) {
            std::vector<int16_t> full = mpegtest::Decode(stream, {0, 0, 24000}, c.eq).Samples16();
            std::vector<int16_t> reduced = mpegtest::Decode(stream, c.options).Samples16();
            double snr = LowBandSnr(full, reduced, 1 << c.options.reduction);
            EXPECT_GT(snr, 22.0) << command << ", reduction " << c.options.reduction;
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
    struct Stream {
        std::vector<uint8_t> bytes;
        bool layer3;
    } streams[] = {{LameTone(), true}, {mpegtest::Encode("twolame --quiet -b 192", "tone3", 44100, 1.0, 2, true), false}};
    for (const Stream& s : streams) {
        const std::vector<uint8_t>& stream = s.bytes;
        for (int reduction = 0; reduction <= 2; reduction++) {
            for (int convert : {0, 1}) {
                MpegOptions o = {reduction, convert, 24000};
                std::vector<int16_t> plain = mpegtest::Decode(stream, o).Samples16();
                EXPECT_EQ(mpegtest::Decode(stream, o, flat).Samples16(), plain) << "flat gains change nothing";
                // The equaliser acts at full rate only, and not on the mix of Layers I and II.
                if (reduction > 0 || (convert == 1 && !s.layer3)) {
                    EXPECT_EQ(mpegtest::Decode(stream, o, noLows).Samples16(), plain)
                        << "reduction " << reduction << " convert " << convert;
                    continue;
                }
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
