// The script machine: registers, value stack, call frames, the decoded code and the step loop
// with the language's opcodes and the command dispatch, the snapshot that saves carry and its
// checked restore.
#include "script/ScriptDriver.h"

#include "platform/Kiln.h"
#include "platform/KilnInput.h"
#include "platform/KilnMovie.h"
#include "platform/ShiftJis.h"
#include "runtime/CButtonManager.h"
#include "runtime/CCgGallery.h"
#include "runtime/CChoiceWindow.h"
#include "runtime/CEffectManager.h"
#include "runtime/CMessageWindow.h"
#include "runtime/CPictureStage.h"
#include "runtime/CSceneGallery.h"
#include "runtime/CSidebar.h"
#include "runtime/CSoundManager.h"
#include "runtime/GameState.h"
#include "runtime/SaveFiles.h"
#include "runtime/SystemManager.h"
#include "script/CScriptCompiler.h"
#include "script/ScriptCommands.h"
#include "script/ScriptMemory.h"
#include "script/ScriptMessage.h"
#include "script/ScriptStrings.h"
#include "script/ScriptWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace ScriptDriver {

namespace {

// --- Machine state --------------------------------------------------------------------------------

// One call frame. Stack positions are value indices here; the snapshot stores them as byte
// offsets from the start of the script memory.
struct Frame {
    // The caller's name as a snapshot writes it: taken from callerFunction when the frame was
    // made by a call (named), else the text a restore brought back.
    bool named;
    char callerName[256];
    ScriptAddr callerFunction;
    uint32_t callerStackTop;
    ScriptAddr returnNode;
    uint32_t callerFrameBase;
    // Where the step's decoded code goes on after the return: the call's position there, or 0
    // when the frame was not made by the step's own call (the return then takes the long way).
    uint32_t returnPc;
};

struct Machine {
    ScriptAddr node = kNoAddr;     // next node to execute
    ScriptAddr function = kNoAddr; // function being executed
    ScriptAddr main = kNoAddr;
    uint32_t top = 0;              // first free stack value
    uint32_t frameBase = 0;        // slot 0 of the current call
    int depth = 0;
    int32_t right = 0, left = 0;   // operands of the last integer addition or comparison
    bool started = false;          // Start found a main
    bool leave = false;            // a run-time error ends the step after this instruction
    bool errorShown = false;       // one box for the fatal errors of one step
    uint64_t fingerprint = 0;
    uint64_t instructions = 0;
    uint64_t units = 0;            // budget units spent since Init
    uint32_t charged = 0;          // units the current instruction costs beyond its own
    uint32_t restores = 0;         // successful restores, to see one happen inside a command
};

Machine m;
Frame gFrames[kMaxCallDepth];
int gStepBudget = kStepBudget;
Host gHost = DefaultHost();

// Every node, function and literal text of the compiled script, for checking snapshots.
struct NodeEntry {
    ScriptAddr node;
    int32_t function; // index into gFunctions
    uint32_t pc;      // position in gCode
};
std::vector<NodeEntry> gNodes;        // sorted by node
std::vector<ScriptAddr> gFunctions;   // in definition order
std::vector<ScriptAddr> gLiterals;    // sorted

const char kCaptionRunError[] = "実行中にエラーが発生しました";

inline ScriptValue* StackAt(uint32_t index) { return ScriptMemory::StackBase() + index; }
inline const ScriptNode* NodeAt(ScriptAddr at) { return ScriptMemory::At<ScriptNode>(at); }
inline const ScriptFunction* FunctionAt(ScriptAddr at) { return ScriptMemory::At<ScriptFunction>(at); }

const char* FunctionName(ScriptAddr fn)
{
    if (fn == kNoAddr || !ScriptMemory::IsReady()) return "?";
    const ScriptFunction* f = FunctionAt(fn);
    return f->name ? ScriptMemory::At<char>(f->name) : "?";
}

// Parameters and slots of a function as a frame uses them (never negative, slots >= params).
uint32_t ParamsOf(const ScriptFunction* f) { return f->paramCount > 0 ? static_cast<uint32_t>(f->paramCount) : 0; }
uint32_t SlotsOf(const ScriptFunction* f)
{
    const uint32_t slots = f->slotCount > 0 ? static_cast<uint32_t>(f->slotCount) : 0;
    return std::max(slots, ParamsOf(f));
}

// --- Errors -------------------------------------------------------------------------------------

void Trace(const char* text)
{
    if (gHost.Trace) gHost.Trace(text);
}

// "スクリプト実行エラーです (reason)" to the trace; the machine goes on.
void TraceRunError(const char* reason)
{
    char text[512];
    snprintf(text, sizeof text, SJ("スクリプト実行エラーです (%s)"), reason);
    Trace(text);
}

// A run-time error the script cannot go on from: traced and shown, the script stops from the
// next frame on, and the step ends after the current instruction.
void Fatal(const char* reason)
{
    char text[512];
    snprintf(text, sizeof text, SJ("スクリプト実行エラーです (%s)"), reason);
    Trace(text);
    if (!m.errorShown) Kiln::MessageBox(0, SJ(kCaptionRunError), "%s\n", text);
    m.errorShown = true;
    ScriptMemory::SetError();
    m.leave = true;
}

void FatalUnderflow() { Fatal(SJ("スタックのアンダーフロー")); }
void FatalOutsideFrame() { Fatal(SJ("変数の範囲外の参照")); }

// --- Stack ----------------------------------------------------------------------------------------

// The push operations write the type byte and the value word; the spare bytes stay as they were.
inline void PushRaw(uint8_t type, int32_t word)
{
    if (m.top >= static_cast<uint32_t>(kStackValues)) {
        ReportStackOverflow();
        return;
    }
    ScriptValue* v = StackAt(m.top++);
    v->type = type;
    v->value = word;
}

inline bool Pop(ScriptValue& out)
{
    if (m.top == 0) {
        FatalUnderflow();
        out = ScriptValue{};
        return false;
    }
    out = *StackAt(--m.top);
    return true;
}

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

// Builds a frame for fn on the stack: its params arguments already pushed become slots 0..n-1,
// the other slots are cleared. False (after the report) when the stack cannot hold it.
bool CheckFrame(const ScriptFunction* fn, uint32_t args, uint32_t* base)
{
    if (args > m.top) {
        FatalUnderflow();
        return false;
    }
    *base = m.top - args;
    if (*base + SlotsOf(fn) >= static_cast<uint32_t>(kStackValues)) {
        ReportStackOverflow();
        return false;
    }
    return true;
}

void BuildFrame(const ScriptFunction* fn, uint32_t args, uint32_t base)
{
    const uint32_t slots = SlotsOf(fn);
    memset(StackAt(base + args), 0, (slots - args) * sizeof(ScriptValue));
    m.frameBase = base;
    m.top = base + slots;
}

void SetLastEnteredName(const char* name)
{
    ScriptSnapshot& s = LiveState().snapshot;
    if (strncmp(s.functionName, name, sizeof s.functionName - 1) == 0) return; // a call of the same function
    memset(s.functionName, 0, sizeof s.functionName);
    Sjis::CopyBounded(s.functionName, sizeof s.functionName, name);
}

// The frame level that holds the stack value at index, searched from the current call down;
// false when the value lies in no frame's slots.
bool FrameOf(uint32_t index, uint32_t* lo, uint32_t* hi)
{
    for (int k = m.depth; k >= 0; --k) {
        const uint32_t base = k == m.depth ? m.frameBase : gFrames[k].callerFrameBase;
        const ScriptAddr fn = k == m.depth ? m.function : gFrames[k].callerFunction;
        if (index < base) continue;
        *lo = base;
        *hi = base + SlotsOf(FunctionAt(fn));
        return index < *hi;
    }
    return false;
}

// The stack index a variable node names: its slot, plus the popped index for arrays and
// by-reference parameters. False (after the report) when it lies outside its frame.
bool ResolveVariable(const ScriptNode* nd, uint32_t* target)
{
    int64_t index = 0;
    if (nd->operand2 == StorageArray || nd->operand2 == StorageRefParam) {
        ScriptValue v;
        if (!Pop(v)) return false;
        index = ToInt(v);
    }
    const int64_t slots = SlotsOf(FunctionAt(m.function));
    if (nd->operand2 != StorageRefParam) {
        const int64_t slot = static_cast<int64_t>(nd->operand) + index;
        if (slot < 0 || slot >= slots) {
            FatalOutsideFrame();
            return false;
        }
        *target = m.frameBase + static_cast<uint32_t>(slot);
        return true;
    }
    if (nd->operand < 0 || nd->operand >= slots) {
        FatalOutsideFrame();
        return false;
    }
    const ScriptValue* ref = StackAt(m.frameBase + static_cast<uint32_t>(nd->operand));
    const uint32_t word = static_cast<uint32_t>(ref->value);
    if (ref->type != ValueRef || word % sizeof(ScriptValue) != 0 || word / sizeof(ScriptValue) >= m.top) {
        FatalOutsideFrame();
        return false;
    }
    const uint32_t referred = word / sizeof(ScriptValue);
    uint32_t lo = 0, hi = 0;
    const int64_t at = static_cast<int64_t>(referred) + index;
    if (!FrameOf(referred, &lo, &hi) || at < lo || at >= hi) {
        FatalOutsideFrame();
        return false;
    }
    *target = static_cast<uint32_t>(at);
    return true;
}

// --- Arithmetic -----------------------------------------------------------------------------------

inline int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

int32_t Divide(int32_t left, int32_t right)
{
    if (right == 0) {
        TraceRunError("Divide by 0");
        return 0;
    }
    if (right == -1) return Wrap(-static_cast<int64_t>(left)); // INT_MIN / -1 stays INT_MIN
    return left / right;
}

int32_t Modulo(int32_t left, int32_t right)
{
    if (right == 0) {
        TraceRunError("Modulo by 0");
        return 0;
    }
    if (right == -1) return 0;
    return left % right;
}

bool Compare(int op, int32_t left, int32_t right)
{
    switch (op) {
    case TokEqual: return left == right;
    case TokNotEqual: return left != right;
    case TokLess: return left < right;
    case TokLessEqual: return left <= right;
    case TokGreater: return left > right;
    case TokGreaterEqual: return left >= right;
    default: return false;
    }
}

// The non-integer box for an operand that must be a text and is not (the left side of a
// concatenation, either side of a text comparison).
void NotAText() { ToInt(ScriptValue{ValueString, {}, 0}); }

// left + right with a text on the right: the two texts joined into a new block of the store.
void Concatenate(const ScriptValue& left, const ScriptValue& right)
{
    const char* a = TextOf(left);
    const char* b = TextOf(right);
    if (!a || !b) {
        NotAText();
        PushRaw(ValueInt, 0);
        return;
    }
    static char joined[kMaxConcatBytes + 1];
    size_t len = Sjis::CopyBounded(joined, sizeof joined, a);
    len += Sjis::CopyBounded(joined + len, sizeof joined - len, b);
    uint32_t work = 0;
    const int32_t word = ScriptStrings::Add(joined, static_cast<uint32_t>(len), StackAt(0), m.top, &work);
    // The join read and wrote every byte once, the store copied them again (and maybe squeezed).
    m.charged += static_cast<uint32_t>((len + work) / kBytesPerBudgetUnit);
    if (word < 0) {
        Fatal(SJ("文字列領域が一杯です"));
        PushRaw(ValueInt, 0);
        return;
    }
    PushRaw(ValueString, word);
}

void Add()
{
    ScriptValue right, left;
    if (!Pop(right) || !Pop(left)) return;
    if (right.type != ValueInt) {
        Concatenate(left, right);
        return;
    }
    m.right = ToInt(right);
    m.left = ToInt(left);
    PushRaw(ValueInt, Wrap(static_cast<int64_t>(m.left) + m.right));
}

void CompareValues(int op)
{
    ScriptValue right, left;
    if (!Pop(right) || !Pop(left)) return;
    if (right.type == ValueInt || (op != TokEqual && op != TokNotEqual)) {
        m.right = ToInt(right);
        m.left = ToInt(left);
        PushRaw(ValueInt, Compare(op, m.left, m.right) ? 1 : 0);
        return;
    }
    const char* a = TextOf(left);
    const char* b = TextOf(right);
    if (!a || !b) {
        NotAText();
        PushRaw(ValueInt, 0);
        return;
    }
    const bool equal = strcmp(a, b) == 0;
    PushRaw(ValueInt, (op == TokEqual) == equal ? 1 : 0);
}

// Pops right, then left, converting right first (so two bad operands show two boxes, the right
// one's first). False on an empty stack.
bool PopIntegers(int32_t* left, int32_t* right)
{
    ScriptValue r, l;
    if (!Pop(r) || !Pop(l)) return false;
    *right = ToInt(r);
    *left = ToInt(l);
    return true;
}

// --- Commands -----------------------------------------------------------------------------------------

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

constexpr int kLayers = 64;
constexpr int kButtons = 32;
constexpr int kSeChannels = 32;

void ClearAll(void (*clear)(int), int count)
{
    if (clear)
        for (int i = 0; i < count; ++i) clear(i);
}

// clearpicture and clearbutton: the numbered entry, or every entry when there is no argument.
void ClearEntries(void (*clear)(int), int count, int n)
{
    const ScriptValue* first = TakeArgs(n);
    // A number outside the table (or no number at all) names no entry.
    if (n == 1 && clear && first->type == ValueInt && first->value >= 0 && first->value < count) clear(first->value);
    else if (n == 0) ClearAll(clear, count);
}

void SetNovelMode(bool on)
{
    GameState& gs = LiveState();
    ResetMessageText();
    gs.novelMode = on ? 1 : 0;
    gs.newPage = on ? 1 : 0;
    gs.speakerShown = 0;
    if (gHost.SetLineSpacing) gHost.SetLineSpacing(on ? 8 : 0);
    if (gHost.ReloadMessageFont) gHost.ReloadMessageFont(on);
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

// Result of one command: go on with the next node, wait (the node runs again next frame), end
// the step after moving on, or go on at a node that the command has set.
enum class Flow { Next, Wait, NextAndReturn, Jumped };

Flow NextLine(const ScriptNode* nd)
{
    GameState& gs = LiveState();
    if (SkipHeld()) {
        if (gHost.ShowWholeMessage) gHost.ShowWholeMessage();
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
// from (open says no) the answer is -1 at once: no press could ever end that wait.
Flow WaitForResult(const ScriptNode* nd, int (*result)(), bool (*open)())
{
    const int r = result ? result() : 0;
    if (r == -1 && (!open || open())) return Flow::Wait;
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

// --- Code index and fingerprint ---------------------------------------------------------------------

// FNV-1a over the code area: the same script compiled by the same compiler gives the same bytes.
uint64_t HashCodeArea()
{
    uint64_t h = 0xCBF29CE484222325ull;
    const uint8_t* p = ScriptMemory::Base() + ScriptMemory::kCodeStart;
    const uint8_t* end = ScriptMemory::Base() + ScriptMemory::Top();
    for (; p < end; ++p) {
        h ^= *p;
        h *= 0x100000001B3ull;
    }
    const uint32_t size = ScriptMemory::Top();
    for (int i = 0; i < 4; ++i) {
        h ^= (size >> (8 * i)) & 0xFF;
        h *= 0x100000001B3ull;
    }
    return h;
}

void ForgetCode();

// Empties the index: no script is compiled.
void ForgetIndex()
{
    gNodes.clear();
    gFunctions.clear();
    gLiterals.clear();
    ForgetCode();
}

void BuildCode();

void BuildIndex()
{
    ForgetIndex();
    const uint32_t maxNodes = ScriptMemory::kBlockBytes / sizeof(ScriptNode);
    for (int i = 0; i < CScriptCompiler::FunctionCount(); ++i) {
        const ScriptFunction* fn = CScriptCompiler::FunctionAt(i);
        if (!fn) continue;
        const int32_t index = static_cast<int32_t>(gFunctions.size());
        gFunctions.push_back(ScriptMemory::ToOffset(fn));
        uint32_t count = 0;
        for (ScriptAddr at = fn->code; at != kNoAddr && count < maxNodes; ++count) {
            if (at < ScriptMemory::kCodeStart || !ScriptMemory::Contains(at, sizeof(ScriptNode))) break;
            const ScriptNode* nd = NodeAt(at);
            gNodes.push_back({at, index, 0});
            if (nd->opcode == OpPushConst && nd->operand == kConstString && nd->pointer != kNoAddr)
                gLiterals.push_back(nd->pointer);
            at = nd->next;
        }
    }
    std::sort(gNodes.begin(), gNodes.end(), [](const NodeEntry& a, const NodeEntry& b) { return a.node < b.node; });
    std::sort(gLiterals.begin(), gLiterals.end());
    gLiterals.erase(std::unique(gLiterals.begin(), gLiterals.end()), gLiterals.end());
    BuildCode();
}

// Index of the function that holds node, or -1 when it is no node of the script.
int FunctionOfNode(ScriptAddr node)
{
    auto it = std::lower_bound(gNodes.begin(), gNodes.end(), node,
                               [](const NodeEntry& e, ScriptAddr v) { return e.node < v; });
    return it != gNodes.end() && it->node == node ? it->function : -1;
}

// --- Decoded code of the step ------------------------------------------------------------------------
//
// The step runs the compiled nodes from an array that holds each function's nodes in list order,
// one entry a node, so that the next instruction is the next entry rather than a link to load.
// Some runs of nodes the compiler emits for common statements also get a combined entry at their
// first node ("i = i + 1", "x op constant", a comparison and its jump): it does the work of the
// whole run at once, leaving the stack and registers as the single nodes would, and is taken only
// when its operands are what it expects and the budget holds all of its nodes; otherwise the
// first node runs alone. Entry 0 stands for a node that has no entry (the long way).

int FunctionIndex(ScriptAddr fn);

enum StepHandler : uint16_t {
    kDoLoad, kDoPushConst, kDoPop, kDoStore, kDoAdd, kDoSub, kDoMul, kDoDivMod, kDoCompare,
    kDoJump, kDoJumpIf, kDoCall, kDoReturn, kDoSlow,
    // Combined runs.
    kDoVarConstArith,   // LoadVar scalar; PushConst int; Add, Sub or Mul
    kDoVarConstCompare, // LoadVar scalar; PushConst int; Compare
    kDoVarConstBranch,  // LoadVar scalar; PushConst int; Compare; JumpIfFalse or JumpIfTrue (no push)
    kDoConstArith,      // PushConst int; Add, Sub, Mul, Compare, or Div or Mod by a constant not 0
    kDoStorePop,        // Store; Pop
    kDoAddToVar,        // LoadAddress scalar x; LoadVar scalar x; PushConst int; Add; Store; Pop
    kHandlerCount
};

struct Insn {
    uint16_t handler;
    uint16_t plain;      // the handler of this node alone
    int32_t length;      // nodes the handler stands for
    int32_t operand, operand2;
    int32_t constant;    // the integer of a combined run's PushConst
    int32_t opcode;      // the node's opcode
    int32_t op;          // a combined run's operator opcode
    int32_t token;       // a combined comparison's operator token
    bool jumpOn;         // a combined branch jumps when the comparison is this
    uint32_t target;     // jump target, or the callee's first node; 0 when it has no entry
    ScriptAddr node;
    ScriptAddr pointer;
    const ScriptFunction* callee;
    const char* calleeName;
};

std::vector<Insn> gCode;

void ForgetCode() { gCode.clear(); }

// Position of node in gCode, or 0.
uint32_t PcOf(ScriptAddr node)
{
    auto it = std::lower_bound(gNodes.begin(), gNodes.end(), node,
                               [](const NodeEntry& e, ScriptAddr v) { return e.node < v; });
    return it != gNodes.end() && it->node == node ? it->pc : 0;
}

uint16_t PlainHandler(int32_t opcode)
{
    switch (opcode) {
    case OpLoadVar:
    case OpLoadAddress: return kDoLoad;
    case OpPushConst: return kDoPushConst;
    case OpPop: return kDoPop;
    case OpStore: return kDoStore;
    case OpAdd: return kDoAdd;
    case OpSub: return kDoSub;
    case OpMul: return kDoMul;
    case OpDiv:
    case OpMod: return kDoDivMod;
    case OpCompare: return kDoCompare;
    case OpJump: return kDoJump;
    case OpJumpIfFalse:
    case OpJumpIfTrue: return kDoJumpIf;
    case OpCall: return kDoCall;
    case OpReturn: return kDoReturn;
    default: return kDoSlow;
    }
}

bool IsScalar(const Insn& in, int32_t opcode) { return in.opcode == opcode && in.operand2 == StorageScalar; }
bool IsIntConst(const Insn& in) { return in.opcode == OpPushConst && in.operand == kConstInt; }

// The combined handler that starts at code[at], with its length; kDoSlow when none. last is the
// function's end (its closing entry).
uint16_t Combine(size_t at, size_t last, int32_t* length)
{
    const auto has = [&](size_t n) { return at + n <= last; };
    const Insn* c = &gCode[at];
    if (has(6) && IsScalar(c[0], OpLoadAddress) && IsScalar(c[1], OpLoadVar) && c[1].operand == c[0].operand &&
        IsIntConst(c[2]) && c[3].opcode == OpAdd && c[4].opcode == OpStore && c[5].opcode == OpPop) {
        *length = 6;
        return kDoAddToVar;
    }
    if (has(3) && IsScalar(c[0], OpLoadVar) && IsIntConst(c[1])) {
        const int32_t op = c[2].opcode;
        if (op == OpCompare && has(4) && (c[3].opcode == OpJumpIfFalse || c[3].opcode == OpJumpIfTrue) &&
            c[3].operand2 != 1 && c[3].target != 0) {
            *length = 4;
            return kDoVarConstBranch;
        }
        if (op == OpCompare) {
            *length = 3;
            return kDoVarConstCompare;
        }
        if (op == OpAdd || op == OpSub || op == OpMul) {
            *length = 3;
            return kDoVarConstArith;
        }
    }
    if (has(2) && IsIntConst(c[0])) {
        const int32_t op = c[1].opcode;
        if (op == OpAdd || op == OpSub || op == OpMul || op == OpCompare ||
            ((op == OpDiv || op == OpMod) && c[0].operand2 != 0)) {
            *length = 2;
            return kDoConstArith;
        }
    }
    if (has(2) && c[0].opcode == OpStore && c[1].opcode == OpPop) {
        *length = 2;
        return kDoStorePop;
    }
    return kDoSlow;
}

void BuildCode()
{
    gCode.assign(1, Insn{kDoSlow, kDoSlow, 1, 0, 0, 0, -1, 0, 0, false, 0, kNoAddr, kNoAddr, nullptr, nullptr});
    // The functions' nodes in list order, each list closed by an entry for where its last link
    // leads (kNoAddr after a well-formed function), which takes the long way.
    std::vector<std::pair<size_t, size_t>> ranges;
    const uint32_t maxNodes = ScriptMemory::kBlockBytes / sizeof(ScriptNode);
    for (ScriptAddr fnAt : gFunctions) {
        const ScriptFunction* fn = FunctionAt(fnAt);
        const size_t first = gCode.size();
        ScriptAddr at = fn->code;
        for (uint32_t count = 0; at != kNoAddr && count < maxNodes; ++count) {
            if (at < ScriptMemory::kCodeStart || !ScriptMemory::Contains(at, sizeof(ScriptNode))) break;
            const ScriptNode* nd = NodeAt(at);
            const uint16_t plain = PlainHandler(nd->opcode);
            gCode.push_back(Insn{plain, plain, 1, nd->operand, nd->operand2, 0, nd->opcode, 0, 0, false, 0, at,
                                 nd->pointer, nullptr, nullptr});
            at = nd->next;
        }
        ranges.push_back({first, gCode.size()});
        gCode.push_back(Insn{kDoSlow, kDoSlow, 1, 0, 0, 0, -1, 0, 0, false, 0, at, kNoAddr, nullptr, nullptr});
    }
    for (NodeEntry& e : gNodes) e.pc = 0;
    for (size_t pc = 1; pc < gCode.size(); ++pc) {
        if (gCode[pc].opcode < 0) continue;
        auto it = std::lower_bound(gNodes.begin(), gNodes.end(), gCode[pc].node,
                                   [](const NodeEntry& e, ScriptAddr v) { return e.node < v; });
        if (it != gNodes.end() && it->node == gCode[pc].node && it->pc == 0) it->pc = static_cast<uint32_t>(pc);
    }
    for (size_t pc = 1; pc < gCode.size(); ++pc) {
        Insn& in = gCode[pc];
        if (in.opcode == OpJump || in.opcode == OpJumpIfFalse || in.opcode == OpJumpIfTrue) {
            in.target = PcOf(in.pointer);
        } else if (in.opcode == OpCall && FunctionIndex(in.pointer) >= 0) {
            in.callee = FunctionAt(in.pointer);
            in.calleeName = FunctionName(in.pointer);
            in.target = PcOf(in.callee->code);
            if (in.target == 0) in.handler = in.plain = kDoSlow;
        }
    }
    for (const auto& [first, last] : ranges) {
        for (size_t pc = first; pc < last; ++pc) {
            int32_t length = 1;
            const uint16_t combined = Combine(pc, last, &length);
            if (combined == kDoSlow) continue;
            Insn& in = gCode[pc];
            const Insn* c = &gCode[pc];
            in.handler = combined;
            in.length = length;
            switch (combined) {
            case kDoAddToVar: in.constant = c[2].operand2; break;
            case kDoVarConstBranch:
                in.constant = c[1].operand2;
                in.token = c[2].operand;
                in.jumpOn = c[3].opcode == OpJumpIfTrue;
                in.target = c[3].target;
                break;
            case kDoVarConstCompare: in.constant = c[1].operand2; in.token = c[2].operand; break;
            case kDoVarConstArith: in.constant = c[1].operand2; in.op = c[2].opcode; break;
            case kDoConstArith: in.constant = c[0].operand2; in.op = c[1].opcode; in.token = c[1].operand; break;
            default: break;
            }
        }
    }
}

int FunctionIndex(ScriptAddr fn)
{
    for (size_t i = 0; i < gFunctions.size(); ++i)
        if (gFunctions[i] == fn) return static_cast<int>(i);
    return -1;
}

bool IsLiteral(ScriptAddr text) { return std::binary_search(gLiterals.begin(), gLiterals.end(), text); }

// --- Snapshot words kept in the block's spare bytes -------------------------------------------------

uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
void WriteU32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// Where the snapshot keeps what the machine adds to it (see GameState.h).
inline uint8_t* StoreUsedField(ScriptSnapshot& s) { return s.reserved13270; }
inline uint8_t* FingerprintField(ScriptSnapshot& s) { return s.reserved15800; }
inline uint8_t* FunctionField(ScriptSnapshot& s) { return s.reserved15810; }

const char* CheckSnapshot(ScriptSnapshot& s, const GameState& gs);

} // namespace

// --- Public operations ----------------------------------------------------------------------------------

Host& GetHost() { return gHost; }

Host DefaultHost()
{
    Host h{};
    h.CmdWait = CmdWait;
    h.StartLeaf = CEffectManager::StartLeaf;
    h.StartSnow = CEffectManager::StartSnow;
    h.StartRain = CEffectManager::StartRain;
    h.StartCrowd = CEffectManager::StartCrowd;
    h.StartCrowdShadow = CEffectManager::StartCrowdShadow;
    h.StartSun = CEffectManager::StartSun;
    h.StartFilm = CEffectManager::StartFilm;
    h.StartWing = CEffectManager::StartWing;
    h.StopAllEffects = CEffectManager::StopAll;
    // The picture stage.
    h.CmdPicture = CmdPicture;
    h.CmdOverlap = CmdOverlap;
    h.CmdMove = CmdMove;
    h.CmdSetKey = CmdSetKey;
    h.CmdCamera = CmdCamera;
    h.CmdFade = CmdFade;
    h.CmdFadeIn = CmdFadeIn;
    h.CmdFadeOut = CmdFadeOut;
    h.ClearLayer = CPictureStage::ClearLayer;
    h.Quake = CPictureStage::Quake;
    h.SetColorFilter = CPictureStage::SetColorFilter;
    // Choices, movies, overlays, buttons, auto mode and the system commands.
    h.CmdSelect = CmdSelect;
    h.GetChoiceResult = CChoiceWindow::GetResult;
    h.IsChoiceOpen = [] { return LiveState().choiceActive != 0; };
    h.CmdMovie = CmdMovie;
    h.UsesDirect3D = [] { return SystemManager::UseDirect3D != 0; };
    h.IsMoviePlaying = KilnMedia::IsPlay;
    h.StopMovie = [](int slot) {
        KilnMedia::Stop(slot);
        KilnMedia::Release(slot);
    };
    h.CmdBlack = CmdBlack;
    h.CmdBlackIn = CmdBlackIn;
    h.CmdBlackOut = CmdBlackOut;
    h.CmdWhite = CmdWhite;
    h.CmdWhiteIn = CmdWhiteIn;
    h.CmdWhiteOut = CmdWhiteOut;
    h.CmdSetButton = CmdSetButton;
    h.SetButton = CButtonManager::SetButton;
    h.SetHoverButton = CButtonManager::SetHoverButton;
    h.HasButtons = [] { return CButtonManager::ButtonsShown != 0; };
    h.CmdAutoPlayOn = CmdAutoPlayOn;
    h.HasPictureKey = SystemManager::HasPictureKey;
    h.ForgetBuiltPage = [] { CSidebar::BuiltPage = -1; };
    h.Quit = Kiln::Exit;
    // Sound
    h.CmdBgm = CmdBgm;
    h.CmdBgmOnce = CmdBgmOnce;
    h.CmdSe = CmdSe;
    h.CmdLoopSe = CmdLoopSe;
    h.CmdStopSe = CmdStopSe;
    h.CmdBgc = CmdBgc;
    h.FadeOutBgm = CSoundManager::FadeOutBgm;
    h.StopSe = CSoundManager::StopSe;
    h.StopVoice = CSoundManager::StopVoice;
    h.HasSceneKey = SystemManager::HasSceneKey;
    h.AddSceneKey = SystemManager::AddSceneKey;
    h.LoadGame = SystemManager::LoadGame;
    h.CloseSidebar = CSidebar::Close;
    h.ResetButtonResult = CButtonManager::ResetResult;
    h.GetButtonResult = CButtonManager::GetResult;
    h.ClearButton = CButtonManager::ClearButton;
    h.CgAddEntry = CCgGallery::AddEntry;
    h.CgOpen = CCgGallery::Open;
    h.CgClose = CCgGallery::Close;
    h.SceneSetEntryKey = CSceneGallery::SetEntryKey;
    h.SceneAddEntry = CSceneGallery::AddEntry;
    h.SceneOpen = CSceneGallery::Open;
    h.SceneClose = CSceneGallery::Close;
    h.Trace = [](const char* text) { SystemManager::Trace("%s", text); };
    // The message window, its frame and the input tests.
    h.ShowMessage = ShowMessage;
    h.CmdVoicePrefix = CmdVoicePrefix;
    h.CmdOpenWindow = CmdOpenWindow;
    h.CmdCloseWindow = CmdCloseWindow;
    h.IsAdvanceRequested = IsAdvanceRequested;
    h.IsSkipHeld = IsSkipHeld;
    h.RefreshInput = KilnInput::Refresh;
    h.ResetMessageText = CMessageWindow::ClearText;
    h.SetLineSpacing = [](int spacing) {
        if (FontFx* text = CMessageWindow::Text()) text->SetLineSpacing(spacing);
    };
    h.IsMessageShown = CMessageWindow::IsShown;
    h.ShowWholeMessage = [] {
        if (FontFx* text = CMessageWindow::Text()) text->ForNew(CMessageWindow::OnPlain);
    };
    h.StartMessageClock = [] { CMessageWindow::StartContinuation(0); };
    h.ReloadMessageFont = CMessageWindow::ReloadFont;
    h.PlayVoice = CSoundManager::PlayVoice;
    h.IsVoicePlaying = CSoundManager::IsVoicePlaying;
    return h;
}

bool Init()
{
    GameState& gs = LiveState();
    memset(gs.machineWords, 0, sizeof gs.machineWords);
    gs.machineRunning = 0;
    gs.windowX = gSettings.TextWindow.X;
    gs.windowY = gSettings.TextWindow.Y;
    gs.windowAnim.lag = 1.0f;
    gs.windowAnim.turn = 180.0f;
    gs.windowAnim.alpha = 0;
    gs.windowAnim.state = 1; // open but invisible until the first "openwindow"
    ResetUserAutoDelay();
    LoadWindowFrame();
    BindKeys();
    for (VoicePrefix& vp : gs.voicePrefixes) memset(vp.speaker, 0, sizeof vp.speaker);
    gs.voiceOnceSet = 0;
    gs.speakerShown = 0;

    m = Machine{};
    memset(gFrames, 0, sizeof gFrames);
    ScriptStrings::Clear();
    ForgetIndex();
    return ScriptMemory::Init(__FILE__, 227);
}

bool Start(const char* scriptName)
{
    if (!ScriptMemory::IsReady()) return false;
    CScriptCompiler::SetUseNovelMode(gSettings.Adventure.UseNovelMode);
    // The script that ran before is forgotten first. A compile-error box runs a frame (the frame
    // hook) and a frame steps the machine, while the old registers and call frames name code that
    // the compile is writing over (a snapshot would read their names there); its texts would ride
    // along in saves. This holds too when no new main comes back.
    m.started = false;
    SaveFiles::SetSavePoint(false);
    m.main = m.function = m.node = kNoAddr;
    m.depth = 0;
    m.top = 0;
    m.frameBase = 0;
    memset(gFrames, 0, sizeof gFrames);
    ScriptStrings::Clear();
    ForgetIndex();
    ScriptFunction* main = CScriptCompiler::CompileFile(scriptName);
    if (!main) return false;
    BuildIndex();
    m.fingerprint = HashCodeArea();
    m.main = m.function = ScriptMemory::ToOffset(main);
    m.node = main->code;
    // main takes no arguments; one declared with parameters never runs (the error flag is set).
    uint32_t base;
    if (CheckFrame(main, 0, &base)) BuildFrame(main, 0, base);
    SetLastEnteredName("main");
    LiveState().machineRunning = 1;
    m.started = true;
    return true;
}

void Restart()
{
    GameState& gs = LiveState();
    SaveFiles::SetSavePoint(false);
    ClearAll(gHost.ClearLayer, kLayers);
    ClearAll(gHost.ClearButton, kButtons);
    if (gHost.FadeOutBgm) gHost.FadeOutBgm();
    ClearAll(gHost.StopSe, kSeChannels);

    gs.clickWaitMark1 = 0;
    gs.clickWaitMark2 = 0;
    gs.novelMode = 0;
    gs.speakerShown = 0;
    gs.choiceActive = 0;
    if (gHost.CloseSidebar) gHost.CloseSidebar();
    if (gHost.StopAllEffects) gHost.StopAllEffects();
    gs.blackLevel = gs.blackStep = 0;
    gs.whiteLevel = gs.whiteStep = 0;

    if (m.started) {
        const ScriptFunction* main = FunctionAt(m.main);
        m.top = 0;
        m.depth = 0;
        m.function = m.main;
        BuildFrame(main, 0, 0);
        m.node = main->code;
        ScriptStrings::Clear();
    }
    if (gHost.ReloadMessageFont) gHost.ReloadMessageFont(false);
}

void Release()
{
    ReleaseWindowFrame();
    ScriptMemory::Release();
    m.started = false;
    ForgetIndex();
}

namespace {

// One instruction on the machine's registers. False when the step ends here (a wait, or main
// ran off its end); a run-time error sets m.leave.
bool Execute(const ScriptNode* nd)
{
    switch (nd->opcode) {
    case OpLoadVar:
    case OpLoadAddress: {
        uint32_t target;
        if (ResolveVariable(nd, &target)) {
            if (nd->opcode == OpLoadVar) {
                const ScriptValue v = *StackAt(target);
                PushRaw(v.type, v.value);
            } else {
                PushRaw(ValueRef, static_cast<int32_t>(target * sizeof(ScriptValue)));
            }
        }
        m.node = nd->next;
        break;
    }
    case OpPushConst:
        if (nd->operand == kConstInt) PushRaw(ValueInt, nd->operand2);
        else if (nd->operand == kConstString) PushRaw(ValueString, static_cast<int32_t>(nd->pointer));
        m.node = nd->next;
        break;
    case OpPop: {
        ScriptValue v;
        Pop(v);
        m.node = nd->next;
        break;
    }
    case OpStore: {
        ScriptValue value, ref;
        if (Pop(value) && Pop(ref)) {
            const uint32_t word = static_cast<uint32_t>(ref.value);
            if (ref.type != ValueRef || word % sizeof(ScriptValue) != 0 || word / sizeof(ScriptValue) >= m.top) {
                FatalOutsideFrame();
            } else {
                *StackAt(word / sizeof(ScriptValue)) = value;
                PushRaw(value.type, value.value);
            }
        }
        m.node = nd->next;
        break;
    }
    case OpAdd:
        Add();
        m.node = nd->next;
        break;
    case OpSub:
    case OpMul: {
        int32_t l, r;
        if (PopIntegers(&l, &r)) {
            const int64_t v = nd->opcode == OpSub ? static_cast<int64_t>(l) - r : static_cast<int64_t>(l) * r;
            PushRaw(ValueInt, Wrap(v));
        }
        m.node = nd->next;
        break;
    }
    case OpDiv:
    case OpMod: {
        int32_t l, r;
        if (PopIntegers(&l, &r)) {
            m.right = r;
            PushRaw(ValueInt, nd->opcode == OpDiv ? Divide(l, r) : Modulo(l, r));
        }
        m.node = nd->next;
        break;
    }
    case OpNeg: {
        ScriptValue v;
        if (Pop(v)) PushRaw(ValueInt, Wrap(-static_cast<int64_t>(ToInt(v))));
        m.node = nd->next;
        break;
    }
    case OpCompare:
        CompareValues(nd->operand);
        m.node = nd->next;
        break;
    case OpReturn: {
        ScriptValue result;
        if (!Pop(result)) break;
        m.top = m.frameBase;
        PushRaw(result.type, result.value);
        if (m.depth == 0) {
            // main ran off its end (or returned): the script starts again, from the next frame.
            Restart();
            return false;
        }
        const Frame& f = gFrames[--m.depth];
        m.function = f.callerFunction;
        m.frameBase = f.callerFrameBase;
        m.node = NodeAt(f.returnNode)->next;
        break;
    }
    case OpJump:
        m.node = nd->pointer;
        break;
    case OpJumpIfFalse:
    case OpJumpIfTrue: {
        ScriptValue v;
        if (!Pop(v)) break;
        const bool jumpOn = nd->opcode == OpJumpIfTrue;
        if (IsTrue(v) == jumpOn) {
            if (nd->operand2 == 1) PushRaw(ValueInt, jumpOn ? 1 : 0);
            m.node = nd->pointer;
        } else {
            m.node = nd->next;
        }
        break;
    }
    case OpCall: {
        if (m.depth >= kMaxCallDepth) {
            Fatal(SJ("関数呼び出しが深すぎます"));
            break;
        }
        const ScriptFunction* callee = FunctionAt(nd->pointer);
        uint32_t base;
        if (!CheckFrame(callee, ParamsOf(callee), &base)) break;
        Frame& f = gFrames[m.depth++];
        f.named = true;
        f.callerFunction = m.function;
        f.callerStackTop = m.top;
        f.returnNode = m.node;
        f.callerFrameBase = m.frameBase;
        f.returnPc = 0;
        m.function = nd->pointer;
        SetLastEnteredName(FunctionName(m.function));
        BuildFrame(callee, ParamsOf(callee), base);
        m.node = callee->code;
        break;
    }
    default:
        switch (Command(nd)) {
        case Flow::Next:
            m.node = nd->next;
            break;
        case Flow::Wait:
            return false;
        case Flow::NextAndReturn:
            m.node = nd->next;
            return false;
        case Flow::Jumped:
            break;
        }
        break;
    }
    return true;
}

uint32_t CurrentSlots() { return m.function ? SlotsOf(FunctionAt(m.function)) : 0; }

// The store of the step: the value on top copied through the reference below it into a stack
// value under both, which becomes the value. False, with nothing written, for any other form.
inline bool StoreThroughReference(ScriptValue* stack, uint32_t top)
{
    if (top < 2 || stack[top - 2].type != ValueRef) return false;
    const uint32_t word = static_cast<uint32_t>(stack[top - 2].value);
    if (word % sizeof(ScriptValue) != 0 || word / sizeof(ScriptValue) >= top - 2) return false;
    const ScriptValue value = stack[top - 1];
    stack[word / sizeof(ScriptValue)] = value;
    stack[top - 2].type = value.type;
    stack[top - 2].value = value.value;
    return true;
}

} // namespace

void Step()
{
    if (LiveState().machineRunning != 1 || !m.started || ScriptMemory::HasError()) return;
    m.leave = false;
    m.errorShown = false;

    // The common instructions run from the decoded code on local copies of the registers and
    // jump straight from one to the next through a table of labels; everything else, and the
    // unusual forms of the common ones, go through Execute with the registers written back first
    // and read again after.
    if (gCode.empty()) return;
    static const void* const kLabels[kHandlerCount] = {
        &&doLoad, &&doPushConst, &&doPop, &&doStore, &&doAdd, &&doSub, &&doMul, &&doDivMod, &&doCompare,
        &&doJump, &&doJumpIf, &&doCall, &&doReturn, &&doSlow,
        &&doVarConstArith, &&doVarConstCompare, &&doVarConstBranch, &&doConstArith, &&doStorePop, &&doAddToVar,
    };
    ScriptValue* const stack = ScriptMemory::StackBase();
    constexpr uint32_t kLimit = kStackValues;
    const Insn* const code = gCode.data();
    const uint32_t codeSize = static_cast<uint32_t>(gCode.size());
    uint32_t top = m.top;
    uint32_t frameBase = m.frameBase;
    ScriptAddr function = m.function;
    int depth = m.depth;
    uint32_t slots = CurrentSlots();
    int32_t right = m.right, left = m.left;
    // Units left; the charge of a long instruction may take it below 0.
    int64_t budget = gStepBudget;
    int64_t charged = 0; // units charged beyond the instructions themselves
    m.charged = 0;
    // The node to run when it has no entry of its own (entry 0).
    ScriptAddr away = m.node;
    uint32_t pc = PcOf(m.node);
    const Insn* in = nullptr;
    const auto writeBack = [&](ScriptAddr node) {
        m.top = top;
        m.node = node;
        m.frameBase = frameBase;
        m.function = function;
        m.depth = depth;
        m.right = right;
        m.left = left;
    };

#define DISPATCH()                                                                                   \
    do {                                                                                             \
        if (budget <= 0) goto done;                                                                  \
        in = code + pc;                                                                              \
        goto *kLabels[in->handler];                                                                  \
    } while (0)
// This node alone, when a combined entry does not apply.
#define PLAIN() goto *kLabels[in->plain]
#define INTEGER_PAIR() (top >= 2 && stack[top - 1].type == ValueInt && stack[top - 2].type == ValueInt)

    DISPATCH();

doLoad: {
    // A scalar, or an array element whose integer index stays inside the frame.
    int64_t slot = in->operand;
    uint32_t at = top;
    if (in->operand2 == StorageArray) {
        if (top == 0 || stack[top - 1].type != ValueInt) goto doSlow;
        at = top - 1;
        slot += stack[at].value;
    } else if (in->operand2 != StorageScalar) {
        goto doSlow;
    }
    if (slot < 0 || slot >= slots || at >= kLimit) goto doSlow;
    const uint32_t index = frameBase + static_cast<uint32_t>(slot);
    if (in->opcode == OpLoadVar) {
        stack[at].type = stack[index].type;
        stack[at].value = stack[index].value;
    } else {
        stack[at].type = ValueRef;
        stack[at].value = static_cast<int32_t>(index * sizeof(ScriptValue));
    }
    top = at + 1;
    --budget;
    ++pc;
    DISPATCH();
}
doPushConst:
    if (in->operand != kConstInt || top >= kLimit) goto doSlow;
    stack[top].type = ValueInt;
    stack[top].value = in->operand2;
    ++top;
    --budget;
    ++pc;
    DISPATCH();
doPop:
    if (top == 0) goto doSlow;
    --top;
    --budget;
    ++pc;
    DISPATCH();
doStore:
    if (!StoreThroughReference(stack, top)) goto doSlow;
    --top;
    --budget;
    ++pc;
    DISPATCH();
doAdd:
    if (!INTEGER_PAIR()) goto doSlow;
    right = stack[top - 1].value;
    left = stack[top - 2].value;
    --top;
    stack[top - 1].value = Wrap(static_cast<int64_t>(left) + right);
    --budget;
    ++pc;
    DISPATCH();
doSub:
    if (!INTEGER_PAIR()) goto doSlow;
    --top;
    stack[top - 1].value = Wrap(static_cast<int64_t>(stack[top - 1].value) - stack[top].value);
    --budget;
    ++pc;
    DISPATCH();
doMul:
    if (!INTEGER_PAIR()) goto doSlow;
    --top;
    stack[top - 1].value = Wrap(static_cast<int64_t>(stack[top - 1].value) * stack[top].value);
    --budget;
    ++pc;
    DISPATCH();
doDivMod: {
    if (!INTEGER_PAIR() || stack[top - 1].value == 0) goto doSlow;
    const int32_t r = stack[top - 1].value;
    const int32_t l = stack[top - 2].value;
    right = r;
    --top;
    stack[top - 1].value = in->opcode == OpDiv ? Divide(l, r) : Modulo(l, r);
    --budget;
    ++pc;
    DISPATCH();
}
doCompare:
    if (!INTEGER_PAIR()) goto doSlow;
    right = stack[top - 1].value;
    left = stack[top - 2].value;
    --top;
    stack[top - 1].value = Compare(in->operand, left, right) ? 1 : 0;
    --budget;
    ++pc;
    DISPATCH();
doJump:
    --budget;
    pc = in->target;
    away = in->pointer;
    DISPATCH();
doJumpIf: {
    if (top == 0) goto doSlow;
    const ScriptValue& v = stack[--top];
    const bool truth = v.type != ValueInt || v.value != 0;
    const bool jumpOn = in->opcode == OpJumpIfTrue;
    --budget;
    if (truth == jumpOn) {
        if (in->operand2 == 1) {
            stack[top].type = ValueInt;
            stack[top].value = jumpOn ? 1 : 0;
            ++top;
        }
        pc = in->target;
        away = in->pointer;
    } else {
        ++pc;
    }
    DISPATCH();
}
doCall: {
    if (depth >= kMaxCallDepth) goto doSlow;
    const ScriptFunction* callee = in->callee;
    const uint32_t params = ParamsOf(callee);
    const uint32_t calleeSlots = SlotsOf(callee);
    if (params > top || top - params + calleeSlots >= kLimit) goto doSlow;
    const uint32_t base = top - params;
    Frame& f = gFrames[depth++];
    f.named = true;
    f.callerFunction = function;
    f.callerStackTop = top;
    f.returnNode = in->node;
    f.callerFrameBase = frameBase;
    f.returnPc = pc;
    function = in->pointer;
    SetLastEnteredName(in->calleeName);
    memset(stack + base + params, 0, (calleeSlots - params) * sizeof(ScriptValue));
    frameBase = base;
    top = base + calleeSlots;
    slots = calleeSlots;
    --budget;
    pc = in->target;
    DISPATCH();
}
doReturn: {
    if (top == 0 || depth == 0 || frameBase >= kLimit || gFrames[depth - 1].returnPc == 0) goto doSlow;
    const ScriptValue result = stack[top - 1];
    top = frameBase;
    stack[top].type = result.type;
    stack[top].value = result.value;
    ++top;
    const Frame& f = gFrames[--depth];
    function = f.callerFunction;
    frameBase = f.callerFrameBase;
    slots = SlotsOf(FunctionAt(function));
    --budget;
    pc = f.returnPc + 1;
    DISPATCH();
}

// --- Combined runs: the same writes as their nodes one by one ---------------------------------------
doVarConstArith: {
    const uint32_t index = frameBase + static_cast<uint32_t>(in->operand);
    if (budget < 3 || in->operand < 0 || in->operand >= static_cast<int32_t>(slots) || top + 1 >= kLimit ||
        stack[index].type != ValueInt)
        PLAIN();
    const int32_t x = stack[index].value;
    const int32_t k = in->constant;
    int32_t r;
    if (in->op == OpAdd) {
        right = k;
        left = x;
        r = Wrap(static_cast<int64_t>(x) + k);
    } else if (in->op == OpSub) {
        r = Wrap(static_cast<int64_t>(x) - k);
    } else {
        r = Wrap(static_cast<int64_t>(x) * k);
    }
    stack[top].type = ValueInt;
    stack[top].value = r;
    stack[top + 1].type = ValueInt;
    stack[top + 1].value = k;
    ++top;
    budget -= 3;
    pc += 3;
    DISPATCH();
}
doVarConstCompare:
doVarConstBranch: {
    const uint32_t index = frameBase + static_cast<uint32_t>(in->operand);
    if (budget < in->length || in->operand < 0 || in->operand >= static_cast<int32_t>(slots) || top + 1 >= kLimit ||
        stack[index].type != ValueInt)
        PLAIN();
    right = in->constant;
    left = stack[index].value;
    const bool truth = Compare(in->token, left, right);
    stack[top].type = ValueInt;
    stack[top].value = truth ? 1 : 0;
    stack[top + 1].type = ValueInt;
    stack[top + 1].value = right;
    budget -= in->length;
    if (in->handler == kDoVarConstCompare) {
        ++top;
        pc += 3;
    } else if (truth == in->jumpOn) {
        pc = in->target;
    } else {
        pc += 4;
    }
    DISPATCH();
}
doConstArith: {
    if (budget < 2 || top == 0 || top >= kLimit || stack[top - 1].type != ValueInt) PLAIN();
    const int32_t k = in->constant;
    const int32_t l = stack[top - 1].value;
    int32_t r;
    switch (in->op) {
    case OpAdd: right = k; left = l; r = Wrap(static_cast<int64_t>(l) + k); break;
    case OpSub: r = Wrap(static_cast<int64_t>(l) - k); break;
    case OpMul: r = Wrap(static_cast<int64_t>(l) * k); break;
    case OpDiv: right = k; r = Divide(l, k); break;
    case OpMod: right = k; r = Modulo(l, k); break;
    default: right = k; left = l; r = Compare(in->token, l, k) ? 1 : 0; break;
    }
    stack[top].type = ValueInt;
    stack[top].value = k;
    stack[top - 1].value = r;
    budget -= 2;
    pc += 2;
    DISPATCH();
}
doStorePop:
    if (budget < 2 || !StoreThroughReference(stack, top)) PLAIN();
    top -= 2;
    budget -= 2;
    pc += 2;
    DISPATCH();
doAddToVar: {
    // x = x + k: the reference, the copy and the constant pushed, added, stored and dropped.
    const uint32_t index = frameBase + static_cast<uint32_t>(in->operand);
    if (budget < 6 || in->operand < 0 || in->operand >= static_cast<int32_t>(slots) || top + 2 >= kLimit ||
        index >= top || stack[index].type != ValueInt)
        PLAIN();
    const int32_t x = stack[index].value;
    const int32_t k = in->constant;
    const int32_t r = Wrap(static_cast<int64_t>(x) + k);
    right = k;
    left = x;
    stack[top + 2].type = ValueInt;
    stack[top + 2].value = k;
    stack[top + 1].type = ValueInt;
    stack[top + 1].value = r;
    stack[index] = stack[top + 1];
    stack[top].type = ValueInt;
    stack[top].value = r;
    budget -= 6;
    pc += 6;
    DISPATCH();
}

doSlow: {
    const ScriptAddr node = pc == 0 ? away : in->node;
    writeBack(node);
    if (node < ScriptMemory::kCodeStart || node > ScriptMemory::kBlockBytes - sizeof(ScriptNode)) {
        Fatal(SJ("不正な命令位置"));
        goto finish;
    }
    --budget;
    const bool goOn = Execute(NodeAt(node));
    budget -= m.charged;
    charged += m.charged;
    m.charged = 0;
    top = m.top;
    frameBase = m.frameBase;
    function = m.function;
    depth = m.depth;
    right = m.right;
    left = m.left;
    slots = CurrentSlots();
    // Most instructions go on with the next entry.
    pc = pc != 0 && pc + 1 < codeSize && code[pc + 1].node == m.node ? pc + 1 : PcOf(m.node);
    away = m.node;
    if (!goOn || m.leave) goto finish;
    DISPATCH();
}
#undef DISPATCH
#undef PLAIN
#undef INTEGER_PAIR

done:
    writeBack(pc == 0 ? away : code[pc].node);
finish:
    const int64_t spent = gStepBudget - budget;
    m.units += static_cast<uint64_t>(spent);
    m.instructions += static_cast<uint64_t>(spent - charged);
}

void SetStepBudget(int units) { gStepBudget = units > 0 ? units : kStepBudget; }

// --- Snapshot ---------------------------------------------------------------------------------------------

void Snapshot()
{
    GameState& gs = LiveState();
    ScriptSnapshot& s = gs.snapshot;
    if (ScriptMemory::IsReady()) memcpy(s.stack, ScriptMemory::StackBase(), sizeof s.stack);
    s.stackTop = m.top * sizeof(ScriptValue);
    s.currentNode = m.node;
    s.frameBase = m.frameBase * sizeof(ScriptValue);
    for (int k = 0; k < kMaxCallDepth; ++k) {
        CallFrame& out = s.frames[k];
        const Frame& f = gFrames[k];
        if (f.named) {
            memset(out.callerName, 0, sizeof out.callerName);
            Sjis::CopyBounded(out.callerName, sizeof out.callerName, FunctionName(f.callerFunction));
        } else {
            memcpy(out.callerName, f.callerName, sizeof out.callerName);
        }
        out.callerFunction = f.callerFunction;
        out.callerStackTop = f.callerStackTop * sizeof(ScriptValue);
        out.returnNode = f.returnNode;
        out.callerFrameBase = f.callerFrameBase * sizeof(ScriptValue);
    }
    s.callDepth = m.depth;
    s.rightOperand = m.right;
    s.leftOperand = m.left;

    const uint64_t fp = m.fingerprint;
    memcpy(FingerprintField(s), &fp, sizeof fp);
    WriteU32(FunctionField(s), m.function);
    WriteU32(StoreUsedField(s), ScriptStrings::UsedBytes());
    static_assert(sizeof gs.unused9B21 == ScriptStrings::kCapacity);
    memcpy(gs.unused9B21, ScriptStrings::Bytes(), ScriptStrings::kCapacity);

    SavePointState() = gs;
    SaveFiles::SetSavePoint(true);
}

namespace {

bool gTextStarts[ScriptStrings::kCapacity];

bool IsStackAddress(uint32_t address, uint32_t limitValues)
{
    return address % sizeof(ScriptValue) == 0 && address / sizeof(ScriptValue) <= limitValues;
}

// Null when the snapshot fits the compiled script, else why it does not.
const char* CheckSnapshot(ScriptSnapshot& s, const GameState& gs)
{
    if (!m.started || !ScriptMemory::IsReady()) return "no script runs";
    uint64_t fp;
    memcpy(&fp, FingerprintField(s), sizeof fp);
    if (fp != m.fingerprint) return "saved from another script";
    if (s.callDepth < 0 || s.callDepth > kMaxCallDepth) return "call depth";
    if (!IsStackAddress(s.stackTop, kStackValues) || !IsStackAddress(s.frameBase, kStackValues))
        return "stack top or frame base";
    const uint32_t top = s.stackTop / sizeof(ScriptValue);
    const uint32_t frameBase = s.frameBase / sizeof(ScriptValue);
    if (frameBase > top) return "frame base above the stack top";
    // A machine saved at a message always has room for the next push.
    if (top >= static_cast<uint32_t>(kStackValues)) return "stack full";

    // The chain of calls: frame 0 is main's caller record, each return node a call of the next
    // level's function, frames in stack order without overlap.
    const ScriptAddr current = ReadU32(FunctionField(s));
    const int depth = s.callDepth;
    for (int k = 0; k <= depth; ++k) {
        const ScriptAddr fn = k < depth ? s.frames[k].callerFunction : current;
        const int index = FunctionIndex(fn);
        if (index < 0) return "function";
        if (k == 0 && fn != m.main) return "outermost function is not main";
        const uint32_t baseAddr = k < depth ? s.frames[k].callerFrameBase : s.frameBase;
        if (!IsStackAddress(baseAddr, kStackValues)) return "caller frame base";
        const uint32_t base = baseAddr / sizeof(ScriptValue);
        if (k == 0 && base != 0) return "main's frame base";
        // The level's slots end at or below the next level's frame base (the top for the last).
        const uint32_t nextBase = k + 1 < depth ? s.frames[k + 1].callerFrameBase : k < depth ? s.frameBase : s.stackTop;
        if (!IsStackAddress(nextBase, kStackValues)) return "caller frame base";
        if (base + SlotsOf(FunctionAt(fn)) > nextBase / sizeof(ScriptValue)) return "frames overlap";
        if (k < depth) {
            const CallFrame& f = s.frames[k];
            if (FunctionOfNode(f.returnNode) != index) return "return node";
            const ScriptNode* call = NodeAt(f.returnNode);
            const ScriptAddr callee = k + 1 < depth ? s.frames[k + 1].callerFunction : current;
            if (call->opcode != OpCall || call->pointer != callee) return "return node is not the call";
            if (!IsStackAddress(f.callerStackTop, kStackValues)) return "caller stack top";
            // The callee's frame was built on the arguments below the caller's stack top.
            const uint32_t calleeParams = ParamsOf(FunctionAt(callee));
            if (f.callerStackTop / sizeof(ScriptValue) < calleeParams ||
                f.callerStackTop / sizeof(ScriptValue) - calleeParams != nextBase / sizeof(ScriptValue))
                return "frame base does not follow from the call";
            if (!memchr(f.callerName, 0, sizeof f.callerName)) return "caller name";
        } else if (FunctionOfNode(s.currentNode) != index) {
            return "current node";
        }
    }

    const uint32_t used = ReadU32(StoreUsedField(s));
    if (!ScriptStrings::IsWellFormed(gs.unused9B21, used, gTextStarts)) return "text store";
    for (uint32_t i = 0; i < top; ++i) {
        const SnapshotValue& v = s.stack[i];
        const uint32_t word = static_cast<uint32_t>(v.word);
        switch (v.type) {
        case ValueInt: break;
        case ValueString:
            if (ScriptStrings::IsStoreWord(v.word)) {
                const uint32_t at = word - ScriptStrings::kStoreBase;
                if (at >= used || !gTextStarts[at]) return "text value";
            } else if (!IsLiteral(word)) {
                return "text value";
            }
            break;
        case ValueRef:
            if (word % sizeof(ScriptValue) != 0 || word / sizeof(ScriptValue) >= top) return "reference value";
            break;
        default: return "value type";
        }
    }
    return nullptr;
}

} // namespace

bool Restore()
{
    GameState& gs = LiveState();
    ScriptSnapshot& s = gs.snapshot;
    if (const char* why = CheckSnapshot(s, gs)) {
        char text[256];
        snprintf(text, sizeof text, SJ("ScriptDriver/セーブデータの状態を復元できません (%s)"), why);
        Trace(text);
        gs.machineRunning = m.started ? 1 : 0;
        return false;
    }
    memcpy(ScriptMemory::StackBase(), s.stack, sizeof s.stack);
    m.top = s.stackTop / sizeof(ScriptValue);
    m.node = s.currentNode;
    m.frameBase = s.frameBase / sizeof(ScriptValue);
    m.depth = s.callDepth;
    m.right = s.rightOperand;
    m.left = s.leftOperand;
    m.function = ReadU32(FunctionField(s));
    for (int k = 0; k < kMaxCallDepth; ++k) {
        const CallFrame& in = s.frames[k];
        Frame& f = gFrames[k];
        f.named = false;
        f.returnPc = 0;
        memcpy(f.callerName, in.callerName, sizeof f.callerName);
        f.callerName[sizeof f.callerName - 1] = 0;
        f.callerFunction = in.callerFunction;
        f.callerStackTop = in.callerStackTop / sizeof(ScriptValue);
        f.returnNode = in.returnNode;
        f.callerFrameBase = in.callerFrameBase / sizeof(ScriptValue);
    }
    ScriptStrings::Load(gs.unused9B21, ReadU32(StoreUsedField(s)));
    gs.machineRunning = 1;
    // The name field keeps what the save held until the next call.
    ++m.restores;
    return true;
}

// --- Values ---------------------------------------------------------------------------------------------

void Push(const ScriptValue& value) { PushRaw(value.type, value.value); }
void PushInt(int32_t value) { PushRaw(ValueInt, value); }
void PushString(int32_t textWord) { PushRaw(ValueString, textWord); }
void PushRef(ScriptAddr valueAddress) { PushRaw(ValueRef, static_cast<int32_t>(valueAddress)); }

int32_t ToInt(const ScriptValue& value)
{
    if (value.type == ValueInt) return value.value;
    Kiln::MessageBox(0, SJ(kCaptionRunError), SJ("%s: 整数でないオペランド\n"), FunctionName(m.function));
    ScriptMemory::SetError();
    m.leave = true;
    return 0;
}

bool IsTrue(const ScriptValue& value) { return value.type != ValueInt || value.value != 0; }

const char* TextOf(const ScriptValue& value)
{
    if (value.type != ValueString) return nullptr;
    if (ScriptStrings::IsStoreWord(value.value)) return ScriptStrings::TextOf(value.value);
    const uint32_t at = static_cast<uint32_t>(value.value);
    if (at < ScriptMemory::kCodeStart || at >= ScriptMemory::Top() || !ScriptMemory::IsReady()) return nullptr;
    return ScriptMemory::At<char>(at);
}

void ReportStackOverflow() { Fatal(SJ("スタックのオーバーフロー")); }

bool IsRunning() { return m.started && LiveState().machineRunning == 1 && !ScriptMemory::HasError(); }
int CallDepth() { return m.depth; }
uint32_t StackTop() { return m.top; }
const ScriptValue* Stack() { return ScriptMemory::StackBase(); }
ScriptAddr CurrentNode() { return m.node; }
ScriptAddr CurrentFunction() { return m.function; }
ScriptAddr MainFunction() { return m.main; }
uint64_t Fingerprint() { return m.fingerprint; }
uint64_t InstructionCount() { return m.instructions; }
uint64_t BudgetUnitsSpent() { return m.units; }

} // namespace ScriptDriver
