// The sound manager against a recording fake of the library's sound calls: the sequences of
// calls that music changes, fades, effects, system sounds and voices make.
#include "runtime/CSoundManager.h"

#include "tests/sound/SoundFake.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

namespace CS = CSoundManager;

using soundfake::F;
using soundfake::Fake;

// Drives the sound manager through its public calls and checks the strings the installed fake
// records, together with the channel fields and the music fields of gGameState. Each test starts
// after Init with an empty record, acts, and reads what happened through Take; Frames stands in
// for passing time, since fades move only when UpdateBgmFade runs. The system sounds loaded by
// Init use up the lower slot numbers, so the first sound a test creates is slot 11. Sounds and
// voices draw on the same rising count, and a released number does not come back, so the expected
// numbers depend on the order of creation.
class SoundManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake = Fake{};
        soundfake::Install(&fake);
        // In the volumes checked below, effects come out at 64 (80% of 80), music at 56 (80% of
        // 70) and voices at 72 (80% of 90).
        soundfake::SetSoundSettings(80, 80, 70, 90);
        // PlayBgm compares against the stored name, so a name left by an earlier test could turn a
        // first play into a request for the same music.
        memset(gGameState.bgmName, 0, sizeof gGameState.bgmName);
        CS::Init();
        // Drops the driver and load calls of Init, so that a test's first Take holds only its own
        // calls.
        fake.calls.clear();
    }
    void TearDown() override
    {
        // Must come before the fake is taken out, so that the release calls still go to it.
        CS::ReleaseAll();
        soundfake::Install(nullptr);
    }
    // Swapping leaves the record empty, so each call returns only what was recorded since the one
    // before. A test that skips a Take sees the earlier calls in its next comparison.
    std::vector<std::string> Take()
    {
        std::vector<std::string> c;
        c.swap(fake.calls);
        return c;
    }
    static void Frames(int n)
    {
        for (int i = 0; i < n; ++i) CS::UpdateBgmFade();
    }
    Fake fake;
};

using Calls = std::vector<std::string>;

TEST_F(SoundManager, InitLoadsTheTenSystemSoundsAndTheDriver)
{
    // SetUp has already run Init with every file present; it has to run again for the missing file
    // to matter.
    CS::ReleaseAll();
    fake.calls.clear();
    fake.missing.insert("systemse\\bover.wav");
    CS::Init();
    const Calls c = Take();
    EXPECT_EQ(c.front(), "driver sablewick.dll");
    // The load of the missing file is recorded too, so the count stays at ten although one of the
    // sounds gets no slot.
    EXPECT_EQ(std::count_if(c.begin(), c.end(), [](const std::string& s) { return s.rfind("load ", 0) == 0; }), 10);
    EXPECT_EQ(CS::SystemSound[3], -1); // could not be read
    EXPECT_NE(CS::SystemSound[4], -1);
    EXPECT_EQ(CS::SystemSound[8], -1);
    EXPECT_EQ(CS::SystemSound[9], -1);
    EXPECT_NE(CS::SystemSound[11], -1);
    EXPECT_EQ(gGameState.bgmPlaying, 0);
}

TEST_F(SoundManager, MusicSequences)
{
    const struct {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*run)();
        Calls expected; // after the first music (stream 11, looping, steady)
    } table[] = {
        {"the same music again goes on", [] { CS::PlayBgm("bgm\\a.ogg", false, true); }, {}},
        {"forced, it restarts on the other channel fading in",
         [] { CS::PlayBgm("bgm\\a.ogg", true, true); },
         {"root bgm bgm.bin", "stream bgm\\a.ogg 12", "volume 12 0", "loop 12"}},
        {"another music fades in", [] { CS::PlayBgm("bgm\\b.ogg", false, true); },
         {"root bgm bgm.bin", "stream bgm\\b.ogg 12", "volume 12 0", "loop 12"}},
        {"bgmonce after music fades in", [] { CS::PlayBgm("bgm\\b.ogg", false, false); },
         {"root bgm bgm.bin", "stream bgm\\b.ogg 12", "volume 12 0", "play 12"}},
    };
    for (const auto& row : table) {
        // Each row needs fresh channels and slot numbers, so the fixture's own steps are repeated
        // around it. ReleaseAll therefore also runs once more after the last row, when nothing is
        // left to release.
        SetUp();
        fake.nextSlot = 11;
        CS::PlayBgm("bgm\\a.ogg", false, true);
        Frames(150); // faded in
        Take();
        row.run();
        const Calls& expected = row.expected;
        EXPECT_EQ(Take(), expected) << row.name;
        // The row that expects no calls leaves the steady music alone, so there is no fade to
        // check.
        if (!expected.empty()) {
            EXPECT_EQ(CS::BgmChannel[CS::CurrentBgmChannel].step, 1.0f) << row.name;
            // The old music keeps slot 11 and sinks by 0.5 a frame while the new one rises by 1,
            // so the new music is at full level after 100 frames and the old one is gone only
            // after about 200.
            EXPECT_EQ(CS::BgmChannel[CS::CurrentBgmChannel ^ 1].step, -0.5f) << row.name;
            EXPECT_EQ(CS::BgmChannel[CS::CurrentBgmChannel ^ 1].slot, 11) << row.name;
        }
        TearDown();
    }
}

TEST_F(SoundManager, BgmOnceWithNoMusicBeforeStartsAtFullLevel)
{
    EXPECT_TRUE(CS::PlayBgm("bgm\\once.ogg", false, false));
    // Volume 56 is the full music volume, 80 x 0.01 x 70, set before the start; a fade-in would
    // show 0 here.
    EXPECT_EQ(Take(), (Calls{"root bgm bgm.bin", "stream bgm\\once.ogg 11", "volume 11 56", "play 11"}));
    EXPECT_EQ(CS::BgmChannel[CS::CurrentBgmChannel].level, 100.0f);
    EXPECT_EQ(CS::BgmChannel[CS::CurrentBgmChannel].step, 0.0f);
    // Looping music with none before still fades in.
    CS::FadeOutBgm();
    // The fade-out takes 2 a frame, so level 100 reaches 0 after 50 frames and the stream is
    // released on the next one. 60 frames leave no music behind, which is the case the next call
    // needs.
    Frames(60);
    Take();
    EXPECT_TRUE(CS::PlayBgm("bgm\\loop.ogg", false, true));
    EXPECT_EQ(Take(), (Calls{"root bgm bgm.bin", "stream bgm\\loop.ogg 12", "volume 12 0", "loop 12"}));
}

TEST_F(SoundManager, ASecondBgmOnceOfTheSameMusicPlaysAgainOnceTheFirstHasEnded)
{
    CS::PlayBgm("bgm\\jingle.ogg", false, false);
    CS::PlayBgm("bgm\\jingle.ogg", false, false);
    EXPECT_EQ(Take().size(), 4u); // the second one: nothing while the first plays
    // From here on the fake reports slot 11 as finished, though nobody has stopped it.
    fake.ended.insert(11);
    // The end of the stream is noticed in the frame update; the name stays stored, so it is the
    // cleared flag that lets the same music start again.
    CS::UpdateBgmFade();
    EXPECT_EQ(gGameState.bgmPlaying, 0); // the flag follows the stream
    EXPECT_TRUE(CS::PlayBgm("bgm\\jingle.ogg", false, false));
    const Calls c = Take();
    EXPECT_NE(std::find(c.begin(), c.end(), "play 12"), c.end());
    EXPECT_EQ(gGameState.bgmPlaying, 1);
}

TEST_F(SoundManager, AFailedMusicOpenChangesNothing)
{
    CS::PlayBgm("bgm\\a.ogg", false, true);
    Frames(150);
    const int channel = CS::CurrentBgmChannel;
    Take();
    // Both spellings must be missing, since the name without its folder is tried after the full
    // path.
    fake.missing = {"bgm\\none.ogg", "none.ogg"};
    EXPECT_FALSE(CS::PlayBgm("bgm\\none.ogg", false, true));
    // No stop, release or volume call follows the two failed opens: the running music is touched
    // only once a new stream exists.
    EXPECT_EQ(Take(), (Calls{"root bgm bgm.bin", "stream bgm\\none.ogg -1", "stream none.ogg -1"}));
    EXPECT_STREQ(gGameState.bgmName, "bgm\\a.ogg");
    EXPECT_EQ(gGameState.bgmPlaying, 1);
    EXPECT_EQ(CS::CurrentBgmChannel, channel);
    EXPECT_EQ(CS::BgmChannel[channel].step, 0.0f); // the music goes on, not fading
    // After a stopbgm a failed open leaves the flag clear.
    CS::FadeOutBgm();
    EXPECT_FALSE(CS::PlayBgm("bgm\\none.ogg", false, true));
    EXPECT_EQ(gGameState.bgmPlaying, 0);
    // The bare name is tried second and plays.
    fake.missing = {"bgm\\bare.ogg"};
    EXPECT_TRUE(CS::PlayBgm("bgm\\bare.ogg", false, true));
    EXPECT_STREQ(gGameState.bgmName, "bgm\\bare.ogg");
}

// There are only two channels, so a third music has to take the one that is still fading out. At
// that moment the first music has gone from 10 down to 5 and the second has risen to 10.
TEST_F(SoundManager, ThreeQuickChangesCutTheFirstMusicAndCrossFade)
{
    CS::PlayBgm("bgm\\a.ogg", false, true); // slot 11
    Frames(10);
    CS::PlayBgm("bgm\\b.ogg", false, true); // slot 12
    Frames(10);
    Take();
    CS::PlayBgm("bgm\\c.ogg", false, true); // slot 13: a is cut at once
    const Calls c = Take();
    // The new stream is opened before slot 11 is stopped, which is why a failed open can leave the
    // channels as they were.
    EXPECT_EQ(c, (Calls{"root bgm bgm.bin", "stream bgm\\c.ogg 13", "stop 11", "release 11", "volume 13 0", "loop 13"}));
    // b fades out from the level it reached (10) while c fades in.
    const int now = CS::CurrentBgmChannel;
    EXPECT_EQ(CS::BgmChannel[now ^ 1].slot, 12);
    EXPECT_FLOAT_EQ(CS::BgmChannel[now ^ 1].level, 10.0f);
    Frames(4);
    EXPECT_FLOAT_EQ(CS::BgmChannel[now].level, 4.0f);
    // Four frames at -0.5 take b from 10 to 8. It never reached 100, and the fade starts from
    // where it was, without a jump in loudness.
    EXPECT_FLOAT_EQ(CS::BgmChannel[now ^ 1].level, 8.0f);
    EXPECT_FLOAT_EQ(fake.volume[13], 80 * 0.01f * 4 * 0.01f * 70);
    EXPECT_FLOAT_EQ(fake.volume[12], 80 * 0.01f * 8 * 0.01f * 70);
}

TEST_F(SoundManager, MusicFadingOutIsReleasedOnTheFrameItsLevelDropsBelowZero)
{
    for (int speed : {1, 2, 3}) {
        SetUp();
        gSettings.Effect.Speed = speed;
        CS::PlayBgm("bgm\\a.ogg", false, true);
        // Long enough for full level at each speed; the level stops at 100, so the faster speeds
        // do not overshoot and the count below holds.
        Frames(100);
        CS::PlayBgm("bgm\\b.ogg", false, true);
        Take();
        // The division rounds down. At speed 3, 66 frames of -1.5 leave level 1, and frame 67
        // takes it to -0.5; at speeds 1 and 2 the level is 0 after this count. In each case the
        // slot is still held here and goes one frame later.
        const int frames = 200 / speed; // -0.5 x speed from 100 reaches exactly 0
        Frames(frames);
        EXPECT_EQ(CS::BgmChannel[CS::CurrentBgmChannel ^ 1].slot, 11) << speed;
        Frames(1);
        EXPECT_EQ(CS::BgmChannel[CS::CurrentBgmChannel ^ 1].slot, -1) << speed;
        const Calls c = Take();
        EXPECT_NE(std::find(c.begin(), c.end(), "release 11"), c.end()) << speed;
        TearDown();
    }
}

TEST_F(SoundManager, StopBgmAndResume)
{
    CS::PlayBgm("bgm\\a.ogg", false, true);
    CS::FadeOutBgm();
    // The step is stored without the effect speed, which comes in when a frame is applied.
    EXPECT_EQ(CS::BgmChannel[CS::CurrentBgmChannel].step, -2.0f);
    EXPECT_EQ(gGameState.bgmPlaying, 0);
    // A save's name without its end: 256 bytes of name, resumed as 255.
    memset(gGameState.bgmName, 'x', sizeof gGameState.bgmName);
    // The flag, not the name, decides whether ResumeBgm starts music, so it must be set again
    // after the fade-out cleared it.
    gGameState.bgmPlaying = 1;
    Take();
    CS::ResumeBgm();
    const Calls c = Take();
    // Entry 0 is the root call and entry 1 the stream; the check keeps c[1] within bounds.
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c[1], "stream " + std::string(255, 'x') + " 12");
    EXPECT_EQ(gGameState.bgmName[255], 0);
    EXPECT_EQ(CS::BgmChannel[CS::CurrentBgmChannel].step, 1.0f); // always a fade-in
    gGameState.bgmPlaying = 0;
    CS::ResumeBgm();
    // With the flag clear, resuming means silence: the music now running is faded out as by
    // FadeOutBgm.
    EXPECT_EQ(CS::BgmChannel[CS::CurrentBgmChannel].step, -2.0f);
}

// bgmonce keeps "once" in the block beside the music's name, so that a loaded game plays it once
// again instead of looping it; a block with 0 there (an older save, or bgm) loops.
TEST_F(SoundManager, MusicStartedOnceComesBackOnceAfterALoad)
{
    const auto has = [](const Calls& c, const std::string& call) { return std::find(c.begin(), c.end(), call) != c.end(); };
    ASSERT_TRUE(CS::PlayBgm("bgm\\once.ogg", false, false));
    EXPECT_EQ(gGameState.bgmOnce, 1);
    Take();
    CS::ResumeBgm();
    Calls c = Take();
    EXPECT_TRUE(has(c, "play 12")) << testing::PrintToString(c);
    EXPECT_FALSE(has(c, "loop 12")) << testing::PrintToString(c);
    EXPECT_EQ(gGameState.bgmOnce, 1);

    gGameState.bgmOnce = 0;
    CS::ResumeBgm();
    c = Take();
    EXPECT_TRUE(has(c, "loop 13")) << testing::PrintToString(c);
    EXPECT_FALSE(has(c, "play 13")) << testing::PrintToString(c);

    // Forced, because this name is already the current music and would otherwise go on looping
    // with bgmOnce left at 0.
    ASSERT_TRUE(CS::PlayBgm("bgm\\once.ogg", true, false));
    ASSERT_TRUE(CS::PlayBgm("bgm\\loop.ogg", false, true));
    EXPECT_EQ(gGameState.bgmOnce, 0);
}

TEST_F(SoundManager, EffectsChannelsAndFolders)
{
    CS::PlaySe(3, "se\\hit.wav");
    EXPECT_EQ(Take(), (Calls{"root se se.bin", "load se\\hit.wav", "buffer 11", "volume 11 64", "play 11"}));
    CS::PlaySeLoop(3, "se\\rain.wav");
    // The old effect is stopped and released before the new file is loaded, the reverse of the
    // order used for music.
    EXPECT_EQ(Take(), (Calls{"stop 11", "release 11", "load se\\rain.wav", "buffer 12", "volume 12 64", "loop 12"}));
    CS::StopSe(3);
    EXPECT_EQ(Take(), (Calls{"stop 12", "release 12"}));
    EXPECT_EQ(CS::SeChannel[3], -1);
    // A path with no folder: the pack ".bin" and the root of the fixed folder.
    CS::PlaySe(0, "hit.wav");
    EXPECT_EQ(Take().front(), "root se .bin");
    CS::PlayVoice("A00001.mp3");
    EXPECT_EQ(Take().front(), "root voice .bin");
    // Channels outside 0-31 do nothing.
    for (int channel : {-1, 32, 1000, INT32_MIN}) {
        CS::PlaySe(channel, "se\\hit.wav");
        CS::PlaySeLoop(channel, "se\\hit.wav");
        CS::StopSe(channel);
    }
    EXPECT_EQ(Take(), Calls{});
    // A file that cannot be read leaves the channel empty.
    fake.missing.insert("se\\gone.wav");
    CS::PlaySe(5, "se\\gone.wav");
    EXPECT_EQ(CS::SeChannel[5], -1);
}

TEST_F(SoundManager, SeSwitchOffGivesVolumeZero)
{
    gSettings.Se.Switch = false;
    CS::PlaySe(0, "se\\hit.wav");
    CS::PlaySystemSound(4);
    const Calls c = Take();
    EXPECT_NE(std::find(c.begin(), c.end(), "volume 11 0"), c.end());
    const int bpush = CS::SystemSound[4];
    EXPECT_NE(std::find(c.begin(), c.end(), F("volume %d 0", bpush)), c.end());
    // Switched-off effects are still started, only at volume 0; a switched-off voice is not
    // started at all.
    EXPECT_NE(std::find(c.begin(), c.end(), F("play %d", bpush)), c.end());
}

TEST_F(SoundManager, SystemSoundsRestartAndEmptyIndicesAreSilent)
{
    const int slot = CS::SystemSound[3];
    CS::PlaySystemSound(3);
    // The loaded slot is kept and rewound by the stop, so nothing is loaded again, and the volume
    // is set on each play so that changed settings take effect.
    EXPECT_EQ(Take(), (Calls{F("stop %d", slot), F("volume %d 64", slot), F("play %d", slot)}));
    for (int index : {8, 9, -1, 32, 99}) CS::PlaySystemSound(index);
    EXPECT_EQ(Take(), Calls{});
}

TEST_F(SoundManager, VoiceSwitchOffCreatesTheVoiceButDoesNotStartIt)
{
    gSettings.Voice.Switch = false;
    CS::PlayVoice("voice\\A00001.mp3");
    EXPECT_EQ(Take(), (Calls{"root voice voice.bin", "media A00001.mp3 11", "mvolume 11 0"}));
    EXPECT_FALSE(CS::IsVoicePlaying());
    gSettings.Voice.Switch = true;
    CS::PlayVoice("voice\\A00002.mp3");
    // The voice in slot 11 was never started but still holds its slot, so it has to be released
    // like one that was heard.
    EXPECT_EQ(Take(), (Calls{"root voice voice.bin", "mstop 11", "mrelease 11", "media A00002.mp3 12", "mvolume 12 72", "mplay 12 0"}));
    EXPECT_TRUE(CS::IsVoicePlaying());
    fake.ended.insert(12);
    EXPECT_FALSE(CS::IsVoicePlaying());
    fake.missing.insert("A00003.mp3");
    CS::PlayVoice("voice\\A00003.mp3");
    // The previous voice is given up even though the new one fails, unlike music, which goes on.
    EXPECT_EQ(CS::VoiceChannel, -1);
    EXPECT_FALSE(CS::IsVoicePlaying());
}

TEST_F(SoundManager, AMessageVoiceEndsTheBgcVoiceButNotTheOtherWayRound)
{
    CS::PlayBgcVoice("voice\\B00001.mp3");
    EXPECT_EQ(Take(), (Calls{"root voice voice.bin", "media B00001.mp3 11", "mvolume 11 72", "mplay 11 1"}));
    CS::PlayVoice("voice\\A00001.mp3");
    EXPECT_EQ(Take(), (Calls{"mstop 11", "mrelease 11", "root voice voice.bin", "media A00001.mp3 12", "mvolume 12 72", "mplay 12 0"}));
    EXPECT_EQ(CS::BgcVoiceChannel, -1);
    CS::PlayBgcVoice("voice\\B00002.mp3");
    const Calls c = Take();
    EXPECT_EQ(std::find(c.begin(), c.end(), "mstop 12"), c.end());
    EXPECT_EQ(CS::VoiceChannel, 12);
    CS::StopVoice();
    // Only slot 12 is ended; StopVoice leaves the BGC voice started after it alone.
    EXPECT_EQ(Take(), (Calls{"mstop 12", "mrelease 12"}));
    EXPECT_EQ(CS::VoiceChannel, -1);
}

TEST_F(SoundManager, TheVolumeFormula)
{
    const struct {
        int master, kind;
        bool on;
        float expected;
    } table[] = {{80, 70, true, 56.0f}, {100, 100, true, 100.0f}, {0, 100, true, 0.0f}, {80, 70, false, 0.0f}, {50, 50, true, 25.0f}};
    for (const auto& row : table) {
        gSettings.Volume.Volume = row.master;
        EXPECT_FLOAT_EQ(CS::VolumeOf(row.kind, row.on), row.expected) << row.master << " " << row.kind;
    }
    // A volume change reaches steady music (without its fade level) and running effects.
    gSettings.Volume.Volume = 80;
    CS::PlayBgm("bgm\\a.ogg", false, false); // steady at once: slot 11
    CS::PlaySe(2, "se\\hit.wav");            // slot 12
    Take();
    gSettings.Volume.Volume = 50;
    CS::UpdateVolumes();
    // 35 is 50% of 70 and 40 is 50% of 80. The loaded system sounds get no call, as their volume
    // is set when they are played.
    EXPECT_EQ(Take(), (Calls{"volume 11 35", "volume 12 40"}));
}

TEST_F(SoundManager, ReleaseAllReleasesEverySlot)
{
    CS::PlayBgm("bgm\\a.ogg", false, true);
    CS::PlaySe(31, "se\\hit.wav");
    CS::PlayVoice("voice\\A00001.mp3");
    Take();
    CS::ReleaseAll();
    const Calls c = Take();
    // Matching at position 0 keeps "mrelease" out of the count, so the voice is checked
    // separately.
    const auto released = std::count_if(c.begin(), c.end(), [](const std::string& s) { return s.rfind("release ", 0) == 0; });
    EXPECT_EQ(released, 12); // ten system sounds, one effect, one music
    EXPECT_NE(std::find(c.begin(), c.end(), "mrelease 13"), c.end());
    EXPECT_EQ(CS::SeChannel[31], -1);
    EXPECT_EQ(CS::VoiceChannel, -1);
}

} // namespace
