// The code index and the decoded code of the script machine: every node, function and literal
// text of the compiled script (for checking snapshots), the script's fingerprint, and the array of
// instructions (single nodes and combined runs) that the step loop runs from.
#include "script/CScriptCompiler.h"
#include "script/ScriptMachine.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace ScriptDriver {

std::vector<Insn> gCode;

namespace {

// Every node, function and literal text of the compiled script, for checking snapshots.
struct NodeEntry {
    ScriptAddr node;
    int32_t function; // index into gFunctions
    uint32_t pc;      // position in gCode
};
std::vector<NodeEntry> gNodes;        // sorted by node
std::vector<ScriptAddr> gFunctions;   // in definition order
std::vector<ScriptAddr> gLiterals;    // sorted

void ForgetCode() { gCode.clear(); }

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


} // namespace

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
    ForgetCode();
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

// Position of node in gCode, or 0.
uint32_t PcOf(ScriptAddr node)
{
    auto it = std::lower_bound(gNodes.begin(), gNodes.end(), node,
                               [](const NodeEntry& e, ScriptAddr v) { return e.node < v; });
    return it != gNodes.end() && it->node == node ? it->pc : 0;
}

int FunctionIndex(ScriptAddr fn)
{
    for (size_t i = 0; i < gFunctions.size(); ++i)
        if (gFunctions[i] == fn) return static_cast<int>(i);
    return -1;
}

bool IsLiteral(ScriptAddr text) { return std::binary_search(gLiterals.begin(), gLiterals.end(), text); }

} // namespace ScriptDriver
