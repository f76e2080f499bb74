// The message display of ScriptDriver: every message of the story ("print" and the text
// blocks) is joined into one text, sets the auto-mode delays and the save-slot label, names its
// speaker, goes to the message window (replacing it, or filling novel pages), plays the
// speaker's voice and goes to the backlog. "voiceprefix" registers the speakers whose voice
// files are numbered automatically.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "script/ScriptTypes.h"

namespace ScriptDriver {

constexpr size_t kMessageBytes = 4095;     // a joined message
constexpr size_t kSpeakerNameLimit = 11;  // bytes before the bracket
constexpr int kNovelPageBottom = 340;     // a page past this end y is full
constexpr size_t kBacklogVoiceBytes = 32; // the backlog's voice field, NUL included

void ShowMessage(const ScriptValue* first, int n);
void CmdVoicePrefix(const ScriptValue* first, int n);

// A speaker found in a text: the name is [0, nameEnd) of the searched text, the shown text
// [shownBegin, shownEnd).
struct SpeakerParse {
    bool found = false;
    size_t nameEnd = 0;
    size_t shownBegin = 0;
    size_t shownEnd = 0;
};
// "name「words」": the words; "name（words": "（words"; the name at most 11 bytes.
SpeakerParse FindSpeaker(std::string_view text);

// The voice of a message whose speaker is in GameState: the voiceonce file, else the next
// counted file of the speaker's voiceprefix record (its counter goes on), else "". *play: the
// file's voice switch is on and the player is not skipping.
std::string ChooseVoice(bool* play);

// Whether Voice/CharaVoice of the file letter is on: only A to A + MaxVoices - 1 have one.
bool VoiceSwitchOn(char letter);

// The script's and the user's auto delays for a message of length bytes.
int ScriptAutoDelayFor(size_t length);
int UserAutoDelayFor(size_t length);

} // namespace ScriptDriver
