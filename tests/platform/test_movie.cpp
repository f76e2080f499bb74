// Movie playback in the Direct3D path: a movie made by the ffmpeg tool (a second each of red,
// green and blue with a tone) plays through KilnMedia into the frame in order, ends after its
// length in frames, gives its sound as 16-bit stereo, and damaged or unsafe files are refused.
#include "../render/RenderFixture.h"
#include "platform/KilnMixer.h"
#include "platform/KilnMovie.h"
#include "runtime/CRenderer.h"
#include "tests/MovieFiles.h"
#include "tests/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A frame pixel (bytes blue, green, red, alpha) as the movie's colour.
int ColourOf(uint32_t bgra) { return testfiles::MovieColourOf(bgra & 0xFFFFFF); }

bool MakeMovie(const std::string& path)
{
    return std::system(("mkdir -p '" + path.substr(0, path.rfind('/')) + "'").c_str()) == 0 &&
           testfiles::MakeColourMovie(path);
}

class Movie : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        static bool made = MakeMovie("movie/m.mp4");
        ASSERT_TRUE(made) << "ffmpeg could not make the movie";
        StartPath(true);
    }
    void TearDown() override
    {
        KilnMedia::ReleaseAll();
        RenderTest::TearDown();
    }
};

TEST_F(Movie, PlaysItsPicturesInOrderAndEndsAfterItsLength)
{
    const int slot = KilnMedia::CreateFromMovie("movie\\m.mp4");
    ASSERT_NE(slot, -1);
    ASSERT_TRUE(KilnMedia::PlayMovie(slot, false));
    std::vector<int> colours;
    int frames = 0, lastPicture = -1;
    while (KilnMedia::IsPlay(slot) && frames < 400) {
        ++frames;
        CRenderer::Clear(1, 0xFF000000, 1.0f, 0, nullptr);
        KilnMedia::Refresh(slot, 1);
        EXPECT_GE(KilnMedia::CurrentPicture(slot), lastPicture);
        lastPicture = KilnMedia::CurrentPicture(slot);
        const Picture shot = ReadFrame();
        const int c = ColourOf(shot.at(320, 240));
        if (c != -1 && (colours.empty() || colours.back() != c)) colours.push_back(c);
        EXPECT_EQ(ColourOf(shot.at(2, 2)), c) << "the picture covers the screen";
        // The test leaves the decoder a moment, so that a loaded machine cannot skip a colour.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(colours, (std::vector<int>{0, 1, 2}));
    // 3 s at 60 frames a second, give or take the last picture's own time.
    EXPECT_GE(frames, 178);
    EXPECT_LE(frames, 184);
    EXPECT_EQ(lastPicture, 74);
    KilnMedia::Stop(slot);
    KilnMedia::Release(slot);
    EXPECT_FALSE(KilnMedia::IsPlay(slot));
    EXPECT_EQ(KilnMedia::MovieTexture(slot), -1);
}

TEST_F(Movie, LoopingStartsAgainAtTheEnd)
{
    const int slot = KilnMedia::CreateFromMovie("movie\\m.mp4");
    ASSERT_NE(slot, -1);
    KilnMedia::Play(slot, true);
    int colour = -1;
    for (int frame = 1; frame <= 250; ++frame) { // 4.17 s: 1.17 s into the second pass
        CRenderer::Clear(1, 0xFF000000, 1.0f, 0, nullptr);
        KilnMedia::Refresh(slot, 1);
        if (frame == 250) colour = ColourOf(ReadFrame().at(320, 240));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(KilnMedia::IsPlay(slot));
    EXPECT_GT(KilnMedia::CurrentPicture(slot), 74); // pictures keep their numbers across passes
    EXPECT_EQ(colour, 1);
}

TEST_F(Movie, ItsSoundReachesTheMixerAndStopsWithIt)
{
    const int slot = KilnMedia::CreateFromMovie("movie\\m.mp4");
    ASSERT_NE(slot, -1);
    KilnMedia::Play(slot, false);
    std::vector<int16_t> pcm(2 * 4096);
    int got = 0, loud = 0;
    // What the mixer would play: the movie's sound reaches it through its stream channel.
    for (int i = 0; i < 60 && got < 4096; ++i) {
        KilnMedia::Refresh(slot, 0);
        KilnMixer::Pull(pcm.data(), 512);
        for (int k = 0; k < 512 * 2; ++k) loud += std::abs(pcm[k]) > 1000;
        got += 512;
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // the test waits for the decoder; the frame loop never does
    }
    EXPECT_GT(loud, 0);
    KilnMedia::Stop(slot);
    KilnMixer::Pull(pcm.data(), 512);
    KilnMixer::Pull(pcm.data(), 512);
    int after = 0;
    for (int k = 0; k < 512 * 2; ++k) after += std::abs(pcm[k]) > 1000;
    EXPECT_EQ(after, 0); // stopped: silent
    EXPECT_EQ(KilnMedia::ReadMovieAudio(-1, pcm.data(), 10), 0);
    EXPECT_EQ(KilnMedia::ReadMovieAudio(slot, nullptr, 10), 0);
}

TEST_F(Movie, DamagedMissingAndUnsafeFilesAreRefused)
{
    std::ifstream in("movie/m.mp4", std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(whole.size(), 4000u);
    testfiles::WriteFile("movie/cut.mp4", whole.substr(0, whole.size() / 2));
    testfiles::WriteFile("movie/junk.mp4", std::string(5000, 'j'));
    testfiles::WriteFile("movie/empty.mp4", "");
    for (const char* name : {"movie\\cut.mp4", "movie\\junk.mp4", "movie\\empty.mp4", "movie\\none.mp4",
                             "..\\movie\\m.mp4", "\\tmp\\m.mp4", ""})
        EXPECT_EQ(KilnMedia::CreateFromMovie(name), -1) << name;
    EXPECT_EQ(KilnMedia::CreateFromMovie(nullptr), -1);
}

TEST_F(Movie, SlotsAreBoundedAndFreeSlotsDoNothing)
{
    int slots[KilnMedia::kMaxMovies];
    for (int& s : slots) {
        s = KilnMedia::CreateFromMovie("movie\\m.mp4");
        EXPECT_NE(s, -1);
    }
    EXPECT_EQ(KilnMedia::CreateFromMovie("movie\\m.mp4"), -1);
    KilnMedia::Release(slots[1]);
    for (int bad : {-1, KilnMedia::kMaxMovies, slots[1], 1 << 30}) {
        EXPECT_FALSE(KilnMedia::PlayMovie(bad, false));
        EXPECT_FALSE(KilnMedia::IsPlay(bad));
        KilnMedia::Refresh(bad, 1);
        KilnMedia::Stop(bad);
        KilnMedia::Release(bad);
    }
    EXPECT_EQ(KilnMedia::CreateFromMovie("movie\\m.mp4"), slots[1]);
}

} // namespace

namespace {

// A movie released while its decoder waits for room in the full picture queue: the release
// wakes it and returns, whenever it comes (a wake-up lost between the decoder's test and its
// sleep would hang the frame loop for good). Many releases at varied moments.
TEST_F(Movie, ReleasingWhileTheDecoderWaitsForRoomReturns)
{
    for (int i = 0; i < 60; ++i) {
        const int slot = KilnMedia::CreateFromMovie("movie\\m.mp4");
        ASSERT_NE(slot, -1);
        KilnMedia::Play(slot, false);
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 12)));
        KilnMedia::Stop(slot);
        KilnMedia::Release(slot);
    }
}

} // namespace
