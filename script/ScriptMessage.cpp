// ScriptDriver's message display: joining a message, the auto delays, the save-slot label, the
// speaker, normal and novel pages, voice file naming and playing, and "voiceprefix".
#include "script/ScriptMessage.h"

#include "platform/ShiftJis.h"
#include "runtime/CBacklog.h"
#include "runtime/CMessageWindow.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"
#include "script/ScriptDriver.h"
#include "script/ScriptWindow.h"

#include <cstdio>
#include <cstring>

namespace ScriptDriver {

namespace {

constexpr char kOpenQuote[] = "\x81\x75";  // 「
constexpr char kCloseQuote[] = "\x81\x76"; // 」
constexpr char kOpenParen[] = "\x81\x69";  // （

// A field of the game state as text: it may come from a save without its NUL.
template <size_t N>
std::string_view Field(const char (&field)[N])
{
    return std::string_view(field, strnlen(field, N));
}

// Writes text into a fixed field: bounded, cut on a character boundary, the rest zeroed.
template <size_t N>
void Store(char (&field)[N], std::string_view text)
{
    memset(field, 0, N);
    const std::string copy(text);
    Sjis::CopyBounded(field, N, copy.c_str());
}

// Offset of the first character equal to the two-byte mark in text[0, limit), or npos.
size_t FindMark(std::string_view text, const char* mark, size_t limit)
{
    for (size_t i = 0; i + 1 < limit && i + 1 < text.size();) {
        if (text[i] == mark[0] && text[i + 1] == mark[1]) return i;
        i += Sjis::CharLen(text.data() + i, text.size() - i);
    }
    return std::string_view::npos;
}

int ClampSpeed(int speed) { return speed < 0 ? 0 : speed > 100 ? 100 : speed; }

int DelayFor(int speed, size_t length)
{
    return int(100.0 / double(ClampSpeed(speed) + 1) * double(length) / double(SystemManager::EffectSpeed()));
}

std::string Join(const ScriptValue* first, int n)
{
    std::string text;
    for (int i = 0; i < n && text.size() < kMessageBytes; ++i) {
        char digits[16];
        const char* piece = nullptr;
        if (first[i].type == ValueInt) {
            snprintf(digits, sizeof digits, "%d", first[i].value);
            piece = digits;
        } else {
            piece = TextOf(first[i]);
        }
        if (!piece) continue;
        char bounded[kMessageBytes + 1];
        Sjis::CopyBounded(bounded, kMessageBytes + 1 - text.size(), piece);
        text += bounded;
    }
    return text;
}

// The speaker of a message: stores the name (or clears the flag); returns the parse.
SpeakerParse TakeSpeaker(std::string_view searched, size_t nameBegin)
{
    GameState& g = gGameState;
    const SpeakerParse s = FindSpeaker(searched);
    g.speakerShown = s.found ? 1 : 0;
    const size_t begin = s.nameEnd < nameBegin ? s.nameEnd : nameBegin;
    Store(g.speakerName, s.found ? searched.substr(begin, s.nameEnd - begin) : std::string_view());
    return s;
}

void ShowNormal(const std::string& text)
{
    const SpeakerParse s = TakeSpeaker(text, 0);
    const std::string shown = s.found ? text.substr(s.shownBegin, s.shownEnd - s.shownBegin) : text;
    CMessageWindow::SetText(0, shown.c_str());
}

void ShowNovel(const std::string& text, size_t leading)
{
    GameState& g = gGameState;
    TakeSpeaker(text, leading);
    if (g.newPage) {
        CMessageWindow::SetText(0, text.c_str() + leading);
        g.newPage = 0;
    } else {
        CMessageWindow::AddText(0, text.c_str());
        if (CMessageWindow::EndY() > kNovelPageBottom) g.newPage = 1;
    }
}

std::string CountedFile(VoicePrefix& record)
{
    char name[64];
    snprintf(name, sizeof name, "voice\\%c%05d.mp3", record.prefix[0], record.nextNumber);
    ++record.nextNumber;
    return name;
}

} // namespace

SpeakerParse FindSpeaker(std::string_view text)
{
    SpeakerParse s;
    const size_t quote = FindMark(text, kOpenQuote, text.size());
    if (quote != std::string_view::npos && quote <= kSpeakerNameLimit) {
        const size_t begin = quote + 2;
        const size_t close = FindMark(text.substr(begin), kCloseQuote, text.size() - begin);
        s.found = true;
        s.nameEnd = quote;
        s.shownBegin = begin;
        s.shownEnd = close == std::string_view::npos ? text.size() : begin + close;
        return s;
    }
    const size_t limit = quote == std::string_view::npos ? text.size() : quote;
    const size_t paren = FindMark(text, kOpenParen, limit);
    if (paren != std::string_view::npos && paren <= kSpeakerNameLimit) {
        s.found = true;
        s.nameEnd = paren;
        s.shownBegin = paren;
        s.shownEnd = text.size();
    }
    return s;
}

bool VoiceSwitchOn(char letter)
{
    const int voices = gSettings.Voice.MaxVoices < 0 ? 0 : gSettings.Voice.MaxVoices > 16 ? 16 : gSettings.Voice.MaxVoices;
    const int index = letter - 'A';
    return index >= 0 && index < voices && gSettings.Voice.CharaVoice[index];
}

int ScriptAutoDelayFor(size_t length) { return DelayFor(gGameState.autoSpeed, length); }
int UserAutoDelayFor(size_t length) { return DelayFor(gSettings.Automode.Speed, length); }

std::string ChooseVoice(bool* play)
{
    GameState& g = gGameState;
    *play = false;
    // A line that opens with its quote has a speaker without a name: a pending voiceonce is that
    // line's voice. The empty name only keeps the numbered voices from matching (a free record
    // has an empty name too), so no speaker's count moves for it.
    const std::string_view speaker = Field(g.speakerName);
    if (!g.speakerShown) return "";
    std::string file;
    char letter = 0;
    if (g.voiceOnceSet) {
        const std::string_view name = Field(g.voiceOnceName);
        file = "voice\\" + std::string(name) + ".mp3";
        letter = name.empty() ? 0 : name[0];
        g.voiceOnceSet = 0;
    } else if (!speaker.empty()) {
        for (VoicePrefix& record : g.voicePrefixes) {
            const std::string_view name = Field(record.speaker);
            if (name.empty() || name != speaker) continue;
            letter = record.prefix[0];
            file = CountedFile(record);
            break;
        }
    }
    if (file.empty()) return "";
    *play = !IsSkipHeld() && VoiceSwitchOn(letter);
    return file;
}

void ShowMessage(const ScriptValue* first, int n)
{
    GameState& g = gGameState;
    const std::string text = Join(first, n);
    SetAutoDelays(ScriptAutoDelayFor(text.size()), UserAutoDelayFor(text.size()));

    size_t leading = 0;
    if (g.novelMode)
        while (leading < text.size() && text[leading] == '\n') ++leading;
    const char* logged = text.c_str() + leading;
    // The snapshot was taken just before this message (at every message, or at a page's first
    // in novel mode): the save it makes resumes here, so its slot label is this message's text.
    const bool savePoint = !g.novelMode || g.newPage;
    Store(g.label, logged);
    if (savePoint) Store(SavePointState().label, logged);
    if (g.novelMode) ShowNovel(text, leading);
    else ShowNormal(text);

    bool play = false;
    const std::string voice = ChooseVoice(&play);
    if (play && GetHost().PlayVoice) GetHost().PlayVoice(voice.c_str());
    char backlogVoice[kBacklogVoiceBytes] = {};
    Sjis::CopyBounded(backlogVoice, sizeof backlogVoice, voice.c_str());
    CBacklog::Add(logged, voice.empty() ? nullptr : backlogVoice);
}

void CmdVoicePrefix(const ScriptValue* first, int n)
{
    const char* texts[2] = {"", ""};
    for (int i = 0; i < n && i < 2; ++i)
        if (first[i].type == ValueString)
            if (const char* t = TextOf(first[i])) texts[i] = t;
    const std::string_view name = texts[0], prefix = texts[1];
    if (name.empty() || prefix.empty()) return; // outside the command's form
    int start = 0;
    for (const char* d = texts[1] + Sjis::CharLen(texts[1]); *d >= '0' && *d <= '9' && start < 100000000; ++d)
        start = start * 10 + (*d - '0');
    for (VoicePrefix& record : gGameState.voicePrefixes) {
        const std::string_view held = Field(record.speaker);
        if (!held.empty() && held != name) continue;
        Store(record.speaker, name);
        Store(record.prefix, prefix);
        record.nextNumber = start;
        return;
    }
}

} // namespace ScriptDriver
