// Fuzz target: any bytes as the main script (and as the one include file it may name) must
// compile or fail with boxes, never crash, hang or touch memory outside the script block.
#include "platform/Kiln.h"
#include "script/CScriptCompiler.h"
#include "script/ScriptMemory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

const uint8_t* gData = nullptr;
size_t gSize = 0;

bool Loader(const char* name, std::vector<uint8_t>& out)
{
    // The main file and every include read the same bytes.
    out.assign(gData, gData + gSize);
    return name != nullptr;
}

int SilentBox(uint32_t, const char*, const char*) { return Kiln::IDOK; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        Kiln::SetMessageBoxHook(&SilentBox);
        CScriptCompiler::SetSourceLoader(&Loader);
        return ScriptMemory::Init(__FILE__, __LINE__);
    }();
    if (!ready) return 0;
    gData = data;
    gSize = size;
    ScriptMemory::ResetCodeArea();
    CScriptCompiler::SetUseNovelMode(size > 0 && (data[0] & 1));
    CScriptCompiler::CompileFile("fuzz");
    return 0;
}
