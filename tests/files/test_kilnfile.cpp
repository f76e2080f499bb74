// The file layer: folder rule, the five-step search, OS names, streams, safety, copies.
#include "FileTestUtil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

// Runs the file layer against real files: a test writes loose files and a pack with the helpers,
// then asks KilnFile for them by name and compares the text, paths or stream positions that come
// back. The root folder, the pack path and the category folders are state kept inside KilnFile, so
// what a test sets decides where its later lookups go. Names are passed with backslashes or
// slashes and in mixed case, while the helpers write them as they stand on disk.
class KilnFileTest : public FileTest {};

TEST_F(KilnFileTest, FolderRule)
{
    // These four checks must run before the first setter call: they look at the folders in force
    // when the test starts, and the loop below replaces the root and the pack.
    EXPECT_STREQ(KilnFile::RootPath(), "data\\");
    EXPECT_STREQ(KilnFile::PackPath(), "data.bin");
    EXPECT_STREQ(KilnFile::CategoryPath(1), "texture\\");
    EXPECT_STREQ(KilnFile::CategoryPath(9), "data\\");

    // Each input goes through both setters, which share one rule: add a backslash unless the last
    // character is one already. The empty string therefore becomes a lone backslash, and a slash
    // inside the path is kept.
    const std::pair<const char*, const char*> cases[] = {
        {"fonts", "fonts\\"},
        {"fonts\\", "fonts\\"},
        {"", "\\"},
        {"a/b", "a/b\\"},
        {"\x95\x5C", "\x95\x5C\\"},  // ends in a trail byte 0x5C, not in a backslash
    };
    for (const auto& [in, stored] : cases) {
        ASSERT_TRUE(KilnFile::SetRootPath(in, "fonts.bin")) << in;
        EXPECT_STREQ(KilnFile::RootPath(), stored) << in;
        ASSERT_TRUE(KilnFile::SetCategoryPath(4, in));
        EXPECT_STREQ(KilnFile::CategoryPath(4), stored);
    }
    EXPECT_STREQ(KilnFile::PackPath(), "fonts.bin") << "the pack is stored as passed";

    EXPECT_FALSE(KilnFile::SetCategoryPath(0, "x"));
    EXPECT_FALSE(KilnFile::SetCategoryPath(10, "x"));

    // 255 characters plus the backslash do not fit in 256 bytes; 254 do, and so do 255 that
    // already end in a backslash.
    ASSERT_TRUE(KilnFile::SetRootPath("keep", "keep.bin"));
    const std::string f255(255, 'f');
    EXPECT_FALSE(KilnFile::SetRootPath(f255.c_str(), "p.bin"));
    EXPECT_FALSE(KilnFile::SetCategoryPath(2, f255.c_str()));
    // "p.bin" would fit by itself, yet the pack is still keep.bin: root and pack change together
    // or not at all, so a refused call cannot leave a new pack beside the old root.
    EXPECT_STREQ(KilnFile::RootPath(), "keep\\");
    EXPECT_STREQ(KilnFile::PackPath(), "keep.bin");
    // 254 characters, the added backslash and the closing zero make exactly 256 bytes, the longest
    // root that fits.
    EXPECT_TRUE(KilnFile::SetRootPath(std::string(254, 'f').c_str(), "p.bin"));
    EXPECT_EQ(strlen(KilnFile::RootPath()), 255u);
    EXPECT_TRUE(KilnFile::SetRootPath((std::string(254, 'f') + "\\").c_str(), "p.bin"));
    // The pack path gets no backslash, so 256 characters fail here because of the closing zero
    // alone.
    EXPECT_FALSE(KilnFile::SetRootPath("data", std::string(256, 'p').c_str()));
    EXPECT_FALSE(KilnFile::SetRootPath("..\\up", "up.bin"));
    EXPECT_FALSE(KilnFile::SetRootPath("data", "\\abs.bin"));
}

// Each file's content names the place it was stored in, so the text that comes back shows which
// step won.
TEST_F(KilnFileTest, SearchOrderFiveSteps)
{
    // Root "fonts", pack "fonts.bin", font category folder "font".
    ASSERT_TRUE(KilnFile::SetRootPath("fonts", "fonts.bin"));
    ASSERT_TRUE(KilnFile::SetCategoryPath(KilnFileFont, "font"));
    WriteOsFile("fonts/both.txt", "loose under root");
    WriteOsFile("fonts/font/cat.txt", "loose in category");
    WriteOsFile("fonts/font/over.txt", "loose in category");
    WriteOsFile("last.txt", "as passed");
    WriteOsFile("fonts/font/order.txt", "step 3");
    WriteOsFile("order.txt", "step 5");
    WritePack("fonts.bin", {{"both.txt", Bytes("pack"), false},
                            {"packonly.txt", Bytes("pack"), true},
                            {"over.txt", Bytes("pack beats category"), false},
                            {"font\\catpack.txt", Bytes("pack in category"), false},
                            {"font\\order.txt", Bytes("step 4"), false}});
    // Traced for order.txt: fonts\order.txt does not exist and the pack has no bare order.txt, so
    // the first hit is fonts\font\order.txt in step 3. The pack's font\order.txt and the loose
    // order.txt are not reached.
    const std::pair<const char*, const char*> cases[] = {
        {"both.txt", "loose under root"},       // 1 beats 2
        {"packonly.txt", "pack"},               // 2 (LZSS-coded in the pack)
        {"over.txt", "pack beats category"},    // 2 beats 3
        {"cat.txt", "loose in category"},       // 3
        {"catpack.txt", "pack in category"},    // 4
        {"order.txt", "step 3"},                // 3 beats 4 and 5
        {"last.txt", "as passed"},              // 5
        {"nowhere.txt", "<none>"},
    };
    for (const auto& [name, expect] : cases) EXPECT_EQ(LoadText(KilnFileFont, name), expect) << name;

    // Streams follow the same order.
    for (const auto& [name, expect] : cases) {
        KilnFileStream* s = KilnFile::Open(KilnFileFont, name);
        // expect is a char pointer, so it is made a string first; a bare == would compare
        // addresses, not text.
        if (std::string(expect) == "<none>") {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr) << name;
        // The size is that of the stored bytes, so for packonly.txt it covers the coded container
        // and not the four characters of "pack".
        std::string got(s->size, '\0');
        EXPECT_EQ(KilnFile::Read(s, got.size(), got.data()), got.size());
        // Streams never decode: the coded entry is seen as stored.
        EXPECT_EQ(std::string(name) == "packonly.txt" ? got.substr(0, 4) : got,
                  std::string(name) == "packonly.txt" ? "LZSS" : expect)
            << name;
        KilnFile::Close(s);
    }

    // The runtime's convention: empty category folders ("\") and a load by bare name.
    for (int c = 1; c <= KilnFile::kCategoryCount; ++c) ASSERT_TRUE(KilnFile::SetCategoryPath(c, ""));
    // The pack is rewritten under a path that was already searched, so the lookup must notice the
    // new index. With the category folder "\", step 4 asks for \slash.txt, the only name that
    // matches.
    WritePack("fonts.bin", {{"\\slash.txt", Bytes("entry with a backslash"), false}});
    EXPECT_EQ(LoadText(KilnFileFont, "both.txt"), "loose under root");
    EXPECT_EQ(LoadText(KilnFileFont, "slash.txt"), "entry with a backslash");
}

TEST_F(KilnFileTest, CaseMismatchedLooseFileFound)
{
    WriteOsFile("data/event/a.tga", "picture");
    // Every part is matched against the disk without regard to case, and the result takes the
    // disk's spelling, joined with slashes.
    EXPECT_EQ(KilnFile::ToOsPath("DATA\\EVENT\\A.TGA"), "data/event/a.tga");
    EXPECT_EQ(LoadText(0, "EVENT\\A.TGA"), "picture");
    EXPECT_EQ(LoadText(0, "Event/A.tga"), "picture");

    // A file made after the folder was listed is still found.
    EXPECT_EQ(LoadText(0, "EVENT\\B.TGA"), "<none>");
    // The miss just above has to come first: it is the lookup that could leave an outdated listing
    // behind.
    WriteOsFile("data/event/b.tga", "new");
    EXPECT_EQ(LoadText(0, "EVENT\\B.TGA"), "new");

    // A name that matches nothing keeps its case, so a new file can be made under it.
    EXPECT_EQ(KilnFile::ToOsPath("DATA\\Event\\New.sav"), "data/event/New.sav");
    // Neither part exists, so both keep their spelling; the empty part between the two backslashes
    // drops out.
    EXPECT_EQ(KilnFile::ToOsPath("a\\\\b"), "a/b");
}

TEST_F(KilnFileTest, ShiftJisNamesAtTheOsBoundary)
{
    // "表" is 0x95 0x5C: its trail byte is no separator. On disk the name may be kept as the
    // Shift-JIS bytes or in UTF-8.
    const std::string hyo = "\x95\x5C";
    WriteOsFile("raw/" + hyo + ".txt", "raw bytes");
    WriteOsFile("utf/\xE8\xA1\xA8.txt", "utf-8");
    // Taking 0x5C for a separator would split the name after 0x95 and look for a folder that is
    // not there.
    EXPECT_EQ(KilnFile::ToOsPath(("RAW\\" + hyo + ".TXT").c_str()), "raw/" + hyo + ".txt");
    EXPECT_EQ(KilnFile::ToOsPath(("utf\\" + hyo + ".TXT").c_str()), "utf/\xE8\xA1\xA8.txt");
    EXPECT_TRUE(KilnFile::LoadPlain(("raw\\" + hyo + ".txt").c_str(), nullptr, nullptr));
    EXPECT_TRUE(KilnFile::LoadPlain(("Utf\\" + hyo + ".txt").c_str(), nullptr, nullptr));

    // Trail byte 0x61 ('a'): "Ｂ" (0x82 0x61) must not match the different pair 0x82 0x41.
    WriteOsFile("case/\x82\x41.txt", "other character");
    // Folding case byte by byte would make 0x61 equal to 0x41 and open the wrong file, so the
    // second byte of a pair has to match exactly.
    EXPECT_NE(KilnFile::ToOsPath("case\\\x82\x61.txt"), "case/\x82\x41.txt");
    EXPECT_FALSE(KilnFile::LoadPlain("case\\\x82\x61.txt", nullptr, nullptr));
    // ... while the single-byte letters around a pair still ignore case.
    WriteOsFile("case/x\x82\x61y.txt", "found");
    EXPECT_EQ(KilnFile::ToOsPath("CASE\\X\x82\x61Y.TXT"), "case/x\x82\x61y.txt");
    // A new Shift-JIS part is made in its UTF-8 form.
    EXPECT_EQ(KilnFile::ToOsPath(("case\\" + hyo).c_str()), "case/\xE8\xA1\xA8");
}

TEST_F(KilnFileTest, UnsafeNamesRefused)
{
    // A name is refused when a whole part is "..", when it begins with a separator or when it has
    // a drive letter. Dots inside a longer part do no harm, so ..a\b.. passes.
    const std::pair<const char*, bool> cases[] = {
        {"a\\b.tga", true},   {"a/b.tga", true},     {"..a\\b..", true},  {"", true},
        {"..", false},        {"..\\x", false},      {"a\\..\\b", false}, {"a/../b", false},
        {"a\\..", false},     {"\\x", false},        {"/etc/passwd", false}, {"C:\\x", false},
        {"c:x", false},       {"\x95\x5C..\\x", true},  // the trail byte ends no part
        {"x\x81/..\\y", false}, {"\x81/..", false},  // a slash is never a trail byte
    };
    for (const auto& [name, safe] : cases) EXPECT_EQ(KilnFile::IsSafeName(name), safe) << name;

    // The file really exists one level above data, so data\..\secret.txt would open if the name
    // check let it by. The misses below are therefore refusals, not absent files.
    WriteOsFile("secret.txt", "outside the data folder");
    EXPECT_EQ(LoadText(0, "..\\secret.txt"), "<none>");
    EXPECT_EQ(KilnFile::Open(0, "..\\secret.txt"), nullptr);
    EXPECT_FALSE(KilnFile::FindPlainFile(0, nullptr, "..\\secret.txt"));
    std::string temp;
    EXPECT_FALSE(KilnFile::ExtractToTemp(0, "..\\secret.txt", &temp));
    EXPECT_EQ(LoadText(0, (folder_ + "/secret.txt").c_str()), "<none>");
}

TEST_F(KilnFileTest, ALeadByteBeforeASlashHidesNoParentPart)
{
    // A folder whose name ends in a lead byte, linked out of the data folder: behind it, ".."
    // would reach the link target's parent.
    ASSERT_TRUE(KilnFile::SetRootPath("data", "data.bin"));
    // The system follows the link to outside/inner before it goes up, so ".." behind the link
    // lands in outside, next to secret.txt. With a plain folder it would only lead back to data.
    WriteOsFile("outside/inner/x.txt", "x");
    WriteOsFile("outside/secret.txt", "outside the data folder");
    // Writing a file here makes sure the data folder exists before the link is created in it.
    WriteOsFile("data/keep.txt", "kept");
    std::filesystem::create_directory_symlink(folder_ + "/outside/inner", "data/link\x81");
    // If 0x81 swallowed the slash as its trail byte, the check would see one long part that merely
    // ends in "..", while the system would still split at the slash.
    EXPECT_EQ(LoadText(0, "link\x81/..\\secret.txt"), "<none>");
    EXPECT_EQ(KilnFile::Open(0, "link\x81/..\\secret.txt"), nullptr);
    // The slash still separates: the file behind the link is found as before.
    EXPECT_EQ(LoadText(0, "link\x81/x.txt"), "x");
}

TEST_F(KilnFileTest, StreamWindowAndSeekOrigins)
{
    // The digit at position i is i % 10, so the bytes read further down show where they came from.
    std::string content;
    for (int i = 0; i < 100; ++i) content += char('0' + i % 10);
    WriteOsFile("data/s.bin", content);
    // The 33-byte entry in front moves s.bin away from the start of the pack's data, so a stream
    // that ignored its entry's offset would not return the right digits.
    WritePack("data.bin", {{"pad.bin", Bytes(std::string(33, 'p')), false}, {"s.bin", Bytes(content), false}});

    for (bool inPack : {false, true}) {
        SCOPED_TRACE(inPack ? "pack entry" : "loose file");
        KilnFileStream* s = inPack ? KilnFile::OpenInPack("s.bin", "data.bin") : KilnFile::OpenPlain("data\\s.bin");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->size, 100u);
        struct Step {
            int64_t offset;
            int origin;
            bool ok;
            uint32_t position;  // after the step
        };
        // The steps run in order on one stream, each from where the last one left it. Positions 0
        // to 100 are valid, the end included, and a refused step does not move: -30 from the end
        // gives 70, then -101 would give -1 and leaves 70. 70 + INT64_MAX overflows, so the range
        // has to be checked without forming that sum.
        const Step steps[] = {
            {10, KilnFile::kSeekCurrent, true, 10}, {5, KilnFile::kSeekCurrent, true, 15},
            {-15, KilnFile::kSeekCurrent, true, 0}, {-1, KilnFile::kSeekCurrent, false, 0},
            {40, KilnFile::kSeekStart, true, 40},   {-1, KilnFile::kSeekStart, false, 40},
            {100, KilnFile::kSeekStart, true, 100}, {101, KilnFile::kSeekStart, false, 100},
            {0, KilnFile::kSeekEnd, true, 100},     {1, KilnFile::kSeekEnd, false, 100},
            {-30, KilnFile::kSeekEnd, true, 70},    {-101, KilnFile::kSeekEnd, false, 70},
            {5, 7, true, 70},                       // any other origin keeps the position
            {INT64_MAX, KilnFile::kSeekCurrent, false, 70}, {INT64_MIN, KilnFile::kSeekEnd, false, 70},
        };
        for (const Step& step : steps) {
            EXPECT_EQ(KilnFile::Seek(s, step.offset, step.origin), step.ok) << step.offset << " from " << step.origin;
            EXPECT_EQ(KilnFile::Tell(s), step.position);
        }
        char buf[128];
        ASSERT_TRUE(KilnFile::Seek(s, 95, KilnFile::kSeekStart));
        EXPECT_EQ(KilnFile::Read(s, 50, buf), 5u) << "clipped at the window's end";
        EXPECT_EQ(std::string(buf, 5), "56789");
        EXPECT_EQ(KilnFile::Read(s, 50, buf), 0u);
        ASSERT_TRUE(KilnFile::Seek(s, 0, KilnFile::kSeekStart));
        EXPECT_EQ(KilnFile::Read(s, 3, buf), 3u);
        EXPECT_EQ(std::string(buf, 3), "012") << "the first byte of the window";
        KilnFile::Close(s);
    }
    // A null stream reads nothing, refuses to seek and may be closed, so the result of a failed
    // open can be passed on.
    EXPECT_EQ(KilnFile::Read(nullptr, 10, nullptr), 0u);
    EXPECT_FALSE(KilnFile::Seek(nullptr, 0, 1));
    KilnFile::Close(nullptr);
}

TEST_F(KilnFileTest, StreamsAreReadOnlyAndReportShortReads)
{
    WriteOsFile("data/ro.bin", std::string(100, 'r'));
    // Without write permission, an open that asked for more than reading would be refused to an
    // ordinary user.
    chmod("data/ro.bin", 0444);
    struct stat before {};
    stat("data/ro.bin", &before);
    KilnFileStream* s = KilnFile::Open(0, "ro.bin");
    ASSERT_NE(s, nullptr) << "a read-only file opens as a stream";
    EXPECT_EQ(s->writeTime.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(s->writeTime.tv_nsec, before.st_mtim.tv_nsec);
    // The file shrinks under the open stream: the read reports what it really got.
    chmod("data/ro.bin", 0644);
    // truncate needs write permission, hence the mode change before it. The stream was opened at
    // 100 bytes and 40 are left: the first read returns 40, the second 0.
    ASSERT_EQ(truncate("data/ro.bin", 40), 0);
    char buf[100];
    EXPECT_EQ(KilnFile::Read(s, 100, buf), 40u);
    EXPECT_EQ(KilnFile::Read(s, 100, buf), 0u);
    KilnFile::Close(s);
}

TEST_F(KilnFileTest, ExistenceTests)
{
    WriteOsFile("data/loose.txt", "x");
    WriteOsFile("data/texture/t.tga", "x");
    WritePack("data.bin", {{"inpack.txt", Bytes("x"), false}, {"texture\\tp.tga", Bytes("x"), false}});
    std::string tried;
    EXPECT_TRUE(KilnFile::FindPlainFile(0, &tried, "loose.txt"));
    // The path is reported in the caller's form, with backslashes, not as translated for the disk.
    EXPECT_EQ(tried, "data\\loose.txt");
    EXPECT_TRUE(KilnFile::FindPlainFile(KilnFileTexture, &tried, "t.tga"));
    EXPECT_EQ(tried, "data\\texture\\t.tga");
    EXPECT_FALSE(KilnFile::FindPlainFile(KilnFileTexture, &tried, "none.tga"));
    EXPECT_EQ(tried, "none.tga") << "the path tried last";
    // data/texture does exist, as the folder of t.tga, so a test for mere existence would say yes.
    EXPECT_FALSE(KilnFile::FindPlainFile(0, &tried, "texture")) << "a folder is no file";

    EXPECT_TRUE(KilnFile::ExistsInPack(0, "INPACK.TXT"));
    EXPECT_TRUE(KilnFile::ExistsInPack(KilnFileTexture, "tp.tga"));
    EXPECT_FALSE(KilnFile::ExistsInPack(KilnFileTexture, "loose.txt"));
    EXPECT_TRUE(KilnFile::LoadPlain("data\\loose.txt", nullptr, nullptr));
    EXPECT_FALSE(KilnFile::LoadPlain("data\\none.txt", nullptr, nullptr));
}

TEST_F(KilnFileTest, ExtractToTempMakesPrivateCopies)
{
    // 70000 bytes is more than 64 KiB, so a copy cut off at that size would fail the comparison
    // below.
    WriteOsFile("data/movie/op.mpg", std::string(70000, 'm'));
    WritePack("data.bin", {{"voice.ogg", Bytes("in the pack"), false}});
    std::string first, second, third;
    ASSERT_TRUE(KilnFile::ExtractToTemp(0, "movie\\op.mpg", &first));
    ASSERT_TRUE(KilnFile::ExtractToTemp(0, "movie\\op.mpg", &second));
    ASSERT_TRUE(KilnFile::ExtractToTemp(0, "voice.ogg", &third));
    EXPECT_EQ(ReadOsFile(first), std::string(70000, 'm'));
    EXPECT_EQ(ReadOsFile(third), "in the pack");

    // a and b hold their own text, so the failing call further down cannot change them through
    // first.
    const std::filesystem::path a(first), b(second);
    EXPECT_EQ(a.parent_path(), b.parent_path());
    const std::string an = a.filename().string(), bn = b.filename().string();
    ASSERT_EQ(an.size(), std::string("0000_op.mpg").size());
    EXPECT_EQ(an.substr(4), "_op.mpg") << "the base name only";
    // The four digits count up: if one copy is 0000_op.mpg, the next is 0001_op.mpg, so two copies
    // of one file do not collide.
    EXPECT_EQ(std::stoi(bn.substr(0, 4)), std::stoi(an.substr(0, 4)) + 1);

    struct stat st {};
    ASSERT_EQ(stat(a.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "a private folder";
    EXPECT_FALSE(KilnFile::ExtractToTemp(0, "missing.mpg", &first));

    KilnFile::Shutdown();
    EXPECT_FALSE(std::filesystem::exists(a.parent_path())) << "the folder goes at shutdown";
    // Shutdown was called in the middle of the test, so Init brings the layer back with the data
    // root and pack.
    ASSERT_TRUE(KilnFile::Init("data", "data.bin"));
}
