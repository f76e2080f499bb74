// The built-in command handlers of the script machine, one section per group of commands, and
// the argument gathering they share with the dispatch.
#include "script/ScriptCommands.h"

#include "files/KilnFile.h"
#include "platform/KilnLog.h"
#include "platform/KilnMovie.h"
#include "platform/ShiftJis.h"
#include "runtime/CChoiceWindow.h"
#include "runtime/CPictureStage.h"
#include "runtime/CSoundManager.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"
#include "script/ScriptDriver.h"
#include "script/ScriptLines.h"
#include "script/ScriptMachine.h"
#include "script/ScriptMessage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace ScriptDriver {

namespace {

bool SkipHeld()
{
    const Host& host = GetHost();
    return host.IsSkipHeld && host.IsSkipHeld();
}

bool UsesDirect3D()
{
    const Host& host = GetHost();
    return host.UsesDirect3D && host.UsesDirect3D();
}

// Fades land on their end value at once while the player skips or with effects switched off.
bool FadesAtOnce() { return SkipHeld() || !gSettings.Effect.Switch; }

// The "first value" form: the first argument's integer when there is exactly one integer
// argument. A text or a reference there reads as no value (its value word is an address).
bool FirstValue(const ScriptValue* first, int n, int32_t* v)
{
    if (n != 1 || first[0].type != ValueInt) return false;
    *v = first[0].value;
    return true;
}

int32_t ClampLevel(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// A step times S, kept far from the int range's ends (a level never moves more than 255).
int32_t ScaledStep(int32_t v)
{
    const int64_t s = int64_t{v} * FrameFactor();
    return s > 65535 ? 65535 : s < -65535 ? -65535 : static_cast<int32_t>(s);
}

void Append(Gathered& g, const char* text)
{
    g.length += Sjis::CopyBounded(g.text + g.length, sizeof g.text - g.length, text);
}

} // namespace

int FrameFactor() { return SystemManager::EffectSpeed(); }

// --- Gathering --------------------------------------------------------------------------------------

void Gather(const ScriptValue* first, int n, Gathered& g, GatherForm form)
{
    memset(g.has, 0, sizeof g.has);
    memset(g.ints, 0, sizeof g.ints);
    g.text[0] = 0;
    g.length = 0;
    const int positions = form == GatherForm::Joined ? 0 : form == GatherForm::FourPositions ? 4 : kGatherPositions;
    for (int i = 0; i < n; ++i) {
        const ScriptValue& v = first[i];
        if (v.type == ValueInt) {
            if (i < positions) {
                g.ints[i] = v.value;
                g.has[i] = true;
            } else if (form != GatherForm::Positions) {
                char digits[16];
                snprintf(digits, sizeof digits, "%d", v.value);
                Append(g, digits);
            }
        } else if (const char* t = TextOf(v)) {
            Append(g, t);
        }
    }
}

int32_t GatheredInt(const Gathered& g, int position)
{
    if (position < 0 || position >= kGatherPositions) return 0;
    return g.has[position] ? g.ints[position] : 0;
}

void GatherSlots(const ScriptValue* first, int n, GatheredSlots& s)
{
    memset(&s, 0, sizeof s);
    for (int i = 0; i < n && i < kSlotCount; ++i) {
        if (first[i].type == ValueInt) s.ints[i] = first[i].value;
        else if (const char* t = TextOf(first[i])) Sjis::CopyBounded(s.texts[i], sizeof s.texts[i], t);
    }
}

// --- Waits ------------------------------------------------------------------------------------------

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

// --- Pictures: the picture stage's commands -------------------------------------------------

namespace {

// The picture commands read the four-position form (layer, x, y, z; later integers join the name
// as digits) or the positions alone.
Gathered PictureArgs(const ScriptValue* first, int n, bool fourPositions)
{
    Gathered a;
    Gather(first, n, a, fourPositions ? GatherForm::FourPositions : GatherForm::Positions);
    return a;
}

void ShowPicture(const ScriptValue* first, int n, bool (*show)(int, float, float, float, const char*))
{
    const Gathered a = PictureArgs(first, n, true);
    SystemManager::AddPictureKey(a.text);
    if (n > 2)
        show(a.ints[0], float(a.ints[1]), float(a.ints[2]), float(a.ints[3]), a.text);
    else
        show(a.ints[0], 0.0f, 0.0f, 0.0f, a.text);
}

PictureLayer* FadedLayer(int layer)
{
    return layer >= 0 && layer < CPictureStage::kLayerCount ? &LiveState().layers[layer] : nullptr;
}

// "fadein" (sign 1) and "fadeout" (sign -1).
void FadeLayer(const ScriptValue* first, int n, int sign)
{
    const Gathered a = PictureArgs(first, n, false);
    PictureLayer* layer = FadedLayer(a.ints[0]);
    if (!layer) return;
    const int64_t speed = n == 1 ? 8 : a.ints[1];
    if (n == 1 || n == 2)
        layer->alphaStep = static_cast<int32_t>(std::clamp<int64_t>(sign * speed * FrameFactor(), INT32_MIN, INT32_MAX));
    if (SkipHeld() || !gSettings.Effect.Switch) {
        layer->alphaStep = 0;
        layer->alpha = sign > 0 ? 255 : 0;
    }
}

} // namespace

void CmdPicture(const ScriptValue* first, int n) { ShowPicture(first, n, CPictureStage::LoadPicture); }
void CmdOverlap(const ScriptValue* first, int n) { ShowPicture(first, n, CPictureStage::Overlap); }

void CmdMove(const ScriptValue* first, int n)
{
    const Gathered a = PictureArgs(first, n, false);
    CPictureStage::Move(a.ints[0], a.ints[1], n == 4 || a.ints[2] != 0);
}

void CmdSetKey(const ScriptValue* first, int n)
{
    const Gathered a = PictureArgs(first, n, false);
    CPictureStage::SetKey(a.ints[0], a.ints[1], float(a.ints[2]), float(a.ints[3]), float(a.ints[4]));
}

void CmdCamera(const ScriptValue* first, int n)
{
    const Gathered a = PictureArgs(first, n, false);
    CPictureStage::MoveCamera(float(a.ints[0]), a.ints[1], a.ints[2], a.ints[3], a.ints[4]);
}

void CmdFade(const ScriptValue* first, int n)
{
    const Gathered a = PictureArgs(first, n, false);
    PictureLayer* layer = FadedLayer(a.ints[0]);
    if (layer && (n == 1 || n == 2)) layer->alpha = n == 1 ? 0 : a.ints[1];
}

void CmdFadeIn(const ScriptValue* first, int n) { FadeLayer(first, n, 1); }
void CmdFadeOut(const ScriptValue* first, int n) { FadeLayer(first, n, -1); }

// --- Choices ----------------------------------------------------------------------------------------

void CmdSelect(const ScriptValue* first, int n)
{
    CChoiceWindow::Clear();
    for (int i = 0; i < n; ++i) {
        const char* t = TextOf(first[i]);
        if (t && !CChoiceWindow::AddChoice(t)) SystemManager::Trace("CChoiceWindow/%s: more than five choices", t);
    }
    CChoiceWindow::Layout();
}

// --- Movies -----------------------------------------------------------------------------------------

void CmdMovie(const ScriptValue* first, int n)
{
    GameState& gs = LiveState();
    Gathered g;
    Gather(first, n, g, GatherForm::Joined);
    if (UsesDirect3D()) {
        if (gs.moviePlaying && gs.movieSlot != -1) {
            KilnMedia::Stop(gs.movieSlot);
            KilnMedia::Release(gs.movieSlot);
        }
        gs.movieSlot = KilnMedia::CreateFromMovie(g.text);
        if (gs.movieSlot == -1) SystemManager::Trace("KilnMedia/%s: the movie cannot be played", g.text);
        else KilnMedia::Play(gs.movieSlot, false);
    }
    gs.moviePlaying = 1;
}

// --- Black and white overlays ------------------------------------------------------------------------

namespace {

void SetOverlay(int32_t* level, const ScriptValue* first, int n)
{
    GameState& gs = LiveState();
    int32_t v;
    *level = FirstValue(first, n, &v) ? ClampLevel(v) : 255;
    gs.blackStep = 0;
    gs.whiteStep = 0;
}

// Fading in takes the overlay away (towards 0), fading out brings it up (towards 255).
void FadeOverlay(int32_t* level, int32_t* step, bool out, const ScriptValue* first, int n)
{
    const int32_t end = out ? 255 : 0;
    if (FadesAtOnce()) {
        *level = end;
        *step = 0;
        return;
    }
    if (out ? *step > 0 : *step < 0) *level = end;
    int32_t v;
    const int32_t speed = FirstValue(first, n, &v) ? v : 5;
    *step = out ? ScaledStep(speed) : -ScaledStep(speed);
}

} // namespace

void CmdBlack(const ScriptValue* first, int n) { SetOverlay(&LiveState().blackLevel, first, n); }
void CmdWhite(const ScriptValue* first, int n) { SetOverlay(&LiveState().whiteLevel, first, n); }

void CmdBlackIn(const ScriptValue* first, int n)
{
    GameState& gs = LiveState();
    FadeOverlay(&gs.blackLevel, &gs.blackStep, false, first, n);
}

void CmdBlackOut(const ScriptValue* first, int n)
{
    GameState& gs = LiveState();
    FadeOverlay(&gs.blackLevel, &gs.blackStep, true, first, n);
}

void CmdWhiteIn(const ScriptValue* first, int n)
{
    GameState& gs = LiveState();
    FadeOverlay(&gs.whiteLevel, &gs.whiteStep, false, first, n);
}

void CmdWhiteOut(const ScriptValue* first, int n)
{
    GameState& gs = LiveState();
    FadeOverlay(&gs.whiteLevel, &gs.whiteStep, true, first, n);
}

// --- Script buttons ---------------------------------------------------------------------------------

void CmdSetButton(const ScriptValue* first, int n)
{
    const Host& host = GetHost();
    GatheredSlots s;
    GatherSlots(first, n, s);
    if (n == 5 && host.SetButton) host.SetButton(s.ints[0], s.ints[1], s.ints[2], s.ints[3], s.texts[4]);
    else if (n == 6 && host.SetHoverButton)
        host.SetHoverButton(s.ints[0], s.ints[1], s.ints[2], s.ints[3], s.texts[4], s.texts[5]);
}

std::string CommandPlace()
{
    if (CurrentFunction() == kNoAddr) return {};
    std::string place = FunctionName(CurrentFunction());
    const char* file = nullptr;
    int line = 0;
    if (ScriptLines::Find(CurrentNode(), &file, &line) && file)
        place += std::string(" [") + file + "](" + std::to_string(line) + SJ("行目)");
    return place;
}

// --- Auto mode --------------------------------------------------------------------------------------

void CmdAutoPlayOn(const ScriptValue* first, int n)
{
    Gathered g;
    Gather(first, n, g);
    LiveState().autoSpeed = (n >= 1 && g.has[0] ? g.ints[0] : 50) / FrameFactor();
}

// --- Sound ---------------------------------------------------------------------------------------

namespace {

// A sound command that could not do what it was asked says so: a warning line with the command
// as the script wrote it and where, in the log (and on standard error in headless mode).
void WarnSound(const char* command, const ScriptValue* first, int n, const char* problem)
{
    std::string args;
    for (int i = 0; i < n; ++i) {
        if (i) args += ", ";
        if (first[i].type == ValueInt) args += std::to_string(first[i].value);
        else if (const char* t = TextOf(first[i])) args += std::string("\"") + t + "\"";
        else args += "(reference)";
    }
    const char* file = "?";
    int line = 0;
    ScriptLines::Find(CurrentNode(), &file, &line);
    KilnLog::Warning(SJ("%s%s%s [%s](%d行目): %s"), command, n ? " " : "", args.c_str(), file, line, problem);
}

// The channel of se, loopse and stopse: its number, or a warning and false when the command has
// none (no integer first) or one outside the table.
bool SeChannelOf(const char* command, const ScriptValue* first, int n, const Gathered& a, int* channel)
{
    if (!a.has[0]) {
        WarnSound(command, first, n, "no channel (0-31) is given; nothing is done");
        return false;
    }
    if (!CSoundManager::IsSeChannel(a.ints[0])) {
        char problem[64];
        snprintf(problem, sizeof problem, "channel %d is outside 0-31; nothing is done", a.ints[0]);
        WarnSound(command, first, n, problem);
        return false;
    }
    *channel = a.ints[0];
    return true;
}

void PlayBgmCommand(const char* command, const ScriptValue* first, int n, bool loop)
{
    Gathered a;
    Gather(first, n, a, GatherForm::Joined);
    if (!CSoundManager::PlayBgm(a.text, false, loop)) WarnSound(command, first, n, "the music cannot be opened");
}

void PlaySeCommand(const char* command, const ScriptValue* first, int n, bool (*play)(int, const char*))
{
    Gathered a;
    Gather(first, n, a, GatherForm::FourPositions);
    int channel = 0;
    if (SeChannelOf(command, first, n, a, &channel) && !play(channel, a.text))
        WarnSound(command, first, n, "the sound cannot be opened");
}

} // namespace

void CmdBgm(const ScriptValue* first, int n) { PlayBgmCommand("bgm", first, n, true); }
void CmdBgmOnce(const ScriptValue* first, int n) { PlayBgmCommand("bgmonce", first, n, false); }
void CmdSe(const ScriptValue* first, int n) { PlaySeCommand("se", first, n, CSoundManager::PlaySe); }
void CmdLoopSe(const ScriptValue* first, int n) { PlaySeCommand("loopse", first, n, CSoundManager::PlaySeLoop); }

// Without a channel every channel stops, as clearpicture and clearbutton clear every entry.
void CmdStopSe(const ScriptValue* first, int n)
{
    if (n == 0) {
        for (int channel = 0; channel < CSoundManager::SeChannelCount; ++channel) CSoundManager::StopSe(channel);
        return;
    }
    Gathered a;
    Gather(first, n, a, GatherForm::FourPositions);
    int channel = 0;
    if (SeChannelOf("stopse", first, n, a, &channel)) CSoundManager::StopSe(channel);
}

void CmdBgc(const ScriptValue* first, int n)
{
    if (SkipHeld()) return;
    Gathered a;
    Gather(first, n, a, GatherForm::Joined);
    if (!VoiceSwitchOn(a.text[0])) return;
    char path[KilnFile::kFieldSize];
    if (snprintf(path, sizeof path, "voice\\%s.mp3", a.text) >= static_cast<int>(sizeof path)) {
        WarnSound("bgc", first, n, "the voice's name is too long");
        return;
    }
    if (!CSoundManager::PlayBgcVoice(path)) WarnSound("bgc", first, n, "the voice cannot be opened");
}

} // namespace ScriptDriver
