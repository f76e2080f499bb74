// ScriptDisasm: readable listings of compiled functions (one line per ScriptNode), for the
// tests and the scriptdis command. Texts are shown as UTF-8 with \n, \t, \" and \\ escaped.
#pragma once
#include "script/ScriptTypes.h"

#include <string>

namespace ScriptDisasm {

// "LoadVar", "JumpIfFalse", ... ("?" for a number outside the table).
const char* OpcodeName(int32_t opcode);

// The listing of one function:
//   def name params 2 (val ref) slots 3
//     0  LoadAddress  slot 0 scalar
//     1  PushConst    int 5
// Jumps show the index of their target node ("-> 7"), calls the callee's name.
std::string Function(const ScriptFunction* fn);

} // namespace ScriptDisasm
