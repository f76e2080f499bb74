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

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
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

namespace {

// Level of a tone of freq Hz in the left channel of stereo 16-bit frames (amplitude of a sine).
double ToneLevel(const std::vector<int16_t>& stereo, size_t from, size_t count, double freq)
{
    double re = 0, im = 0;
    for (size_t i = 0; i < count && from + i < stereo.size() / 2; ++i) {
        const double a = 2 * 3.14159265358979 * freq * double(i) / KilnMixer::kRate;
        re += stereo[(from + i) * 2] * std::cos(a);
        im += stereo[(from + i) * 2] * std::sin(a);
    }
    return 2 * std::sqrt(re * re + im * im) / double(count);
}

// What a joined movie showed and sounded like, played in the 3D path to its end.
struct Played {
    std::vector<int> colours;  // the colours in the order they showed
    int frames = 0;
    int garbled = 0;           // frames whose corner did not show the centre's colour
    std::vector<int16_t> heard; // what the mixer gave, frame by frame
};

Played PlayToTheEnd(int slot)
{
    Played p;
    KilnMedia::PlayMovie(slot, false);
    std::vector<int16_t> pcm(2 * 735);
    while (KilnMedia::IsPlay(slot) && p.frames < 600) {
        ++p.frames;
        CRenderer::Clear(1, 0xFF000000, 1.0f, 0, nullptr);
        KilnMedia::Refresh(slot, 1);
        KilnMixer::Pull(pcm.data(), 735); // a sixtieth of a second of sound, as the device takes it
        p.heard.insert(p.heard.end(), pcm.begin(), pcm.end());
        const Picture shot = ReadFrame();
        const int c = ColourOf(shot.at(320, 240));
        if (c != -1 && (p.colours.empty() || p.colours.back() != c)) p.colours.push_back(c);
        if (KilnMedia::CurrentPicture(slot) >= 0 && (c == -1 || ColourOf(shot.at(3, 3)) != c)) ++p.garbled;
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // the test leaves the decoder a moment
    }
    // The sound of a program stream lies in the file behind pictures that come well before it, so
    // it is heard late; what is left of it comes out after the last picture.
    for (int i = 0; i < 90; ++i) {
        KilnMedia::Refresh(slot, 0);
        KilnMixer::Pull(pcm.data(), 735);
        p.heard.insert(p.heard.end(), pcm.begin(), pcm.end());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return p;
}

// The loudest tenth of a second of a tone.
double LoudestTone(const std::vector<int16_t>& stereo, double freq)
{
    double loudest = 0;
    for (size_t at = 0; at + 4410 <= stereo.size() / 2; at += 2205) loudest = std::max(loudest, ToneLevel(stereo, at, 4410, freq));
    return loudest;
}

// Movies joined from two clips whose picture size or sound layout differ: each frame is scaled
// and each sound frame converted by its own shape, so the movie plays both clips to its end.
TEST_F(Movie, JoinedClipsThatChangeSizeOrSoundLayoutPlayToTheirEnd)
{
    using testfiles::MoviePart;
    const struct {
        const char* name;
        std::vector<MoviePart> parts;
    } table[] = {
        {"stereo then mono", {{"0xFF0000", 64, 48, 440, 2, 1.0}, {"0x0000FF", 64, 48, 880, 1, 1.0}}},
        {"mono then stereo", {{"0xFF0000", 64, 48, 440, 1, 1.0}, {"0x0000FF", 64, 48, 880, 2, 1.0}}},
        {"320x240 then 64x48", {{"0xFF0000", 320, 240, 440, 2, 1.0}, {"0x0000FF", 64, 48, 880, 2, 1.0}}},
        {"64x48 then 320x240", {{"0xFF0000", 64, 48, 440, 2, 1.0}, {"0x0000FF", 320, 240, 880, 2, 1.0}}},
        {"1920x1088 then 16x16", {{"0xFF0000", 1920, 1088, 440, 2, 0.5}, {"0x0000FF", 16, 16, 880, 1, 0.5}}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(testfiles::MakeJoinedMovie("movie/joined.mpg", row.parts)) << "ffmpeg could not make the movie";
        const int slot = KilnMedia::CreateFromMovie("movie\\joined.mpg");
        ASSERT_NE(slot, -1);
        const Played p = PlayToTheEnd(slot);
        const double seconds = row.parts[0].seconds + row.parts[1].seconds;
        EXPECT_EQ(p.colours, (std::vector<int>{0, 2}));
        EXPECT_EQ(p.garbled, 0) << "every picture covers the screen in its own colour";
        // It ends: after its length, or later when a loaded machine keeps the decoder behind.
        EXPECT_LT(p.frames, 600) << "the movie did not end";
        EXPECT_GE(p.frames, int(seconds * 60) - 12);
        // Both clips are heard, each at the level of its tone (an eighth of full scale).
        EXPECT_GT(LoudestTone(p.heard, 440), 2000.0);
        EXPECT_GT(LoudestTone(p.heard, 880), 2000.0);
        KilnMedia::Stop(slot);
        KilnMedia::Release(slot);
    }
}

// Names that FFmpeg would read as a protocol (standard input, a list of files, a part of a file)
// are names of files in the game's folder and play those files. Standard input holds another
// movie, all green, so that reading it shows.
TEST_F(Movie, ANameThatLooksLikeAProtocolPlaysTheFileOfThatName)
{
    ASSERT_EQ(std::system("ffmpeg -y -v error -f lavfi -i color=c=0x00FF00:s=64x48:r=25:d=1 -c:v mpeg4 -f mp4 "
                          "movie/green.mp4"),
              0);
    const int savedInput = dup(0);
    const int green = open("movie/green.mp4", O_RDONLY);
    ASSERT_GE(green, 0);
    dup2(green, 0);
    close(green);
    const std::string movie = testfiles::ReadFile("movie/m.mp4");
    for (const char* name : {"pipe:0", "concat:m.mp4", "subfile,,start,0,end,0,,:m.mp4", "file:m.mp4"}) {
        SCOPED_TRACE(name);
        testfiles::WriteFile(name, movie);
        const int slot = KilnMedia::CreateFromMovie(name);
        EXPECT_NE(slot, -1);
        if (slot == -1) continue;
        const Played p = PlayToTheEnd(slot);
        EXPECT_EQ(p.colours, (std::vector<int>{0, 1, 2}));
        KilnMedia::Release(slot);
        unlink(name);
    }
    dup2(savedInput, 0);
    close(savedInput);
}

} // namespace
