// The table from code addresses to source lines: each command finds the file and the line where
// its statement begins, in the main file and in an included one, and a new compilation replaces
// the table.
#include "CompilerFixture.h"

#include "script/CScriptCompiler.h"

#include <map>
#include <string>

namespace {

// File and line of the first node of each of the given opcodes, over every compiled function.
std::map<int, std::string> LinesOf(std::initializer_list<int> opcodes)
{
    std::map<int, std::string> lines;
    for (int i = 0; i < CScriptCompiler::FunctionCount(); ++i)
        for (ScriptAddr at = CScriptCompiler::FunctionAt(i)->code; at != kNoAddr;
             at = ScriptMemory::At<ScriptNode>(at)->next) {
            const int op = ScriptMemory::At<ScriptNode>(at)->opcode;
            if (std::find(opcodes.begin(), opcodes.end(), op) == opcodes.end() || lines.count(op)) continue;
            const char* file = nullptr;
            int line = 0;
            EXPECT_TRUE(CScriptCompiler::SourceOf(at, &file, &line));
            lines[op] = std::string(file) + ":" + std::to_string(line);
        }
    return lines;
}

TEST_F(CompilerTest, EachCommandFindsTheLineOfItsStatement)
{
    AddFile("sub.txt", "def f()\n  se 1, \"a\";\n\n  stopse 2;\nend\n");
    ASSERT_NE(Compile("@\"sub.txt\"\ndef main()\n  f();\n  loopse 3,\n    \"b\";\n\n  bgm \"c\"; wait 5;\nend\n"), nullptr);
    const std::map<int, std::string> expected = {
        {OpSe, "sub.txt:2"}, {OpStopSe, "sub.txt:4"}, {OpLoopSe, "test.txt:4"}, {OpBgm, "test.txt:7"}, {OpWaitSet, "test.txt:7"},
    };
    EXPECT_EQ(LinesOf({OpSe, OpStopSe, OpLoopSe, OpBgm, OpWaitSet}), expected);

    // Addresses no compilation wrote find nothing.
    const char* file = nullptr;
    int line = -1;
    EXPECT_FALSE(CScriptCompiler::SourceOf(kNoAddr, &file, &line));
    EXPECT_FALSE(CScriptCompiler::SourceOf(ScriptMemory::kBlockBytes - 4, &file, &line));
    EXPECT_EQ(file, nullptr);

    // The next compilation's lines replace the last one's.
    ASSERT_NE(Compile("def main()\n\n\n  bgm \"d\";\nend\n"), nullptr);
    EXPECT_EQ(LinesOf({OpBgm}), (std::map<int, std::string>{{OpBgm, "test.txt:4"}}));
}

} // namespace
