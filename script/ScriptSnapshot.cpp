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

namespace {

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
inline const uint8_t* StoreUsedField(const ScriptSnapshot& s) { return s.reserved13270; }
inline const uint8_t* FingerprintField(const ScriptSnapshot& s) { return s.reserved15800; }
inline const uint8_t* FunctionField(const ScriptSnapshot& s) { return s.reserved15810; }

} // namespace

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
const char* CheckSnapshot(const ScriptSnapshot& s, const GameState& gs)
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
        f.returnPc = k < s.callDepth ? PcOf(in.returnNode) : 0;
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

} // namespace ScriptDriver
