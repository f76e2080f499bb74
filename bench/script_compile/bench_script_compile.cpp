// Compile time of generated scripts beside Lua 5.4 compiling chunks of the same shape (same
// numbers of functions, statements, calls and text lines) in this process, per line:
//   bench_script_compile [rounds]
// Both sides get the same chunks, and both read them from memory: our compiler through its source
// loader (the bytes copied out as the resource loader hands them over), Lua through
// luaL_loadbuffer. The cases: single scripts of 5,000, 20,000 and 60,000 lines, and a script of
// 200,000 lines split into parts of 25,000 (the script memory's 6 MB holds no more), each part one
// chunk on both sides. Before timing, each chunk must compile on both sides to the functions it
// defines. Best of N rounds, ours then Lua's on each chunk in each round (a round compiles a
// short script as many times as 200,000 lines take); the ratio is time per line, ours over Lua's.
#include "bench/BenchTiming.h"
#include "platform/Kiln.h"
#include "platform/ShiftJis.h"
#include "script/CScriptCompiler.h"
#include "script/ScriptMemory.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kLinesPerFunction = 20;
constexpr int kDefaultRounds = 5;

// One chunk in both languages, and what it must define.
struct Chunk {
    std::string name; // ours: "<name>.txt" in the in-memory files
    std::string ours; // Shift-JIS
    std::string lua;
    std::vector<std::string> functions; // every function it defines, main last
    int lines = 0;
};

struct Case {
    std::string label;
    std::vector<Chunk> chunks;
};

std::map<std::string, std::string> gFiles;

// One function of 20 lines in both languages: 12 statements with 3 calls (a user call, the wait
// command, the text block's print), a 2-line text block, if/else and while.
void AppendFunction(Chunk& c, const std::string& name, const std::string& callee)
{
    std::string ours;
    auto line = [&](const std::string& o, const std::string& l) {
        ours += o + "\n";
        c.lua += l + "\n";
    };
    line("def " + name + "(a, b)", "function " + name + "(a, b)");
    line("var x, y, z;", "local x, y, z");
    line("x = a + 1;", "x = a + 1");
    line("y = b * 2 - x;", "y = b * 2 - x");
    line("if x > y then", "if x > y then");
    line("z = " + callee + "(x, y);", "z = " + callee + "(x, y)");
    line("end else", "else");
    line("z = y;", "z = y");
    line("end", "end");
    line("while z < 10 do", "while z < 10 do");
    line("z = z + 1;", "z = z + 1");
    line("end", "end");
    line("# the scene's text", "-- the scene's text");
    line("今日はいい天気ですね。", "say[[今日はいい天気ですね。");
    line("そうですね、散歩に行きましょう。", "そうですね、散歩に行きましょう。");
    line("", "]]");
    line("wait 1;", "wait(1)");
    line("x = x + y;", "x = x + y");
    line("return z;", "return z");
    line("end", "end");
    c.ours += Sjis::FromUtf8(ours);
    c.functions.push_back(name);
}

// A chunk of about `lines` lines: functions calling the one before, and a one-line main.
Chunk MakeChunk(const std::string& name, int lines)
{
    Chunk c;
    c.name = name;
    const int functions = std::max(1, (lines - 1) / kLinesPerFunction);
    for (int f = 0; f < functions; f++)
        AppendFunction(c, name + "_" + std::to_string(f), name + "_" + std::to_string(f > 0 ? f - 1 : 0));
    const std::string last = c.functions.back();
    c.ours += "def main() " + last + "(1, 2); end\n";
    c.lua += "function main() " + last + "(1, 2) end\n";
    c.functions.push_back("main");
    c.lines = static_cast<int>(std::count(c.ours.begin(), c.ours.end(), '\n'));
    if (c.lines != static_cast<int>(std::count(c.lua.begin(), c.lua.end(), '\n'))) abort();
    return c;
}

bool MemoryLoader(const char* name, std::vector<uint8_t>& out)
{
    const auto it = gFiles.find(name);
    if (it == gFiles.end()) return false;
    out.assign(it->second.begin(), it->second.end());
    return true;
}

int CountBox(uint32_t, const char* caption, const char* text)
{
    fprintf(stderr, "unexpected box: %s %s\n", Sjis::ToUtf8(caption).c_str(), Sjis::ToUtf8(text).c_str());
    return Kiln::IDOK;
}

// Our compile of one chunk into an empty code area; false when it does not compile.
bool CompileOurs(const Chunk& c)
{
    ScriptFunction* main = CScriptCompiler::CompileFile(c.name.c_str());
    return main && !ScriptMemory::HasError();
}

bool LoadLua(lua_State* L, const Chunk& c)
{
    const bool ok = luaL_loadbuffer(L, c.lua.data(), c.lua.size(), c.name.c_str()) == LUA_OK;
    if (!ok) fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
    lua_settop(L, 0);
    return ok;
}

// Both sides compile the chunk to exactly the functions it should define, in order.
bool Agree(lua_State* L, const Chunk& c)
{
    ScriptMemory::ResetCodeArea();
    if (!CompileOurs(c)) return false;
    if (CScriptCompiler::FunctionCount() != static_cast<int>(c.functions.size())) return false;
    for (int i = 0; i < CScriptCompiler::FunctionCount(); i++)
        if (c.functions[i] != ScriptMemory::At<char>(CScriptCompiler::FunctionAt(i)->name)) return false;

    // Lua: the chunk run once defines its functions as globals (nothing else runs).
    if (luaL_loadbuffer(L, c.lua.data(), c.lua.size(), c.name.c_str()) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
        fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
        return false;
    }
    for (const std::string& f : c.functions) {
        const bool isFunction = lua_getglobal(L, f.c_str()) == LUA_TFUNCTION;
        lua_pop(L, 1);
        if (!isFunction) return false;
        lua_pushnil(L);
        lua_setglobal(L, f.c_str());
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(atoi(argv[1]), 1) : kDefaultRounds;

    std::vector<Case> cases;
    for (const int lines : {5000, 20000, 60000})
        cases.push_back(Case{"single script of " + std::to_string(lines) + " lines", {MakeChunk("s" + std::to_string(lines), lines)}});
    Case split{"200,000 lines in parts of 25,000", {}};
    for (int p = 0; p < 8; p++) split.chunks.push_back(MakeChunk("p" + std::to_string(p), 25000));
    cases.push_back(split);
    for (const Case& k : cases)
        for (const Chunk& c : k.chunks) gFiles[c.name + ".txt"] = c.ours;

    Kiln::SetMessageBoxHook(&CountBox);
    CScriptCompiler::SetSourceLoader(&MemoryLoader);
    if (!ScriptMemory::Init(__FILE__, __LINE__)) return 1;
    lua_State* L = luaL_newstate();
    if (!L) return 1;

    for (const Case& k : cases) {
        int lines = 0;
        size_t peak = 0;
        for (const Chunk& c : k.chunks) {
            if (!Agree(L, c)) {
                printf("%s: the two sides do not define the same functions (or one does not compile)\n", k.label.c_str());
                return 1;
            }
            peak = std::max<size_t>(peak, ScriptMemory::Top());
            lines += c.lines;
        }
        lua_gc(L, LUA_GCCOLLECT, 0);

        // A round compiles at least 200,000 lines on each side (a short script several times), so
        // that a round of a short script is not one slice of the machine's time.
        const int repeat = std::max(1, 200000 / lines);
        double ours = 1e30, lua = 1e30;
        for (int r = 0; r < rounds; r++) {
            double o = 0, l = 0;
            for (int i = 0; i < repeat; i++)
            for (const Chunk& c : k.chunks) {
                ScriptMemory::ResetCodeArea();
                o += BenchTiming::Once([&] {
                    if (!CompileOurs(c)) abort();
                });
                l += BenchTiming::Once([&] {
                    if (!LoadLua(L, c)) abort();
                });
            }
            lua_gc(L, LUA_GCCOLLECT, 0);
            ours = std::min(ours, o);
            lua = std::min(lua, l);
        }
        const double perK = 1e3 / (static_cast<double>(lines) * repeat / 1000.0);
        const double oursPerK = ours * perK, luaPerK = lua * perK;
        printf("%-34s %zu chunk%s, largest code area %.1f MB, best of %d: script compiler %.3f ms / 1000 lines, "
               "lua 5.4 luaL_loadbuffer %.3f ms / 1000 lines, ratio %.2f\n",
               k.label.c_str(), k.chunks.size(), k.chunks.size() == 1 ? "" : "s", peak / 1048576.0, rounds, oursPerK,
               luaPerK, oursPerK / luaPerK);
    }
    lua_close(L);
    ScriptMemory::Release();
    return 0;
}
