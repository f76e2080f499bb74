// Script machine speed: instructions per second of a tight arithmetic loop and of a call-heavy
// recursive function, each beside the same program run by Lua 5.4 in this process (loaded once,
// then lua_pcall timed), best of N with the two interleaved. Both must print the same number: a
// first untimed run of each side is checked before any timing, and every timed run again; the
// ratio is the machine's speed over Lua's (above 1 the machine finishes first).
//
//   bench_script_vm [rounds=3]
#include "bench/BenchTiming.h"
#include "runtime/GameState.h"
#include "script/CScriptCompiler.h"
#include "script/ScriptDriver.h"
#include "script/ScriptMemory.h"

#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
    *seconds = BenchTiming::SecondsOf(start);
    *instructions = ScriptDriver::InstructionCount() - before;
    *result = gResult;
    return !gResult.empty();
}

// Lua's print, keeping what it was given (integers print as the machine's do).
int LuaPrint(lua_State* L)
{
    gResult.clear();
    for (int i = 1; i <= lua_gettop(L); ++i) {
        size_t len = 0;
        const char* text = luaL_tolstring(L, i, &len);
        gResult.append(text, len);
        lua_pop(L, 1);
    }
    return 0;
}

// Compiles the chunk (not timed) and times its run.
bool RunLua(const Program& p, double* seconds, std::string* result)
{
    lua_State* L = luaL_newstate();
    if (!L) return false;
    luaL_openlibs(L);
    lua_register(L, "print", LuaPrint);
    gResult.clear();
    bool ok = luaL_loadbuffer(L, p.lua, strlen(p.lua), p.name) == LUA_OK;
    if (ok) {
        const auto start = std::chrono::steady_clock::now();
        ok = lua_pcall(L, 0, 0, 0) == LUA_OK;
        *seconds = BenchTiming::SecondsOf(start);
    }
    if (!ok) fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
    lua_close(L);
    *result = gResult;
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    int failures = 0;
    for (const Program& p : kPrograms) {
        double vmBest = 1e30, luaBest = 1e30;
        uint64_t instructions = 0;
        std::string vmResult, luaResult;
        double unused = 0;
        bool ran = RunMachine(p, &unused, &instructions, &vmResult) && RunLua(p, &unused, &luaResult);
        if (ran && vmResult != luaResult) {
            printf("%-16s  the results differ: machine %s, lua %s\n", p.name, vmResult.c_str(), luaResult.c_str());
            ran = false;
        }
        for (int r = 0; r < rounds && ran; ++r) {
            double vm = 0, lua = 0;
            ran = RunMachine(p, &vm, &instructions, &vmResult) && RunLua(p, &lua, &luaResult);
            vmBest = std::min(vmBest, vm);
            luaBest = std::min(luaBest, lua);
            if (vmResult != luaResult) {
                printf("%-16s  the results differ: machine %s, lua %s\n", p.name, vmResult.c_str(), luaResult.c_str());
                ran = false;
            }
        }
        if (!ran) {
            printf("%-16s  failed\n", p.name);
            ++failures;
            continue;
        }
        printf("%-16s  machine %7.3f s (%6.1f M instructions/s)  lua %7.3f s  result %s  best of %d  "
               "speed ratio %.2f\n",
               p.name, vmBest, instructions / vmBest / 1e6, luaBest, vmResult.c_str(), rounds, luaBest / vmBest);
    }
    ScriptDriver::Release();
    return failures ? 1 : 0;
}
