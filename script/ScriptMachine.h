// What the files of the script machine share and nothing else includes: the machine record and
// its call frames, the Host table the commands call through, the error reports, the raw push,
// the command dispatch that the step hands its command opcodes to, and the index and decoded
// code of the compiled script that the step runs from and a restore checks against.
//
// ScriptDriver.cpp   registers, stack, frames, the step loop and the language's own opcodes
// ScriptCode.cpp     the code index and the decoded code of the step
// ScriptDispatch.cpp the command opcodes and their waits
// ScriptSnapshot.cpp Snapshot and the checked Restore
// ScriptHost.cpp     the Host table and its default wiring
#pragma once
#include "script/ScriptDriver.h"
#include "script/ScriptMemory.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ScriptDriver {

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
    // The call's position in the decoded code: the return goes on after it. Set by the call, and
    // by a restore from returnNode.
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
    uint32_t restores = 0;         // successful restores, to see one happen inside a command
};

extern Machine m;                       // ScriptDriver.cpp
extern Frame gFrames[kMaxCallDepth];    // ScriptDriver.cpp
extern Host gHost;                      // ScriptHost.cpp

// The helpers the step's operations use are always inlined into it (the step is one large
// function, past the size where the compiler would inline them by itself).
[[gnu::always_inline]] inline ScriptValue* StackAt(uint32_t index) { return ScriptMemory::StackBase() + index; }
[[gnu::always_inline]] inline const ScriptNode* NodeAt(ScriptAddr at) { return ScriptMemory::At<ScriptNode>(at); }
[[gnu::always_inline]] inline const ScriptFunction* FunctionAt(ScriptAddr at)
{
    return ScriptMemory::At<ScriptFunction>(at);
}

const char* FunctionName(ScriptAddr fn);

// Parameters and slots of a function as a frame uses them (never negative, slots >= params).
[[gnu::always_inline]] inline uint32_t ParamsOf(const ScriptFunction* f) { return f->paramCount > 0 ? static_cast<uint32_t>(f->paramCount) : 0; }
[[gnu::always_inline]] inline uint32_t SlotsOf(const ScriptFunction* f)
{
    const uint32_t slots = f->slotCount > 0 ? static_cast<uint32_t>(f->slotCount) : 0;
    return std::max(slots, ParamsOf(f));
}

// --- Errors (ScriptDriver.cpp) --------------------------------------------------------------------

void Trace(const char* text);
// A run-time error the script cannot go on from: traced and shown, the script stops from the
// next frame on, and the step ends after the current instruction.
void Fatal(const char* reason);
void FatalUnderflow();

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

// --- Runtime tables the machine clears (Restart, clearpicture, clearbutton) -----------------------

constexpr int kLayers = 64;
constexpr int kButtons = 32;
constexpr int kSeChannels = 32;

inline void ClearAll(void (*clear)(int), int count)
{
    if (clear)
        for (int i = 0; i < count; ++i) clear(i);
}

// --- Command dispatch (ScriptDispatch.cpp) --------------------------------------------------------

// Result of one command: go on with the next node, wait (the node runs again next frame), end
// the step after moving on, or go on at a node that the command has set.
enum class Flow { Next, Wait, NextAndReturn, Jumped };

// Runs the command opcode of nd (17 and above) with its arguments on the stack.
Flow Command(const ScriptNode* nd);

// --- Code index and decoded code (ScriptCode.cpp) -------------------------------------------------
//
// The step runs the compiled nodes from an array that holds each function's nodes in list order,
// one entry a node, so that the next instruction is the next entry rather than a link to load.
// Each entry names the handler of its node's opcode and form. Some runs of nodes the compiler
// emits for common statements also get a combined entry at their first node: it runs the same
// handlers of those nodes one after another without going back to the dispatch, and is taken only
// when the budget holds all of its nodes; otherwise the first node runs alone. Entry 0 and the
// entry after each function's last node stand for "no instruction here".

// The single handlers: one per opcode and operand form.
#define SCRIPT_SINGLE_HANDLERS(X)                                                                   \
    X(BadNode) X(Command) X(OutsideFrame)                                                          \
    X(LoadScalar) X(LoadArray) X(LoadRef) X(AddressScalar) X(AddressArray) X(AddressRef)           \
    X(PushInt) X(PushText) X(PushNothing) X(Pop) X(Store)                                          \
    X(Add) X(Sub) X(Mul) X(Div) X(Mod) X(Neg) X(Compare)                                           \
    X(Return) X(Jump) X(JumpIfFalse) X(JumpIfTrue) X(Call)

enum StepHandler : uint16_t {
#define SCRIPT_SINGLE_ENUM(name) kDo##name,
    SCRIPT_SINGLE_HANDLERS(SCRIPT_SINGLE_ENUM)
#undef SCRIPT_SINGLE_ENUM
    kSingleHandlerCount
};

// The combined runs: a name and the single handlers of its nodes in order, longest first where
// one begins another (the first that matches is taken). Only the last may leave the straight
// line (jump, call or return); a command is never part of one.
#define SCRIPT_COMBINED_HANDLERS(X)                                                                 \
    /* x = x + k at the end of a loop's body, and the jump back */                                \
    X(AddToVarJump, kDoAddressScalar, kDoLoadScalar, kDoPushInt, kDoAdd, kDoStore, kDoPop, kDoJump) \
    X(AddToVar, kDoAddressScalar, kDoLoadScalar, kDoPushInt, kDoAdd, kDoStore, kDoPop)             \
    /* x = k, x = y */                                                                             \
    X(SetConst, kDoAddressScalar, kDoPushInt, kDoStore, kDoPop)                                    \
    X(SetVar, kDoAddressScalar, kDoLoadScalar, kDoStore, kDoPop)                                   \
    /* x op k and its jump, x op y and its jump */                                                 \
    X(VarConstIfFalse, kDoLoadScalar, kDoPushInt, kDoCompare, kDoJumpIfFalse)                      \
    X(VarConstIfTrue, kDoLoadScalar, kDoPushInt, kDoCompare, kDoJumpIfTrue)                        \
    X(VarVarIfFalse, kDoLoadScalar, kDoLoadScalar, kDoCompare, kDoJumpIfFalse)                     \
    /* f(x - k), f(x + k) */                                                                       \
    X(VarSubConstCall, kDoLoadScalar, kDoPushInt, kDoSub, kDoCall)                                 \
    X(VarAddConstCall, kDoLoadScalar, kDoPushInt, kDoAdd, kDoCall)                                 \
    /* + x * k, + x * y: a term added */                                                          \
    X(VarMulConstAdd, kDoLoadScalar, kDoPushInt, kDoMul, kDoAdd)                                   \
    X(VarMulVarAdd, kDoLoadScalar, kDoLoadScalar, kDoMul, kDoAdd)                                  \
    /* ... op k; stored: the end of x = ... op k */                                                \
    X(ModConstStore, kDoPushInt, kDoMod, kDoStore, kDoPop)                                         \
    X(AddConstStore, kDoPushInt, kDoAdd, kDoStore, kDoPop)                                         \
    /* x op k */                                                                                   \
    X(VarAddConst, kDoLoadScalar, kDoPushInt, kDoAdd)                                              \
    X(VarSubConst, kDoLoadScalar, kDoPushInt, kDoSub)                                              \
    X(VarMulConst, kDoLoadScalar, kDoPushInt, kDoMul)                                              \
    X(VarCompareConst, kDoLoadScalar, kDoPushInt, kDoCompare)                                      \
    /* x op y */                                                                                   \
    X(VarAddVar, kDoLoadScalar, kDoLoadScalar, kDoAdd)                                             \
    X(VarSubVar, kDoLoadScalar, kDoLoadScalar, kDoSub)                                             \
    X(VarMulVar, kDoLoadScalar, kDoLoadScalar, kDoMul)                                             \
    X(VarCompareVar, kDoLoadScalar, kDoLoadScalar, kDoCompare)                                     \
    /* the start of x = x op ... */                                                                \
    X(AddressLoad, kDoAddressScalar, kDoLoadScalar)                                                \
    /* return x, return k */                                                                       \
    X(ReturnVar, kDoLoadScalar, kDoReturn)                                                         \
    X(ReturnConst, kDoPushInt, kDoReturn)                                                          \
    /* ... op k */                                                                                 \
    X(AddConst, kDoPushInt, kDoAdd)                                                                \
    X(SubConst, kDoPushInt, kDoSub)                                                                \
    X(MulConst, kDoPushInt, kDoMul)                                                                \
    X(DivConst, kDoPushInt, kDoDiv)                                                                \
    X(ModConst, kDoPushInt, kDoMod)                                                                \
    X(CompareConst, kDoPushInt, kDoCompare)                                                        \
    /* ... op ...; the result returned */                                                          \
    X(AddReturn, kDoAdd, kDoReturn)                                                                \
    X(StorePop, kDoStore, kDoPop)

enum CombinedHandler : uint16_t {
    kCombinedBefore = kSingleHandlerCount - 1,
#define SCRIPT_COMBINED_ENUM(name, ...) kDo##name,
    SCRIPT_COMBINED_HANDLERS(SCRIPT_COMBINED_ENUM)
#undef SCRIPT_COMBINED_ENUM
    kHandlerCount
};

// The handlers that leave the straight line: after them the next entry is not the next node.
constexpr bool LeavesLine(uint16_t h)
{
    return h == kDoReturn || h == kDoJump || h == kDoJumpIfFalse || h == kDoJumpIfTrue || h == kDoCall ||
           h == kDoBadNode || h == kDoCommand || h == kDoOutsideFrame;
}

// A combined run's nodes: only the last may leave the straight line, none is a command.
template <uint16_t... H>
constexpr bool IsRunShape()
{
    constexpr uint16_t h[] = {H...};
    for (size_t i = 0; i + 1 < sizeof...(H); ++i)
        if (LeavesLine(h[i])) return false;
    constexpr uint16_t last = h[sizeof...(H) - 1];
    return sizeof...(H) >= 2 && last != kDoCommand && last != kDoBadNode && last != kDoOutsideFrame;
}
#define SCRIPT_COMBINED_CHECK(name, ...) static_assert(IsRunShape<__VA_ARGS__>(), #name);
SCRIPT_COMBINED_HANDLERS(SCRIPT_COMBINED_CHECK)
#undef SCRIPT_COMBINED_CHECK

struct Insn {
    uint16_t handler;     // this entry's handler: a combined run's when one starts here
    uint16_t plain;       // the handler of this node alone
    int32_t operand, operand2;
    uint32_t target;      // jump target, or the callee's first entry; 0 when there is none
    ScriptAddr node;
    ScriptAddr pointer;   // as in the node; a call's callee is a function of the script
    uint32_t frameSlots;  // slots of the function the node belongs to (SlotsOf)
    uint32_t compareBits; // a comparison's truth table over less, equal, greater (CompareBits)
};
static_assert(sizeof(Insn) == 32);

// The truth table of a comparison token: bit 0 less, bit 1 equal, bit 2 greater. An unknown
// token is never true.
constexpr uint32_t CompareBits(int32_t token)
{
    switch (token) {
    case TokEqual: return 0b010;
    case TokNotEqual: return 0b101;
    case TokLess: return 0b001;
    case TokLessEqual: return 0b011;
    case TokGreater: return 0b100;
    case TokGreaterEqual: return 0b110;
    default: return 0;
    }
}

// Whether left and right stand in the relation of the table.
[[gnu::always_inline]] inline bool Compares(uint32_t bits, int32_t left, int32_t right)
{
    const int order = (left > right) - (left < right) + 1; // 0 less, 1 equal, 2 greater
    return (bits >> order) & 1;
}

extern std::vector<Insn> gCode;

// Indexes and decodes the script just compiled; ForgetIndex empties both (no script compiled).
void BuildIndex();
void ForgetIndex();
// FNV-1a over the code area: the same script compiled by the same compiler gives the same bytes.
uint64_t HashCodeArea();
// Position of node in gCode, or 0.
uint32_t PcOf(ScriptAddr node);
// Index of fn among the compiled functions, or -1.
int FunctionIndex(ScriptAddr fn);
// Index of the function that holds node, or -1 when it is no node of the script.
int FunctionOfNode(ScriptAddr node);
// Whether text is the address of a literal text of the script.
bool IsLiteral(ScriptAddr text);

} // namespace ScriptDriver
