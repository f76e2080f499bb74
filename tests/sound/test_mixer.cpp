// The mixer as a pure function: what it writes for blocks, loops, rings and gains, and the
// volume curve and resampler it stands on.
#include "platform/KilnMixer.h"
#include "tests/sound/SoundFixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using KilnMixer::Mixer;
using KilnMixer::PcmRing;

// Drives the mixer, its stream ring and the resampler directly with small sample lists and
// compares the output, mostly sample for sample. Samples are interleaved left and right, so n
// frames make 2n values, and lengths passed to the mixer and the rings are in frames. Longer
// generated tones cover what short lists cannot, such as loops over many frames, pitch and level
// after resampling, and joins between pieces.
std::vector<int16_t> Frames(std::initializer_list<int16_t> lr) { return std::vector<int16_t>(lr); }

std::vector<int16_t> MixOut(Mixer& m, uint32_t frames)
{
    std::vector<int16_t> out(frames * 2, 12345); // the mix must write every sample
    m.Mix(out.data(), frames);
    return out;
}

TEST(MixerVolume, CurveInHundredthsOfADecibel)
{
    // Between 0 and 100 the expected values follow -(100 - volume) squared: 90 gives -(10 * 10) =
    // -100, 50 gives -2500 and 1 gives -9801. Volumes above 100 are held at 0, while negative ones
    // and NAN count as silence.
    const struct {
        float volume;
        int32_t hundredths;
    } table[] = {{100, 0}, {150, 0}, {90, -100}, {50, -2500}, {1, -9801}, {0, -10000}, {-5, -10000}, {NAN, -10000}};
    for (const auto& row : table) EXPECT_EQ(KilnMixer::HundredthsOfVolume(row.volume), row.hundredths) << row.volume;
    // The gain is 10 to the power of hundredths / 2000, so -600 gives 10^-0.3, about 0.501. At
    // -10000 that formula would leave 0.00001, but exactly 0 is expected.
    EXPECT_FLOAT_EQ(KilnMixer::GainOfHundredths(0), 1.0f);
    EXPECT_NEAR(KilnMixer::GainOfHundredths(-600), 0.501187f, 1e-5);   // -6 dB
    EXPECT_NEAR(KilnMixer::GainOfHundredths(-2000), 0.1f, 1e-6);       // -20 dB
    EXPECT_EQ(KilnMixer::GainOfHundredths(-10000), 0.0f);              // the library's silence
    EXPECT_EQ(KilnMixer::GainOfVolume(0), 0.0f);
}

TEST(Mixer, PlaysABlockAtItsGainThenEnds)
{
    Mixer m;
    const auto block = Frames({1000, -1000, 2000, -2000, 3000, -3000});
    m.StartBuffer(5, block.data(), 3, false, 1.0f);
    EXPECT_TRUE(m.IsPlaying(5));
    // Five frames are asked of a block of three, so the last two frames must be written as
    // silence.
    const auto out = MixOut(m, 5);
    EXPECT_EQ(out, Frames({1000, -1000, 2000, -2000, 3000, -3000, 0, 0, 0, 0}));
    EXPECT_FALSE(m.IsPlaying(5));

    m.StartBuffer(5, block.data(), 3, false, KilnMixer::GainOfHundredths(-600));
    const auto half = MixOut(m, 1);
    // 1000 * 0.501187 is 501.187, which becomes 501, and the negative side mirrors it.
    EXPECT_EQ(half[0], 501);
    EXPECT_EQ(half[1], -501);
}

TEST(Mixer, ABlockEndsOnTheMixThatPlaysItsLastFrame)
{
    Mixer m;
    const auto block = Frames({7, 7, 8, 8});
    m.StartBuffer(0, block.data(), 2, false, 1.0f);
    // Exactly the block's length is mixed, so the end has to be noticed within this mix and not on
    // the next one.
    MixOut(m, 2);
    EXPECT_FALSE(m.IsPlaying(0));
}

TEST(Mixer, ALoopWrapsWithoutAGap)
{
    Mixer m;
    const auto block = Frames({1, 1, 2, 2, 3, 3});
    m.StartBuffer(0, block.data(), 3, true, 1.0f);
    // Seven frames are two full passes of three and the first frame again.
    const auto out = MixOut(m, 7);
    EXPECT_EQ(out, Frames({1, 1, 2, 2, 3, 3, 1, 1, 2, 2, 3, 3, 1, 1}));
    EXPECT_TRUE(m.IsPlaying(0));
    // Over a mix chunk's size too.
    const auto tone = soundfix::Tone(441, 44100, 0.01, 2, 8000); // exactly 4.41 periods... 441 frames
    m.StartBuffer(1, tone.data(), 441, true, 1.0f);
    // Channel 0 still loops from above and would add to the tone.
    m.Stop(0);
    // This is three passes and ten frames more, 1333 in all. The tone does not end on a whole
    // period, so a join that is off by a frame changes the samples.
    const auto long_ = MixOut(m, 441 * 3 + 10);
    for (size_t i = 0; i < long_.size(); ++i) ASSERT_EQ(long_[i], tone[i % tone.size()]) << i;
}

TEST(Mixer, TwoSoundsAddAndClip)
{
    Mixer m;
    const auto a = Frames({1000, 20000, -30000, 5});
    const auto b = Frames({-400, 20000, -30000, 6});
    m.StartBuffer(0, a.data(), 2, false, 1.0f);
    m.StartBuffer(300, b.data(), 2, false, 0.5f);
    // With the second sound at half gain: 1000 - 200 = 800, 20000 + 10000 = 30000, -30000 - 15000
    // = -45000 held at -32768, and 5 + 3 = 8.
    const auto out = MixOut(m, 2);
    EXPECT_EQ(out, Frames({800, 30000, -32768, 8}));
    // Full level both: clipped, never wrapped round.
    m.StartBuffer(0, a.data(), 2, false, 1.0f);
    m.StartBuffer(300, b.data(), 2, false, 1.0f);
    const auto loud = MixOut(m, 2);
    // 20000 + 20000 = 40000 is above the 16-bit range and is held at its top; -60000 is held at
    // its bottom.
    EXPECT_EQ(loud[1], 32767);
    EXPECT_EQ(loud[2], -32768);
}

TEST(Mixer, StopAndOutOfRangeChannels)
{
    Mixer m;
    const auto a = Frames({9, 9});
    // kChannels is the first index past the end. Starting there or at -1 must leave the mix
    // silent.
    m.StartBuffer(KilnMixer::kChannels, a.data(), 1, true, 1.0f);
    m.StartBuffer(-1, a.data(), 1, true, 1.0f);
    EXPECT_FALSE(m.IsPlaying(KilnMixer::kChannels));
    EXPECT_EQ(MixOut(m, 1), Frames({0, 0}));
    m.StartBuffer(3, a.data(), 1, true, 1.0f);
    m.Stop(3);
    EXPECT_EQ(MixOut(m, 1), Frames({0, 0}));
    m.StartBuffer(3, a.data(), 0, false, 1.0f); // nothing to play: over at once
    EXPECT_FALSE(m.IsPlaying(3));
}

TEST(MixerRing, AStreamPlaysWhatComesAndEndsWhenFinishedAndDrained)
{
    Mixer m;
    PcmRing ring(4);
    const auto in = Frames({1, -1, 2, -2, 3, -3, 4, -4, 5, -5});
    EXPECT_EQ(ring.Write(in.data(), 5), 4u); // full at four
    EXPECT_EQ(ring.Space(), 0u);
    m.StartRing(KilnMixer::kStreamFirst, &ring, 1.0f);
    EXPECT_EQ(MixOut(m, 2), Frames({1, -1, 2, -2}));
    // The mix above took two frames, which makes room. in.data() + 8 is the fifth frame, the one
    // refused earlier.
    EXPECT_EQ(ring.Write(in.data() + 8, 1), 1u);
    // Three frames there, six asked: silence after them, and the stream goes on (not finished).
    EXPECT_EQ(MixOut(m, 6), Frames({3, -3, 4, -4, 5, -5, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(m.IsPlaying(KilnMixer::kStreamFirst));
    const auto more = Frames({6, -6, 7, -7});
    ring.Write(more.data(), 2);
    ring.Finish();
    // Finishing does not end the stream while two frames still wait in the ring.
    EXPECT_TRUE(m.IsPlaying(KilnMixer::kStreamFirst));
    // This mix takes the last two frames and pads the third with silence. The ring is now both
    // finished and empty, so the channel ends.
    EXPECT_EQ(MixOut(m, 3), Frames({6, -6, 7, -7, 0, 0}));
    EXPECT_FALSE(m.IsPlaying(KilnMixer::kStreamFirst));
}

TEST(MixerRing, WrapsRoundItsStorage)
{
    PcmRing ring(3);
    std::vector<int16_t> got(2);
    // Twenty single frames through a ring of three take its positions round more than six times.
    for (int16_t i = 0; i < 20; ++i) {
        const int16_t f[2] = {i, static_cast<int16_t>(-i)};
        ASSERT_EQ(ring.Write(f, 1), 1u);
        ASSERT_EQ(ring.Read(got.data(), 1), 1u);
        ASSERT_EQ(got[0], i);
        ASSERT_EQ(got[1], -i);
    }
    EXPECT_EQ(ring.Available(), 0u);
}

TEST(MixerResample, SameRateIsACopyAndMonoIsHeardOnBothSides)
{
    const auto stereo = Frames({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(KilnMixer::ConvertToMixFormat(stereo.data(), 3, 44100, 2), stereo);
    const auto mono = Frames({10, 20, 30});
    EXPECT_EQ(KilnMixer::ConvertToMixFormat(mono.data(), 3, 44100, 1), Frames({10, 10, 20, 20, 30, 30}));
    // Beyond two channels the first two are kept.
    const auto four = Frames({1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(KilnMixer::ConvertToMixFormat(four.data(), 2, 44100, 4), Frames({1, 2, 5, 6}));
}

TEST(MixerResample, HalfRateDoublesTheFramesAndInterpolates)
{
    const auto mono = Frames({0, 100, 200});
    const auto out = KilnMixer::ConvertToMixFormat(mono.data(), 3, 22050, 1);
    // Frames at source positions 0, 0.5, 1, 1.5, 2 (the last waits for a following frame).
    ASSERT_GE(out.size(), 10u);
    // Each output frame advances half a source frame, so output frame 1 lies midway between 0 and
    // 100 and reads 50. Index 2 * i picks the left sample.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out[static_cast<size_t>(2 * i)], 50 * i) << i;
    // A tone keeps its pitch and length.
    const auto tone = soundfix::Tone(1000, 22050, 0.5, 1, 10000);
    const auto up = KilnMixer::ConvertToMixFormat(tone.data(), tone.size(), 22050, 1);
    EXPECT_NEAR(static_cast<double>(up.size() / 2), 22050.0, 2.0);
    // The measured 8820 frames are 0.2 s, or 200 whole periods of 1000 Hz, so a partial period
    // does not distort the level. Starting at frame 1000 leaves out the beginning.
    EXPECT_NEAR(soundfix::LevelOf(up.data(), 1000, 8820, 1000), 10000, 150);
}

TEST(MixerResample, PiecesJoinWithoutASeam)
{
    const auto tone = soundfix::Tone(440, 48000, 0.2, 2, 12000);
    const size_t frames = tone.size() / 2;
    const auto whole = KilnMixer::ConvertToMixFormat(tone.data(), frames, 48000, 2);
    KilnMixer::Resampler r;
    ASSERT_TRUE(r.Setup(48000, 2));
    std::vector<int16_t> pieces;
    for (size_t at = 0; at < frames;) {
        // Piece sizes vary between 37 and 137 frames, so cuts fall at changing source positions
        // and the resampler must carry its position and last frame from call to call.
        const size_t n = std::min<size_t>(frames - at, 37 + at % 101);
        r.Process(tone.data() + at * 2, n, pieces);
        at += n;
    }
    ASSERT_EQ(pieces.size(), whole.size());
    // A difference of one is allowed for rounding.
    for (size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(pieces[i], whole[i], 1) << i;
    EXPECT_FALSE(r.Setup(500, 2));
    EXPECT_FALSE(r.Setup(44100, 0));
}

} // namespace
