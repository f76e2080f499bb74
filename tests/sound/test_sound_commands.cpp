// The script's sound commands run by the machine: how bgm, bgmonce, se, loopse, stopse and bgc
// read their arguments and what they ask of the sound manager.
#include "runtime/CSoundManager.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"
#include "script/ScriptCommands.h"
#include "script/ScriptDriver.h"
#include "tests/script_vm/VmHost.h"
#include "tests/sound/SoundFake.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Calls = std::vector<std::string>;

class SoundCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = gSettings;
        soundfake::SetSoundSettings(100, 100, 100, 100);
        for (bool& on : gSettings.Voice.CharaVoice) on = true;
        gSettings.Voice.MaxVoices = 16;
        soundfake::Install(&fake);
        CSoundManager::Init();
    }
    void TearDown() override
    {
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
        fake.calls.clear();
        VmHost::StepMessages();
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
    return std::any_of(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("media ", 0) == 0; });
}

TEST_F(SoundCommands, BgcFollowsSkipAndTheVoiceSwitchOfItsLetter)
{
    gSettings.Voice.CharaVoice[1] = false;
    EXPECT_FALSE(OpensVoice(Run(" bgc \"B00001\";\n")));
    EXPECT_TRUE(OpensVoice(Run(" bgc \"A00001\";\n")));
    EXPECT_FALSE(OpensVoice(Run(" bgc \"A00002\";\n", true)));
    // Only the first MaxVoices letters have a switch; others, and a name too long for the file
    // layer, do not play.
    EXPECT_FALSE(OpensVoice(Run(" bgc \"z1\";\n")));
    gSettings.Voice.MaxVoices = 2;
    EXPECT_FALSE(OpensVoice(Run(" bgc \"C00001\";\n")));
    gSettings.Voice.CharaVoice[1] = true;
    EXPECT_TRUE(OpensVoice(Run(" bgc \"B00001\";\n")));
    EXPECT_FALSE(OpensVoice(Run(" bgc \"" + std::string(300, 'A') + "\";\n")));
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
    EXPECT_LT(CSoundManager::BgmChannel[CSoundManager::CurrentBgmChannel].step, 0.0f);
    EXPECT_EQ(CSoundManager::SeChannel[4], -1);
    EXPECT_NE(std::find(fake.calls.begin(), fake.calls.end(), soundfake::F("release %d", 12)), fake.calls.end());
}

} // namespace
