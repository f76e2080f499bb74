// Sound in the whole program: a script plays Ogg Vorbis music, a WAVE effect and an MP3 voice,
// SDL's "disk" audio driver writes what would be heard, and the recording is searched for each
// of them at its level and its time.
#include "Headless.h"
#include "tests/sound/SoundFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using e2e::GameFolder;
using e2e::ReadFile;
using e2e::Result;

constexpr int kRate = 44100;

std::vector<int16_t> Recording(const std::string& path)
{
    const std::string bytes = ReadFile(path);
    std::vector<int16_t> pcm(bytes.size() / 2);
    memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

double Seconds(long frames) { return static_cast<double>(frames) / kRate; }

// The library's level of a volume v (0-100): -(100 - v)^2 hundredths of a decibel.
double GainOf(double v) { return std::pow(10.0, -(100 - v) * (100 - v) / 2000.0); }

void PutSounds(const GameFolder& game)
{
    game.Put("bgm/theme.ogg", soundfix::Ogg(soundfix::Tone(440, 22050, 1.5, 1, 12000), 22050, 1));
    game.Put("se/hit.wav", soundfix::Wave16(soundfix::Tone(1000, 44100, 0.3, 2, 16000), 44100, 2));
    game.Put("voice/A00001.mp3", soundfix::Mp3(soundfix::Tone(1500, 44100, 1.0, 1, 10000), 44100, 1));
}

// The game's own sounds were all taken (the fixture has no system sounds; those lines are fine).
void ExpectNoRefusal(const GameFolder& game)
{
    const std::string log = game.File("log.html");
    for (const char* name : {"bgm\\theme.ogg", "se\\hit.wav", "A00001.mp3", "refused"})
        EXPECT_EQ(testfiles::CountInFile(log, name), 0) << name << "\n" << ReadFile(log);
}

TEST(HeadlessSound, MusicEffectAndVoiceAreHeardAtTheirLevelsAndTimes)
{
    GameFolder game;
    PutSounds(game);
    game.Put("script/main.txt",
             "def main()\n"
             " bgm \"bgm\\\\theme.ogg\";\n"
             " wait 120;\n"
             " se 0, \"se\\\\hit.wav\";\n"
             " wait 60;\n"
             " bgc \"A00001\";\n"
             " wait 6000;\n"
             "end\n");
    const std::string wav = game.File("heard.raw");
    const Result r = game.Run({{"SABLE_FRAMES", "270"}, {"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", wav}});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<int16_t> heard = Recording(wav);
    ASSERT_GT(heard.size() / 2, static_cast<size_t>(4 * kRate)) << "the disk driver wrote too little";

    const long se = soundfix::OnsetOf(heard, 1000, 1500);
    const long voice = soundfix::OnsetOf(heard, 1500, 1500);
    ASSERT_GE(se, 0) << "no effect heard";
    ASSERT_GE(voice, 0) << "no voice heard";
    // The effect comes 120 frames after the music and the voice 60 frames after the effect; the
    // recording starts when the device opens, before the first frame.
    EXPECT_NEAR(Seconds(voice - se), 1.0, 0.08);
    // Where the first frame lies in the recording (the onset is found up to a window early).
    const long start = std::max(0L, se - 2 * kRate);
    // The music fades in over 100 frames, at Volume 80 x Bgm 70 = 56 in the library's scale.
    const double music = 12000 * GainOf(56);
    EXPECT_LT(soundfix::LevelOf(heard.data(), static_cast<size_t>(start), kRate / 10, 440), music * 0.05);
    EXPECT_NEAR(soundfix::LevelOf(heard.data(), static_cast<size_t>(se - kRate / 4), kRate / 10, 440), music, music * 0.12);
    // The effect at Volume 80 x Se 80 = 64, for its 0.3 s.
    const double effect = 16000 * GainOf(64);
    EXPECT_NEAR(soundfix::LevelOf(heard.data(), static_cast<size_t>(se + kRate / 10), kRate / 10, 1000), effect, effect * 0.1);
    EXPECT_LT(soundfix::LevelOf(heard.data(), static_cast<size_t>(se + kRate / 2), kRate / 10, 1000), effect * 0.05);
    // The voice at Volume 80 x Voice 90 = 72; the music goes on under it.
    const double spoken = 10000 * GainOf(72);
    EXPECT_NEAR(soundfix::LevelOf(heard.data(), static_cast<size_t>(voice + kRate / 4), kRate / 10, 1500), spoken, spoken * 0.12);
    EXPECT_NEAR(soundfix::LevelOf(heard.data(), static_cast<size_t>(voice + kRate / 4), kRate / 10, 440), music, music * 0.12);
    ExpectNoRefusal(game);
}

TEST(HeadlessSound, WithoutAnAudioDeviceTheGamePlaysOnSilently)
{
    GameFolder game;
    PutSounds(game);
    game.Put("script/main.txt", "def main()\n bgm \"bgm\\\\theme.ogg\";\n se 0, \"se\\\\hit.wav\";\n wait 6000;\nend\n");
    // The disk driver cannot open a file in a folder that does not exist: no device.
    const Result r = game.Run({{"SABLE_FRAMES", "30"}, {"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", game.File("no/such/folder/x.raw")}});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("sablewick: 30 frames"), std::string::npos) << r.out;
    const std::string log = ReadFile(game.File("log.html"));
    EXPECT_EQ(testfiles::CountInFile(game.File("log.html"), "plays on silently"), 1) << log;
    ExpectNoRefusal(game);
}

TEST(HeadlessSound, DamagedSoundFilesAreRefusedWithATraceLine)
{
    GameFolder game;
    game.Put("bgm/theme.ogg", std::string(3000, 'x'));
    game.Put("se/hit.wav", soundfix::Wave16(soundfix::Tone(1000, 44100, 0.3, 2, 16000), 44100, 2).substr(0, 500));
    game.Put("voice/A00001.mp3", std::string(3000, '\x7F'));
    game.Put("script/main.txt",
             "def main()\n bgm \"bgm\\\\theme.ogg\";\n se 0, \"se\\\\hit.wav\";\n se 40, \"se\\\\hit.wav\";\n"
             " bgc \"A00001\";\n wait 6000;\nend\n");
    const Result r = game.Run({{"SABLE_FRAMES", "10"}});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string log = game.File("log.html");
    EXPECT_EQ(testfiles::CountInFile(log, "CSoundManager/bgm\\theme.ogg"), 1) << ReadFile(log);
    EXPECT_EQ(testfiles::CountInFile(log, "CSoundManager/se\\hit.wav"), 1) << ReadFile(log);
    EXPECT_EQ(testfiles::CountInFile(log, "CSoundManager/voice\\A00001.mp3"), 1) << ReadFile(log);
    EXPECT_EQ(testfiles::CountInFile(log, "channel 40"), 1) << ReadFile(log);
}

} // namespace
