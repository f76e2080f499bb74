// The command opcodes of the script machine (print and the other commands, 17 and above): each
// takes its arguments off the stack as the command table says (ScriptTypes.h) and calls the Host
// entry the table names, or does its work here; the waits (next line, key wait, wait count,
// getselect, getbutton) keep their node current until they end.
#include "platform/ShiftJis.h"
#include "runtime/GameState.h"
#include "runtime/SaveFiles.h"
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
void ClearEntries(void (*clear)(int), int count, const ScriptValue* first, int n)
{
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

Flow QuickLoad()
{
    const uint32_t before = m.restores;
    const bool loaded = gHost.LoadGame && gHost.LoadGame(SaveFiles::kQuickSavePath);
    // A load that brought a machine back goes on at its node in this step.
    return loaded && m.restores != before ? Flow::Jumped : Flow::Next;
}

// The weather and scenery effects start only in their form without arguments.
void StartEffect(void (*start)(), int n)
{
    TakeArgs(n);
    if (n == 0 && start) start();
}

// How the machine takes each opcode's arguments and the Host entry it calls, from the command
// table: a Handler entry gets the arguments, a Notice or Effect entry is called after they are
// dropped.
struct Route {
    CommandArgs args = CommandArgs::Take;
    Handler Host::*handler = nullptr;
    void (*Host::*notice)() = nullptr;
};

#define SABLE_ROUTE_Handler(entry) &Host::entry, nullptr
#define SABLE_ROUTE_Notice(entry) nullptr, &Host::entry
#define SABLE_ROUTE_Effect(entry) nullptr, &Host::entry
#define SABLE_ROUTE_Gather(entry) nullptr, nullptr
#define SABLE_ROUTE_Take(entry) nullptr, nullptr
#define SABLE_ROUTE_Keep(entry) nullptr, nullptr
struct Routes {
    Route of[kOpcodeCount];
    constexpr Routes()
    {
#define SABLE_ROUTE_COMMAND(keyword, token, tokenNumber, opcode, number, form, then, value, args, entry) \
    of[number] = Route{CommandArgs::args, SABLE_ROUTE_##args(entry)};
#define SABLE_ROUTE_PLAIN(opcode, number, args) of[number] = Route{CommandArgs::args, nullptr, nullptr};
        SABLE_SCRIPT_COMMANDS(SABLE_ROUTE_COMMAND)
        SABLE_SCRIPT_PLAIN_OPCODES(SABLE_ROUTE_PLAIN)
#undef SABLE_ROUTE_COMMAND
#undef SABLE_ROUTE_PLAIN
    }
};
constexpr Routes kRoutes;

// The waits: their arguments stay on the stack until the wait ends.
Flow Waiting(const ScriptNode* nd)
{
    switch (nd->opcode) {
    case OpNextLine: return NextLine(nd);
    case OpKeyWait: return KeyWait(nd);
    case OpWaitCount: return WaitCount(nd);
    case OpGetSelect: return WaitForResult(nd, gHost.GetChoiceResult, gHost.IsChoiceOpen);
    case OpGetButton: return WaitForResult(nd, gHost.GetButtonResult, gHost.HasButtons);
    default: TakeArgs(nd->operand); return Flow::Next;
    }
}

// The commands that read the gathered arguments.
void WithGathered(int32_t opcode, const Gathered& g)
{
    GameState& gs = LiveState();
    switch (opcode) {
    case OpVoiceOnce:
        gs.voiceOnceSet = 1;
        memset(gs.voiceOnceName, 0, sizeof gs.voiceOnceName);
        Sjis::CopyBounded(gs.voiceOnceName, sizeof gs.voiceOnceName, g.text);
        return;
    case OpColorFilter:
        if (gHost.SetColorFilter) gHost.SetColorFilter(GatheredInt(g, 0), GatheredInt(g, 1), GatheredInt(g, 2));
        return;
    case OpReverse: gs.reverseLevel = GatheredInt(g, 0); return;
    case OpCheckCg: PushRaw(ValueInt, gHost.HasPictureKey && gHost.HasPictureKey(g.text) ? 1 : 0); return;
    case OpCheckScene: PushRaw(ValueInt, gHost.HasSceneKey && gHost.HasSceneKey(g.text) ? 1 : 0); return;
    case OpSetScene:
        if (gHost.AddSceneKey) gHost.AddSceneKey(g.text);
        return;
    default: return;
    }
}

// The commands that read their arguments here, once they are off the stack (first and n).
Flow WithTaken(const ScriptNode* nd, const ScriptValue* first, int n)
{
    GameState& gs = LiveState();
    switch (nd->opcode) {
    case OpNovelMode:
        if (gSettings.Adventure.UseNovelMode) SetNovelMode(true);
        return Flow::Next;
    case OpNormalMode: SetNovelMode(false); return Flow::Next;
    case OpNextPage:
        gs.newPage = 1;
        ResetMessageText();
        return Flow::Next;
    case OpStopMovie: StopMovieNow(); return Flow::Next;
    case OpClearPicture: ClearEntries(gHost.ClearLayer, kLayers, first, n); return Flow::Next;
    case OpQuake:
        if (n == 0 && gHost.Quake) gHost.Quake(1.0f, 20, 32.0f);
        return Flow::Next;
    case OpSidebarOn: gs.sidebarEnabled = 1; return Flow::Next;
    case OpSidebarOff: gs.sidebarEnabled = 0; return Flow::Next;
    case OpClearButton: ClearEntries(gHost.ClearButton, kButtons, first, n); return Flow::Next;
    case OpCgMode:
        for (int i = 0; i < n; ++i)
            if (const char* t = TextOf(first[i]); t && gHost.CgAddEntry) gHost.CgAddEntry(t);
        if (gHost.CgOpen) gHost.CgOpen();
        return Flow::Next;
    case OpSceneMode: {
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
    case OpLoadScreen:
        if (gHost.ForgetBuiltPage) gHost.ForgetBuiltPage();
        SystemManager::LoadPageOpen = 1;
        return Flow::Next;
    case OpQuickLoad: return QuickLoad();
    case OpAutoPlayOff: gs.autoMode = 0; return Flow::Next;
    default:
        // Labels, voice, half, the global flags and unknown codes only drop their arguments.
        return Flow::Next;
    }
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
    const int32_t op = nd->opcode;
    const Route route = op >= 0 && op < kOpcodeCount ? kRoutes.of[op] : Route{};
    // While the arguments are still on the stack: the message's snapshot; auto mode's flags come
    // before its handler.
    if (op == OpPrint && (!gs.novelMode || gs.newPage)) Snapshot();
    if (op == OpAutoPlayOn) {
        gs.autoMode = 1;
        SystemManager::SkipMode = 0;
    }
    switch (route.args) {
    case CommandArgs::Handler: CallHandler(gHost.*route.handler, n); return Flow::Next;
    case CommandArgs::Notice: CallNotice(gHost.*route.notice, n); return Flow::Next;
    case CommandArgs::Effect: StartEffect(gHost.*route.notice, n); return Flow::Next;
    case CommandArgs::Keep: return Waiting(nd);
    case CommandArgs::Gather: {
        Gathered g;
        Gather(TakeArgs(n), n, g);
        WithGathered(op, g);
        return Flow::Next;
    }
    case CommandArgs::Core:
    case CommandArgs::Take: break;
    }
    const ScriptValue* first = TakeArgs(n);
    return WithTaken(nd, first, n);
}

} // namespace ScriptDriver
