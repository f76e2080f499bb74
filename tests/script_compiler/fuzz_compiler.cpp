// Fuzz target: any bytes as the main script (and as the one include file it may name) must
// compile or fail with boxes, never crash, hang or touch memory outside the script block.
#include "platform/Kiln.h"
#include "script/CScriptCompiler.h"
#include "script/ScriptMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const uint8_t* gData = nullptr;
size_t gSize = 0;

// The input up to its first 0x01 byte is the main file, the rest every include file; without
// a 0x01 byte the includes read the main file's bytes again. An include named "none" is missing.
bool Loader(const char* name, std::vector<uint8_t>& out)
{
    const uint8_t* split = gSize ? static_cast<const uint8_t*>(memchr(gData, 1, gSize)) : nullptr;
    if (strcmp(name, "fuzz.txt") == 0) {
        out.assign(gData, split ? split : gData + gSize);
        return true;
    }
    if (strcmp(name, "none") == 0) return false;
    if (split) out.assign(split + 1, gData + gSize);
    else out.assign(gData, gData + gSize);
    return true;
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
