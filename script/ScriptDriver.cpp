// The script machine: registers, value stack, call frames, the step loop with the language's
// opcodes and the command dispatch, the snapshot that saves carry and its checked restore.
#include "script/ScriptDriver.h"

#include "platform/Kiln.h"
#include "platform/ShiftJis.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"
#include "script/CScriptCompiler.h"
#include "script/ScriptCommands.h"
#include "script/ScriptMemory.h"
#include "script/ScriptStrings.h"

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

// --- Gathering --------------------------------------------------------------------------------------

// The inline commands' reading of their arguments: integers by position, texts joined, references
// skipped.
struct Gathered {
    int32_t ints[kGatherPositions];
    bool has[kGatherPositions];
    char text[kGatherTextBytes + 1];
    size_t length;
};

void Gather(const ScriptValue* first, int n, Gathered& g)
{
    memset(g.has, 0, sizeof g.has);
    memset(g.ints, 0, sizeof g.ints);
    g.text[0] = 0;
    g.length = 0;
    for (int i = 0; i < n; ++i) {
        const ScriptValue& v = first[i];
        if (v.type == ValueInt) {
            if (i < kGatherPositions) {
                g.ints[i] = v.value;
                g.has[i] = true;
            }
        } else if (const char* t = TextOf(v)) {
            g.length += Sjis::CopyBounded(g.text + g.length, sizeof g.text - g.length, t);
        }
    }
}

int32_t GatheredInt(const Gathered& g, int position) { return g.has[position] ? g.ints[position] : 0; }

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
    if (n == 1 && clear) clear(first->value);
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

// getselect and getbutton: wait while the result is -1, then push it.
Flow WaitForResult(const ScriptNode* nd, int (*result)())
{
    const int r = result ? result() : 0;
    if (r == -1) return Flow::Wait;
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
    case OpGetSelect: return WaitForResult(nd, gHost.GetChoiceResult);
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
    case OpGetButton: return WaitForResult(nd, gHost.GetButtonResult);
    case OpClearButton: ClearEntries(gHost.ClearButton, kButtons, n); return Flow::Next;
    case OpCheckCg:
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

// Empties the index: no script is compiled.
void ForgetIndex()
{
    gNodes.clear();
    gFunctions.clear();
    gLiterals.clear();
}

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
            gNodes.push_back({at, index});
            if (nd->opcode == OpPushConst && nd->operand == kConstString && nd->pointer != kNoAddr)
                gLiterals.push_back(nd->pointer);
            at = nd->next;
        }
    }
    std::sort(gNodes.begin(), gNodes.end(), [](const NodeEntry& a, const NodeEntry& b) { return a.node < b.node; });
    std::sort(gLiterals.begin(), gLiterals.end());
    gLiterals.erase(std::unique(gLiterals.begin(), gLiterals.end()), gLiterals.end());
}

// Index of the function that holds node, or -1 when it is no node of the script.
int FunctionOfNode(ScriptAddr node)
{
    auto it = std::lower_bound(gNodes.begin(), gNodes.end(), node,
                               [](const NodeEntry& e, ScriptAddr v) { return e.node < v; });
    return it != gNodes.end() && it->node == node ? it->function : -1;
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
    h.HasSceneKey = SystemManager::HasSceneKey;
    h.AddSceneKey = SystemManager::AddSceneKey;
    h.Trace = [](const char* text) { SystemManager::Trace("%s", text); };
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
    // The rest of the message-window frame (its image from TextWindow/Window, the user auto
    // delay, the first animation values and the pad's key bindings, ScriptDriver::BindKeys) is
    // set up here by the text window when it lands.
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
    // The window-frame image goes back to the image table (CLayerManager::ReleaseSheet) with the
    // text window.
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

} // namespace

void Step()
{
    if (LiveState().machineRunning != 1 || !m.started || ScriptMemory::HasError()) return;
    m.leave = false;
    m.errorShown = false;

    // The common instructions run on local copies of the registers and jump straight from one
    // to the next through a table of labels; everything else, and the unusual forms of the
    // common ones, go through Execute with the registers written back first and read again after.
    uint8_t* const mem = ScriptMemory::Base();
    ScriptValue* const stack = ScriptMemory::StackBase();
    constexpr uint32_t kLimit = kStackValues;
    constexpr uint32_t kNodeSpan = ScriptMemory::kBlockBytes - sizeof(ScriptNode) - ScriptMemory::kCodeStart;
    uint32_t top = m.top;
    ScriptAddr node = m.node;
    uint32_t frameBase = m.frameBase;
    uint32_t slots = CurrentSlots();
    int32_t right = m.right, left = m.left;
    // Units left; the charge of a long instruction may take it below 0.
    int64_t budget = gStepBudget;
    int64_t charged = 0; // units charged beyond the instructions themselves
    m.charged = 0;
    const ScriptNode* nd = nullptr;

    static const void* const kLabels[] = {
        &&opLoadVar, &&opLoadVar, &&opPushConst, &&opPop, &&opStore, &&opAdd, &&opSub, &&opMul,
        &&opDivMod, &&opDivMod, &&slow, &&opCompare, &&slow, &&opJump, &&opJumpIf, &&opJumpIf, &&slow,
    };
    static_assert(sizeof kLabels / sizeof kLabels[0] == OpCall + 1);
    static_assert(OpLoadVar == 0 && OpLoadAddress == 1 && OpPushConst == 2 && OpPop == 3 && OpStore == 4 &&
                  OpAdd == 5 && OpSub == 6 && OpMul == 7 && OpDiv == 8 && OpMod == 9 && OpNeg == 10 &&
                  OpCompare == 11 && OpReturn == 12 && OpJump == 13 && OpJumpIfFalse == 14 && OpJumpIfTrue == 15);

#define NEXT()                                                                                       \
    do {                                                                                             \
        if (budget <= 0) goto done;                                                                  \
        if (node - ScriptMemory::kCodeStart > kNodeSpan) goto badNode;                               \
        nd = reinterpret_cast<const ScriptNode*>(mem + node);                                        \
        --budget;                                                                                    \
        const uint32_t op = static_cast<uint32_t>(nd->opcode);                                       \
        goto *(op <= static_cast<uint32_t>(OpCall) ? kLabels[op] : &&slow);                          \
    } while (0)

    NEXT();

opLoadVar: {
    // A scalar, or an array element whose integer index stays inside the frame.
    int64_t slot = nd->operand;
    uint32_t at = top;
    if (nd->operand2 == StorageArray) {
        if (top == 0 || stack[top - 1].type != ValueInt) goto slow;
        at = top - 1;
        slot += stack[at].value;
    } else if (nd->operand2 != StorageScalar) {
        goto slow;
    }
    if (slot < 0 || slot >= slots || at >= kLimit) goto slow;
    const uint32_t index = frameBase + static_cast<uint32_t>(slot);
    if (nd->opcode == OpLoadVar) {
        stack[at].type = stack[index].type;
        stack[at].value = stack[index].value;
    } else {
        stack[at].type = ValueRef;
        stack[at].value = static_cast<int32_t>(index * sizeof(ScriptValue));
    }
    top = at + 1;
    node = nd->next;
    NEXT();
}
opPushConst:
    if (nd->operand != kConstInt || top >= kLimit) goto slow;
    stack[top].type = ValueInt;
    stack[top].value = nd->operand2;
    ++top;
    node = nd->next;
    NEXT();
opPop:
    if (top == 0) goto slow;
    --top;
    node = nd->next;
    NEXT();
opStore: {
    if (top < 2 || stack[top - 2].type != ValueRef) goto slow;
    const uint32_t word = static_cast<uint32_t>(stack[top - 2].value);
    if (word % sizeof(ScriptValue) != 0 || word / sizeof(ScriptValue) >= top - 2) goto slow;
    const ScriptValue value = stack[top - 1];
    stack[word / sizeof(ScriptValue)] = value;
    stack[top - 2].type = value.type;
    stack[top - 2].value = value.value;
    --top;
    node = nd->next;
    NEXT();
}
#define INTEGER_PAIR() (top >= 2 && stack[top - 1].type == ValueInt && stack[top - 2].type == ValueInt)
opAdd:
    if (!INTEGER_PAIR()) goto slow;
    right = stack[top - 1].value;
    left = stack[top - 2].value;
    --top;
    stack[top - 1].value = Wrap(static_cast<int64_t>(left) + right);
    node = nd->next;
    NEXT();
opSub:
    if (!INTEGER_PAIR()) goto slow;
    --top;
    stack[top - 1].value = Wrap(static_cast<int64_t>(stack[top - 1].value) - stack[top].value);
    node = nd->next;
    NEXT();
opMul:
    if (!INTEGER_PAIR()) goto slow;
    --top;
    stack[top - 1].value = Wrap(static_cast<int64_t>(stack[top - 1].value) * stack[top].value);
    node = nd->next;
    NEXT();
opDivMod: {
    if (!INTEGER_PAIR() || stack[top - 1].value == 0) goto slow;
    const int32_t r = stack[top - 1].value;
    const int32_t l = stack[top - 2].value;
    right = r;
    --top;
    stack[top - 1].value = nd->opcode == OpDiv ? Divide(l, r) : Modulo(l, r);
    node = nd->next;
    NEXT();
}
opCompare:
    if (!INTEGER_PAIR()) goto slow;
    right = stack[top - 1].value;
    left = stack[top - 2].value;
    --top;
    stack[top - 1].value = Compare(nd->operand, left, right) ? 1 : 0;
    node = nd->next;
    NEXT();
#undef INTEGER_PAIR
opJump:
    node = nd->pointer;
    NEXT();
opJumpIf: {
    if (top == 0) goto slow;
    const ScriptValue& v = stack[--top];
    const bool truth = v.type != ValueInt || v.value != 0;
    const bool jumpOn = nd->opcode == OpJumpIfTrue;
    if (truth == jumpOn) {
        if (nd->operand2 == 1) {
            stack[top].type = ValueInt;
            stack[top].value = jumpOn ? 1 : 0;
            ++top;
        }
        node = nd->pointer;
    } else {
        node = nd->next;
    }
    NEXT();
}
slow: {
    m.top = top;
    m.node = node;
    m.right = right;
    m.left = left;
    const bool goOn = Execute(nd);
    budget -= m.charged;
    charged += m.charged;
    m.charged = 0;
    top = m.top;
    node = m.node;
    frameBase = m.frameBase;
    right = m.right;
    left = m.left;
    slots = CurrentSlots();
    if (!goOn || m.leave) goto done;
    NEXT();
}
badNode:
    m.top = top;
    m.node = node;
    Fatal(SJ("不正な命令位置"));
done:
#undef NEXT
    m.top = top;
    m.node = node;
    m.right = right;
    m.left = left;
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
