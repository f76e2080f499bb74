// Script machine step length: the worst time of one Step over many frames for a loop that never
// waits. A self-append at the text limit copies kilobytes an instruction; its bytes are charged
// against the step's budget, so its worst step stays near the plain counting loop's.
#include "runtime/GameState.h"
#include "script/CScriptCompiler.h"
#include "script/ScriptDriver.h"
#include "script/ScriptMemory.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Loop {
    const char* name;
    const char* script;
};

const Loop kLoops[] = {
    {"counting loop", "def main()\n  var i;\n  while 1 do\n    i = i + 1;\n  end\nend\n"},
    {"self-append loop", "def main()\n  var s;\n  s = \"\";\n  while 1 do\n    s = s + \"x\";\n  end\nend\n"},
};

std::string gSource;

bool LoadSource(const char* name, std::vector<uint8_t>& out)
{
    if (strcmp(name, "bench.txt") != 0) return false;
    out.assign(gSource.begin(), gSource.end());
    return true;
}

// The longest Step of frames steps, in milliseconds; false when the script does not run.
bool WorstStep(const Loop& loop, int frames, double* worstMs, uint64_t* instructions)
{
    gSource = loop.script;
    ScriptDriver::Release();
    ScriptDriver::GetHost() = ScriptDriver::Host{};
    CScriptCompiler::SetSourceLoader(LoadSource);
    if (!ScriptDriver::Init() || !ScriptDriver::Start("bench") || ScriptMemory::HasError()) return false;
    const uint64_t before = ScriptDriver::InstructionCount();
    *worstMs = 0;
    for (int f = 0; f < frames && ScriptDriver::IsRunning(); ++f) {
        const auto start = std::chrono::steady_clock::now();
        ScriptDriver::Step();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (ms > *worstMs) *worstMs = ms;
    }
    *instructions = ScriptDriver::InstructionCount() - before;
    return ScriptDriver::IsRunning();
}

} // namespace

int main()
{
    constexpr int kFrames = 60;
    for (const Loop& loop : kLoops) {
        double worst = 0;
        uint64_t instructions = 0;
        if (!WorstStep(loop, kFrames, &worst, &instructions)) {
            fprintf(stderr, "%s: the script did not run\n", loop.name);
            return 1;
        }
        printf("%-18s worst step %7.2f ms over %d frames (%llu instructions)\n", loop.name, worst, kFrames,
               static_cast<unsigned long long>(instructions));
    }
    ScriptDriver::Release();
    return 0;
}
