// ScriptDisasm: one line per node of a compiled function.
#include "script/ScriptDisasm.h"

#include "platform/ShiftJis.h"
#include "script/ScriptMemory.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace ScriptDisasm {

namespace {

// A walk never follows more nodes than the code area can hold.
constexpr uint32_t kMaxNodes = ScriptMemory::kBlockBytes / sizeof(ScriptNode);

// Range check for the listing's reads of the code area. An address below kCodeStart is refused
// even when its bytes lie in the block, and all size bytes must fit, so a node cut off by the
// block's end does not count.
bool ValidBlock(ScriptAddr a, uint32_t size)
{
    return a >= ScriptMemory::kCodeStart && ScriptMemory::Contains(a, size);
}

const char* StorageName(int32_t storage)
{
    switch (storage) {
    case StorageScalar: return "scalar";
    case StorageArray: return "array";
    case StorageRefParam: return "ref";
    default: return "?";
    }
}

// The operand of an OpCompare node is the lexer's token kind itself, so the cases here are Tok
// values.
const char* CompareName(int32_t token)
{
    switch (token) {
    case TokEqual: return "==";
    case TokNotEqual: return "!=";
    case TokLess: return "<";
    case TokLessEqual: return "<=";
    case TokGreater: return ">";
    case TokGreaterEqual: return ">=";
    default: return "?";
    }
}

// A NUL-terminated text of the code area, bounded by the block's end.
std::string TextAt(ScriptAddr a)
{
    if (!ValidBlock(a, 1)) return "";
    const char* s = ScriptMemory::At<char>(a);
    return std::string(s, strnlen(s, ScriptMemory::kBlockBytes - a));
}

// The text becomes UTF-8 before it is escaped. In Shift-JIS the second byte of a character can
// equal a backslash (0x95 0x5C is one character), and escaping byte by byte would split it; in
// UTF-8 every byte of a multi-byte character is 0x80 or above.
std::string Quoted(ScriptAddr a)
{
    if (a == kNoAddr) return "(none)";
    const std::string utf8 = Sjis::ToUtf8(TextAt(a));
    std::string out = "\"";
    for (char c : utf8) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out += c; break;
        }
    }
    return out + "\"";
}

std::string FunctionName(ScriptAddr fnAddr)
{
    if (!ValidBlock(fnAddr, sizeof(ScriptFunction))) return "(none)";
    return Sjis::ToUtf8(TextAt(ScriptMemory::At<ScriptFunction>(fnAddr)->name));
}

// The index maps a node's address to its line number in the listing and must be complete before
// the first call, because jumps can point forward.
std::string Operands(const ScriptNode& n, const std::unordered_map<ScriptAddr, int>& index)
{
    char buf[64];
    switch (n.opcode) {
    case OpLoadVar:
    case OpLoadAddress:
        snprintf(buf, sizeof buf, "slot %d %s", n.operand, StorageName(n.operand2));
        return buf;
    case OpPushConst:
        if (n.operand == kConstInt) {
            snprintf(buf, sizeof buf, "int %d", n.operand2);
            return buf;
        }
        if (n.operand == kConstString) return "str " + Quoted(n.pointer);
        snprintf(buf, sizeof buf, "kind %d", n.operand);
        return buf;
    case OpPop:
    case OpStore:
    case OpAdd:
    case OpSub:
    case OpMul:
    case OpDiv:
    case OpMod:
    case OpNeg:
    case OpReturn:
        return "";
    case OpCompare: return CompareName(n.operand);
    case OpJump:
    case OpJumpIfFalse:
    case OpJumpIfTrue: {
        const auto it = index.find(n.pointer);
        // A target that the walk along the next links did not reach has no line number.
        if (it == index.end()) snprintf(buf, sizeof buf, "-> ?");
        else snprintf(buf, sizeof buf, "-> %d", it->second);
        std::string s = buf;
        // Marks a short-circuit jump, which leaves a value on the stack when taken: 1 for
        // OpJumpIfTrue, 0 for OpJumpIfFalse.
        if (n.opcode != OpJump && n.operand2 == 1) s += " push";
        return s;
    }
    case OpCall:
        snprintf(buf, sizeof buf, " args %d", n.operand);
        return FunctionName(n.pointer) + buf;
    case OpLabel:
        snprintf(buf, sizeof buf, "L%d", n.operand);
        return buf;
    default:
        snprintf(buf, sizeof buf, "args %d", n.operand);
        return buf;
    }
}

} // namespace

const char* OpcodeName(int32_t opcode)
{
    if (opcode < 0 || opcode >= kOpcodeCount) return "?";
    return kScriptOpcodeNames.names[opcode]; // from the command table
}

// Walks the node chain twice: once to number the nodes, once to print them with their jump targets
// resolved.
std::string Function(const ScriptFunction* fn)
{
    if (!fn) return "(no function)\n";
    std::string out = "def " + Sjis::ToUtf8(TextAt(fn->name));
    char buf[160];
    snprintf(buf, sizeof buf, " params %d", fn->paramCount);
    out += buf;
    if (fn->paramCount > 0) {
        out += " (";
        // The header shows the full paramCount, but the flags stop at kMaxParams.
        for (int i = 0; i < fn->paramCount && i < kMaxParams; i++) {
            if (i) out += ' ';
            out += fn->byValue[i] ? "val" : "ref";
        }
        out += ")";
    }
    snprintf(buf, sizeof buf, " slots %d\n", fn->slotCount);
    out += buf;

    std::unordered_map<ScriptAddr, int> index;
    int count = 0;
    for (ScriptAddr a = fn->code; a != kNoAddr && ValidBlock(a, sizeof(ScriptNode)) && count < static_cast<int>(kMaxNodes);
         a = ScriptMemory::At<ScriptNode>(a)->next) {
        // An address seen before is not counted again: a chain A, B, C, back to B gives a count of
        // 3.
        if (!index.emplace(a, count).second) break; // a cycle
        count++;
    }
    int i = 0;
    // Takes exactly count steps, so it visits only nodes the first walk has checked and ends even
    // on a cycle.
    for (ScriptAddr a = fn->code; i < count; a = ScriptMemory::At<ScriptNode>(a)->next, i++) {
        const ScriptNode& n = *ScriptMemory::At<ScriptNode>(a);
        const std::string ops = Operands(n, index);
        // Operands start after 21 columns: 4 for the number, 2 spaces and 15 for the padded name.
        snprintf(buf, sizeof buf, "%4d  %-15s", i, OpcodeName(n.opcode));
        std::string line = buf;
        if (!ops.empty()) line += ops;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

} // namespace ScriptDisasm
