// The script machine's snapshot: Snapshot writes the registers, the value stack, the call frames
// and the text store into the ScriptSnapshot of the live game state (saves carry it) and copies the
// block to the save point; Restore checks a loaded snapshot against the compiled script before it
// rebuilds the machine from it.
#include "platform/ShiftJis.h"
#include "runtime/GameState.h"
#include "runtime/SaveFiles.h"
#include "script/ScriptMachine.h"
#include "script/ScriptStrings.h"

#include <cstdio>
#include <cstring>

namespace ScriptDriver {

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

    s.scriptFingerprint = m.fingerprint;
    s.currentFunction = m.function;
    s.textStoreUsed = ScriptStrings::UsedBytes();
    static_assert(sizeof gs.textStore == ScriptStrings::kCapacity);
    memcpy(gs.textStore, ScriptStrings::Bytes(), ScriptStrings::kCapacity);

    SavePointState() = gs;
    SaveFiles::SetSavePoint(true);
}

namespace {

bool gTextStarts[ScriptStrings::kCapacity];

bool IsStackAddress(uint32_t address, uint32_t limitValues)
{
    return address % sizeof(ScriptValue) == 0 && address / sizeof(ScriptValue) <= limitValues;
}

// Null when the registers lie in the stack as the machine leaves them at a message, else which
// do not. Whatever script the snapshot is of, this holds.
const char* RegisterFault(const ScriptSnapshot& s)
{
    if (s.callDepth < 0 || s.callDepth > kMaxCallDepth) return "call depth";
    if (!IsStackAddress(s.stackTop, kStackValues) || !IsStackAddress(s.frameBase, kStackValues))
        return "stack top or frame base";
    const uint32_t top = s.stackTop / sizeof(ScriptValue);
    if (s.frameBase / sizeof(ScriptValue) > top) return "frame base above the stack top";
    // A machine saved at a message always has room for the next push.
    if (top >= static_cast<uint32_t>(kStackValues)) return "stack full";
    return nullptr;
}

// Null when the snapshot fits the compiled script, else why it does not.
const char* CheckSnapshot(const ScriptSnapshot& s, const GameState& gs)
{
    if (!m.started || !ScriptMemory::IsReady()) return "no script runs";
    if (s.scriptFingerprint != m.fingerprint) return "saved from another script";
    if (const char* fault = RegisterFault(s)) return fault;
    const uint32_t top = s.stackTop / sizeof(ScriptValue);

    // The chain of calls: frame 0 is main's caller record, each return node a call of the next
    // level's function, frames in stack order without overlap.
    const ScriptAddr current = s.currentFunction;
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

    const uint32_t used = s.textStoreUsed;
    if (!ScriptStrings::IsWellFormed(gs.textStore, used, gTextStarts)) return "text store";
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

bool SnapshotFits(const GameState& block)
{
    if (const char* why = CheckSnapshot(block.snapshot, block)) {
        char text[256];
        snprintf(text, sizeof text, SJ("ScriptDriver/セーブデータの状態を復元できません (%s)"), why);
        Trace(text);
        return false;
    }
    return true;
}

bool SnapshotOfAnotherScript(const GameState& block)
{
    const ScriptSnapshot& s = block.snapshot;
    const uint64_t fp = s.scriptFingerprint;
    if (fp == 0 || fp == m.fingerprint) return false;
    // Apart from its script the block must be whole, as the machine writes one: running, its
    // registers within the stack, a well-formed text store and values of the three kinds. A
    // damaged file or one of some other program is seldom all of that.
    if (block.machineRunning != 1 || RegisterFault(s)) return false;
    const uint32_t top = s.stackTop / sizeof(ScriptValue);
    if (!ScriptStrings::IsWellFormed(block.textStore, s.textStoreUsed, gTextStarts)) return false;
    for (uint32_t i = 0; i < top; ++i) {
        const uint8_t type = s.stack[i].type;
        if (type != ValueInt && type != ValueString && type != ValueRef) return false;
    }
    return true;
}

bool Restore()
{
    GameState& gs = LiveState();
    ScriptSnapshot& s = gs.snapshot;
    if (!SnapshotFits(gs)) {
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
    m.function = s.currentFunction;
    for (int k = 0; k < kMaxCallDepth; ++k) {
        const CallFrame& in = s.frames[k];
        Frame& f = gFrames[k];
        f.named = false;
        f.returnPc = k < s.callDepth ? PcOf(in.returnNode) : 0;
        memcpy(f.callerName, in.callerName, sizeof f.callerName);
        f.callerName[sizeof f.callerName - 1] = 0;
        f.callerFunction = in.callerFunction;
        f.callerStackTop = in.callerStackTop / sizeof(ScriptValue);
        f.returnNode = in.returnNode;
        f.callerFrameBase = in.callerFrameBase / sizeof(ScriptValue);
    }
    ScriptStrings::Load(gs.textStore, s.textStoreUsed);
    gs.machineRunning = 1;
    // The name field keeps what the save held until the next call.
    ++m.restores;
    return true;
}

} // namespace ScriptDriver
