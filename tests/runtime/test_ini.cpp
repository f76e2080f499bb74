// INI text: the line table, the typed exchange, the written form, and whole-file writes that
// leave the old file intact when they fail.
#include "files/AtomicFile.h"
#include "files/CIniFile.h"
#include "tests/TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TempFolder {
    std::string path;
    TempFolder()
    {
        char t[] = "/tmp/sable-iniXXXXXX";
        path = mkdtemp(t);
    }
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string File(const char* name) const { return path + "/" + name; }
    int Count() const
    {
        int n = 0;
        DIR* d = opendir(path.c_str());
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
        return n;
    }
};

using testfiles::ReadFile;
using testfiles::WriteFile;

CIniFile Parse(const std::string& text)
{
    CIniFile ini;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) ini.ParseLine(line);
    return ini;
}

std::string Get(const CIniFile& ini, const char* section, const char* key)
{
    std::string v;
    return ini.GetValue(section, key, &v) ? v : std::string("<missing>");
}

TEST(IniLines, TheLineTable)
{
    const CIniFile ini = Parse("lost=before any section\n"
                               "[A]\n"
                               "k=v=w\n"
                               " key = value\n"
                               "=empty key\n"
                               "dup=first\n"
                               "dup=second\n"
                               "// comment=not a key\n"
                               "[B] \n"           // a trailing blank: not a section line, ignored
                               "afterBad=in A\n"
                               "[x=y]\n"          // begins with '[' and holds '=': a key of A
                               "[]\n"
                               "inEmpty=1\n"
                               "[\x83\x5D]\n"     // a pair whose trail byte is ']': not a section
                               "noEquals\n");
    ASSERT_EQ(ini.Sections().size(), 2u);
    EXPECT_EQ(Get(ini, "A", "k"), "v=w");
    EXPECT_EQ(Get(ini, "A", " key "), " value");
    EXPECT_EQ(Get(ini, "A", ""), "empty key");
    EXPECT_EQ(Get(ini, "A", "dup"), "first");
    EXPECT_EQ(Get(ini, "A", "afterBad"), "in A");
    EXPECT_EQ(Get(ini, "A", "[x"), "y]");
    EXPECT_EQ(Get(ini, "A", "lost"), "<missing>");
    EXPECT_EQ(Get(ini, "A", "// comment"), "<missing>");
    EXPECT_EQ(Get(ini, "", "inEmpty"), "1");
    EXPECT_EQ(Get(ini, "B", "afterBad"), "<missing>");
    EXPECT_EQ(Get(ini, "a", "k"), "<missing>"); // no case folding
}

TEST(IniLines, RepeatedSectionsAndSetValue)
{
    CIniFile ini = Parse("[S]\na=1\n[S]\nb=2\n");
    EXPECT_EQ(Get(ini, "S", "b"), "2"); // found in the second section of the name
    ini.SetValue("S", "b", "3");         // inserted into the first one
    ini.SetValue("New", "k", "v");
    EXPECT_EQ(ini.Text(nullptr), "[S]\r\na=1\r\nb=3\r\n\r\n[S]\r\nb=2\r\n\r\n[New]\r\nk=v\r\n\r\n");
    const CIniFile again = Parse("[S]\na=1\nb=3\n[S]\nb=2\n");
    EXPECT_EQ(Get(again, "S", "b"), "3"); // the first section wins on the next load
}

TEST(IniLines, LoadReadsLfAndCrlfAndAFinalLineWithoutEnd)
{
    TempFolder t;
    WriteFile(t.File("a.ini"), "[S]\r\ncr=1\r\nlf=2\nlast=3");
    CIniFile ini;
    ASSERT_TRUE(ini.Load(t.File("a.ini")));
    EXPECT_EQ(Get(ini, "S", "cr"), "1");
    EXPECT_EQ(Get(ini, "S", "lf"), "2");
    EXPECT_EQ(Get(ini, "S", "last"), "3");

    CIniFile missing;
    EXPECT_FALSE(missing.Load(t.File("none.ini")));
    EXPECT_EQ(missing.Path(), t.File("none.ini")); // kept, so a later save writes there
    missing.SetValue("S", "k", "v");
    EXPECT_TRUE(missing.Save());
    EXPECT_EQ(ReadFile(t.File("none.ini")), "[S]\r\nk=v\r\n\r\n");
}

// Editors that save UTF-8 put a byte-order mark first; the first section line must still be
// one. Only a mark at the file's start is skipped.
TEST(IniLines, AByteOrderMarkAtTheStartIsSkipped)
{
    TempFolder t;
    WriteFile(t.File("bom.ini"), "\xEF\xBB\xBF[System]\r\nTitle=T\r\n[Later]\r\n\xEF\xBB\xBFk=v\r\n");
    CIniFile ini;
    ASSERT_TRUE(ini.Load(t.File("bom.ini")));
    EXPECT_EQ(Get(ini, "System", "Title"), "T");
    EXPECT_EQ(Get(ini, "Later", "\xEF\xBB\xBFk"), "v"); // inside the file, bytes are bytes
    ASSERT_EQ(ini.Sections().size(), 2u);
    EXPECT_EQ(ini.Sections()[0].name, "System");
}

TEST(IniExchange, Bools)
{
    CIniFile ini = Parse("[S]\nempty=\nzero=0\nblank0= 0\nzeros=00\none=1\n");
    const struct {
        const char* key;
        bool value;
    } table[] = {{"empty", true}, {"zero", false}, {"blank0", true}, {"zeros", true}, {"one", true}};
    for (const auto& row : table) {
        bool v = !row.value;
        EXPECT_TRUE(ini.ExchangeBool(CIniFile::Read, "S", row.key, &v));
        EXPECT_EQ(v, row.value) << row.key;
    }
    bool kept = true;
    EXPECT_FALSE(ini.ExchangeBool(CIniFile::Read, "S", "absent", &kept));
    EXPECT_TRUE(kept);

    // Any non-zero byte writes "1".
    bool two;
    const unsigned char byte = 2;
    memcpy(&two, &byte, 1);
    EXPECT_TRUE(ini.ExchangeBool(CIniFile::Write, "S", "two", &two));
    EXPECT_EQ(Get(ini, "S", "two"), "1");
    bool no = false;
    ini.ExchangeBool(CIniFile::Write, "S", "no", &no);
    EXPECT_EQ(Get(ini, "S", "no"), "0");
}

TEST(IniExchange, Ints)
{
    CIniFile ini = Parse("[S]\na=42\nb=  -17\nc=12abc\nd=abc\ne=+5\nf=99999999999\n");
    const struct {
        const char* key;
        int value;
    } table[] = {{"a", 42}, {"b", -17}, {"c", 12}, {"d", 0}, {"e", 5}, {"f", 2147483647}};
    for (const auto& row : table) {
        int v = -1;
        EXPECT_TRUE(ini.ExchangeInt(CIniFile::Read, "S", row.key, &v));
        EXPECT_EQ(v, row.value) << row.key;
    }
    int n = -123;
    ini.ExchangeInt(CIniFile::Write, "S", "w", &n);
    EXPECT_EQ(Get(ini, "S", "w"), "-123");
}

TEST(IniExchange, StringsAreCutToTheBuffer)
{
    const std::string v79(79, 'x'), v80(80, 'y');
    CIniFile ini = Parse("[S]\na=" + v79 + "\nb=" + v80 + "\n");
    char buffer[81];
    EXPECT_TRUE(ini.ExchangeString(CIniFile::Read, "S", "a", buffer, 80));
    EXPECT_EQ(std::string(buffer), v79);
    EXPECT_TRUE(ini.ExchangeString(CIniFile::Read, "S", "b", buffer, 80));
    EXPECT_EQ(std::string(buffer), v80.substr(0, 79));
    EXPECT_TRUE(ini.ExchangeString(CIniFile::Read, "S", "b", buffer, 0)); // size 0: the whole value
    EXPECT_EQ(std::string(buffer), v80);
    strcpy(buffer, "kept");
    EXPECT_FALSE(ini.ExchangeString(CIniFile::Read, "S", "none", buffer, 80));
    EXPECT_STREQ(buffer, "kept");
    ini.ExchangeString(CIniFile::Write, "S", "w", buffer, 2);
    EXPECT_EQ(Get(ini, "S", "w"), "kept");

    // A cut never splits a two-byte character: "xあ" in a buffer of 3 keeps only "x".
    CIniFile sjis = Parse("[S]\nj=x\x82\xA0\n");
    EXPECT_TRUE(sjis.ExchangeString(CIniFile::Read, "S", "j", buffer, 3));
    EXPECT_STREQ(buffer, "x");
    EXPECT_TRUE(sjis.ExchangeString(CIniFile::Read, "S", "j", buffer, 4));
    EXPECT_STREQ(buffer, "x\x82\xA0");
}

TEST(IniSave, WrittenFormSortsKeysAndDropsComments)
{
    TempFolder t;
    WriteFile(t.File("s.ini"), "// old comment\nstray=1\n[Z]\nb=2\nB=3\na=1\nab=4\n[Y]\n");
    CIniFile ini;
    ASSERT_TRUE(ini.Load(t.File("s.ini")));
    ASSERT_TRUE(ini.Save(nullptr, " header"));
    EXPECT_EQ(ReadFile(t.File("s.ini")), "// header\r\n\r\n[Z]\r\nB=3\r\na=1\r\nab=4\r\nb=2\r\n\r\n[Y]\r\n\r\n");
    ASSERT_TRUE(ini.Save(t.File("t.ini").c_str()));
    EXPECT_EQ(ini.Path(), t.File("t.ini"));
}

// A write that fails part way (the file-size limit stands in for a full disk) leaves the old
// file as it was, reports false and leaves no temporary file behind.
TEST(AtomicWrite, AFailedWriteLeavesTheOldFileIntact)
{
    TempFolder t;
    const std::string path = t.File("settings.ini");
    WriteFile(path, "[Old]\r\nk=v\r\n");
    CIniFile ini;
    ASSERT_TRUE(ini.Load(path));
    ini.SetValue("Big", "value", std::string(4096, 'z'));

    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = ini.Save();
    const bool written = AtomicFile::Write(path.c_str(), std::string(1000, 'q').data(), 1000);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_FALSE(written);
    EXPECT_STREQ(AtomicFile::LastError(), strerror(EFBIG)); // what the box tells the player
    EXPECT_EQ(ReadFile(path), "[Old]\r\nk=v\r\n");
    EXPECT_EQ(t.Count(), 1); // no temporary file left

    EXPECT_FALSE(AtomicFile::Write((t.path + "/no/such/folder.ini").c_str(), "x", 1));
    EXPECT_TRUE(AtomicFile::Write(path.c_str(), "new", 3));
    EXPECT_EQ(ReadFile(path), "new");
}

// A read-only settings file is the user's choice: it is reported, not replaced. A settings
// file that is a link keeps being a link, and its target gets the new text.
TEST(AtomicWrite, ReadOnlyFilesStayAndLinksAreFollowed)
{
    TempFolder t;
    const std::string locked = t.File("locked.ini");
    WriteFile(locked, "keep");
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    EXPECT_FALSE(AtomicFile::Write(locked.c_str(), "new", 3));
    EXPECT_STREQ(AtomicFile::LastError(), "read-only");
    EXPECT_EQ(ReadFile(locked), "keep");
    EXPECT_EQ(t.Count(), 1);

    const std::string target = t.File("real.ini");
    const std::string link = t.File("link.ini");
    WriteFile(target, "old");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_TRUE(AtomicFile::Write(link.c_str(), "new", 3));
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile(target), "new");
}

// The temporary files of the writer are the file's name, ".tmp" and six letters or digits; at
// start-up only those, of the files asked for, are removed.
TEST(AtomicWrite, TemporaryFilesOfCutOffWritesAndNothingElseAreRemoved)
{
    const struct {
        const char* name;
        bool temporary;
    } names[] = {
        {"a.ini.tmpAb12Cd", true},  {"a.ini.tmp000000", true},  {"a.ini.tmpAb12C", false}, {"a.ini.tmpAb12CdE", false},
        {"a.ini.tmpAb-2Cd", false}, {"a.ini.tmpAb 2Cd", false}, {"a.ini.TMPAb12Cd", false}, {"b.ini.tmpAb12Cd", false},
        {"a.ini", false},           {"a.initmpAb12Cd", false},
    };
    for (const auto& n : names) EXPECT_EQ(AtomicFile::IsTemporaryOf(n.name, "a.ini"), n.temporary) << n.name;

    TempFolder t;
    for (const char* name : {"a.ini", "a.ini.tmpAb12Cd", "b.ini.tmpAb12Cd", "c.ini.tmpAb12Cd", "a.ini.tmpAb12C"})
        WriteFile(t.File(name), "x");
    ASSERT_EQ(mkdir(t.File("a.ini.tmpFolder").c_str(), 0755), 0);
    ASSERT_EQ(symlink(t.File("a.ini").c_str(), t.File("a.ini.tmpLinked").c_str()), 0);
    const auto aOrB = [](const char* base) { return strcmp(base, "a.ini") == 0 || strcmp(base, "b.ini") == 0; };
    EXPECT_EQ(AtomicFile::RemoveTemporaries(t.path.c_str(), aOrB), 2);
    EXPECT_FALSE(testfiles::Exists(t.File("a.ini.tmpAb12Cd")));
    EXPECT_FALSE(testfiles::Exists(t.File("b.ini.tmpAb12Cd")));
    for (const char* kept : {"a.ini", "c.ini.tmpAb12Cd", "a.ini.tmpAb12C", "a.ini.tmpFolder", "a.ini.tmpLinked"})
        EXPECT_TRUE(testfiles::Exists(t.File(kept))) << kept;
    EXPECT_EQ(AtomicFile::RemoveTemporaries((t.path + "/none").c_str(), aOrB), 0);
}

// Whatever is stored reads back the same once written; a section, key or value that could not
// (a line break or another control character, a key with "=" or beginning with "//", a section
// with "]" or "=") is refused and the image is left as it was. A value read from the file goes
// back as it came.
TEST(IniSave, OnlyWhatReadsBackTheSameIsStored)
{
    const struct {
        const char* section;
        const char* key;
        const char* value;
        bool stored;
    } table[] = {
        {"S", "k", "z]", true},
        {"S", "k2", "[Scenes]", true},
        {"S", "k3", "a=b=c", true},
        {"S", "k4", " //blanks ", true},
        {"S", "[k5", "v", true},
        {"S", "", "empty key", true},
        {"[S", "k", "v", true},
        {"S", "k6", "x\n[System]\nWorkMemory=1", false},
        {"S", "k7", "cr\r", false},
        {"S", "k8", "tab\there", false},
        {"S", "k9", "del\x7f", false},
        {"S", "k=1", "v", false},
        {"S", "//k", "v", false},
        {"S", "k\n", "v", false},
        {"S]", "k", "v", false},
        {"S=", "k", "v", false},
        {"S\n[T]", "k", "v", false},
    };
    CIniFile ini;
    for (const auto& row : table)
        EXPECT_EQ(ini.SetValue(row.section, row.key, row.value), row.stored) << CIniFile::Visible(row.key);
    TempFolder t;
    WriteFile(t.File("written.ini"), ini.Text("comment"));
    CIniFile back;
    ASSERT_TRUE(back.Load(t.File("written.ini")));
    ASSERT_EQ(back.Sections().size(), 2u);
    for (const auto& row : table) {
        std::string value;
        EXPECT_EQ(back.GetValue(row.section, row.key, &value), row.stored) << CIniFile::Visible(row.key);
        if (row.stored) {
            EXPECT_EQ(value, row.value) << row.key;
        }
    }
    EXPECT_EQ(CIniFile::Visible("a\nb\r\t\x01" "c"), "a\\nb\\r\\t\\x01c");

    CIniFile read = Parse("[S]\nk=a\tb\n");
    EXPECT_TRUE(read.SetValue("S", "k", "a\tb"));
    EXPECT_FALSE(read.SetValue("S", "k", "a\tc"));
    EXPECT_EQ(Get(read, "S", "k"), "a\tb");
}

} // namespace
