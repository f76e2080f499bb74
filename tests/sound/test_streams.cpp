// The library's sound and media services on the mixer without a device: Ogg Vorbis music
// streamed through the file layer (loose file and pack entry), looping and ending, and MP3 and
// WAVE voices; damaged files are refused.
#include "files/KilnFile.h"
#include "files/PackWriter.h"
#include "platform/KilnMedia.h"
#include "platform/KilnMixer.h"
#include "platform/KilnSound.h"
#include "tests/sound/SoundFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

constexpr int kRate = 44100;

class SoundService : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(testfiles::EnterProcessScratchFolder("sable-sound"));
        mkdir("bgm", 0755);
        mkdir("voice", 0755);
        tone_ = soundfix::Tone(440, 22050, 1.0, 1, 12000);
        ogg_ = soundfix::Ogg(tone_, 22050, 1);
        ASSERT_FALSE(ogg_.empty());
        testfiles::WriteFile("bgm/tone.ogg", ogg_);
        std::string error;
        std::vector<PackWriter::Entry> entries(1);
        entries[0].name = "packed.ogg";
        entries[0].bytes.assign(ogg_.begin(), ogg_.end());
        ASSERT_TRUE(PackWriter::WriteFile("bgm.bin", entries, &error)) << error;
        mp3_ = soundfix::Mp3(soundfix::Tone(1000, 44100, 1.0, 1, 10000), 44100, 1);
        ASSERT_FALSE(mp3_.empty()) << "the lame command is needed";
        testfiles::WriteFile("voice/A00001.mp3", mp3_);
    }

    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "sable-none", 1); // no device: the tests pull the mix
        ASSERT_TRUE(KilnFile::Init("data", "data.bin"));
        EXPECT_FALSE(KilnSound::Start());
    }
    void TearDown() override
    {
        KilnMedia::ReleaseAll();
        KilnSound::Shutdown();
        KilnFile::Shutdown();
    }

    // Seconds of what would be heard, with the frame's refill between pieces.
    static std::vector<int16_t> Listen(double seconds)
    {
        std::vector<int16_t> out(static_cast<size_t>(seconds * kRate) * 2);
        for (size_t at = 0; at < out.size() / 2; at += 735) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(735, out.size() / 2 - at));
            KilnMixer::Pull(out.data() + at * 2, n);
            KilnSound::Update();
        }
        return out;
    }

    static inline std::vector<int16_t> tone_;
    static inline std::string ogg_, mp3_;
};

TEST_F(SoundService, OggMusicStreamsFromALooseFileAndEnds)
{
    const int slot = KilnSound::CreateOggVorbisStreamFromFile("bgm\\tone.ogg");
    ASSERT_NE(slot, -1);
    KilnSound::SetVolume(slot, 100);
    KilnSound::Play(slot);
    const auto heard = Listen(1.5);
    // 22,050 Hz mono comes out at the mix rate: a second of 440 Hz at the tone's level.
    EXPECT_NEAR(soundfix::LevelOf(heard.data(), 4410, 8820, 440), 12000, 1200);
    EXPECT_NEAR(soundfix::LevelOf(heard.data(), 30000, 8820, 440), 12000, 1200);
    EXPECT_LT(soundfix::LevelOf(heard.data(), 50000, 8820, 440), 100); // over after one second
    EXPECT_FALSE(KilnSound::IsPlaying(slot));
    KilnSound::Release(slot);
    EXPECT_EQ(KilnSound::CountUsed(), 0);
}

TEST_F(SoundService, OggMusicLoopsAndStreamsFromAPackEntry)
{
    KilnFile::SetRootPath("bgm", "bgm.bin");
    const int slot = KilnSound::CreateOggVorbisStreamFromFile("packed.ogg");
    ASSERT_NE(slot, -1);
    KilnSound::PlayLoop(slot);
    const auto heard = Listen(3.5); // longer than the ring and than the music
    for (size_t at : {4410u, 60000u, 100000u, 140000u})
        EXPECT_NEAR(soundfix::LevelOf(heard.data(), at, 4410, 440), 12000, 1500) << at;
    EXPECT_TRUE(KilnSound::IsPlaying(slot));
    // Half volume in the library's scale: -25 dB.
    KilnSound::SetVolume(slot, 50);
    const auto quiet = Listen(0.5);
    EXPECT_NEAR(soundfix::LevelOf(quiet.data(), 4410, 8820, 440), 12000 * 0.0562, 150);
}

TEST_F(SoundService, DamagedOggFilesAreRefused)
{
    testfiles::WriteFile("bgm/noise.ogg", std::string(5000, '\x5A'));
    testfiles::WriteFile("bgm/cut.ogg", ogg_.substr(0, 60));
    testfiles::WriteFile("bgm/empty.ogg", "");
    for (const char* name : {"bgm\\noise.ogg", "bgm\\cut.ogg", "bgm\\empty.ogg", "bgm\\missing.ogg"})
        EXPECT_EQ(KilnSound::CreateOggVorbisStreamFromFile(name), -1) << name;
    // Pages damaged in the middle or the end cut off: refused, or played as far as they decode,
    // never a crash or a hang (the loop winds back each time it reaches the damage).
    std::string hurt = ogg_;
    for (size_t i = hurt.size() / 2; i < hurt.size() / 2 + 300; ++i) hurt[i] = static_cast<char>(hurt[i] ^ 0x55);
    testfiles::WriteFile("bgm/hurt.ogg", hurt);
    testfiles::WriteFile("bgm/half.ogg", ogg_.substr(0, ogg_.size() / 2));
    for (const char* name : {"bgm\\hurt.ogg", "bgm\\half.ogg"}) {
        const int slot = KilnSound::CreateOggVorbisStreamFromFile(name);
        if (slot == -1) continue;
        KilnSound::PlayLoop(slot);
        const auto heard = Listen(2.5);
        EXPECT_GT(soundfix::LevelOf(heard.data(), 4410, 4410, 440), 6000) << name;
        KilnSound::Release(slot);
    }
    EXPECT_EQ(KilnSound::CountUsed(), 0);
}

TEST_F(SoundService, SoundsFromMemoryPlayOnceOrLoopAndRestart)
{
    const std::string wave = soundfix::Wave16(soundfix::Tone(2000, 44100, 0.1, 2, 8000), 44100, 2);
    const int slot = KilnSound::CreateFromMemory(wave.data(), wave.size());
    ASSERT_NE(slot, -1);
    KilnSound::Play(slot);
    auto heard = Listen(0.2);
    EXPECT_NEAR(soundfix::LevelOf(heard.data(), 0, 4410, 2000), 8000, 100);
    EXPECT_LT(soundfix::LevelOf(heard.data(), 4410, 4410, 2000), 1);
    EXPECT_FALSE(KilnSound::IsPlaying(slot));
    KilnSound::PlayLoop(slot);
    heard = Listen(0.3);
    EXPECT_NEAR(soundfix::LevelOf(heard.data(), 8820, 4410, 2000), 8000, 100);
    KilnSound::Stop(slot);
    EXPECT_FALSE(KilnSound::IsPlaying(slot));
    EXPECT_EQ(KilnSound::CreateFromMemory(wave.data(), wave.size() - 7), -1); // cut short
    EXPECT_EQ(KilnSound::CreateFromMemory(nullptr, 0), -1);
}

TEST_F(SoundService, Mp3VoicesDecodeWithOurDecoder)
{
    const char* reason = nullptr;
    const auto pcm = KilnMedia::DecodeMp3(reinterpret_cast<const uint8_t*>(mp3_.data()), mp3_.size(), &reason);
    ASSERT_FALSE(pcm.empty()) << reason;
    // A second of tone, give or take the encoder's delay and padding.
    EXPECT_NEAR(static_cast<double>(pcm.size() / 2), 44100.0, 2500.0);
    EXPECT_NEAR(soundfix::LevelOf(pcm.data(), 11025, 11025, 1000), 10000, 800);

    KilnFile::SetRootPath("voice", "voice.bin");
    const int slot = KilnMedia::CreateFromAudio("A00001.mp3");
    ASSERT_NE(slot, -1);
    KilnMedia::SetVolume(slot, 100);
    KilnMedia::Play(slot, 0);
    EXPECT_TRUE(KilnMedia::IsPlay(slot));
    Listen(1.2);
    EXPECT_FALSE(KilnMedia::IsPlay(slot));
    KilnMedia::Release(slot);
}

TEST_F(SoundService, DamagedMp3FilesAreRefused)
{
    // The first 40% of the stream, ending inside a frame.
    const std::string cut = mp3_.substr(0, mp3_.size() * 2 / 5 + 17);
    std::string lostSync = mp3_;
    for (size_t i = mp3_.size() / 2; i < mp3_.size() / 2 + 600; ++i) lostSync[i] = 0;
    const struct {
        const char* name;
        std::string bytes;
    } table[] = {
        {"noise", std::string(4000, '\x13')},
        {"empty", ""},
        {"cut inside a frame", cut},
        {"sync lost in the middle", lostSync},
        {"a tag alone", "ID3\x03\x00\x00\x00\x00\x00\x05" + std::string(5, '\0')},
    };
    for (const auto& row : table) {
        const char* reason = nullptr;
        EXPECT_TRUE(KilnMedia::DecodeMp3(reinterpret_cast<const uint8_t*>(row.bytes.data()), row.bytes.size(), &reason).empty())
            << row.name;
        EXPECT_NE(reason, nullptr) << row.name;
    }
    // A tag after the last frame is no damage.
    const std::string tagged = mp3_ + "TAG" + std::string(125, ' ');
    EXPECT_FALSE(KilnMedia::DecodeMp3(reinterpret_cast<const uint8_t*>(tagged.data()), tagged.size(), nullptr).empty());
    testfiles::WriteFile("voice/B00001.mp3", cut);
    KilnFile::SetRootPath("voice", "voice.bin");
    EXPECT_EQ(KilnMedia::CreateFromAudio("B00001.mp3"), -1);
}

} // namespace
