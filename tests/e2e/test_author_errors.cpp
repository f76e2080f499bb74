// The author's errors as the author meets them: a headless run of a script with one fault shows
// one line for it on standard error, naming the file and line, and a script that does not
// compile ends the run with exit code 1 (the settings left as they were); a run-time error
// names the file, line and function, and the rest of the run goes on.
#include "Headless.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::GameFolder;
using e2e::ReadFile;
using e2e::Result;

struct Case {
    const char* name;
    const char* main;    // script\main.txt
    const char* include; // script\inc.txt, or null
    int code;
    std::vector<std::string> boxes; // every box line of standard error, in order
};

const char kCompile[] = "[コンパイルエラー] [script\\main.txt]";

const Case kCases[] = {
    {"unknown name", "def main()\n  playsound \"x\";\nend\n", nullptr, 1,
     {std::string(kCompile) + "(2行目) : 式に不正な要素が含まれています"}},
    {"undefined variable", "def main()\n  var a;\n  a = b + 1;\nend\n", nullptr, 1,
     {std::string(kCompile) + "(3行目) : 式に不正な要素が含まれています"}},
    {"function defined later", "def main()\n  print 1;\n  later();\nend\ndef later()\nend\n", nullptr, 1,
     {std::string(kCompile) + "(3行目) : 式に不正な要素が含まれています"}},
    {"missing end", "def main()\n  print 1;\n  wait 10;\n\n", nullptr, 1,
     {std::string(kCompile) + "(3行目) : 関数定義がENDで終了していません"}},
    {"missing semicolon", "def main()\n  picture 0, \"a.tga\"\n  wait 10;\nend\n", nullptr, 1,
     {std::string(kCompile) + "(2行目) : picture文が ; で終っていません"}},
    {"no main", "def start()\n  print 1;\nend\n", nullptr, 1,
     {std::string(kCompile) + "(3行目) : main関数が定義されていません"}},
    {"main with parameters", "def f()\nend\ndef main(a)\nend\n", nullptr, 1,
     {std::string(kCompile) + "(3行目) : main関数は引数無しで宣言して下さい"}},
    {"error in an include", "@\"script\\inc.txt\"\ndef main()\n  show();\nend\n", "def show()\n  print 1;\n  print 2 3;\nend\n",
     1, {"[コンパイルエラー] [script\\inc.txt](3行目) : print文が ; で終っていません"}},
    {"unreadable include", "@\"script\\none.txt\"\ndef main()\nend\n", nullptr, 1,
     {"[スクリプトエラー] script\\none.txtが読み込めません"}},
    {"run-time error", "def main()\n  var s;\n  s = \"score: \" + 10;\n  print s;\nend\n", nullptr, 0,
     {"[実行中にエラーが発生しました] [script\\main.txt](3行目) main: 整数でないオペランド"}},
    {"run-time error in a function", "@\"script\\inc.txt\"\ndef main()\n  print total(\"x\");\nend\n",
     "# sums\ndef total(n)\n  var t;\n  t = n * 2;\n  return t;\nend\n", 0,
     {"[実行中にエラーが発生しました] [script\\inc.txt](4行目) total: 整数でないオペランド"}},
};

// The lines of standard error that are boxes ("[caption] text").
std::vector<std::string> BoxLines(const std::string& err)
{
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        for (const char* caption : {"[コンパイルエラー]", "[スクリプトエラー]", "[実行中にエラーが発生しました]"})
            if (line.rfind(caption, 0) == 0) lines.push_back(line);
    return lines;
}

class AuthorErrors : public ::testing::TestWithParam<Case> {};

TEST_P(AuthorErrors, OneLineForTheFaultAndTheExitCode)
{
    const Case& c = GetParam();
    GameFolder game;
    game.Put("script/main.txt", c.main);
    if (c.include) game.Put("script/inc.txt", c.include);
    const std::string settings = ReadFile(game.File("sablewick.ini"));
    const Result r = game.Run({{"SABLE_FRAMES", "3"}}, 60);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(BoxLines(r.err), c.boxes) << r.err;
    // A run that did not start leaves the settings as they were.
    if (c.code == 1) {
        EXPECT_EQ(ReadFile(game.File("sablewick.ini")), settings);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AuthorErrors, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

// The same script compiles in the software path too: the exit code does not hang on the renderer.
TEST(AuthorErrorsSoft, CompileErrorEndsTheSoftwareRun)
{
    GameFolder game;
    game.Put("script/main.txt", kCases[0].main);
    const Result r = game.Run({{"SABLE_RENDERER", "soft"}, {"SABLE_FRAMES", "3"}}, 60);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(BoxLines(r.err), kCases[0].boxes) << r.err;
}

} // namespace
