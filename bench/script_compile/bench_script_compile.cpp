// Compile time of a generated 200,000-line script beside Lua 5.4 compiling a chunk of the same
// shape (same numbers of functions, statements, calls and text lines) in this process
// (luaL_loadbuffer), best of 5 with the two interleaved; the ratio is time per line, ours over Lua's.
//   bench_script_compile [lines]
// The script memory holds 6 MB, less than 200,000 lines of code need, so the script is made of
// parts of 25,000 lines, each compiled into a fresh code area; the Lua file is one file.
#include "bench/BenchTiming.h"
#include "platform/Kiln.h"
#include "platform/ShiftJis.h"
#include "script/CScriptCompiler.h"
#include "script/ScriptMemory.h"

#include <lua.hpp>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kLinesPerFunction = 20;
constexpr int kPartLines = 25000;
constexpr int kRuns = 5;

std::string gDir;

// One function of 20 lines in both languages: 12 statements with 3 calls (a user call, the wait
// command, the text block's print), a 2-line text block, if/else and while.
void AppendFunction(std::string& ours, std::string& lua, const std::string& name, const std::string& callee)
{
    auto line = [&](const std::string& o, const std::string& l) {
        ours += o + "\n";
        lua += l + "\n";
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
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

bool ReadWhole(const char* name, std::vector<uint8_t>& out)
{
    FILE* f = fopen((gDir + "/" + name).c_str(), "rb");
    if (!f) return false;
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + got);
    fclose(f);
    return true;
}

int CountBox(uint32_t, const char* caption, const char* text)
{
    fprintf(stderr, "unexpected box: %s %s\n", Sjis::ToUtf8(caption).c_str(), Sjis::ToUtf8(text).c_str());
    return Kiln::IDOK;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Seconds Lua takes to compile the chunk (luaL_loadbuffer, the function left unrun), or a
// negative number when it does not compile.
double CompileLua(lua_State* L, const std::string& chunk)
{
    const auto start = std::chrono::steady_clock::now();
    const int status = luaL_loadbuffer(L, chunk.data(), chunk.size(), "script");
    const double seconds = BenchTiming::SecondsOf(start);
    if (status != LUA_OK) fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
    lua_settop(L, 0);
    return status == LUA_OK ? seconds : -1;
}

} // namespace

int main(int argc, char** argv)
{
    const int lines = argc > 1 ? std::max(atoi(argv[1]), kLinesPerFunction) : 200000;
    char dirTemplate[] = "/tmp/bench_script_compileXXXXXX";
    if (!mkdtemp(dirTemplate)) return 1;
    gDir = dirTemplate;

    // Parts of the script (Shift-JIS) and the one Lua file.
    std::vector<std::string> parts;
    std::string lua, ours;
    int functions = 0, partFunctions = 0;
    for (int line = 0; line + kLinesPerFunction <= lines; line += kLinesPerFunction) {
        const std::string name = "f" + std::to_string(parts.size()) + "_" + std::to_string(partFunctions);
        const std::string callee =
            "f" + std::to_string(parts.size()) + "_" + std::to_string(partFunctions > 0 ? partFunctions - 1 : 0);
        AppendFunction(ours, lua, name, callee);
        functions++;
        partFunctions++;
        const bool last = line + 2 * kLinesPerFunction > lines;
        if (partFunctions * kLinesPerFunction >= kPartLines || last) {
            // Each part's main: one line in both languages.
            ours += "def main() " + name + "(1, 2); end\n";
            lua += "function main" + std::to_string(parts.size()) + "() " + name + "(1, 2) end\n";
            parts.push_back(Sjis::FromUtf8(ours));
            ours.clear();
            partFunctions = 0;
        }
    }
    int totalLines = 0;
    for (size_t p = 0; p < parts.size(); p++) {
        totalLines += static_cast<int>(std::count(parts[p].begin(), parts[p].end(), '\n'));
        if (!WriteFile(gDir + "/part" + std::to_string(p) + ".txt", parts[p])) return 1;
    }
    const int luaLines = static_cast<int>(std::count(lua.begin(), lua.end(), '\n'));

    Kiln::SetMessageBoxHook(&CountBox);
    CScriptCompiler::SetSourceLoader(&ReadWhole);
    if (!ScriptMemory::Init(__FILE__, __LINE__)) return 1;

    lua_State* L = luaL_newstate();
    if (!L) return 1;
    double best = 1e30, luaBest = 1e30;
    size_t peak = 0;
    for (int run = 0; run < kRuns; run++) {
        double total = 0;
        for (size_t p = 0; p < parts.size(); p++) {
            ScriptMemory::ResetCodeArea();
            const std::string name = "part" + std::to_string(p);
            const auto start = std::chrono::steady_clock::now();
            ScriptFunction* main = CScriptCompiler::CompileFile(name.c_str());
            total += Seconds(std::chrono::steady_clock::now() - start);
            peak = std::max<size_t>(peak, ScriptMemory::Top());
            if (!main || ScriptMemory::HasError()) {
                fprintf(stderr, "part %zu did not compile\n", p);
                return 1;
            }
        }
        best = std::min(best, total);
        const double t = CompileLua(L, lua);
        if (t < 0) return 1;
        luaBest = std::min(luaBest, t);
    }
    lua_close(L);
    ScriptMemory::Release();

    // Calls: the user call, the wait command and the text block's print (say and wait in Lua).
    printf("shape: %d functions, %d statements, %d calls, %d text lines\n", functions, functions * 12,
           functions * 3 + static_cast<int>(parts.size()), functions * 2);
    printf("script compiler: %d lines in %zu parts (largest code area %.1f MB), best of %d: %.1f ms, %.3f ms per 1000 lines\n",
           totalLines, parts.size(), peak / 1048576.0, kRuns, best * 1e3, best * 1e3 / (totalLines / 1000.0));
    printf("lua 5.4 luaL_loadbuffer: %d lines, best of %d: %.1f ms, %.3f ms per 1000 lines\n", luaLines, kRuns,
           luaBest * 1e3, luaBest * 1e3 / (luaLines / 1000.0));
    const double perLine = (best / totalLines) / (luaBest / luaLines);
    printf("compile time per line, script compiler over lua: ratio %.2f\n", perLine);

    for (size_t p = 0; p < parts.size(); p++) unlink((gDir + "/part" + std::to_string(p) + ".txt").c_str());
    rmdir(gDir.c_str());
    return 0;
}
