// Script machine speed: instructions per second of a tight arithmetic loop and of a call-heavy
// recursive function, each beside the same program run by Lua 5.4 (Debian's lua5.4) in the same
// run; the ratios say how many times faster (above 1) or slower the machine finishes the program.
#include "runtime/GameState.h"
#include "script/CScriptCompiler.h"
#include "script/ScriptDriver.h"
#include "script/ScriptMemory.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Program {
    const char* name;
    const char* script;
    const char* lua;
};

const Program kPrograms[] = {
    {"arithmetic loop",
     "def main()\n  var i, s;\n  while i < 20000000 do\n    s = (s + i * 3) % 1000003;\n    i = i + 1;\n  end\n"
     "  print s;\nend\n",
     "local i, s = 0, 0\nwhile i < 20000000 do\n  s = (s + i * 3) % 1000003\n  i = i + 1\nend\nprint(s)\n"},
    {"recursive calls",
     "def fib(n)\n  if n < 2 then\n    return n;\n  end\n  return fib(n - 1) + fib(n - 2);\nend\n"
     "def main()\n  print fib(30);\nend\n",
     "local function fib(n)\n  if n < 2 then return n end\n  return fib(n - 1) + fib(n - 2)\nend\nprint(fib(30))\n"},
};

std::string gSource;
std::string gResult;

bool LoadSource(const char* name, std::vector<uint8_t>& out)
{
    if (strcmp(name, "bench.txt") != 0) return false;
    out.assign(gSource.begin(), gSource.end());
    return true;
}

void ShowMessage(const ScriptValue* first, int n)
{
    gResult.clear();
    for (int i = 0; i < n; ++i)
        if (first[i].type == ValueInt) gResult += std::to_string(first[i].value);
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs the script until its message; returns the seconds and the instructions executed.
bool RunMachine(const Program& p, double* seconds, uint64_t* instructions, std::string* result)
{
    gSource = p.script;
    gResult.clear();
    ScriptDriver::Release();
    ScriptDriver::GetHost() = ScriptDriver::Host{};
    ScriptDriver::GetHost().ShowMessage = ShowMessage;
    CScriptCompiler::SetSourceLoader(LoadSource);
    if (!ScriptDriver::Init() || !ScriptDriver::Start("bench") || ScriptMemory::HasError()) return false;
    const uint64_t before = ScriptDriver::InstructionCount();
    const auto start = std::chrono::steady_clock::now();
    while (gResult.empty() && ScriptDriver::IsRunning()) ScriptDriver::Step();
    *seconds = Seconds(start);
    *instructions = ScriptDriver::InstructionCount() - before;
    *result = gResult;
    return !gResult.empty();
}

bool RunLua(const Program& p, double* seconds, std::string* result)
{
    char path[] = "/tmp/bench_script_vm_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    const size_t len = strlen(p.lua);
    const bool written = write(fd, p.lua, len) == static_cast<ssize_t>(len);
    close(fd);
    if (!written) return false;
    const std::string command = std::string("lua5.4 ") + path;
    const auto start = std::chrono::steady_clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    char line[128] = {};
    const bool got = fgets(line, sizeof line, pipe) != nullptr;
    const int status = pclose(pipe);
    *seconds = Seconds(start);
    unlink(path);
    line[strcspn(line, "\r\n")] = 0;
    *result = line;
    return got && status == 0;
}

} // namespace

int main()
{
    int failures = 0;
    for (const Program& p : kPrograms) {
        double vmSeconds = 0, luaSeconds = 0;
        uint64_t instructions = 0;
        std::string vmResult, luaResult;
        if (!RunMachine(p, &vmSeconds, &instructions, &vmResult)) {
            printf("%-16s  script machine failed\n", p.name);
            ++failures;
            continue;
        }
        const double ips = instructions / vmSeconds;
        printf("%-16s  machine %8.3f s  %6.1f M instructions/s  result %s\n", p.name, vmSeconds, ips / 1e6,
               vmResult.c_str());
        if (!RunLua(p, &luaSeconds, &luaResult)) {
            printf("%-16s  lua5.4 not available\n", p.name);
            continue;
        }
        printf("%-16s  lua5.4  %8.3f s  (%.1f M machine-instructions/s equivalent)  result %s\n", p.name, luaSeconds,
               instructions / luaSeconds / 1e6, luaResult.c_str());
        printf("%-16s  ratio machine/lua speed: %.2f%s\n", p.name, luaSeconds / vmSeconds,
               vmResult == luaResult ? "" : "  (results differ!)");
        if (vmResult != luaResult) ++failures;
    }
    ScriptDriver::Release();
    return failures ? 1 : 0;
}
