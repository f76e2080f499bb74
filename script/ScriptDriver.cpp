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
#include "script/ScriptCommands.h"
#include "script/ScriptMachine.h"
#include "script/ScriptMemory.h"
#include "script/ScriptMessage.h"
#include "script/ScriptStrings.h"
#include "script/ScriptWindow.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace ScriptDriver {

Machine m;
Frame gFrames[kMaxCallDepth];

// The step's own operations are always inlined into it: the step is one large function, past the
// size where the compiler would inline them by itself.
#define SCRIPT_OP [[gnu::always_inline]] inline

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
    if (!m.errorShown) Kiln::MessageBox(0, SJ(kCaptionRunError), "%s: %s\n", CommandPlace().c_str(), text);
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

// --- Frames -------------------------------------------------------------------------------------

// Where a frame for fn on args already pushed arguments starts, given the stack's top. False
// when the arguments are not there or the stack cannot hold the frame (ReportFrameRefused).
SCRIPT_OP bool FrameFits(const ScriptFunction* fn, uint32_t args, uint32_t top, uint32_t* base)
{
    *base = top - args;
    return args <= top && *base + SlotsOf(fn) < static_cast<uint32_t>(kStackValues);
}

void ReportFrameRefused(uint32_t args, uint32_t top)
{
    if (args > top) FatalUnderflow();
    else ReportStackOverflow();
}

// Builds fn's frame at base over its args arguments: the other slots are cleared. Returns the
// new stack top.
SCRIPT_OP uint32_t EnterFrame(ScriptValue* stack, const ScriptFunction* fn, uint32_t args, uint32_t base)
{
    const uint32_t slots = SlotsOf(fn);
    if (slots > args) memset(stack + base + args, 0, (slots - args) * sizeof(ScriptValue));
    return base + slots;
}

// The machine's registers get fn's frame at base.
void BuildFrame(const ScriptFunction* fn, uint32_t args, uint32_t base)
{
    m.top = EnterFrame(ScriptMemory::StackBase(), fn, args, base);
    m.frameBase = base;
}

SCRIPT_OP void SetLastEnteredName(const char* name)
{
    ScriptSnapshot& s = LiveState().snapshot;
    // A call of the function named there already (recursion, a loop's calls) changes nothing.
    size_t i = 0;
    while (i < sizeof s.functionName - 1 && s.functionName[i] == name[i] && name[i]) ++i;
    if (i == sizeof s.functionName - 1 || s.functionName[i] == name[i]) return;
    memset(s.functionName, 0, sizeof s.functionName);
    Sjis::CopyBounded(s.functionName, sizeof s.functionName, name);
}

// The frame level that holds the stack value at index, searched from the current call (depth,
// frameBase, function) down; false when the value lies in no frame's slots.
bool FrameOf(uint32_t index, int depth, uint32_t frameBase, ScriptAddr function, uint32_t* lo, uint32_t* hi)
{
    for (int k = depth; k >= 0; --k) {
        const uint32_t base = k == depth ? frameBase : gFrames[k].callerFrameBase;
        const ScriptAddr fn = k == depth ? function : gFrames[k].callerFunction;
        if (index < base) continue;
        *lo = base;
        *hi = base + SlotsOf(FunctionAt(fn));
        return index < *hi;
    }
    return false;
}

// --- Arithmetic -----------------------------------------------------------------------------------

SCRIPT_OP int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

SCRIPT_OP int32_t Divide(int32_t left, int32_t right)
{
    if (right == 0) [[unlikely]] {
        TraceRunError("Divide by 0");
        return 0;
    }
    if (right == -1) [[unlikely]] return Wrap(-static_cast<int64_t>(left)); // INT_MIN / -1 stays INT_MIN
    return left / right;
}

SCRIPT_OP int32_t Modulo(int32_t left, int32_t right)
{
    if (right == 0) [[unlikely]] {
        TraceRunError("Modulo by 0");
        return 0;
    }
    if (right == -1) [[unlikely]] return 0;
    return left % right;
}

// A value an instruction makes on its unusual road (a concatenation, a text comparison), and
// whether the step may go on after it.
struct Made {
    uint8_t type;
    int32_t word;
    bool ok;
    uint32_t units; // budget units charged beyond the instruction
};

// The non-integer box for an operand that must be a text and is not (the left side of a
// concatenation, either side of a text comparison).
void NotAText() { ToInt(ScriptValue{ValueString, {}, 0}); }

// left + right with a text on the right: the two texts joined into a new block of the store.
// stack[0..top) are the live values the store keeps.
[[gnu::noinline]] Made Concatenate(ScriptValue left, ScriptValue right, ScriptValue* stack, uint32_t top)
{
    const char* a = TextOf(left);
    const char* b = TextOf(right);
    if (!a || !b) {
        NotAText();
        return Made{ValueInt, 0, false, 0};
    }
    static char joined[kMaxConcatBytes + 1];
    size_t len = Sjis::CopyBounded(joined, sizeof joined, a);
    len += Sjis::CopyBounded(joined + len, sizeof joined - len, b);
    uint32_t work = 0;
    const int32_t word = ScriptStrings::Add(joined, static_cast<uint32_t>(len), stack, top, &work);
    // The join read and wrote every byte once, the store copied them again (and maybe squeezed).
    const uint32_t units = static_cast<uint32_t>((len + work) / kBytesPerBudgetUnit);
    if (word < 0) {
        Fatal(SJ("文字列領域が一杯です"));
        return Made{ValueInt, 0, false, units};
    }
    return Made{ValueString, word, true, units};
}

// "==" or "!=" with a text on the right: both must be texts, equal byte for byte.
[[gnu::noinline]] Made CompareTexts(ScriptValue left, ScriptValue right, int op)
{
    const char* a = TextOf(left);
    const char* b = TextOf(right);
    if (!a || !b) {
        NotAText();
        return Made{ValueInt, 0, false, 0};
    }
    const bool equal = strcmp(a, b) == 0;
    return Made{ValueInt, (op == TokEqual) == equal ? 1 : 0, true, 0};
}

// The stack index a by-reference parameter's load names: the value the reference in slot (of
// the frame at frameBase with slots slots) refers to, index values further, which must lie in
// the same frame as the one referred to. -1 (after the report) when it does not.
[[gnu::noinline]] int64_t ReferredIndex(int32_t slot, int64_t index, const ScriptValue* stack, uint32_t top,
                                        uint32_t frameBase, uint32_t slots, int depth, ScriptAddr function)
{
    if (slot < 0 || static_cast<uint32_t>(slot) >= slots) {
        FatalOutsideFrame();
        return -1;
    }
    const ScriptValue& ref = stack[frameBase + static_cast<uint32_t>(slot)];
    const uint32_t word = static_cast<uint32_t>(ref.value);
    if (ref.type != ValueRef || word % sizeof(ScriptValue) != 0 || word / sizeof(ScriptValue) >= top) {
        FatalOutsideFrame();
        return -1;
    }
    const uint32_t referred = word / sizeof(ScriptValue);
    uint32_t lo = 0, hi = 0;
    const int64_t at = static_cast<int64_t>(referred) + index;
    if (!FrameOf(referred, depth, frameBase, function, &lo, &hi) || at < lo || at >= hi) {
        FatalOutsideFrame();
        return -1;
    }
    return at;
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
    if (FrameFits(main, 0, m.top, &base)) BuildFrame(main, 0, base);
    else ReportFrameRefused(0, m.top);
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

// --- The language's own opcodes ---------------------------------------------------------------------
//
// Each opcode is one function over the step's registers, and the only implementation of that
// opcode: the decoded code runs it for a node alone and, one after another, for the nodes of a
// combined run. Each moves the position on (or jumps) and says whether the step may go on: false
// after a run-time error (the step ends after the instruction) or when main has ended. The
// unusual roads (errors, texts) leave through functions that take values, never the registers,
// so that the registers stay in machine registers while the step runs; the registers are
// published to the machine first (Publish), so that an error report sees where it happened.

// The registers while a step runs: locals of Step that the opcodes get by reference.
// The stack top and the frame base are pointers here, so that the compiler sees that values
// pushed one after another are distinct.
struct Regs {
    ScriptValue* stack;
    ScriptValue* sp;    // first free value
    ScriptValue* frame; // slot 0 of the current call
    int64_t budget;     // units left; the charge of a long instruction may take it below 0
};
// The registers that only calls and returns use (m.function, m.depth) and the operands kept for
// the snapshot (m.right, m.left) stay in the machine while the step runs, and so do the units
// charged beyond the instructions themselves (gCharged).
int64_t gCharged = 0;

constexpr uint32_t kLimit = kStackValues;

SCRIPT_OP uint32_t Top(const Regs& r) { return static_cast<uint32_t>(r.sp - r.stack); }
SCRIPT_OP uint32_t FrameBase(const Regs& r) { return static_cast<uint32_t>(r.frame - r.stack); }

SCRIPT_OP void LoadRegisters(Regs& r)
{
    r.sp = r.stack + m.top;
    r.frame = r.stack + m.frameBase;
}

// Out of line, so that the step's registers are never packed together for these stores.
[[gnu::noinline]] void SetRegisters(uint32_t top, uint32_t frameBase, ScriptAddr node)
{
    m.top = top;
    m.node = node;
    m.frameBase = frameBase;
}

SCRIPT_OP void SaveRegisters(const Regs& r, ScriptAddr node)
{
    SetRegisters(Top(r), FrameBase(r), node);
}

// Before an unusual road: the machine's registers as they are at the current instruction.
SCRIPT_OP void Publish(const Regs& r, const Insn& in) { SaveRegisters(r, in.node); }

// The push operations write the type byte and the value word; the spare bytes stay as they were.
SCRIPT_OP bool Push(Regs& r, const Insn& in, uint8_t type, int32_t word)
{
    if (r.sp >= r.stack + kLimit) [[unlikely]] {
        Publish(r, in);
        ReportStackOverflow();
        return false;
    }
    r.sp->type = type;
    r.sp->value = word;
    ++r.sp;
    return true;
}

// Pops the type and the value word. They are read one by one: a push has just written them one
// by one, and a wider read of both would wait for those writes to land.
SCRIPT_OP bool Pop(Regs& r, const Insn& in, ScriptValue& out)
{
    if (r.sp == r.stack) [[unlikely]] {
        Publish(r, in);
        FatalUnderflow();
        out = ScriptValue{};
        return false;
    }
    const ScriptValue& v = *--r.sp;
    out.type = v.type;
    out.value = v.value;
    return true;
}

// ToInt of a value that is not an integer: the box, and 0.
[[gnu::noinline]] int32_t NotAnInteger(ScriptValue v) { return ToInt(v); }

// The integer of an operand that must be one; anything else counts as 0 (ToInt shows why) and
// ok becomes false.
SCRIPT_OP int32_t IntOf(const Regs& r, const Insn& in, const ScriptValue& v, bool& ok)
{
    if (v.type == ValueInt) [[likely]]
        return v.value;
    ok = false;
    Publish(r, in);
    return NotAnInteger(v);
}

// Pops right, then left, converting right first (so two bad operands show two boxes, the right
// one's first). False on an empty stack.
SCRIPT_OP bool PopInts(Regs& r, const Insn& in, int32_t* left, int32_t* right, bool& ok)
{
    ScriptValue rv, lv;
    if (!Pop(r, in, rv) || !Pop(r, in, lv)) return false;
    *right = IntOf(r, in, rv, ok);
    *left = IntOf(r, in, lv, ok);
    return true;
}

// The stack index of the variable a load names: its slot, plus the popped index of an array or
// a by-reference parameter. False (after the report) when it lies outside its frame; a bad index
// counts as 0 and makes ok false.
template <int32_t kStorage>
SCRIPT_OP bool Resolve(Regs& r, const Insn& in, ScriptValue** target, bool& ok)
{
    int64_t index = 0;
    if constexpr (kStorage != StorageScalar) {
        ScriptValue v;
        if (!Pop(r, in, v)) return false;
        index = IntOf(r, in, v, ok);
    }
    if constexpr (kStorage == StorageRefParam) {
        Publish(r, in);
        const int64_t at =
            ReferredIndex(in.operand, index, r.stack, Top(r), FrameBase(r), in.frameSlots, m.depth, m.function);
        if (at < 0) return false;
        *target = r.stack + at;
        return true;
    } else if constexpr (kStorage == StorageScalar) {
        // The decoded code holds scalar loads only of slots inside their function's frame.
        *target = r.frame + in.operand;
        return true;
    } else {
        const int64_t slot = static_cast<int64_t>(in.operand) + index;
        if (slot < 0 || slot >= in.frameSlots) [[unlikely]] {
            Publish(r, in);
            FatalOutsideFrame();
            return false;
        }
        *target = r.frame + slot;
        return true;
    }
}

// OpLoadVar (a copy of the variable) and OpLoadAddress (a reference to it).
template <int32_t kStorage, bool kAddress>
SCRIPT_OP bool Load(Regs& r, const Insn& in)
{
    bool ok = true;
    ScriptValue* target;
    if (!Resolve<kStorage>(r, in, &target, ok)) return false;
    if constexpr (kAddress) {
        return Push(r, in, ValueRef, static_cast<int32_t>((target - r.stack) * sizeof(ScriptValue))) && ok;
    } else {
        const uint8_t type = target->type;
        const int32_t value = target->value;
        return Push(r, in, type, value) && ok;
    }
}

// OpPushConst: an integer, a literal text, or (another kind) nothing.
template <int32_t kKind>
SCRIPT_OP bool PushConst(Regs& r, const Insn& in)
{
    if constexpr (kKind == kConstInt) return Push(r, in, ValueInt, in.operand2);
    else if constexpr (kKind == kConstString) return Push(r, in, ValueString, static_cast<int32_t>(in.pointer));
    else return true;
}

SCRIPT_OP bool PopOp(Regs& r, const Insn& in)
{
    ScriptValue v;
    return Pop(r, in, v);
}

// OpStore: the value copied whole through the reference below it, then pushed again.
SCRIPT_OP bool Store(Regs& r, const Insn& in)
{
    ScriptValue value, ref;
    if (!Pop(r, in, value) || !Pop(r, in, ref)) return false;
    const ScriptValue* const popped = r.sp + 1; // the value, whose spare bytes are copied too
    const uint32_t word = static_cast<uint32_t>(ref.value);
    if (ref.type != ValueRef || word % sizeof(ScriptValue) != 0 || word / sizeof(ScriptValue) >= Top(r)) [[unlikely]] {
        Publish(r, in);
        FatalOutsideFrame();
        return false;
    }
    ScriptValue& to = r.stack[word / sizeof(ScriptValue)];
    to.type = value.type;
    memcpy(to.spare, popped->spare, sizeof to.spare);
    to.value = value.value;
    return Push(r, in, value.type, value.value);
}

// The integers of two popped operands, right first, kept for the snapshot as the machine's last
// operands.
SCRIPT_OP void KeptInts(Regs& r, const Insn& in, const ScriptValue& lv, const ScriptValue& rv, bool& ok, int32_t* left,
                        int32_t* right)
{
    *right = IntOf(r, in, rv, ok);
    *left = IntOf(r, in, lv, ok);
    m.right = *right;
    m.left = *left;
}

// OpAdd: integers add (and are kept for the snapshot); a text on the right concatenates.
SCRIPT_OP bool Add(Regs& r, const Insn& in)
{
    ScriptValue rv, lv;
    if (!Pop(r, in, rv) || !Pop(r, in, lv)) return false;
    if (rv.type != ValueInt) [[unlikely]] {
        Publish(r, in);
        const Made made = Concatenate(lv, rv, r.stack, Top(r));
        r.budget -= made.units;
        gCharged += made.units;
        return Push(r, in, made.type, made.word) && made.ok;
    }
    bool ok = true;
    int32_t left, right;
    KeptInts(r, in, lv, rv, ok, &left, &right);
    return Push(r, in, ValueInt, Wrap(static_cast<int64_t>(left) + right)) && ok;
}

// OpSub, OpMul (low 32 bits), OpDiv and OpMod (the right operand kept for the snapshot).
template <int32_t kOpcode>
SCRIPT_OP bool Arithmetic(Regs& r, const Insn& in)
{
    bool ok = true;
    int32_t left, right;
    if (!PopInts(r, in, &left, &right, ok)) return false;
    int32_t result;
    if constexpr (kOpcode == OpSub) {
        result = Wrap(static_cast<int64_t>(left) - right);
    } else if constexpr (kOpcode == OpMul) {
        result = Wrap(static_cast<int64_t>(left) * right);
    } else {
        m.right = right;
        if (right == 0) [[unlikely]]
            Publish(r, in);
        result = kOpcode == OpDiv ? Divide(left, right) : Modulo(left, right);
    }
    return Push(r, in, ValueInt, result) && ok;
}

SCRIPT_OP bool Neg(Regs& r, const Insn& in)
{
    ScriptValue v;
    if (!Pop(r, in, v)) return false;
    bool ok = true;
    const int32_t value = IntOf(r, in, v, ok);
    return Push(r, in, ValueInt, Wrap(-static_cast<int64_t>(value))) && ok;
}

// OpCompare: integers by the operand's relation (and kept for the snapshot); "==" and "!=" with
// a text on the right compare texts.
SCRIPT_OP bool CompareOp(Regs& r, const Insn& in)
{
    ScriptValue rv, lv;
    if (!Pop(r, in, rv) || !Pop(r, in, lv)) return false;
    if (rv.type != ValueInt && (in.operand == TokEqual || in.operand == TokNotEqual)) [[unlikely]] {
        Publish(r, in);
        const Made made = CompareTexts(lv, rv, in.operand);
        return Push(r, in, made.type, made.word) && made.ok;
    }
    bool ok = true;
    int32_t left, right;
    KeptInts(r, in, lv, rv, ok, &left, &right);
    return Push(r, in, ValueInt, Compares(in.compareBits, left, right) ? 1 : 0) && ok;
}

// OpJump. A target that is no node of the script is the entry where no instruction is.
SCRIPT_OP bool Jump(Regs&, const Insn& in, uint32_t& pc)
{
    pc = in.target;
    return true;
}

// A value that is not an integer is true; an integer when it is not 0.
SCRIPT_OP bool Truth(const ScriptValue& v) { return v.type != ValueInt || v.value != 0; }

// OpJumpIfFalse and OpJumpIfTrue; a short-circuit jump (operand2 1) leaves the operator's value.
template <bool kJumpOn>
SCRIPT_OP bool JumpIf(Regs& r, const Insn& in, uint32_t& pc)
{
    ScriptValue v;
    if (!Pop(r, in, v)) return false;
    if (Truth(v) != kJumpOn) {
        ++pc;
        return true;
    }
    pc = in.target;
    return in.operand2 != 1 || Push(r, in, ValueInt, kJumpOn ? 1 : 0);
}

// OpCall: the caller's registers go into the next call frame, the callee's frame is built on
// its arguments.
SCRIPT_OP bool Call(Regs& r, const Insn& in, uint32_t& pc)
{
    if (m.depth >= kMaxCallDepth) [[unlikely]] {
        Publish(r, in);
        Fatal(SJ("関数呼び出しが深すぎます"));
        return false;
    }
    const ScriptFunction* callee = FunctionAt(in.pointer);
    const uint32_t params = ParamsOf(callee);
    uint32_t base;
    if (!FrameFits(callee, params, Top(r), &base)) [[unlikely]] {
        Publish(r, in);
        ReportFrameRefused(params, Top(r));
        return false;
    }
    Frame& f = gFrames[m.depth++];
    f.named = true;
    f.callerFunction = m.function;
    f.callerStackTop = Top(r);
    f.returnNode = in.node;
    f.callerFrameBase = FrameBase(r);
    f.returnPc = pc;
    m.function = in.pointer;
    SetLastEnteredName(ScriptMemory::At<char>(callee->name));
    r.sp = r.stack + EnterFrame(r.stack, callee, params, base);
    r.frame = r.stack + base;
    pc = in.target;
    return true;
}

// OpReturn: the result replaces the frame; the caller goes on after its call. main's return
// (or its running off its end) starts the script again and ends the step.
SCRIPT_OP bool Return(Regs& r, const Insn& in, uint32_t& pc)
{
    ScriptValue result;
    if (!Pop(r, in, result)) return false;
    r.sp = r.frame;
    const bool pushed = Push(r, in, result.type, result.value);
    if (m.depth == 0) [[unlikely]] {
        Publish(r, in);
        Restart();
        LoadRegisters(r);
        pc = PcOf(m.node);
        return false;
    }
    const Frame& f = gFrames[--m.depth];
    m.function = f.callerFunction;
    r.frame = r.stack + f.callerFrameBase;
    pc = f.returnPc + 1;
    return pushed;
}

// The opcode function of each single handler (the command dispatch and the missing
// instruction are the step's own). Those that leave the straight line set the position
// themselves (it is theirs on entry); after the others the next node is next.
template <uint16_t H>
SCRIPT_OP bool Do(Regs& r, const Insn& in, uint32_t& pc)
{
    if constexpr (H == kDoLoadScalar) return Load<StorageScalar, false>(r, in);
    else if constexpr (H == kDoLoadArray) return Load<StorageArray, false>(r, in);
    else if constexpr (H == kDoLoadRef) return Load<StorageRefParam, false>(r, in);
    else if constexpr (H == kDoAddressScalar) return Load<StorageScalar, true>(r, in);
    else if constexpr (H == kDoAddressArray) return Load<StorageArray, true>(r, in);
    else if constexpr (H == kDoAddressRef) return Load<StorageRefParam, true>(r, in);
    else if constexpr (H == kDoPushInt) return PushConst<kConstInt>(r, in);
    else if constexpr (H == kDoPushText) return PushConst<kConstString>(r, in);
    else if constexpr (H == kDoPushNothing) return PushConst<0>(r, in);
    else if constexpr (H == kDoPop) return PopOp(r, in);
    else if constexpr (H == kDoStore) return Store(r, in);
    else if constexpr (H == kDoAdd) return Add(r, in);
    else if constexpr (H == kDoSub) return Arithmetic<OpSub>(r, in);
    else if constexpr (H == kDoMul) return Arithmetic<OpMul>(r, in);
    else if constexpr (H == kDoDiv) return Arithmetic<OpDiv>(r, in);
    else if constexpr (H == kDoMod) return Arithmetic<OpMod>(r, in);
    else if constexpr (H == kDoNeg) return Neg(r, in);
    else if constexpr (H == kDoCompare) return CompareOp(r, in);
    else if constexpr (H == kDoReturn) return Return(r, in, pc);
    else if constexpr (H == kDoJump) return Jump(r, in, pc);
    else if constexpr (H == kDoJumpIfFalse) return JumpIf<false>(r, in, pc);
    else if constexpr (H == kDoJumpIfTrue) return JumpIf<true>(r, in, pc);
    else if constexpr (H == kDoCall) return Call(r, in, pc);
    else static_assert(H != H, "no opcode function");
}

// The nodes of a run, one instruction each, from code[pc] on; stops after the first that ends
// the step. The caller has checked that the budget holds them all.
// An instruction of a run ended the step: the instructions spent, and the position after a
// straight one (the others leave the position where the step goes on).
template <uint16_t H>
SCRIPT_OP bool Stopped(uint32_t at, uint32_t& pc, int64_t& spent, uint32_t index)
{
    spent = index + 1;
    if constexpr (!LeavesLine(H)) pc = at + 1;
    return false;
}

// The position an instruction gets on entry: its own for those that set it.
template <uint16_t H>
SCRIPT_OP bool DoAt(Regs& r, const Insn& in, uint32_t& pc, uint32_t at)
{
    if constexpr (LeavesLine(H)) pc = at;
    return Do<H>(r, in, pc);
}

template <uint16_t... H, size_t... I>
SCRIPT_OP bool RunFrom(Regs& r, const Insn* first, uint32_t& pc, std::index_sequence<I...>)
{
    // Only the last node may leave the straight line, so node I is first[I] at start + I; the
    // budget and the position are settled once, after the run or where it stopped.
    constexpr uint16_t kNodes[] = {H...};
    const uint32_t start = pc;
    int64_t spent = sizeof...(H);
    const bool ok = ((DoAt<H>(r, first[I], pc, start + I) || Stopped<H>(start + I, pc, spent, I)) && ...);
    if (ok && !LeavesLine(kNodes[sizeof...(H) - 1])) pc = start + sizeof...(H);
    r.budget -= spent;
    return ok;
}

template <uint16_t... H>
SCRIPT_OP bool Run(Regs& r, const Insn* code, uint32_t& pc)
{
    return RunFrom<H...>(r, code + pc, pc, std::make_index_sequence<sizeof...(H)>{});
}

template <uint16_t... H>
constexpr int64_t kRunLength = sizeof...(H);

} // namespace

void Step()
{
    if (LiveState().machineRunning != 1 || !m.started || ScriptMemory::HasError()) return;
    m.leave = false;
    m.errorShown = false;
    if (gCode.empty()) return;

    // The entries jump straight from one to the next through a table of labels, with the
    // registers in locals; a command gets them written back first and read again after.
    static const void* const kLabels[kHandlerCount] = {
#define SCRIPT_LABEL(name, ...) &&do##name,
        SCRIPT_SINGLE_HANDLERS(SCRIPT_LABEL) SCRIPT_COMBINED_HANDLERS(SCRIPT_LABEL)
#undef SCRIPT_LABEL
    };
    const Insn* const code = gCode.data();
    Regs r;
    r.stack = ScriptMemory::StackBase();
    LoadRegisters(r);
    r.budget = gStepBudget;
    gCharged = 0;
    uint32_t pc = PcOf(m.node);
    const Insn* in = code + pc;

// Each entry checks the budget itself: a single one stops when it is spent, a combined one runs
// its first node alone when it does not hold them all.
#define DISPATCH()                                                                                   \
    do {                                                                                             \
        in = code + pc;                                                                              \
        goto* kLabels[in->handler];                                                                  \
    } while (0)
#define BUDGET_LEFT()                                                                                \
    do {                                                                                             \
        if (r.budget <= 0) goto done;                                                                \
    } while (0)

    DISPATCH();

#define SCRIPT_SINGLE_LABEL(name)                                                                    \
    do##name : BUDGET_LEFT();                                                                        \
    if (!Run<kDo##name>(r, code, pc)) goto done;                                                     \
    DISPATCH();
#define SCRIPT_COMBINED_LABEL(name, ...)                                                             \
    do##name : if (r.budget < kRunLength<__VA_ARGS__>) goto* kLabels[in->plain];                     \
    if (!Run<__VA_ARGS__>(r, code, pc)) goto done;                                                   \
    DISPATCH();

    SCRIPT_SINGLE_LABEL(LoadScalar)
    SCRIPT_SINGLE_LABEL(LoadArray)
    SCRIPT_SINGLE_LABEL(LoadRef)
    SCRIPT_SINGLE_LABEL(AddressScalar)
    SCRIPT_SINGLE_LABEL(AddressArray)
    SCRIPT_SINGLE_LABEL(AddressRef)
    SCRIPT_SINGLE_LABEL(PushInt)
    SCRIPT_SINGLE_LABEL(PushText)
    SCRIPT_SINGLE_LABEL(PushNothing)
    SCRIPT_SINGLE_LABEL(Pop)
    SCRIPT_SINGLE_LABEL(Store)
    SCRIPT_SINGLE_LABEL(Add)
    SCRIPT_SINGLE_LABEL(Sub)
    SCRIPT_SINGLE_LABEL(Mul)
    SCRIPT_SINGLE_LABEL(Div)
    SCRIPT_SINGLE_LABEL(Mod)
    SCRIPT_SINGLE_LABEL(Neg)
    SCRIPT_SINGLE_LABEL(Compare)
    SCRIPT_SINGLE_LABEL(Return)
    SCRIPT_SINGLE_LABEL(Jump)
    SCRIPT_SINGLE_LABEL(JumpIfFalse)
    SCRIPT_SINGLE_LABEL(JumpIfTrue)
    SCRIPT_SINGLE_LABEL(Call)
    SCRIPT_COMBINED_HANDLERS(SCRIPT_COMBINED_LABEL)

doCommand: {
    // The command opcodes (and the labels and unknown codes, which only drop their arguments).
    BUDGET_LEFT();
    --r.budget;
    SaveRegisters(r, in->node);
    const Flow flow = Command(NodeAt(in->node));
    LoadRegisters(r);
    switch (flow) {
    case Flow::Next: ++pc; break;
    case Flow::Wait: goto done;
    case Flow::NextAndReturn: ++pc; goto done;
    case Flow::Jumped: pc = PcOf(m.node); break;
    }
    if (m.leave) goto done;
    DISPATCH();
}
doBadNode:
    BUDGET_LEFT();
    --r.budget;
    SaveRegisters(r, in->node);
    Fatal(SJ("不正な命令位置"));
    goto finish;
doOutsideFrame:
    // A scalar load of a slot outside its function's frame: the load fails, the step ends after it.
    BUDGET_LEFT();
    --r.budget;
    SaveRegisters(r, in->node);
    FatalOutsideFrame();
    ++pc;
    goto done;
#undef DISPATCH
#undef BUDGET_LEFT
#undef SCRIPT_SINGLE_LABEL
#undef SCRIPT_COMBINED_LABEL

done:
    SaveRegisters(r, code[pc].node);
finish:
    const int64_t spent = gStepBudget - r.budget;
    m.units += static_cast<uint64_t>(spent);
    m.instructions += static_cast<uint64_t>(spent - gCharged);
}

void SetStepBudget(int units) { gStepBudget = units > 0 ? units : kStepBudget; }

// --- Values ---------------------------------------------------------------------------------------------


int32_t ToInt(const ScriptValue& value)
{
    if (value.type == ValueInt) return value.value;
    Kiln::MessageBox(0, SJ(kCaptionRunError), SJ("%s: 整数でないオペランド\n"), CommandPlace().c_str());
    ScriptMemory::SetError();
    m.leave = true;
    return 0;
}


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
