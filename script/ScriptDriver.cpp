// The script machine's core: its registers, the value stack and the call frames, the life cycle
// (Init, Start, Restart, Release), the step loop over the decoded code with the language's own
// opcodes (variables, constants, arithmetic, comparisons, jumps, calls and returns), and the
// value operations. The command opcodes are in ScriptDispatch.cpp, the snapshot in
// ScriptSnapshot.cpp, the decoded code in ScriptCode.cpp, the Host wiring in ScriptHost.cpp.
#include "script/ScriptDriver.h"

#include "platform/Kiln.h"
#include "platform/ShiftJis.h"
#include "runtime/GameState.h"
#include "runtime/SaveFiles.h"
#include "runtime/SystemManager.h"
#include "script/CScriptCompiler.h"
#include "script/ScriptMachine.h"
#include "script/ScriptMemory.h"
#include "script/ScriptMessage.h"
#include "script/ScriptStrings.h"
#include "script/ScriptWindow.h"

#include <cstdio>
#include <cstring>

namespace ScriptDriver {

Machine m;
Frame gFrames[kMaxCallDepth];

namespace {

int gStepBudget = kStepBudget;

const char kCaptionRunError[] = "実行中にエラーが発生しました";

} // namespace

const char* FunctionName(ScriptAddr fn)
{
    if (fn == kNoAddr || !ScriptMemory::IsReady()) return "?";
    const ScriptFunction* f = FunctionAt(fn);
    return f->name ? ScriptMemory::At<char>(f->name) : "?";
}

// --- Errors -------------------------------------------------------------------------------------

namespace {

// Where a run-time error happened: "[file](N行目) function", the statement of the node being
// executed; the function alone when the node is none of the compiled script's.
void ErrorPlace(char* out, size_t size)
{
    const char* file = nullptr;
    int line = 0;
    if (CScriptCompiler::SourceOf(m.node, &file, &line))
        snprintf(out, size, SJ("[%s](%d行目) %s"), file, line, FunctionName(m.function));
    else
        snprintf(out, size, "%s", FunctionName(m.function));
}

} // namespace

void Trace(const char* text)
{
    if (gHost.Trace) gHost.Trace(text);
}

// A run-time error the script cannot go on from: traced and shown, the script stops from the
// next frame on, and the step ends after the current instruction.
void Fatal(const char* reason)
{
    char text[512];
    snprintf(text, sizeof text, SJ("スクリプト実行エラーです (%s)"), reason);
    Trace(text);
    char place[1400];
    ErrorPlace(place, sizeof place);
    if (!m.errorShown) Kiln::MessageBox(0, SJ(kCaptionRunError), "%s: %s\n", place, text);
    m.errorShown = true;
    ScriptMemory::SetError();
    m.leave = true;
}

void FatalUnderflow() { Fatal(SJ("スタックのアンダーフロー")); }

namespace {

// "スクリプト実行エラーです (reason)" to the trace; the machine goes on.
void TraceRunError(const char* reason)
{
    char text[512];
    snprintf(text, sizeof text, SJ("スクリプト実行エラーです (%s)"), reason);
    Trace(text);
}

void FatalOutsideFrame() { Fatal(SJ("変数の範囲外の参照")); }

// --- Stack ----------------------------------------------------------------------------------------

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

} // namespace

// --- Life cycle ---------------------------------------------------------------------------------------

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
    // Voices and the movie end with the game they belong to: none goes on over the title.
    if (gHost.StopAllVoices) gHost.StopAllVoices();
    if (gHost.StopMovies) gHost.StopMovies();
    gs.moviePlaying = 0;
    gs.movieSlot = -1;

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

// --- Values ---------------------------------------------------------------------------------------------

void Push(const ScriptValue& value) { PushRaw(value.type, value.value); }
void PushInt(int32_t value) { PushRaw(ValueInt, value); }
void PushString(int32_t textWord) { PushRaw(ValueString, textWord); }
void PushRef(ScriptAddr valueAddress) { PushRaw(ValueRef, static_cast<int32_t>(valueAddress)); }

int32_t ToInt(const ScriptValue& value)
{
    if (value.type == ValueInt) return value.value;
    char place[1400];
    ErrorPlace(place, sizeof place);
    Kiln::MessageBox(0, SJ(kCaptionRunError), SJ("%s: 整数でないオペランド\n"), place);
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
