// The command opcodes of the script machine (print and the other commands, 17 and above): how
// each takes its arguments off the stack, the handler or runtime call it makes through the Host
// table, and the waits (next line, key wait, wait count, getselect, getbutton) that keep their
// node current until they end.
#include "platform/ShiftJis.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"
#include "script/ScriptCommands.h"
#include "script/ScriptMachine.h"

#include <cstring>

namespace ScriptDriver {

namespace {

// Takes a command's n arguments off the stack and returns the first (they stay readable above
// the top). Command() has checked that the stack holds them.
const ScriptValue* TakeArgs(int n)
{
    m.top -= static_cast<uint32_t>(n);
    return StackAt(m.top);
}

void CallHandler(Handler handler, int n)
{
    const ScriptValue* first = TakeArgs(n);
    if (handler) handler(first, n);
}

// A command whose arguments mean nothing: they are dropped and the runtime is told.
void CallNotice(void (*notice)(), int n)
{
    TakeArgs(n);
    if (notice) notice();
}

bool AdvanceRequested() { return gHost.IsAdvanceRequested ? gHost.IsAdvanceRequested() : true; }
bool SkipHeld() { return gHost.IsSkipHeld && gHost.IsSkipHeld(); }
void RefreshInput()
{
    if (gHost.RefreshInput) gHost.RefreshInput();
}
void StopVoice()
{
    if (gHost.StopVoice) gHost.StopVoice();
}
void ResetMessageText()
{
    if (gHost.ResetMessageText) gHost.ResetMessageText();
}

// clearpicture and clearbutton: the numbered entry, or every entry when there is no argument.
void ClearEntries(void (*clear)(int), int count, int n)
{
    const ScriptValue* first = TakeArgs(n);
    // A number outside the table (or no number at all) names no entry.
    if (n == 1 && clear && first->type == ValueInt && first->value >= 0 && first->value < count) clear(first->value);
    else if (n == 0) ClearAll(clear, count);
}

void StopMovieNow()
{
    GameState& gs = LiveState();
    if (gs.moviePlaying && gHost.UsesDirect3D && gHost.UsesDirect3D()) {
        if (gHost.StopMovie) gHost.StopMovie(gs.movieSlot);
        gs.movieSlot = -1;
    }
    gs.moviePlaying = 0;
}

Flow NextLine(const ScriptNode* nd)
{
    GameState& gs = LiveState();
    if (SkipHeld()) {
        if (gHost.ShowWholeMessage) gHost.ShowWholeMessage();
        // Shown whole, the message is done as at a click wait: a novel page's next paragraph
        // fades in from its own first character, not after the skipped ones' stagger.
        if (gHost.StartMessageClock) gHost.StartMessageClock();
        TakeArgs(nd->operand);
        gs.clickWaitMark1 = 0;
        StopVoice();
        return Flow::NextAndReturn;
    }
    const bool shown = gHost.IsMessageShown ? gHost.IsMessageShown() : true;
    if (shown) {
        if (!gs.clickWaitMark1) {
            gs.clickWaitMark1 = 1;
            if (gHost.StartMessageClock) gHost.StartMessageClock();
        }
        if (!AdvanceRequested()) return Flow::Wait;
        RefreshInput();
        StopVoice();
        gs.clickWaitMark1 = 0;
        TakeArgs(nd->operand);
        return Flow::Next;
    }
    if (AdvanceRequested()) {
        if (gHost.ShowWholeMessage) gHost.ShowWholeMessage();
        RefreshInput();
    }
    return Flow::Wait;
}

Flow KeyWait(const ScriptNode* nd)
{
    GameState& gs = LiveState();
    if (!gs.moviePlaying) {
        if (!AdvanceRequested()) return Flow::Wait;
        RefreshInput();
        TakeArgs(nd->operand);
        return Flow::Next;
    }
    if (gHost.UsesDirect3D && gHost.UsesDirect3D()) {
        const bool playing = gHost.IsMoviePlaying && gHost.IsMoviePlaying(gs.movieSlot);
        if (playing && !AdvanceRequested()) return Flow::Wait;
        StopMovieNow();
        RefreshInput();
    } else {
        gs.moviePlaying = 0;
    }
    TakeArgs(nd->operand);
    return Flow::Next;
}

Flow WaitCount(const ScriptNode* nd)
{
    GameState& gs = LiveState();
    if (gs.waitFrames > 0 && --gs.waitFrames > 0) return Flow::Wait;
    TakeArgs(nd->operand);
    return Flow::Next;
}

// getselect and getbutton: wait while the result is -1, then push it. With nothing to choose
// from (open says no) the answer is -1 at once: no press could ever end that wait. The press
// that gave the result is spent, as at a line's end: the next wait sees only a new one.
Flow WaitForResult(const ScriptNode* nd, int (*result)(), bool (*open)())
{
    const int r = result ? result() : 0;
    if (r == -1 && (!open || open())) return Flow::Wait;
    if (r != -1) RefreshInput();
    TakeArgs(nd->operand);
    PushRaw(ValueInt, r);
    return Flow::Next;
}

Flow QuickLoad(const ScriptNode* nd)
{
    TakeArgs(nd->operand);
    const uint32_t before = m.restores;
    const bool loaded = gHost.LoadGame && gHost.LoadGame("savedata\\quicksave.sav");
    // A load that brought a machine back goes on at its node in this step.
    return loaded && m.restores != before ? Flow::Jumped : Flow::Next;
}

// The weather and scenery effects start only in their form without arguments.
void StartEffect(void (*start)(), int n)
{
    TakeArgs(n);
    if (n == 0 && start) start();
}

} // namespace

Flow Command(const ScriptNode* nd)
{
    GameState& gs = LiveState();
    const int n = nd->operand;
    if (n < 0 || static_cast<uint32_t>(n) > m.top) {
        FatalUnderflow();
        return Flow::Wait;
    }
    Gathered g;
    switch (nd->opcode) {
    case OpPrint:
        if (!gs.novelMode || gs.newPage) Snapshot();
        CallHandler(gHost.ShowMessage, n);
        return Flow::Next;
    case OpInclude: CallHandler(gHost.CmdInclude, n); return Flow::Next;
    case OpNovelMode:
        TakeArgs(n);
        if (gSettings.Adventure.UseNovelMode) SetNovelMode(true);
        return Flow::Next;
    case OpNormalMode:
        TakeArgs(n);
        SetNovelMode(false);
        return Flow::Next;
    case OpNextPage:
        TakeArgs(n);
        gs.newPage = 1;
        ResetMessageText();
        return Flow::Next;
    case OpNextLine: return NextLine(nd);
    case OpKeyWait: return KeyWait(nd);
    case OpWaitSet: CallHandler(gHost.CmdWait, n); return Flow::Next;
    case OpWaitCount: return WaitCount(nd);
    case OpSelect: CallHandler(gHost.CmdSelect, n); return Flow::Next;
    case OpGetSelect: return WaitForResult(nd, gHost.GetChoiceResult, gHost.IsChoiceOpen);
    case OpMovie: CallHandler(gHost.CmdMovie, n); return Flow::Next;
    case OpStopMovie:
        TakeArgs(n);
        StopMovieNow();
        return Flow::Next;
    case OpBgm: CallHandler(gHost.CmdBgm, n); return Flow::Next;
    case OpBgmOnce: CallHandler(gHost.CmdBgmOnce, n); return Flow::Next;
    case OpStopBgm: CallNotice(gHost.FadeOutBgm, n); return Flow::Next;
    case OpSe: CallHandler(gHost.CmdSe, n); return Flow::Next;
    case OpLoopSe: CallHandler(gHost.CmdLoopSe, n); return Flow::Next;
    case OpStopSe: CallHandler(gHost.CmdStopSe, n); return Flow::Next;
    case OpVoicePrefix: CallHandler(gHost.CmdVoicePrefix, n); return Flow::Next;
    case OpVoiceOnce:
        Gather(TakeArgs(n), n, g);
        gs.voiceOnceSet = 1;
        memset(gs.voiceOnceName, 0, sizeof gs.voiceOnceName);
        Sjis::CopyBounded(gs.voiceOnceName, sizeof gs.voiceOnceName, g.text);
        return Flow::Next;
    case OpPicture: CallHandler(gHost.CmdPicture, n); return Flow::Next;
    case OpOverlap: CallHandler(gHost.CmdOverlap, n); return Flow::Next;
    case OpClearPicture: ClearEntries(gHost.ClearLayer, kLayers, n); return Flow::Next;
    case OpMove: CallHandler(gHost.CmdMove, n); return Flow::Next;
    case OpSetKey: CallHandler(gHost.CmdSetKey, n); return Flow::Next;
    case OpCamera: CallHandler(gHost.CmdCamera, n); return Flow::Next;
    case OpLeaf: StartEffect(gHost.StartLeaf, n); return Flow::Next;
    case OpSnow: StartEffect(gHost.StartSnow, n); return Flow::Next;
    case OpRain: StartEffect(gHost.StartRain, n); return Flow::Next;
    case OpCrowd: StartEffect(gHost.StartCrowd, n); return Flow::Next;
    case OpCrowdShadow: StartEffect(gHost.StartCrowdShadow, n); return Flow::Next;
    case OpSun: StartEffect(gHost.StartSun, n); return Flow::Next;
    case OpFilm: StartEffect(gHost.StartFilm, n); return Flow::Next;
    case OpWing: StartEffect(gHost.StartWing, n); return Flow::Next;
    case OpEffectOff: CallNotice(gHost.StopAllEffects, n); return Flow::Next;
    case OpQuake:
        TakeArgs(n);
        if (n == 0 && gHost.Quake) gHost.Quake(1.0f, 20, 32.0f);
        return Flow::Next;
    case OpColorFilter:
        Gather(TakeArgs(n), n, g);
        if (gHost.SetColorFilter) gHost.SetColorFilter(GatheredInt(g, 0), GatheredInt(g, 1), GatheredInt(g, 2));
        return Flow::Next;
    case OpFadeIn: CallHandler(gHost.CmdFadeIn, n); return Flow::Next;
    case OpFadeOut: CallHandler(gHost.CmdFadeOut, n); return Flow::Next;
    case OpFade: CallHandler(gHost.CmdFade, n); return Flow::Next;
    case OpBlack: CallHandler(gHost.CmdBlack, n); return Flow::Next;
    case OpBlackIn: CallHandler(gHost.CmdBlackIn, n); return Flow::Next;
    case OpBlackOut: CallHandler(gHost.CmdBlackOut, n); return Flow::Next;
    case OpWhite: CallHandler(gHost.CmdWhite, n); return Flow::Next;
    case OpWhiteIn: CallHandler(gHost.CmdWhiteIn, n); return Flow::Next;
    case OpWhiteOut: CallHandler(gHost.CmdWhiteOut, n); return Flow::Next;
    case OpReverse:
        Gather(TakeArgs(n), n, g);
        gs.reverseLevel = GatheredInt(g, 0);
        return Flow::Next;
    case OpSidebarOn: TakeArgs(n); gs.sidebarEnabled = 1; return Flow::Next;
    case OpSidebarOff: TakeArgs(n); gs.sidebarEnabled = 0; return Flow::Next;
    case OpOpenWindow: CallNotice(gHost.CmdOpenWindow, n); return Flow::Next;
    case OpCloseWindow: CallNotice(gHost.CmdCloseWindow, n); return Flow::Next;
    case OpSetButton: CallHandler(gHost.CmdSetButton, n); return Flow::Next;
    case OpGetButtonReset: CallNotice(gHost.ResetButtonResult, n); return Flow::Next;
    case OpGetButton: return WaitForResult(nd, gHost.GetButtonResult, gHost.HasButtons);
    case OpClearButton: ClearEntries(gHost.ClearButton, kButtons, n); return Flow::Next;
    case OpCheckCg:
        Gather(TakeArgs(n), n, g);
        PushRaw(ValueInt, gHost.HasPictureKey && gHost.HasPictureKey(g.text) ? 1 : 0);
        return Flow::Next;
    case OpCheckScene:
        Gather(TakeArgs(n), n, g);
        PushRaw(ValueInt, gHost.HasSceneKey && gHost.HasSceneKey(g.text) ? 1 : 0);
        return Flow::Next;
    case OpSetScene:
        Gather(TakeArgs(n), n, g);
        if (gHost.AddSceneKey) gHost.AddSceneKey(g.text);
        return Flow::Next;
    case OpCgMode: {
        const ScriptValue* first = TakeArgs(n);
        for (int i = 0; i < n; ++i)
            if (const char* t = TextOf(first[i]); t && gHost.CgAddEntry) gHost.CgAddEntry(t);
        if (gHost.CgOpen) gHost.CgOpen();
        return Flow::Next;
    }
    case OpCgModeEnd: CallNotice(gHost.CgClose, n); return Flow::Next;
    case OpSceneMode: {
        const ScriptValue* first = TakeArgs(n);
        const char* key = nullptr;
        for (int i = 0; i < n; ++i) {
            const char* t = TextOf(first[i]);
            if (!t) continue;
            if (!key) {
                key = t;
                continue;
            }
            if (gHost.SceneSetEntryKey) gHost.SceneSetEntryKey(key);
            if (gHost.SceneAddEntry) gHost.SceneAddEntry(t);
            key = nullptr;
        }
        if (gHost.SceneOpen) gHost.SceneOpen();
        return Flow::Next;
    }
    case OpSceneModeEnd: CallNotice(gHost.SceneClose, n); return Flow::Next;
    case OpLoadScreen:
        TakeArgs(n);
        if (gHost.ForgetBuiltPage) gHost.ForgetBuiltPage();
        SystemManager::LoadPageOpen = 1;
        return Flow::Next;
    case OpQuickLoad: return QuickLoad(nd);
    case OpAutoPlayOn:
        gs.autoMode = 1;
        SystemManager::SkipMode = 0;
        CallHandler(gHost.CmdAutoPlayOn, n);
        return Flow::Next;
    case OpAutoPlayOff: TakeArgs(n); gs.autoMode = 0; return Flow::Next;
    case OpBgc: CallHandler(gHost.CmdBgc, n); return Flow::Next;
    case OpQuit: CallNotice(gHost.Quit, n); return Flow::Next;
    default:
        // Labels, voice, half, the global flags and unknown codes only drop their arguments.
        TakeArgs(n);
        return Flow::Next;
    }
}

} // namespace ScriptDriver
