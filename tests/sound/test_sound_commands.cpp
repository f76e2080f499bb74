// The script's sound commands run by the machine: how bgm, bgmonce, se, loopse, stopse and bgc
// read their arguments and what they ask of the sound manager.
#include "platform/KilnLog.h"
#include "platform/ShiftJis.h"
#include "runtime/CSoundManager.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"
#include "script/ScriptCommands.h"
#include "script/ScriptDriver.h"
#include "tests/script_vm/VmHost.h"
#include "tests/sound/SoundFake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using Calls = std::vector<std::string>;
using SoundCommandsRunner = std::function<void(const std::string&)>;

// Boots small scripts on the script machine, runs the sound commands through their real handlers,
// and reads what the sound manager then asks of a recording fake. Run gives back the calls made by
// its statements, while the manager's channels carry over from one Run to the next within a test.
// Other tests look at the warnings on standard error, or at what a restart does to voices, music,
// effects and the movie. Settings are global, so the fixture saves them first and puts them back
// last.
class SoundCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = gSettings;
        soundfake::SetSoundSettings(100, 100, 100, 100);
        for (bool& on : gSettings.Voice.CharaVoice) on = true;
        gSettings.Voice.MaxVoices = 16;
        // The fake goes in before Init, so whatever Init asks of the library is answered by the
        // fake.
        soundfake::Install(&fake);
        CSoundManager::Init();
    }
    void TearDown() override
    {
        // The manager releases its sounds while the fake is still in place; afterwards the
        // releases would go to the real library, with slots it never gave out.
        CSoundManager::ReleaseAll();
        soundfake::Install(nullptr);
        gSettings = saved;
    }
    // Runs the statements in main until its keywait; the sound manager's calls (without the
    // folder selection).
    Calls Run(const std::string& statements, bool skip = false)
    {
        EXPECT_TRUE(VmHost::Boot("def main()\n" + statements + " keywait;\nend\n"));
        VmHost::gSkip = skip;
        ScriptDriver::Host& h = ScriptDriver::GetHost();
        h.CmdBgm = ScriptDriver::CmdBgm;
        h.CmdBgmOnce = ScriptDriver::CmdBgmOnce;
        h.CmdSe = ScriptDriver::CmdSe;
        h.CmdLoopSe = ScriptDriver::CmdLoopSe;
        h.CmdStopSe = ScriptDriver::CmdStopSe;
        h.CmdBgc = ScriptDriver::CmdBgc;
        // Calls made while booting are dropped, so the result holds just what the statements
        // cause.
        fake.calls.clear();
        VmHost::StepMessages();
        // Skip is a global of the host, so it is reset here and the next Run starts without it.
        VmHost::gSkip = false;
        Calls c;
        for (const std::string& call : fake.calls)
            if (call.rfind("root ", 0) != 0) c.push_back(call);
        return c;
    }
    SystemSettings saved;
    soundfake::Fake fake;
};

TEST_F(SoundCommands, ArgumentsAreReadAsTheirFormsSay)
{
    fake.nextSlot = 100;
    // Four backslashes here are two in the script and one in the name. In the row with 1, 2, 7,
    // the integers 1 and 2 stand in positions 3 and 4 counted with the channel as 1, and only 7
    // joins the name, giving hit7.wav. bgm starts its loop at volume 0, while bgmonce starts at
    // full volume.
    const struct {
        const char* statements;
        Calls expected;
    } table[] = {
        // Joined: integers as digits, in order.
        {" bgm \"bgm\\\\t\", 12, \".ogg\";\n", {"stream bgm\\t12.ogg 100", "volume 100 0", "loop 100"}},
        {" bgmonce \"bgm\\\\once.ogg\";\n", {"stream bgm\\once.ogg 100", "volume 100 100", "play 100"}},
        // Four positions: the channel first, an integer from position 4 on joins the name.
        {" se 3, \"se\\\\hit.wav\";\n", {"load se\\hit.wav", "buffer 100", "volume 100 100", "play 100"}},
        {" se 3, \"se\\\\hit\", 1, 2, 7, \".wav\";\n", {"load se\\hit7.wav", "buffer 100", "volume 100 100", "play 100"}},
        {" loopse 31, \"se\\\\rain.wav\";\n", {"load se\\rain.wav", "buffer 100", "volume 100 100", "loop 100"}},
        {" loopse 0, \"se\\\\a.wav\";\n stopse 0;\n", {"load se\\a.wav", "buffer 100", "volume 100 100", "loop 100", "stop 100", "release 100"}},
        // A channel written as a text, or outside 0-31, does nothing.
        {" se \"se\\\\hit.wav\", 3;\n", {}},
        {" se 32, \"se\\\\hit.wav\";\n loopse -1, \"se\\\\hit.wav\";\n stopse 99;\n", {}},
        // bgc: "voice\%s.mp3", looping.
        {" bgc \"B00001\";\n", {"media B00001.mp3 100", "mvolume 100 100", "mplay 100 1"}},
    };
    for (const auto& row : table) {
        // Every row starts with no sound held, slots counting from 100 again and no music name, so
        // its expected numbers do not depend on the rows before it.
        CSoundManager::ReleaseAll();
        CSoundManager::Init();
        fake.nextSlot = 100;
        memset(gGameState.bgmName, 0, sizeof gGameState.bgmName);
        EXPECT_EQ(Run(row.statements), row.expected) << row.statements;
    }
}

// True when the calls open a voice.
bool OpensVoice(const Calls& calls)
{
    // An attempt that fails counts as well, because the fake records the media line even when it
    // hands out -1.
    return std::any_of(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("media ", 0) == 0; });
}

TEST_F(SoundCommands, BgcFollowsSkipAndTheVoiceSwitchOfItsLetter)
{
    // Switches are indexed by letter from A as 0, so index 1 silences B and leaves A playing.
    gSettings.Voice.CharaVoice[1] = false;
    EXPECT_FALSE(OpensVoice(Run(" bgc \"B00001\";\n")));
    EXPECT_TRUE(OpensVoice(Run(" bgc \"A00001\";\n")));
    // The same letter played just above, so it is the skip flag alone that keeps this one quiet.
    EXPECT_FALSE(OpensVoice(Run(" bgc \"A00002\";\n", true)));
    // Only the first MaxVoices letters have a switch; others, and a name too long for the file
    // layer, do not play.
    EXPECT_FALSE(OpensVoice(Run(" bgc \"z1\";\n")));
    // With two switches only A and B have one; C would be index 2. B plays again below once its
    // own switch is back on.
    gSettings.Voice.MaxVoices = 2;
    EXPECT_FALSE(OpensVoice(Run(" bgc \"C00001\";\n")));
    gSettings.Voice.CharaVoice[1] = true;
    EXPECT_TRUE(OpensVoice(Run(" bgc \"B00001\";\n")));
    EXPECT_FALSE(OpensVoice(Run(" bgc \"" + std::string(300, 'A') + "\";\n")));
}

TEST_F(SoundCommands, StopseWithoutAChannelStopsEveryChannel)
{
    fake.nextSlot = 100;
    // Slots follow the order of the statements: channel 0 gets 100, channel 31 gets 101 and
    // channel 7 gets 102.
    Run(" loopse 0, \"se\\\\rain.wav\";\n loopse 31, \"se\\\\wind.wav\";\n se 7, \"se\\\\hit.wav\";\n");
    ASSERT_EQ(CSoundManager::SeChannel[0], 100);
    ASSERT_EQ(CSoundManager::SeChannel[31], 101);
    // This boots a new script, but the manager still holds the three sounds, so stopse has them to
    // stop. Its calls are the only ones in the result.
    const Calls calls = Run(" stopse;\n");
    for (int slot : {100, 101, 102}) {
        EXPECT_NE(std::find(calls.begin(), calls.end(), soundfake::F("stop %d", slot)), calls.end()) << slot;
        EXPECT_NE(std::find(calls.begin(), calls.end(), soundfake::F("release %d", slot)), calls.end()) << slot;
    }
    for (int slot : CSoundManager::SeChannel) EXPECT_EQ(slot, -1);
}

// What the sound commands write as warnings (the log's warning lines reach standard error, as in
// headless mode), the statement standing on line 3 of the script.
std::string WarningsOf(SoundCommandsRunner run, const std::string& statement)
{
    KilnLog::EchoToStandardError(true);
    ::testing::internal::CaptureStderr();
    run("\n " + statement + "\n");
    const std::string err = ::testing::internal::GetCapturedStderr();
    KilnLog::EchoToStandardError(false);
    return err;
}

TEST_F(SoundCommands, ACommandThatDoesNothingSaysSoWithItsArgumentsAndLine)
{
    // These are names as the fake receives them, so the voice is listed with the .mp3 that bgc
    // adds to A_missing.
    for (const char* name : {"se\\missing.wav", "bgm\\missing.ogg", "missing.ogg", "A_missing.mp3"}) fake.missing.insert(name);
    const struct {
        const char* statement;
        const char* warning; // "" for none
    } table[] = {
        {"se \"se\\\\bell.wav\";", "se \"se\\bell.wav\" [test.txt](3行目) main: no channel (0-31) is given"},
        {"se \"se\\\\bell.wav\", 3;", "se \"se\\bell.wav\", 3 [test.txt](3行目) main: no channel"},
        {"se 32, \"se\\\\hit.wav\";", "se 32, \"se\\hit.wav\" [test.txt](3行目) main: channel 32 is outside 0-31"},
        {"loopse -1, \"se\\\\hit.wav\";", "loopse -1, \"se\\hit.wav\" [test.txt](3行目) main: channel -1 is outside"},
        {"loopse \"se\\\\hit.wav\";", "loopse \"se\\hit.wav\" [test.txt](3行目) main: no channel"},
        {"stopse 99;", "stopse 99 [test.txt](3行目) main: channel 99 is outside 0-31"},
        {"stopse \"x\";", "stopse \"x\" [test.txt](3行目) main: no channel"},
        {"se 3, \"se\\\\missing.wav\";", "se 3, \"se\\missing.wav\" [test.txt](3行目) main: the sound cannot be opened"},
        {"bgm \"bgm\\\\missing.ogg\";", "bgm \"bgm\\missing.ogg\" [test.txt](3行目) main: the music cannot be opened"},
        {"bgmonce \"bgm\\\\missing.ogg\";", "bgmonce \"bgm\\missing.ogg\" [test.txt](3行目) main: the music cannot be opened"},
        {"bgc \"A_missing\";", "bgc \"A_missing\" [test.txt](3行目) main: the voice cannot be opened"},
        // Commands that did what they were asked say nothing.
        {"se 3, \"se\\\\hit.wav\";", ""},
        {"stopse;", ""},
        {"stopse 31;", ""},
        {"bgm \"bgm\\\\a.ogg\";", ""},
        {"bgc \"A00001\";", ""},
    };
    for (const auto& row : table) {
        // The lambda passes the fixture's Run to a free function, which only needs something that
        // runs a statement.
        const std::string err = WarningsOf([this](const std::string& s) { Run(s); }, row.statement);
        // The expected text may be just the beginning of a warning, as it is searched for within
        // the output. Both sides are compared as UTF-8. For rows without a warning, the line
        // marker must be absent, so unrelated output on standard error does not fail them.
        if (*row.warning) EXPECT_NE(err.find(Sjis::ToUtf8(SJ(row.warning))), std::string::npos) << row.statement << "\n" << err;
        else EXPECT_EQ(err.find(Sjis::ToUtf8(SJ("行目"))), std::string::npos) << row.statement << "\n" << err;
    }
}

TEST_F(SoundCommands, BackToTheTitleEndsVoicesAndTheMovie)
{
    fake.nextSlot = 100;
    CSoundManager::PlayVoice("voice\\B00001.mp3"); // a message voice, then the looping bgc one
    // Restart sets VoiceChannel to -1, so the slot is kept here to look for its stop and release
    // afterwards.
    const int voice = CSoundManager::VoiceChannel;
    ASSERT_EQ(voice, 100);
    Run(" bgc \"A00001\";\n");
    ASSERT_EQ(CSoundManager::BgcVoiceChannel, 101);
    // Being static, the counter can be reached by the lambda below without a capture. It is set to
    // 0 separately because a static keeps its value if the test runs again in the same process.
    static int moviesStopped;
    moviesStopped = 0;
    ScriptDriver::Host& h = ScriptDriver::GetHost();
    h.StopAllVoices = CSoundManager::StopAllVoices;
    h.StopMovies = [] { ++moviesStopped; };
    // No movie is opened; the state is only set as if one were playing, so that Restart has
    // something to clear.
    gGameState.moviePlaying = 1;
    gGameState.movieSlot = 256;
    // From here on, a stop or release found in the list must come from Restart.
    fake.calls.clear();
    ScriptDriver::Restart();
    EXPECT_EQ(CSoundManager::BgcVoiceChannel, -1);
    EXPECT_EQ(CSoundManager::VoiceChannel, -1);
    for (int slot : {voice, 101}) {
        EXPECT_NE(std::find(fake.calls.begin(), fake.calls.end(), soundfake::F("mstop %d", slot)), fake.calls.end()) << slot;
        EXPECT_NE(std::find(fake.calls.begin(), fake.calls.end(), soundfake::F("mrelease %d", slot)), fake.calls.end()) << slot;
    }
    EXPECT_EQ(moviesStopped, 1);
    EXPECT_EQ(gGameState.moviePlaying, 0);
    EXPECT_EQ(gGameState.movieSlot, -1);
}

TEST_F(SoundCommands, StopBgmAndTheRestartFadeTheMusicAndStopEveryEffect)
{
    Run(" bgm \"bgm\\\\a.ogg\";\n se 4, \"se\\\\hit.wav\";\n");
    ScriptDriver::Host& h = ScriptDriver::GetHost();
    h.FadeOutBgm = CSoundManager::FadeOutBgm;
    h.StopSe = CSoundManager::StopSe;
    fake.calls.clear();
    ScriptDriver::Restart();
    EXPECT_EQ(gGameState.bgmPlaying, 0);
    // A negative step means the music's volume is on its way down. bgmPlaying is already 0
    // although the channel is still fading.
    EXPECT_LT(CSoundManager::BgmChannel[CSoundManager::CurrentBgmChannel].step, 0.0f);
    EXPECT_EQ(CSoundManager::SeChannel[4], -1);
    // Slot 12 is the effect and 11 the music opened before it. The counter starts at 1 and is not
    // reset here, so this number relies on ten slots being taken before the statements run.
    EXPECT_NE(std::find(fake.calls.begin(), fake.calls.end(), soundfake::F("release %d", 12)), fake.calls.end());
}

} // namespace
