// Fuzz target: the fuzzed bytes choose a small script (statements and expressions over scalars,
// an array, texts, by-reference calls and recursion), which the real compiler compiles and the
// machine runs for a few steps, taking snapshots and restoring them on the way. Whatever the
// script does, the machine must stop it through its own errors, never by reaching outside its
// memory.
#include "VmHost.h"

#include "runtime/GameState.h"
#include "script/ScriptDriver.h"
#include "script/ScriptMemory.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    int Next() { return at < size ? data[at++] : 0; }
};

void Expr(Bytes& in, std::string& out, int depth);

void Operand(Bytes& in, std::string& out, int depth)
{
    static const char* const kAtoms[] = {"a", "b", "c", "0", "1", "-1", "7", "2147483647", "\"t\"", "\"\"",
                                         "arr[0]", "arr[3]"};
    const int pick = in.Next();
    if (depth > 4 || pick < 128) {
        out += kAtoms[pick % (sizeof kAtoms / sizeof kAtoms[0])];
        return;
    }
    switch (pick % 6) {
    case 0: out += "arr["; Expr(in, out, depth + 1); out += "]"; break;
    case 1: out += "-("; Expr(in, out, depth + 1); out += ")"; break;
    case 2: out += "f("; Expr(in, out, depth + 1); out += ", c)"; break;
    case 3: out += "g("; Expr(in, out, depth + 1); out += ")"; break;
    case 4: out += "h(arr, "; Expr(in, out, depth + 1); out += ")"; break;
    default: out += "("; Expr(in, out, depth + 1); out += ")"; break;
    }
}

void Expr(Bytes& in, std::string& out, int depth)
{
    static const char* const kOps[] = {" + ", " - ", " * ", " / ", " % ", " == ", " != ", " < ", " >= ",
                                       " && ", " || "};
    Operand(in, out, depth);
    const int more = in.Next();
    if (more % 3 == 0 && depth < 6) {
        out += kOps[more / 3 % (sizeof kOps / sizeof kOps[0])];
        Expr(in, out, depth + 1);
    }
}

void Statements(Bytes& in, std::string& out, int depth, int count);

void Statement(Bytes& in, std::string& out, int depth)
{
    const int pick = in.Next() % 12;
    switch (pick) {
    case 0: out += "a = "; Expr(in, out, 0); out += ";\n"; break;
    case 1: out += "arr["; Expr(in, out, 0); out += "] = "; Expr(in, out, 0); out += ";\n"; break;
    case 2: out += "c = c + "; Expr(in, out, 0); out += ";\n"; break;
    case 3: out += "print "; Expr(in, out, 0); out += ", \" \", b;\n"; break;
    case 4: out += "b = f("; Expr(in, out, 0); out += ", a);\n"; break;
    case 5:
        out += "if ";
        Expr(in, out, 0);
        out += " then\n";
        Statements(in, out, depth + 1, 2);
        out += "end\n";
        break;
    case 6:
        out += "while ";
        Expr(in, out, 0);
        out += " do\n";
        Statements(in, out, depth + 1, 2);
        out += "b = b + 1;\nend\n";
        break;
    case 7: out += "keywait;\n"; break;
    case 8: out += "wait "; Expr(in, out, 0); out += ";\n"; break;
    case 9: out += "print getselect;\n"; break;
    case 10: out += "return "; Expr(in, out, 0); out += ";\n"; break;
    default: out += "clearpicture "; Expr(in, out, 0); out += ";\n"; break;
    }
}

void Statements(Bytes& in, std::string& out, int depth, int count)
{
    if (depth > 3) return;
    for (int i = 0; i < count && in.at < in.size; ++i) Statement(in, out, depth);
}

// Functions the statements call: by value, by reference into an array, and recursion.
const char kPrelude[] = R"(
def f(x, r&)
  r = r + "f";
  return x * 2;
end
def g(n)
  if n > 0 && n < 40 then
    return g(n - 1) + 1;
  end
  return n;
end
def h(v&, i)
  v[i] = i;
  return v[i];
end
)";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in{data, size};
    std::string source = kPrelude;
    source += "def main()\nvar a, b, c, arr[4];\nc = \"\";\n";
    Statements(in, source, 0, 12);
    source += "end\n";

    ScriptDriver::SetStepBudget(20000);
    if (!VmHost::Boot(source)) return 0;
    VmHost::gChoice = 1;
    for (int i = 0; i < 8; ++i) {
        VmHost::gAdvance = (i & 1) != 0;
        ScriptDriver::Step();
        if (i == 3) {
            // A save point taken by the script's messages comes back into the running machine.
            LiveState() = SavePointState();
            ScriptDriver::Restore();
        }
    }
    return 0;
}
