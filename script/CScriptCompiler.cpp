// CScriptCompiler: source reader, lexer, parser and code generation (being filled in).
#include "script/CScriptCompiler.h"

#include "script/ScriptMemory.h"

namespace CScriptCompiler {

namespace {
bool gUseNovelMode = false;
SourceLoader gLoader = nullptr;
} // namespace

ScriptFunction* CompileFile(const char*)
{
    ScriptMemory::ClearError();
    return nullptr;
}
void SetUseNovelMode(bool on) { gUseNovelMode = on; }
void SetSourceLoader(SourceLoader loader) { gLoader = loader; }
int FunctionCount() { return 0; }
ScriptFunction* FunctionAt(int) { return nullptr; }
bool OpenForTokens(const char*) { return false; }
TokenInfo NextTokenInfo() { return TokenInfo{TokEndOfFile, false, 0, nullptr, 0, ""}; }
void CloseTokens() {}

} // namespace CScriptCompiler
