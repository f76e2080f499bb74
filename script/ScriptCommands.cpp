// The built-in command handlers of the script machine.
#include "script/ScriptCommands.h"

#include "runtime/GameState.h"
#include "runtime/SystemManager.h"
#include "script/ScriptDriver.h"

// Sound
#include "files/KilnFile.h"
#include "platform/ShiftJis.h"
#include "runtime/CSoundManager.h"

#include <cstdio>
#include <cstring>

namespace ScriptDriver {

namespace {

bool SkipHeld()
{
    const Host& host = GetHost();
    return host.IsSkipHeld && host.IsSkipHeld();
}

} // namespace

int FrameFactor()
{
    const int speed = gSettings.Effect.Speed;
    return speed < 1 ? 1 : speed > 3 ? 3 : speed;
}

void CmdWait(const ScriptValue* first, int n)
{
    GameState& gs = LiveState();
    if (SkipHeld()) {
        gs.waitFrames = 1;
        return;
    }
    // A text or a reference in place of the count reads as no count: the wait lasts a second
    // rather than the thousands of frames its value word would give.
    const bool counted = n == 1 && first[0].type == ValueInt;
    gs.waitFrames = (counted ? first[0].value : 60) / FrameFactor();
}

// --- Sound ---------------------------------------------------------------------------------------

namespace {

// The sound commands' reading of their arguments: the joined text of every text (and, in the
// four-positions form, every integer past position 3) and the integers at positions 0-3.
struct SoundArgs {
    char text[kGatherTextBytes + 1] = {};
    size_t length = 0;
    int32_t position[4] = {};
    bool has[4] = {};
};

SoundArgs ReadSoundArgs(const ScriptValue* first, int n, bool fourPositions)
{
    SoundArgs a;
    for (int i = 0; i < n; ++i) {
        const ScriptValue& v = first[i];
        char digits[16];
        const char* piece = nullptr;
        if (v.type == ValueInt) {
            if (fourPositions && i < 4) {
                a.position[i] = v.value;
                a.has[i] = true;
                continue;
            }
            snprintf(digits, sizeof digits, "%d", v.value);
            piece = digits;
        } else {
            piece = TextOf(v);
        }
        if (piece) a.length += Sjis::CopyBounded(a.text + a.length, sizeof a.text - a.length, piece);
    }
    return a;
}

void PlayBgmCommand(const ScriptValue* first, int n, bool loop)
{
    const SoundArgs a = ReadSoundArgs(first, n, false);
    CSoundManager::PlayBgm(a.text, false, loop);
}

} // namespace

void CmdBgm(const ScriptValue* first, int n) { PlayBgmCommand(first, n, true); }
void CmdBgmOnce(const ScriptValue* first, int n) { PlayBgmCommand(first, n, false); }

void CmdSe(const ScriptValue* first, int n)
{
    const SoundArgs a = ReadSoundArgs(first, n, true);
    if (a.has[0]) CSoundManager::PlaySe(a.position[0], a.text);
}

void CmdLoopSe(const ScriptValue* first, int n)
{
    const SoundArgs a = ReadSoundArgs(first, n, true);
    if (a.has[0]) CSoundManager::PlaySeLoop(a.position[0], a.text);
}

void CmdStopSe(const ScriptValue* first, int n)
{
    const SoundArgs a = ReadSoundArgs(first, n, true);
    if (a.has[0]) CSoundManager::StopSe(a.position[0]);
}

bool VoiceSwitchOf(const char* name)
{
    const int voices = gSettings.Voice.MaxVoices < 0 ? 0 : gSettings.Voice.MaxVoices > 16 ? 16 : gSettings.Voice.MaxVoices;
    const int index = static_cast<unsigned char>(name[0]) - 'A';
    return index >= 0 && index < voices && gSettings.Voice.CharaVoice[index];
}

void CmdBgc(const ScriptValue* first, int n)
{
    if (SkipHeld()) return;
    const SoundArgs a = ReadSoundArgs(first, n, false);
    if (!VoiceSwitchOf(a.text)) return;
    char path[KilnFile::kFieldSize];
    if (snprintf(path, sizeof path, "voice\\%s.mp3", a.text) >= static_cast<int>(sizeof path)) {
        SystemManager::Trace("CSoundManager/voice\\%s.mp3: the name is too long", a.text);
        return;
    }
    CSoundManager::PlayBgcVoice(path);
}

} // namespace ScriptDriver
