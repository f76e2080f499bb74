// CScriptCompiler: the one-pass compiler of the script language. Reads the main script and its
// "@" include files (Shift-JIS text), and writes for every function a singly linked list of
// ScriptNode instructions into the code area of the script memory (ScriptMemory.h). One
// compiler, one compilation per run; nothing here is reentrant.
#pragma once
#include "script/ScriptTypes.h"

#include <cstdint>
#include <vector>

namespace CScriptCompiler {

// Values of the stack a function's frame leaves free above its parameters and variables: room
// for what its statements push (operands, references, a command's arguments). A declaration that
// would take more of the stack is a compile error.
constexpr int kFrameWorkingRoom = 64;

// Compiles "<scriptName>.txt" and returns the function "main", or null. The script memory must
// be ready (ScriptMemory::Init). Clears the error flag first; every error shows its box and sets
// the flag (a returned main with the flag set must not run).
ScriptFunction* CompileFile(const char* scriptName);

// Adventure/UseNovelMode: without it "novelmode" compiles to nothing. The machine's start sets
// it from the settings before compiling. Default off.
void SetUseNovelMode(bool on);

// How source files are read: a system name (Shift-JIS, backslashes) into bytes. The default
// reads through the resource loader; tests put in-memory files here. Null restores the default.
using SourceLoader = bool (*)(const char* name, std::vector<uint8_t>& out);
void SetSourceLoader(SourceLoader loader);

// The bucket (0-30) of a name in a scope: its first 32 bytes summed, each shifted left by 0, 8,
// 16 or 24 bits in turn, in wrapping 32-bit arithmetic, modulo 31.
uint32_t HashName(const char* name);

// Where the statement that compiled to node begins in the last compilation: the file name as the
// compile errors show it and the line. False for an address that holds no node of it.
bool SourceOf(ScriptAddr node, const char** fileName, int* line);

// The functions of the last compilation in definition order (for the disassembler).
int FunctionCount();
ScriptFunction* FunctionAt(int index);

// --- Lexer access (tests and tools) ------------------------------------------------------------
// Opens a source for token reading without compiling: the global scope is pushed and the
// keywords registered. False when it cannot be read (box shown, error flag set).
bool OpenForTokens(const char* fileName);
struct TokenInfo {
    int32_t kind;
    bool isWord;
    int32_t number;     // TokNumber
    const char* text;   // word text, or TokString text (inside the script memory)
    int line;           // line number of the reader after the token
    const char* file;   // current file name after the token
};
// The next token; a TokText token is followed by its text block read at once (as the parser
// does), turned into TokString.
TokenInfo NextTokenInfo();
void CloseTokens();

} // namespace CScriptCompiler
