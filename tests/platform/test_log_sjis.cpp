// The HTML log's escaping and conversion, and the Shift-JIS walker and converters.
#include "platform/KilnLog.h"
#include "platform/ShiftJis.h"
#include "tests/TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using testfiles::ReadFile;

TEST(Log, EscapesAndConvertsAndKeepsLinesWrittenBeforeItOpens)
{
    char folder[] = "/tmp/sable-logXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string name = std::string(folder) + "/log";
    KilnLog::Warning("kept before open: %s", SJ("設定"));
    ASSERT_TRUE(KilnLog::Open(name.c_str()));
    EXPECT_TRUE(KilnLog::IsOpen());
    KilnLog::Heading("<b>&\"");
    KilnLog::Error("%s", SJ("初期化エラー"));
    KilnLog::Line("plain %d", 42);
    KilnLog::Close();
    const std::string text = ReadFile(name + ".html");
    // The line from before the log opened comes first, after the page's head.
    const size_t kept = text.find("color:darkorange\">kept before open: 設定</div>");
    EXPECT_NE(kept, std::string::npos) << text;
    EXPECT_LT(kept, text.find("<h3>"));
    EXPECT_NE(text.find("<h3>&lt;b&gt;&amp;&quot;</h3>"), std::string::npos) << text;
    EXPECT_NE(text.find("color:red\">初期化エラー</div>"), std::string::npos) << text;
    EXPECT_NE(text.find("<div>plain 42</div>"), std::string::npos);
    EXPECT_NE(text.find("</html>"), std::string::npos);
    unlink((name + ".html").c_str());
    rmdir(folder);

    char out[8];
    KilnLog::EscapeHtml("<<<<", out, sizeof out);
    EXPECT_STREQ(out, "&lt;"); // bounded, terminated, and never half an entity
}

// An error repeated without end (a script loop) stops at the log's bound with one line saying
// so, instead of filling the disk; a new log starts empty again.
TEST(Log, StopsAtItsBoundWithOneLine)
{
    char folder[] = "/tmp/sable-logXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string name = std::string(folder) + "/log";
    ASSERT_TRUE(KilnLog::Open(name.c_str()));
    const std::string line(1900, 'x');
    for (int i = 0; i < 20000; ++i) KilnLog::Error("%s", line.c_str()); // about 38 MB asked
    KilnLog::Close();
    std::string text = ReadFile(name + ".html");
    EXPECT_LE(text.size(), (32u << 20) + 4096);
    EXPECT_GE(text.size(), (31u << 20));
    size_t notes = 0;
    for (size_t at = text.find("The log is full"); at != std::string::npos; at = text.find("The log is full", at + 1)) ++notes;
    EXPECT_EQ(notes, 1u);
    ASSERT_TRUE(KilnLog::Open(name.c_str()));
    KilnLog::Line("fresh");
    KilnLog::Close();
    text = ReadFile(name + ".html");
    EXPECT_NE(text.find("<div>fresh</div>"), std::string::npos);
    unlink((name + ".html").c_str());
    rmdir(folder);
}

TEST(Sjis, CharLenNeverSplitsAPairNorPassesTheEnd)
{
    const struct {
        const char* text;
        size_t len;
    } table[] = {
        {"", 0}, {"a", 1}, {"\x82\xA0", 2}, {"\x82", 1}, {"\xE0\x40", 2}, {"\xA0", 1}, {"\xFD\x41", 2},
    };
    for (const auto& row : table) EXPECT_EQ(Sjis::CharLen(row.text), row.len) << row.text;
    const char pair[2] = {'\x82', '\xA0'};
    EXPECT_EQ(Sjis::CharLen(pair, 1), 1u); // the trail byte lies outside the buffer
    EXPECT_EQ(Sjis::CharLen(pair, 2), 2u);
    EXPECT_EQ(Sjis::CharLen(pair, 0), 0u);

    // Walking a text ending in a lone lead byte stops at the NUL.
    const char* text = "a\x82\xA0\x83";
    int steps = 0;
    for (const char* p = text; *p; p = Sjis::Next(p)) ++steps;
    EXPECT_EQ(steps, 3);
}

TEST(Sjis, CopyBoundedKeepsPairsWhole)
{
    char out[4];
    EXPECT_EQ(Sjis::CopyBounded(out, sizeof out, "a\x82\xA0\x82\xA2"), 3u);
    EXPECT_STREQ(out, "a\x82\xA0");
    EXPECT_EQ(Sjis::CopyBounded(out, 3, "a\x82\xA0"), 1u); // the pair would not fit
    EXPECT_STREQ(out, "a");
    EXPECT_EQ(Sjis::CopyBounded(out, sizeof out, nullptr), 0u);
    EXPECT_EQ(Sjis::CopyBounded(out, 0, "abc"), 0u);
}

// A field read from a file ends inside itself on a whole character, whatever it held.
TEST(Sjis, TerminateFieldEndsOnAWholeCharacter)
{
    struct Case {
        const char* name;
        const char* bytes; // the field's five bytes
        const char* kept;
    } const cases[] = {
        {"no terminator", "abcde", "abcd"},
        {"a pair cut by the end", "abc\x82\xA0", "abc"},
        {"a pair that ends in time", "ab\x82\xA0" "e", "ab\x82\xA0"},
        {"a lone lead before the terminator", "a\x82\0xy", "a"},
        {"a short text", "ab\0\x82\xA0", "ab"},
    };
    for (const Case& c : cases) {
        char field[5];
        memcpy(field, c.bytes, sizeof field);
        Sjis::TerminateField(field, sizeof field);
        EXPECT_STREQ(field, c.kept) << c.name;
    }
    char one[1] = {'x'};
    Sjis::TerminateField(one, sizeof one);
    EXPECT_EQ(one[0], 0);
    Sjis::TerminateField(nullptr, 4); // nothing to do
}

TEST(Sjis, ConvertsAtTheBoundary)
{
    EXPECT_STREQ(SJ("初期化エラー"), "\x8F\x89\x8A\xFA\x89\xBB\x83\x47\x83\x89\x81\x5B");
    EXPECT_EQ(SJ("表示設定"), SJ("表示設定")); // converted once and kept
    EXPECT_EQ(Sjis::ToUtf8(SJ("が設定されていません")), "が設定されていません");
    EXPECT_EQ(Sjis::ToUtf8("ab\xFF"), "ab?"); // undecodable bytes become '?'
    char text[] = "AbC\x83\x41z"; // the trail byte 0x41 is not a letter of its own
    Sjis::ToLowerAscii(text);
    EXPECT_STREQ(text, "abc\x83\x41z");
    char upper[] = "aB\x83\x61";
    Sjis::ToUpperAscii(upper);
    EXPECT_STREQ(upper, "AB\x83\x61");
}

} // namespace
