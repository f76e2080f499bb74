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

extern Machine m;                       // ScriptDriver.cpp
extern Frame gFrames[kMaxCallDepth];    // ScriptDriver.cpp
extern Host gHost;                      // ScriptHost.cpp

inline ScriptValue* StackAt(uint32_t index) { return ScriptMemory::StackBase() + index; }
inline const ScriptNode* NodeAt(ScriptAddr at) { return ScriptMemory::At<ScriptNode>(at); }
inline const ScriptFunction* FunctionAt(ScriptAddr at) { return ScriptMemory::At<ScriptFunction>(at); }

const char* FunctionName(ScriptAddr fn);

// Parameters and slots of a function as a frame uses them (never negative, slots >= params).
inline uint32_t ParamsOf(const ScriptFunction* f) { return f->paramCount > 0 ? static_cast<uint32_t>(f->paramCount) : 0; }
inline uint32_t SlotsOf(const ScriptFunction* f)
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
// Some runs of nodes the compiler emits for common statements also get a combined entry at their
// first node ("i = i + 1", "x op constant", a comparison and its jump): it does the work of the
// whole run at once, leaving the stack and registers as the single nodes would, and is taken only
// when its operands are what it expects and the budget holds all of its nodes; otherwise the
// first node runs alone. Entry 0 stands for a node that has no entry (the long way).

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
