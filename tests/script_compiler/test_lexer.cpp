// Lexer and source reader: operators, words, numbers, string literals, text blocks, includes,
// line numbers and the Shift-JIS trail-byte cases.
#include "CompilerFixture.h"

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Tok {
    int32_t kind;
    std::string text; // UTF-8 word or string text
};

class LexerTest : public CompilerTest {
protected:
    // Every token of a UTF-8 source up to the end (and one more end).
    std::vector<CScriptCompiler::TokenInfo> Lex(const std::string& utf8)
    {
        AddFile("lex.txt", utf8);
        return LexFile("lex.txt");
    }
    std::vector<CScriptCompiler::TokenInfo> LexFile(const char* name)
    {
        std::vector<CScriptCompiler::TokenInfo> out;
        texts_.clear();
        if (!CScriptCompiler::OpenForTokens(name)) return out;
        for (int guard = 0; guard < 100000; guard++) {
            CScriptCompiler::TokenInfo t = CScriptCompiler::NextTokenInfo();
            texts_.push_back(t.text ? std::string(t.text) : std::string());
            files_.push_back(t.file ? std::string(t.file) : std::string());
            out.push_back(t);
            if (t.kind == TokEndOfFile) break;
        }
        // After the end every further token is the end.
        EXPECT_EQ(CScriptCompiler::NextTokenInfo().kind, TokEndOfFile);
        EXPECT_EQ(CScriptCompiler::NextTokenInfo().kind, TokEndOfFile);
        CScriptCompiler::CloseTokens();
        return out;
    }
    // Text of token i in UTF-8 (strings are Shift-JIS in the script memory).
    std::string Utf8(size_t i) const { return Sjis::ToUtf8(texts_.at(i)); }
    std::string Raw(size_t i) const { return texts_.at(i); }
    std::string File(size_t i) const { return Sjis::ToUtf8(files_.at(i)); }

    std::vector<std::string> texts_;
    std::vector<std::string> files_;
};

TEST_F(LexerTest, OperatorTable)
{
    struct Case {
        const char* src;
        std::vector<int32_t> kinds;
    };
    const Case cases[] = {
        {"+ - * / % ( ) [ ] , ;", {18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28}},
        {"= & && || == != < <= > >=", {29, 30, 31, 32, 33, 34, 35, 36, 37, 38}},
        {"a==b", {TokNewIdentifier, TokEqual, TokNewIdentifier}},
        {"a=-1", {TokNewIdentifier, TokAssign, TokMinus, TokNumber}},
        {"&&&", {TokAndAnd, TokAmpersand}},
        {"<<=>>=", {TokLess, TokLessEqual, TokGreater, TokGreaterEqual}},
        {"===", {TokEqual, TokAssign}},
        {"a#comment ; + \nb", {TokNewIdentifier, TokNewIdentifier}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        TestBoxes().clear();
        const auto toks = Lex(c.src);
        ASSERT_EQ(toks.size(), c.kinds.size() + 1);
        for (size_t i = 0; i < c.kinds.size(); i++) EXPECT_EQ(toks[i].kind, c.kinds[i]) << i;
        EXPECT_TRUE(TestBoxes().empty()) << BoxesText();
    }
}

TEST_F(LexerTest, CharactersThatBeginNoToken)
{
    // A lone "!" or "|", and bytes such as 0x80, "$", "{" and NUL.
    const std::string cases[] = {"! a", "|a", std::string("\x80", 1), "$", "{", std::string("\0", 1)};
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        TestBoxes().clear();
        AddRawFile("lex.txt", c);
        const auto toks = LexFile("lex.txt");
        ASSERT_GE(toks.size(), 2u);
        EXPECT_EQ(toks[0].kind, TokBadChar);
        EXPECT_FALSE(toks[0].isWord);
        ASSERT_EQ(TestBoxes().size(), 1u);
        EXPECT_EQ(TestBoxes()[0].caption, "コンパイルエラー");
        EXPECT_EQ(TestBoxes()[0].text, "[lex.txt](1行目) : 未定義の特殊記号が現われました");
        EXPECT_TRUE(ScriptMemory::HasError());
    }
    // "!" followed by a blank reports and then the rest still lexes; "!=" is one token.
    const auto rest = Lex("! a");
    ASSERT_GE(rest.size(), 2u);
    EXPECT_EQ(rest[1].kind, TokNewIdentifier);
    EXPECT_TRUE(rest[1].isWord);
    const auto toks = Lex("!=");
    EXPECT_EQ(toks[0].kind, TokNotEqual);
}

TEST_F(LexerTest, WordsKeywordsAndTheNameLimit)
{
    const std::string forty(40, 'q');
    const auto toks = Lex("def getglobalflag main _x9 " + forty + " half");
    ASSERT_EQ(toks.size(), 7u);
    EXPECT_EQ(toks[0].kind, TokDef);
    EXPECT_EQ(toks[1].kind, TokGetGlobalFlag);
    EXPECT_EQ(toks[2].kind, TokNewIdentifier);
    EXPECT_EQ(Raw(2), "main");
    EXPECT_EQ(Raw(3), "_x9");
    EXPECT_EQ(Raw(4), std::string(32, 'q')); // the first 32 bytes are kept
    EXPECT_EQ(toks[5].kind, TokHalf);
    for (int i = 0; i < 6; i++) EXPECT_TRUE(toks[i].isWord);

    // A word ends before a "#"; the comment's line feed is what comes next.
    const auto c = Lex("abc#def\n12");
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(Raw(0), "abc");
    EXPECT_EQ(c[1].kind, TokNumber);
    EXPECT_EQ(c[1].number, 12);
}

TEST_F(LexerTest, NamesAgreeingInTheirFirst32BytesAreOne)
{
    const std::string stem(32, 'v');
    // Declared with one tail, used with another: the same variable.
    EXPECT_NE(Compile("def main() var " + stem + "A; " + stem + "B = 1; end"), nullptr);
    EXPECT_TRUE(TestBoxes().empty()) << BoxesText();
    TestBoxes().clear();
    ScriptMemory::ResetCodeArea();
    Compile("def main() var " + stem + "A, " + stem + "B; end");
    ASSERT_FALSE(TestBoxes().empty());
    EXPECT_EQ(TestBoxes()[0].text, "[test.txt](1行目) : 識別子 " + stem + " の宣言が重複しています");
}

TEST_F(LexerTest, Numbers)
{
    const auto toks = Lex("0 7 123 2147483647 -5");
    ASSERT_EQ(toks.size(), 7u);
    EXPECT_EQ(toks[0].number, 0);
    EXPECT_EQ(toks[1].number, 7);
    EXPECT_EQ(toks[2].number, 123);
    EXPECT_EQ(toks[3].number, 2147483647);
    EXPECT_EQ(toks[4].kind, TokMinus);
    EXPECT_EQ(toks[5].number, 5);
    EXPECT_TRUE(TestBoxes().empty());

    for (const char* big : {"2147483648", "4294967296", "99999999999999999999"}) {
        SCOPED_TRACE(big);
        TestBoxes().clear();
        Lex(big);
        ASSERT_EQ(TestBoxes().size(), 1u);
        EXPECT_EQ(TestBoxes()[0].text, "[lex.txt](1行目) : 数値が大きすぎます");
    }
}

TEST_F(LexerTest, StringEscapes)
{
    // a \ " b \ \ c \ n  ->  a " b \ c LF
    const auto toks = Lex("\"a\\\"b\\\\c\\n\" \"t\\tx\\qy\" \"\" \"#not a comment\"");
    ASSERT_EQ(toks.size(), 5u);
    EXPECT_EQ(toks[0].kind, TokString);
    EXPECT_EQ(Raw(0), "a\"b\\c\n");
    EXPECT_EQ(Raw(1), "t\txqy");
    EXPECT_EQ(Raw(2), "");
    EXPECT_EQ(Raw(3), "#not a comment");
    EXPECT_TRUE(TestBoxes().empty());
}

TEST_F(LexerTest, LongStringsKeepEveryByteAcrossPieces)
{
    // Literal lengths around the 64-byte pieces, with escapes placed on the piece edges.
    for (size_t length : {1u, 63u, 64u, 65u, 127u, 128u, 129u, 300u, 5000u}) {
        SCOPED_TRACE(length);
        std::string source = "\"", expected;
        for (size_t i = 0; i < length; i++) {
            const size_t m = i % 64;
            if (m == 62 || m == 63 || m == 0) {
                source += (i % 3 == 0) ? "\\n" : "\\\\";
                expected += (i % 3 == 0) ? '\n' : '\\';
            } else {
                const char c = static_cast<char>('a' + i % 26);
                source += c;
                expected += c;
            }
        }
        source += "\"";
        const auto toks = Lex(source);
        ASSERT_EQ(toks.size(), 2u);
        EXPECT_EQ(Raw(0), expected);
    }
}

TEST_F(LexerTest, UnterminatedStringReportsAndKeepsTheText)
{
    const auto toks = Lex("x\n\"abc");
    ASSERT_EQ(toks.size(), 3u);
    EXPECT_EQ(toks[1].kind, TokString);
    EXPECT_EQ(Raw(1), "abc");
    ASSERT_EQ(TestBoxes().size(), 1u);
    EXPECT_EQ(TestBoxes()[0].text, "[lex.txt](2行目) : 文字列が終了していません\n");
    // A backslash as the very last byte.
    TestBoxes().clear();
    Lex("\"ab\\");
    ASSERT_EQ(TestBoxes().size(), 1u);
}

TEST_F(LexerTest, TrailBytesAreNeverEscapesInStrings)
{
    // 表 (0x95 0x5C) and ソ (0x83 0x5C): the second byte is a backslash in a byte walk.
    const auto toks = Lex("\"表\" \"ソフト\" \"表\\n示\" \"ソ\\\\\"");
    ASSERT_EQ(toks.size(), 5u);
    EXPECT_EQ(Utf8(0), "表");
    EXPECT_EQ(Utf8(1), "ソフト");
    EXPECT_EQ(Utf8(2), "表\n示");
    EXPECT_EQ(Utf8(3), "ソ\\");
    EXPECT_EQ(Raw(0), Sjis::FromUtf8("表"));
    EXPECT_TRUE(TestBoxes().empty()) << BoxesText();
}

TEST_F(LexerTest, TextBlocks)
{
    struct Case {
        const char* src;  // starts at a two-byte character
        const char* text; // the block's text
        const char* next; // the word after it, or "" for the end
    };
    const Case cases[] = {
        {"あab cd\n\nend", "あabcd", "end"},         // a blank is dropped
        {"あab  cd\n\nend", "あab cd", "end"},       // the second of two blanks stays
        {"あ1\n2\n\nend", "あ1\n2", "end"},          // a single line feed stays
        {"あ\n \nい\n\nend", "あ\n\nい", "end"},     // a line of one blank does not end it
        {"あ#い\n\nend", "あ#い", "end"},            // "#" is an ordinary byte
        {"あ\r\nい\r\n\r\nend", "あ\nい", "end"},    // CR LF read as LF
        {"院機法　です\n\nend", "院機法　です", "end"}, // trail bytes 0x40 are not includes
        {"あ\"x\"\n\nend", "あ\"x\"", "end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        TestBoxes().clear();
        const auto toks = Lex(c.src);
        ASSERT_EQ(toks.size(), 3u);
        EXPECT_EQ(toks[0].kind, TokString);
        EXPECT_EQ(Utf8(0), c.text);
        EXPECT_EQ(Raw(1), c.next);
        EXPECT_TRUE(TestBoxes().empty()) << BoxesText();
    }
    // A NUL ends a block; the end of the file reports.
    AddRawFile("lex.txt", Sjis::FromUtf8("あい") + std::string("\0x", 2));
    auto toks = LexFile("lex.txt");
    EXPECT_EQ(Utf8(0), "あい");
    EXPECT_EQ(Raw(1), "x");
    TestBoxes().clear();
    toks = Lex("x\nあい");
    EXPECT_EQ(Utf8(1), "あい");
    ASSERT_EQ(TestBoxes().size(), 1u);
    EXPECT_EQ(TestBoxes()[0].text, "[lex.txt](2行目) : 文字列が終了していません\n");
}

TEST_F(LexerTest, LongTextBlocksKeepEveryByte)
{
    for (size_t chars : {127u, 128u, 129u, 255u, 256u, 257u, 3000u}) {
        SCOPED_TRACE(chars);
        std::string text;
        for (size_t i = 0; i < chars; i++) text += (i % 5 == 4 && i + 1 < chars) ? "\n" : "漢";
        const auto toks = Lex(text + "\n\nend");
        ASSERT_EQ(toks.size(), 3u);
        EXPECT_EQ(Utf8(0), text);
    }
}

TEST_F(LexerTest, LineNumbersCountLineFeeds)
{
    // The same error on the fourth line, whatever the line ends.
    const char* ends[] = {"\n", "\r\n"};
    for (const char* e : ends) {
        TestBoxes().clear();
        ScriptMemory::ResetCodeArea();
        const std::string src = std::string("def main()") + e + e + "end" + e + "! x";
        AddRawFile("test.txt", src);
        CScriptCompiler::CompileFile("test");
        ASSERT_FALSE(TestBoxes().empty());
        EXPECT_EQ(TestBoxes()[0].text, "[test.txt](4行目) : 未定義の特殊記号が現われました");
    }
    // A CR as the last byte ends the file, a lone CR is dropped.
    TestBoxes().clear();
    ScriptMemory::ResetCodeArea();
    AddRawFile("test.txt", "def main() end\r");
    EXPECT_NE(CScriptCompiler::CompileFile("test"), nullptr);
    EXPECT_TRUE(TestBoxes().empty()) << BoxesText();
    AddRawFile("test.txt", "def ma\rin() end");
    EXPECT_NE(CScriptCompiler::CompileFile("test"), nullptr);
    EXPECT_TRUE(TestBoxes().empty()) << BoxesText();
}

TEST_F(LexerTest, IncludesAreReadInPlaceWithTheirOwnNamesAndLines)
{
    AddFile("scr\\inc.txt", "x1\nx2\n@\"ignored\" x3\n");
    const auto toks = Lex("a\n@\"scr\\inc.txt\"\nb c");
    // "@" inside an include is an ordinary byte (it begins no token there).
    const Tok expected[] = {{TokNewIdentifier, "a"}, {TokNewIdentifier, "x1"}, {TokNewIdentifier, "x2"},
                            {TokBadChar, ""},        {TokString, "ignored"},  {TokNewIdentifier, "x3"},
                            {TokNewIdentifier, "b"}, {TokNewIdentifier, "c"}, {TokEndOfFile, ""}};
    ASSERT_EQ(toks.size(), std::size(expected));
    for (size_t i = 0; i < toks.size(); i++) {
        EXPECT_EQ(toks[i].kind, expected[i].kind) << i;
        EXPECT_EQ(Raw(i), expected[i].text) << i;
    }
    EXPECT_EQ(File(0), "lex.txt");
    EXPECT_EQ(File(1), "scr\\inc.txt");
    EXPECT_EQ(File(5), "scr\\inc.txt");
    EXPECT_EQ(File(6), "lex.txt");
}

TEST_F(LexerTest, IncludeLineInCommentsStringsAndWithTwoByteNames)
{
    AddFile("データ\\ソフト.txt", "def f() end\n");
    // An "@" in a comment starts an include like any other; the name holds ソ (trail 0x5C).
    EXPECT_NE(Compile("# @\"データ\\ソフト.txt\"\ndef main() f(); end"), nullptr);
    EXPECT_TRUE(TestBoxes().empty()) << BoxesText();
    ASSERT_EQ(CScriptCompiler::FunctionCount(), 2);

    // Inside a string literal too: the file is read in place, into the string, whose own bytes
    // of the include line are blanks; the string goes on after it on the next line.
    TestBoxes().clear();
    AddFile("inc.txt", "inside");
    const auto toks = Lex("print \"a @\"inc.txt\"\nb\";");
    EXPECT_TRUE(TestBoxes().empty()) << BoxesText();
    ASSERT_GE(toks.size(), 2u);
    EXPECT_EQ(toks[1].kind, TokString);
    EXPECT_EQ(std::string(toks[1].text), "a inside" + std::string(10, ' ') + "\nb");
}

TEST_F(LexerTest, ErrorLinesInsideAndAfterAnInclude)
{
    // An error on the twelfth line of the include shows its name as written and 12.
    std::string inc;
    for (int i = 0; i < 10; i++) inc += "# line\n";
    inc += "def g()\n!\nend\n";
    AddFile("sub\\inc.txt", inc);
    Compile("def main() end\n@\"sub\\inc.txt\"\n");
    ASSERT_FALSE(TestBoxes().empty());
    EXPECT_EQ(TestBoxes()[0].text, "[sub\\inc.txt](12行目) : 未定義の特殊記号が現われました");

    // After the include the main file's own line numbers go on.
    TestBoxes().clear();
    ScriptMemory::ResetCodeArea();
    AddFile("sub\\ok.txt", "def g()\nend\n\n\n");
    Compile("def main() end\n@\"sub\\ok.txt\"\n\n!");
    ASSERT_FALSE(TestBoxes().empty());
    EXPECT_EQ(TestBoxes()[0].text, "[test.txt](4行目) : 未定義の特殊記号が現われました");
}

TEST_F(LexerTest, RefusedAndMissingIncludes)
{
    // The loader holds a file under every refused name, so only the refusal keeps it out.
    const char* refused[] = {"..\\secret.txt", "a\\..\\secret.txt", "\\secret.txt", "/secret.txt", "C:\\secret.txt"};
    for (const char* name : refused) AddFile(name, "def main() end\n");
    AddFile("sub\\ok.txt", "def helper() end\n");
    Compile("@\"sub\\ok.txt\"\ndef main() end");
    EXPECT_TRUE(TestBoxes().empty()) << BoxesText(); // the loader serves a safe name
    const char* names[] = {"..\\secret.txt", "a\\..\\secret.txt", "\\secret.txt", "/secret.txt", "C:\\secret.txt",
                           "missing.txt", ""};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        TestBoxes().clear();
        ScriptMemory::ResetCodeArea();
        Compile(std::string("@\"") + name + "\"\ndef main() end");
        ASSERT_FALSE(TestBoxes().empty());
        EXPECT_EQ(TestBoxes()[0].caption, "スクリプトエラー");
        EXPECT_EQ(TestBoxes()[0].text, std::string(name) + "が読み込めません\n");
        EXPECT_TRUE(ScriptMemory::HasError());
    }
}

TEST_F(LexerTest, MissingMainFile)
{
    EXPECT_EQ(CScriptCompiler::CompileFile("nothing"), nullptr);
    ASSERT_EQ(TestBoxes().size(), 1u);
    EXPECT_EQ(TestBoxes()[0].caption, "スクリプトエラー");
    EXPECT_EQ(TestBoxes()[0].text, "nothing.txtが読み込めません\n");
    EXPECT_TRUE(ScriptMemory::HasError());
}

TEST_F(LexerTest, FullWidthSpaceAndTrailAtSignsInTheMainFile)
{
    // Story text with 院 機 法 and the full-width space compiles as written; no include starts.
    ScriptFunction* main = Compile("def main()\n院の機能　法\n\nend\n");
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(TestBoxes().empty()) << BoxesText();
    EXPECT_NE(Listing("main").find("str \"院の機能　法\""), std::string::npos) << Listing("main");
}

} // namespace

namespace {

// The program's own reader: loose files through the resource loader, names with backslashes.
TEST_F(LexerTest, DefaultReaderLoadsLooseFilesByResourcePath)
{
    char dir[] = "/tmp/script_compiler_testXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string root = dir;
    ASSERT_EQ(mkdir((root + "/scr").c_str(), 0755), 0);
    auto write = [&](const std::string& path, const std::string& utf8) {
        FILE* f = fopen((root + "/" + path).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string bytes = Sjis::FromUtf8(utf8);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    };
    write("scr/main.txt", "@\"scr\\sub.txt\"\ndef main() f(); end\n");
    write("scr/sub.txt", "def f() 表示\n\nend\n");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    CScriptCompiler::SetSourceLoader(nullptr);
    ScriptFunction* main = CScriptCompiler::CompileFile("scr\\main");
    EXPECT_EQ(chdir(old), 0);
    EXPECT_NE(main, nullptr);
    EXPECT_TRUE(TestBoxes().empty()) << BoxesText();
    EXPECT_NE(Listing("f").find("str \"表示\""), std::string::npos) << Listing("f");
    unlink((root + "/scr/main.txt").c_str());
    unlink((root + "/scr/sub.txt").c_str());
    rmdir((root + "/scr").c_str());
    rmdir(dir);
}

} // namespace

namespace {

TEST_F(LexerTest, IncludeLinesWithoutQuotesOrTooLong)
{
    // No pair of quotes: an empty name, refused like a missing file.
    Compile("@inc.txt\ndef main() end");
    ASSERT_FALSE(TestBoxes().empty());
    EXPECT_EQ(TestBoxes()[0].caption, "スクリプトエラー");
    EXPECT_EQ(TestBoxes()[0].text, "が読み込めません\n");

    // A line longer than 1023 bytes: the name is cut, the whole line is blanked out, and the
    // box shows as much of the name as leaves its message whole.
    TestBoxes().clear();
    ScriptMemory::ResetCodeArea();
    const std::string longName(2000, 'a');
    AddFile(longName, "def g() end\n");
    Compile("def main() end\n@\"" + longName + "\" ! ! !");
    ASSERT_EQ(TestBoxes().size(), 1u) << BoxesText();
    EXPECT_EQ(TestBoxes()[0].caption, "スクリプトエラー");
    EXPECT_EQ(TestBoxes()[0].text, std::string(1006, 'a') + "が読み込めません\n");

    // The last line of the file, with no line feed after it.
    TestBoxes().clear();
    ScriptMemory::ResetCodeArea();
    AddFile("inc.txt", "def main() end");
    EXPECT_NE(Compile("@\"inc.txt\""), nullptr);
    EXPECT_TRUE(TestBoxes().empty()) << BoxesText();
}

} // namespace

namespace {

// Every keyword with the token and opcode numbers the saved games and listings depend on, written
// out here apart from the command table: a row of the table with a wrong number, form or name
// fails. Form Z: zero or one argument; O: one or more; "-": the language's own keyword.
struct KeywordRow {
    const char* keyword;
    int token;
    char form;
    int opcode;        // of the statement, -1 for none
    const char* name;  // the opcode's name in listings
};

const KeywordRow kKeywordRows[] = {
    {"def", 5, '-', -1, ""}, {"begin", 6, '-', -1, ""}, {"end", 7, '-', -1, ""}, {"var", 8, '-', -1, ""},
    {"if", 9, '-', -1, ""}, {"then", 10, '-', -1, ""}, {"else", 11, '-', -1, ""}, {"while", 12, '-', -1, ""},
    {"do", 13, '-', -1, ""}, {"break", 14, '-', -1, ""}, {"continue", 15, '-', -1, ""},
    {"print", 16, 'O', 17, "Print"}, {"return", 17, '-', -1, ""},
    {"include", 40, 'O', 19, "Include"}, {"novelmode", 41, 'Z', 20, "NovelMode"},
    {"normalmode", 42, 'Z', 21, "NormalMode"}, {"nextpage", 43, 'Z', 22, "NextPage"},
    {"nextline", 44, 'Z', 23, "NextLine"}, {"keywait", 45, 'Z', 24, "KeyWait"}, {"wait", 46, 'Z', 25, "WaitSet"},
    {"select", 47, 'O', 27, "Select"}, {"getselect", 48, 'Z', 28, "GetSelect"}, {"movie", 49, 'O', 29, "Movie"},
    {"stopmovie", 50, 'Z', 30, "StopMovie"}, {"bgm", 51, 'O', 31, "Bgm"}, {"bgmonce", 52, 'O', 32, "BgmOnce"},
    {"stopbgm", 53, 'Z', 33, "StopBgm"}, {"se", 54, 'O', 34, "Se"}, {"loopse", 55, 'O', 35, "LoopSe"},
    {"stopse", 56, 'Z', 36, "StopSe"}, {"voice", 57, 'O', 37, "Voice"}, {"voiceprefix", 58, 'O', 38, "VoicePrefix"},
    {"voiceonce", 59, 'O', 39, "VoiceOnce"}, {"picture", 60, 'O', 40, "Picture"}, {"overlap", 61, 'O', 41, "Overlap"},
    {"clearpicture", 62, 'Z', 42, "ClearPicture"}, {"move", 63, 'O', 43, "Move"}, {"setkey", 64, 'O', 44, "SetKey"},
    {"camera", 65, 'O', 45, "Camera"}, {"leaf", 66, 'Z', 46, "Leaf"}, {"snow", 67, 'Z', 47, "Snow"},
    {"rain", 68, 'Z', 48, "Rain"}, {"crowd", 69, 'Z', 49, "Crowd"}, {"crowdshadow", 70, 'Z', 50, "CrowdShadow"},
    {"sun", 71, 'Z', 51, "Sun"}, {"effectoff", 72, 'Z', 52, "EffectOff"}, {"quake", 73, 'Z', 53, "Quake"},
    {"film", 74, 'Z', 54, "Film"}, {"wing", 75, 'Z', 55, "Wing"}, {"colorfilter", 76, 'O', 56, "ColorFilter"},
    {"fadein", 77, 'O', 57, "FadeIn"}, {"fadeout", 78, 'O', 58, "FadeOut"}, {"fade", 79, 'O', 59, "Fade"},
    {"black", 80, 'Z', 60, "Black"}, {"blackin", 81, 'Z', 61, "BlackIn"}, {"blackout", 82, 'Z', 62, "BlackOut"},
    {"white", 83, 'Z', 63, "White"}, {"whitein", 84, 'Z', 64, "WhiteIn"}, {"whiteout", 85, 'Z', 65, "WhiteOut"},
    {"half", 86, '-', -1, ""}, {"reverse", 87, 'Z', 67, "Reverse"}, {"sidebaron", 88, 'Z', 68, "SidebarOn"},
    {"sidebaroff", 89, 'Z', 69, "SidebarOff"}, {"openwindow", 90, 'Z', 70, "OpenWindow"},
    {"closewindow", 91, 'Z', 71, "CloseWindow"}, {"setbutton", 92, 'O', 72, "SetButton"},
    {"getbutton", 93, 'Z', 73, "GetButtonReset"}, {"clearbutton", 95, 'Z', 75, "ClearButton"},
    {"checkcg", 97, 'O', 76, "CheckCg"}, {"checkscene", 98, 'O', 77, "CheckScene"}, {"setscene", 99, 'O', 78, "SetScene"},
    {"cgmode", 100, 'O', 79, "CgMode"}, {"cgmodeend", 101, 'Z', 80, "CgModeEnd"}, {"scenemode", 102, 'O', 81, "SceneMode"},
    {"scenemodeend", 103, 'Z', 82, "SceneModeEnd"}, {"load", 104, 'Z', 83, "LoadScreen"},
    {"quickload", 105, 'Z', 84, "QuickLoad"}, {"autoplayon", 106, 'Z', 85, "AutoPlayOn"},
    {"autoplayoff", 107, 'Z', 86, "AutoPlayOff"}, {"bgc", 108, 'O', 87, "Bgc"}, {"quit", 109, 'Z', 90, "Quit"},
    {"setglobalflag", 110, 'O', 88, "SetGlobalFlag"}, {"getglobalflag", 111, 'O', 89, "GetGlobalFlag"},
};
static_assert(sizeof kKeywordRows / sizeof kKeywordRows[0] == 83);

TEST_F(LexerTest, EveryKeywordHasItsTokenFormAndOpcode)
{
    CScriptCompiler::SetUseNovelMode(true);
    for (const KeywordRow& row : kKeywordRows) {
        SCOPED_TRACE(row.keyword);
        const auto toks = Lex(row.keyword);
        ASSERT_EQ(toks.size(), 2u);
        EXPECT_EQ(toks[0].kind, row.token);
        if (row.opcode < 0) continue;
        EXPECT_STREQ(ScriptDisasm::OpcodeName(row.opcode), row.name);
        // The statement with its most arguments: one for Z, three for O; then Z without any.
        for (const int count : {row.form == 'Z' ? 1 : 3, 0}) {
            if (count == 0 && row.form != 'Z') break;
            TestBoxes().clear();
            ScriptMemory::ResetCodeArea();
            const std::string args = count == 0 ? "" : count == 1 ? " 7" : " 7, 8, 9";
            ASSERT_NE(Compile(std::string("def main() ") + row.keyword + args + "; end"), nullptr) << BoxesText();
            const std::vector<const ScriptNode*> nodes = Nodes(Find("main"));
            ASSERT_GT(nodes.size(), static_cast<size_t>(count));
            EXPECT_EQ(nodes[count]->opcode, row.opcode);
            EXPECT_EQ(nodes[count]->operand, count);
            // One argument more than a Z command takes is the statement's error.
            if (row.form == 'Z' && count == 1) {
                TestBoxes().clear();
                ScriptMemory::ResetCodeArea();
                Compile(std::string("def main() ") + row.keyword + " 7, 8; end");
                ASSERT_EQ(TestBoxes().size(), 1u);
                EXPECT_EQ(TestBoxes()[0].text, std::string("[test.txt](1行目) : ") + row.keyword + "文が ; で終っていません");
            }
        }
    }
}

} // namespace
