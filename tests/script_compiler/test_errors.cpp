// Every compile error message: a small fixture, the one box it shows, its line, text and caption.
// One fault gives one message: what the parser meets while it unwinds after the first error (a
// missing ";" behind a bad expression, no main after a stop half-way) is never a second box.
#include "CompilerFixture.h"

namespace {

struct ErrorCase {
    const char* source; // UTF-8; stored as Shift-JIS "test.txt"
    int line;
    const char* message; // as shown after the "[test.txt](N行目) : " prefix
};

const ErrorCase kErrorCases[] = {
    // Top level and functions.
    {"def main() end\nfoo x", 2, "関数定義ではありません"},
    {"def f() end", 1, "main関数が定義されていません"},
    {"def main(a) end", 1, "main関数は引数無しで宣言して下さい"},
    {"def wait() end", 1, "識別子 wait は関数名として認められません"},
    {"def f() end\ndef f() end", 2, "識別子 f は関数名として認められません"},
    {"def 1() end", 1, "関数名は識別子でなければなりません"},
    {"def main end", 1, " ( が必要です"},
    {"def main(1) end", 1, "仮引数名が識別子ではありません"},
    {"def f(a, a) end", 1, "a の重複宣言"},
    {"def f(a, b, c, d, e, g, h, i, j, k, l) end", 1, "仮引数が多すぎます"},
    {"def f(a b) end", 1, "仮引数宣言部が ) で終っていません"},
    {"def main()\ndef f() end", 2, "関数定義がENDで終了していません"},
    // Statements.
    {"def main() else end", 1, "無効なelse文です"},
    {"def main() break; end", 1, "この文脈でbreak文は使えません"},
    {"def main() continue; end", 1, "この文脈でcontinue文は使えません"},
    {"def main()\n  print 1, 2 end", 2, "print文が ; で終っていません"},
    {"def main() return 1 end", 1, "return文が ; で終っていません"},
    // A missing ";" is reported at the line of the statement's end, not the next token's.
    {"def main()\n  picture 0, 1\n  wait 10;\nend", 2, "picture文が ; で終っていません"},
    {"def main()\n  return 1\n\nend", 2, "return文が ; で終っていません"},
    {"def main()\n  var a\n  a = 1;\nend", 2, "変数宣言文が ; で終結していません"},
    {"def main()\n  1 + 2\n  wait 1;\nend", 2, "式文が ; で終了していません"},
    {"def main() 1 + 2 end", 1, "式文が ; で終了していません"},
    {"def main() var 1; end", 1, "変数宣言には識別子が必要"},
    {"def main() var a[x]; end", 1, "配列の宣言が間違っています"},
    {"def main() var a[0]; end", 1, "配列の宣言が間違っています"},
    {"def main() var a[3; end", 1, "配列宣言に ] がありません"},
    {"def main()\n var a;\n var a; end", 3, "識別子 a の宣言が重複しています"},
    {"def main() var a end", 1, "変数宣言文が ; で終結していません"},
    {"def main() if 1 end end", 1, "if文のテスト式の後に then がありません"},
    {"def main() while 1 end end", 1, "while文のテスト式の後に do がありません"},
    {"def main() wait 1, 2; end", 1, "wait文が ; で終っていません"},
    {"def main() bgm \"a\" \"b\"; end", 1, "bgm文が ; で終っていません"},
    {"def main() var a[2]; a[1; end", 1, "] がありません"},
    {"def main() (1; end", 1, ") がありません"},
    {"def main() f(); end\ndef f() end", 1, "式に不正な要素が含まれています"},
    // An unknown name, an undefined variable, a function defined further down: the expression's
    // error alone, on its own line (not the ";" error on the line before).
    {"def main()\n  playsound \"x\";\nend", 2, "式に不正な要素が含まれています"},
    {"def main()\n  x = 1;\nend", 2, "式に不正な要素が含まれています"},
    {"def main()\n  print 1;\n  later();\nend\ndef later() end", 3, "式に不正な要素が含まれています"},
    {"def main()\n  print 1 + ;\nend", 2, "式に不正な要素が含まれています"},
    {"def main()\n  picture 0, zz, 3;\nend", 2, "式に不正な要素が含まれています"},
    // A missing "end": named after the last statement, and main is not reported missing.
    {"def main()\n  print 1;\n", 2, "関数定義がENDで終了していません"},
    {"def main()\n  if 1 then\n    print 1;\n  end\n\n", 4, "関数定義がENDで終了していません"},
    // An error before main's definition ends the compile; main is not reported missing.
    {"def f()\n  zz;\nend\ndef main() end", 2, "式に不正な要素が含まれています"},
    // main with parameters is named at its own "def", not at the end of the file.
    {"def f() end\n\ndef main(a)\nend\n\n", 3, "main関数は引数無しで宣言して下さい"},
    {"def main() return; end", 1, "式に不正な要素が含まれています"},
    {"def main() half; end", 1, "式に不正な要素が含まれています"},
    {"def main() 1 = 2; end", 1, "非左辺値への代入"},
    {"def main() var a; (a) = 2; end", 1, "非左辺値への代入"},
    {"def f() end\ndef main() f; end", 2, "関数呼び出しに ( がありません"},
    {"def f(a, b&) end\ndef main() f(1, 2); end", 2, "f の呼び出し:第2引数は参照渡しでなければならない"},
    {"def f(a&) end\ndef main() var x; f(x + 1); end", 2, "f の呼び出し:第1引数は参照渡しでなければならない"},
    {"def f(a) end\ndef main() f(1, 2); end", 2, "関数呼び出しが ) で終結していません"},
    {"def f() end\ndef main() f(1); end", 2, "関数呼び出しが ) で終結していません"},
    {"def f(a, b) end\ndef main() f(1); end", 2, "関数呼び出しにおける引数の個数が間違っています"},
    // A variable in parentheses is an expression, not a variable to pass by reference.
    {"def f(r&) end\ndef main() var x; f((x)); end", 2, "f の呼び出し:第1引数は参照渡しでなければならない"},
    // Lexer.
    {"def main() ! end", 1, "未定義の特殊記号が現われました"},
    {"def main() print \"abc", 1, "文字列が終了していません\n"},
    {"def main()\nあいう", 2, "文字列が終了していません\n"},
    // A token that ends its line reports on that line, not the next.
    {"def main()\nelse\nend", 2, "無効なelse文です"},
    {"def main()\r\n var a[x]\r\n\r\nend", 2, "配列の宣言が間違っています"},
    {"def main() end\nfoo\n\n", 2, "関数定義ではありません"},
    {"def main() var a;\n a = 1 +\n\n ; end", 4, "式に不正な要素が含まれています"},
    // Bounds this compiler adds.
    {"def main() print 2147483648; end", 1, "数値が大きすぎます"},
    {"def main() var a[2048]; end", 1, "変数が多すぎます"},
    {"def main() var a[1000], b[1000], c[100]; end", 1, "変数が多すぎます"},
    // A frame must leave room for pushes: 2047 slots compile no more than 2048 do.
    {"def main()\n var a[2047];\n end", 2, "変数が多すぎます"},
    {"def main()\n var a[1984], b;\n end", 2, "変数が多すぎます"},
    {"def f(p)\n var a[1984];\n end\ndef main() end", 2, "変数が多すぎます"},
};

class ErrorTableTest : public CompilerTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorTableTest, FirstBoxShowsFileLineAndMessage)
{
    const ErrorCase& c = GetParam();
    Compile(c.source);
    ASSERT_EQ(TestBoxes().size(), 1u) << c.source << "\n" << BoxesText();
    EXPECT_EQ(TestBoxes()[0].caption, "コンパイルエラー");
    EXPECT_EQ(TestBoxes()[0].text, "[test.txt](" + std::to_string(c.line) + "行目) : " + c.message) << BoxesText();
    EXPECT_TRUE(ScriptMemory::HasError());
}

INSTANTIATE_TEST_SUITE_P(AllMessages, ErrorTableTest, ::testing::ValuesIn(kErrorCases));

TEST_F(CompilerTest, NestingTooDeepIsOneError)
{
    for (const char* open : {"(", "-(", "a[", "begin "}) {
        SCOPED_TRACE(open);
        TestBoxes().clear();
        ScriptMemory::ResetCodeArea();
        std::string body;
        const std::string o = open;
        const std::string close = o == "begin " ? " end" : o == "a[" ? "]" : ")";
        for (int i = 0; i < 5000; i++) body += o;
        body += o == "begin " ? "" : "1";
        for (int i = 0; i < 5000; i++) body += close;
        Compile("def main() var a[2]; " + body + (o == "begin " ? "" : ";") + " end");
        ASSERT_EQ(TestBoxes().size(), 1u) << BoxesText();
        EXPECT_EQ(TestBoxes()[0].text, "[test.txt](1行目) : 入れ子が深すぎます");
    }
    // Real scripts nest far less: 60 levels compile.
    TestBoxes().clear();
    ScriptMemory::ResetCodeArea();
    std::string e = "1";
    for (int i = 0; i < 60; i++) e = "(" + e + " + 1)";
    EXPECT_NE(Compile("def main() print " + e + "; end"), nullptr);
    EXPECT_TRUE(TestBoxes().empty()) << BoxesText();
}

TEST_F(CompilerTest, FullCodeAreaEndsTheCompileWithOneBox)
{
    // One line: a literal longer than the whole code area.
    std::string src = "def main() print \"";
    src.append(ScriptMemory::kBlockBytes, 'x');
    src += "\"; end";
    AddRawFile("test.txt", src);
    CScriptCompiler::CompileFile("test");
    ASSERT_GE(TestBoxes().size(), 1u);
    EXPECT_EQ(TestBoxes()[0].caption, "コンパイルエラー");
    EXPECT_EQ(TestBoxes()[0].text, "[test.txt](1行目) : スクリプトオーバーフロー");
    EXPECT_EQ(TestBoxes().size(), 1u) << BoxesText();
    EXPECT_TRUE(ScriptMemory::HasError());
    EXPECT_LE(ScriptMemory::Top(), ScriptMemory::End());

    // Many small nodes: the area fills in the middle of a function.
    TestBoxes().clear();
    ScriptMemory::ResetCodeArea();
    std::string many = "def main() var a;\n";
    for (int i = 0; i < 60000; i++) many += "a = a + 1 + 2 + 3 + 4 + 5 + 6 + 7;\n";
    many += "end\n";
    Compile(many);
    ASSERT_EQ(TestBoxes().size(), 1u) << BoxesText().substr(0, 500);
    EXPECT_NE(TestBoxes()[0].text.find("スクリプトオーバーフロー"), std::string::npos);
    EXPECT_LE(ScriptMemory::Top(), ScriptMemory::End());
}

TEST_F(CompilerTest, ErrorStopsAtTheNextStatement)
{
    // The statement with the error finishes; the list stops after it.
    Compile("def main() 1 = 2; ! ; end");
    ASSERT_EQ(TestBoxes().size(), 1u) << BoxesText();
}

TEST_F(CompilerTest, FrameHookRunsAfterEveryBox)
{
    static int frames;
    frames = 0;
    ScriptMemory::SetFrameHook([] { frames++; });
    Compile("def main() var a end");
    ScriptMemory::SetFrameHook(nullptr);
    EXPECT_EQ(frames, static_cast<int>(TestBoxes().size()));
    EXPECT_GE(frames, 1);
}

} // namespace

namespace {

TEST_F(CompilerTest, EveryNodeKnowsTheLineOfItsStatement)
{
    // The run-time errors name these lines: a statement spread over lines keeps its first, the
    // loop's jump back and the return at "end" keep their own, an include counts from 1.
    // Each node as "Add 4", in code order; the files named gathered in *files.
    const auto nodeLines = [](const ScriptFunction* fn, std::string* files) {
        std::vector<std::string> out;
        for (const ScriptNode* n : Nodes(fn)) {
            const char* file = nullptr;
            int line = 0;
            const std::string op = ScriptDisasm::OpcodeName(n->opcode);
            if (!CScriptCompiler::SourceOf(ScriptMemory::ToOffset(n), &file, &line)) {
                out.push_back(op + " ?");
                continue;
            }
            out.push_back(op + " " + std::to_string(line));
            if (files->find(file) == std::string::npos) *files += std::string(file) + ";";
        }
        return out;
    };
    AddFile("inc.txt", "# helper\ndef helper(x)\n  return x + 1;\nend\n");
    ASSERT_NE(Compile("@\"inc.txt\"\n"
                      "def main()\n"
                      "  var a;\n"
                      "  a = 1 +\n"
                      "      2;\n"
                      "  while a do\n"
                      "    print helper(a);\n"
                      "  end\n"
                      "end\n"),
              nullptr)
        << BoxesText();
    std::string files;
    EXPECT_EQ(nodeLines(Find("main"), &files),
              (std::vector<std::string>{"LoadAddress 4", "PushConst 4", "PushConst 4", "Add 4", "Store 4", "Pop 4",
                                        "LoadVar 6", "JumpIfFalse 6", "LoadVar 7", "Call 7", "Print 7", "Jump 6",
                                        "PushConst 9", "Return 9"}));
    EXPECT_EQ(files, "test.txt;");
    files.clear();
    EXPECT_EQ(nodeLines(Find("helper"), &files),
              (std::vector<std::string>{"LoadVar 3", "PushConst 3", "Add 3", "Return 3", "PushConst 4", "Return 4"}));
    EXPECT_EQ(files, "inc.txt;");

    // Addresses that hold no node of this compile have no line.
    const char* file = nullptr;
    int line = 0;
    EXPECT_FALSE(CScriptCompiler::SourceOf(kNoAddr, &file, &line));
    EXPECT_FALSE(CScriptCompiler::SourceOf(ScriptMemory::Top(), &file, &line));
}

} // namespace
