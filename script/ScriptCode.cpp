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

// The handler of one node of a function with slots slots, by its opcode and form. A load of
// another storage kind reads like a scalar one, and a scalar one of a slot outside the frame
// only fails; a constant of another kind pushes nothing; the command opcodes, the labels and
// the unknown codes go to the command dispatch.
uint16_t PlainHandler(const ScriptNode& nd, uint32_t slots)
{
    switch (nd.opcode) {
    case OpLoadVar:
    case OpLoadAddress: {
        const bool address = nd.opcode == OpLoadAddress;
        if (nd.operand2 == StorageArray) return address ? kDoAddressArray : kDoLoadArray;
        if (nd.operand2 == StorageRefParam) return address ? kDoAddressRef : kDoLoadRef;
        if (nd.operand < 0 || static_cast<uint32_t>(nd.operand) >= slots) return kDoOutsideFrame;
        return address ? kDoAddressScalar : kDoLoadScalar;
    }
    case OpPushConst:
        return nd.operand == kConstInt ? kDoPushInt : nd.operand == kConstString ? kDoPushText : kDoPushNothing;
    case OpPop: return kDoPop;
    case OpStore: return kDoStore;
    case OpAdd: return kDoAdd;
    case OpSub: return kDoSub;
    case OpMul: return kDoMul;
    case OpDiv: return kDoDiv;
    case OpMod: return kDoMod;
    case OpNeg: return kDoNeg;
    case OpCompare: return kDoCompare;
    case OpReturn: return kDoReturn;
    case OpJump: return kDoJump;
    case OpJumpIfFalse: return kDoJumpIfFalse;
    case OpJumpIfTrue: return kDoJumpIfTrue;
    case OpCall: return kDoCall;
    default: return kDoCommand;
    }
}

// The combined runs' shapes, in the order they are tried.
struct RunShape {
    uint16_t handler;
    const uint16_t* nodes;
    size_t length;
};
#define SCRIPT_COMBINED_NODES(name, ...) constexpr uint16_t kNodesOf##name[] = {__VA_ARGS__};
SCRIPT_COMBINED_HANDLERS(SCRIPT_COMBINED_NODES)
#undef SCRIPT_COMBINED_NODES
#define SCRIPT_COMBINED_SHAPE(name, ...) {kDo##name, kNodesOf##name, sizeof kNodesOf##name / sizeof(uint16_t)},
constexpr RunShape kRunShapes[] = {SCRIPT_COMBINED_HANDLERS(SCRIPT_COMBINED_SHAPE)};
#undef SCRIPT_COMBINED_SHAPE

// The combined handler whose run starts at gCode[at] and ends before last (the function's
// closing entry), or the entry's own handler when none does.
uint16_t Combine(size_t at, size_t last)
{
    for (const RunShape& shape : kRunShapes) {
        if (at + shape.length > last) continue;
        size_t i = 0;
        while (i < shape.length && gCode[at + i].plain == shape.nodes[i]) ++i;
        if (i == shape.length) return shape.handler;
    }
    return gCode[at].plain;
}

Insn NoInstruction(ScriptAddr node) { return Insn{kDoBadNode, kDoBadNode, 0, 0, 0, node, kNoAddr, 0, 0}; }

void BuildCode()
{
    gCode.assign(1, NoInstruction(kNoAddr));
    // The functions' nodes in list order, each list closed by an entry for where its last link
    // leads (kNoAddr after a well-formed function), where no instruction is.
    std::vector<std::pair<size_t, size_t>> ranges;
    const uint32_t maxNodes = ScriptMemory::kBlockBytes / sizeof(ScriptNode);
    for (ScriptAddr fnAt : gFunctions) {
        const ScriptFunction* fn = FunctionAt(fnAt);
        const size_t first = gCode.size();
        ScriptAddr at = fn->code;
        for (uint32_t count = 0; at != kNoAddr && count < maxNodes; ++count) {
            if (at < ScriptMemory::kCodeStart || !ScriptMemory::Contains(at, sizeof(ScriptNode))) break;
            const ScriptNode* nd = NodeAt(at);
            const uint16_t plain = PlainHandler(*nd, SlotsOf(fn));
            gCode.push_back(
                Insn{plain, plain, nd->operand, nd->operand2, 0, at, nd->pointer, SlotsOf(fn), CompareBits(nd->operand)});
            at = nd->next;
        }
        ranges.push_back({first, gCode.size()});
        gCode.push_back(NoInstruction(at));
    }
    for (NodeEntry& e : gNodes) e.pc = 0;
    for (size_t pc = 1; pc < gCode.size(); ++pc) {
        if (gCode[pc].plain == kDoBadNode) continue;
        auto it = std::lower_bound(gNodes.begin(), gNodes.end(), gCode[pc].node,
                                   [](const NodeEntry& e, ScriptAddr v) { return e.node < v; });
        if (it != gNodes.end() && it->node == gCode[pc].node && it->pc == 0) it->pc = static_cast<uint32_t>(pc);
    }
    for (size_t pc = 1; pc < gCode.size(); ++pc) {
        Insn& in = gCode[pc];
        if (in.plain == kDoJump || in.plain == kDoJumpIfFalse || in.plain == kDoJumpIfTrue) {
            in.target = PcOf(in.pointer);
        } else if (in.plain == kDoCall) {
            // A call of something that is no function of the script is no instruction.
            if (FunctionIndex(in.pointer) < 0) {
                in.handler = in.plain = kDoBadNode;
                continue;
            }
            in.target = PcOf(FunctionAt(in.pointer)->code);
        }
    }
    for (const auto& [first, last] : ranges)
        for (size_t pc = first; pc < last; ++pc) gCode[pc].handler = Combine(pc, last);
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
