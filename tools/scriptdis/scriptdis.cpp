// scriptdis: compiles a script file and prints the listing of every function.
//   scriptdis [--novel] [--utf8] [--root DIR] script.txt
// Include names ("@" lines) are read below DIR (default: the current folder). With --utf8 the
// files are UTF-8 text (turned into Shift-JIS as they are read), handy for trying out a few
// lines typed in an editor. Compile errors are printed to standard error; the exit code is 1
// when the script has an error.
#include "platform/Kiln.h"
#include "platform/ShiftJis.h"
#include "script/CScriptCompiler.h"
#include "script/ScriptDisasm.h"
#include "script/ScriptMemory.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string gMainPath;   // the file named on the command line
std::string gMainName;   // the name the compiler asks for it ("<stem>.txt")
std::string gRoot = "."; // folder of the include names
bool gUtf8 = false;      // the files are UTF-8, not Shift-JIS

bool ReadWhole(const std::string& path, std::vector<uint8_t>& out)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + got);
    const bool ok = !ferror(f);
    fclose(f);
    if (ok && gUtf8) {
        const std::string sjis = Sjis::FromUtf8(std::string(out.begin(), out.end()));
        out.assign(sjis.begin(), sjis.end());
    }
    return ok;
}

// Include names are system names: backslashes (never a trail byte) become slashes.
std::string ToPath(const char* name)
{
    std::string path;
    for (const char* p = name; *p;) {
        const size_t n = Sjis::CharLen(p);
        if (n == 1 && *p == '\\') path += '/';
        else path.append(p, n);
        p += n;
    }
    return gRoot + "/" + path;
}

bool Loader(const char* name, std::vector<uint8_t>& out)
{
    if (gMainName == name) return ReadWhole(gMainPath, out);
    return ReadWhole(ToPath(name), out);
}

int PrintBox(uint32_t, const char* caption, const char* text)
{
    fprintf(stderr, "%s: %s\n", Sjis::ToUtf8(caption).c_str(), Sjis::ToUtf8(text).c_str());
    return Kiln::IDOK;
}

int Usage()
{
    fprintf(stderr, "usage: scriptdis [--novel] [--utf8] [--root DIR] script.txt\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    bool novel = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        if (strcmp(argv[i], "--novel") == 0) novel = true;
        else if (strcmp(argv[i], "--utf8") == 0) gUtf8 = true;
        else if (strcmp(argv[i], "--root") == 0 && i + 1 < argc) gRoot = argv[++i];
        else return Usage();
    }
    if (i + 1 != argc) return Usage();
    gMainPath = argv[i];

    // The compiler appends ".txt" to the script's name.
    std::string stem = gMainPath;
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".txt") == 0) stem.resize(stem.size() - 4);
    gMainName = stem + ".txt";

    Kiln::SetMessageBoxHook(&PrintBox);
    CScriptCompiler::SetSourceLoader(&Loader);
    CScriptCompiler::SetUseNovelMode(novel);
    if (!ScriptMemory::Init(__FILE__, __LINE__)) {
        fprintf(stderr, "scriptdis: no memory for the script block\n");
        return 1;
    }
    CScriptCompiler::CompileFile(stem.c_str());
    for (int f = 0; f < CScriptCompiler::FunctionCount(); f++) {
        if (f) fputs("\n", stdout);
        fputs(ScriptDisasm::Function(CScriptCompiler::FunctionAt(f)).c_str(), stdout);
    }
    const bool failed = ScriptMemory::HasError();
    ScriptMemory::Release();
    return failed ? 1 : 0;
}
