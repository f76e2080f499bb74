// ScriptCommands: the built-in handlers through which the script's commands act on the runtime.
// The machine takes a command's arguments off its stack and calls the handler with the first of
// them and their number; the handlers sit in the machine's Host table (ScriptDriver::DefaultHost
// wires them in), so a test host can replace any of them.
#pragma once
#include "script/ScriptTypes.h"

namespace ScriptDriver {

// The frame factor S: Effect/Speed (1, 2 or 3; the frame rate is 60 / S). A setting outside that
// range (settings not read yet) counts as the nearest of them.
int FrameFactor();

// "wait": sets the wait counter (GameState::waitFrames) that the wait-count node then counts
// down, one per frame. 1 while skip is held; else the first value / S when there is one integer
// argument, else 60 / S (one second). A counter of 0 or below lets the script go on at once.
void CmdWait(const ScriptValue* first, int n);

// --- Sound ---------------------------------------------------------------------------------------
// "bgm", "bgmonce" (the joined text is the music's path, looping or played once), "se", "loopse"
// and "stopse" (the integer at position 0 is the channel, the joined text the file; without an
// integer there the command does nothing), "bgc" (the joined text names "voice\%s.mp3", played
// looping unless skip is held or the voice switch of its first letter is off).
void CmdBgm(const ScriptValue* first, int n);
void CmdBgmOnce(const ScriptValue* first, int n);
void CmdSe(const ScriptValue* first, int n);
void CmdLoopSe(const ScriptValue* first, int n);
void CmdStopSe(const ScriptValue* first, int n);
void CmdBgc(const ScriptValue* first, int n);
// The voice switch of a voice file's letter: Voice/CharaVoice[letter - 'A']; only the letters A
// to A + Voice/MaxVoices - 1 have one, a name with another first letter does not play.
bool VoiceSwitchOf(const char* name);

} // namespace ScriptDriver
