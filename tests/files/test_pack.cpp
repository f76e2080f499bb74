// PACK archives: name keys, CRC-32 against known values, lookups, and damaged archives refused.
#include "FileTestUtil.h"

#include "files/Pack.h"

#include <fcntl.h>

#include <cstring>

namespace {

// Checks archive reading from the bottom up: the CRC and the name keys on plain memory first, then
// whole archives written to disk and read back through LoadFromPack and OpenInPack. The fixture
// tests write "a.bin" before they read it, and compare results as strings, so that a refused entry
// and an empty one stay distinct. Damage is made by patching bytes of a valid archive at fixed
// offsets, so those tests depend on the record layout.
std::string Normalized(const char* name)
{
    char out[KilnFile::kFieldSize];
    return KilnFile::NormalizeName(out, sizeof out, name) ? std::string(out) : std::string("<refused>");
}

// Overwrites four bytes in place, low byte first; v must already reach at + 3. PutLe32(v, 4, 3)
// leaves 03 00 00 00 in bytes 4 to 7.
void PutLe32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (8 * i));
}

// Loads an entry out of the archive file "a.bin"; "<none>" when refused.
std::string FromPack(const char* name, const char* archive = "a.bin")
{
    // Both results start defined, so TakeLoaded gets null and 0 if a refusal leaves them
    // untouched.
    void* buffer = nullptr;
    size_t size = 0;
    const bool loaded = KilnFile::LoadFromPack(name, archive, &buffer, &size);
    return TakeLoaded(loaded, buffer, size);
}

} // namespace

TEST(PackCrc, KnownValues)
{
    // Published CRC-32 check values, and two worked out bit by bit from the polynomial.
    std::vector<uint8_t> ramp(4096);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i);
    const std::vector<uint8_t> zeros(32, 0);
    // Sizes are given by hand because the zero block holds NUL bytes and a literal's own NUL must
    // not be counted. The table keeps bare pointers, so zeros and ramp must outlive it.
    const struct {
        const void* data;
        size_t size;
        uint32_t crc;
    } cases[] = {
        {"123456789", 9, 0xCBF43926u},
        {"", 0, 0u},
        {"a", 1, 0xE8B7BE43u},
        {"abc", 3, 0x352441C2u},
        {"The quick brown fox jumps over the lazy dog", 43, 0x414FA339u},
        {zeros.data(), zeros.size(), 0x190A55ADu},
        {ramp.data(), ramp.size(), 0xA2912082u}, // bytes 0-255 sixteen times
    };
    for (const auto& c : cases) EXPECT_EQ(KilnFile::Crc32(c.data, c.size), c.crc) << c.size << " bytes";
}

TEST(PackNames, Normalisation)
{
    // Some literals are split in two because a hex escape takes every hex digit that follows:
    // "\x5Ca" would be read as one escape.
    const std::pair<const char*, const char*> cases[] = {
        {"event/a.tga", "EVENT\\A.TGA"},
        {"Event\\Sub/x.Tga", "EVENT\\SUB\\X.TGA"},
        {"\x95\x5C" "a.tga", "\x95\x5C" "A.TGA"},      // trail byte 0x5C stays a trail byte
        {"\x82\x61" "b.tga", "\x82\x61" "B.TGA"},      // trail byte 0x61 is not upper-cased
        {"\x81/x", "\x81/X"},                           // nor is a trail byte that is a slash turned round
        {"\xB1\xB2z", "\xB1\xB2Z"},                     // half-width katakana are single bytes
        {"ab\x81", "AB\x81"},                           // a lone lead byte at the end is one byte
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Normalized(in), out) << in;
    EXPECT_EQ(KilnFile::NameKey("event/a.tga"), KilnFile::NameKey("EVENT\\A.TGA"));
    // The two codes differ only as 'a' differs from 'A' in ASCII (0x61, 0x41), so upper-casing
    // trail bytes would make their keys equal.
    EXPECT_NE(KilnFile::NameKey("\x82\x61"), KilnFile::NameKey("\x82\x41"));

    // Room for three characters and the NUL. It is left unset, so the empty string expected after
    // the first refusal must have been written by the call.
    char small[4];
    EXPECT_FALSE(KilnFile::NormalizeName(small, sizeof small, "abcd")) << "would not fit with its NUL";
    EXPECT_STREQ(small, "");
    EXPECT_TRUE(KilnFile::NormalizeName(small, sizeof small, "abc"));
    // AB, the pair and the NUL need five bytes. One byte of the pair would still fit, but the name
    // must be refused whole.
    EXPECT_FALSE(KilnFile::NormalizeName(small, sizeof small, "ab\x82\x61")) << "a pair is never split";
}

class PackTest : public FileTest {};

TEST_F(PackTest, FindsEntriesByNormalisedName)
{
    WritePack("a.bin", {{"first.txt", Bytes("one"), false},
                        {"Event\\B.tga", Bytes("bee"), false},
                        {"packed.txt", Bytes(std::string(5000, 'z')), true},
                        {"empty.txt", {}, false},
                        {"first.txt", Bytes("second record"), false}});
    EXPECT_EQ(FromPack("first.txt"), "one") << "the earlier of two equal keys wins";
    EXPECT_EQ(FromPack("FIRST.TXT"), "one");
    EXPECT_EQ(FromPack("event/b.TGA"), "bee");
    EXPECT_EQ(FromPack("packed.txt"), std::string(5000, 'z'));
    EXPECT_EQ(FromPack("empty.txt"), "");
    EXPECT_EQ(FromPack("missing.txt"), "<none>");
    EXPECT_EQ(FromPack("first.txt", "nothere.bin"), "<none>");
    EXPECT_EQ(FromPack("first.txt", "A.BIN"), "one") << "the archive is found whatever its case";

    // The existence test looks the entry up, not only the archive.
    EXPECT_TRUE(KilnFile::LoadFromPack("first.txt", "a.bin", nullptr, nullptr));
    EXPECT_FALSE(KilnFile::LoadFromPack("missing.txt", "a.bin", nullptr, nullptr));
}

TEST_F(PackTest, DamagedArchivesAreRefused)
{
    const std::vector<uint8_t> good = MakePack({{"x.txt", Bytes("hello"), false}, {"y.txt", Bytes("world"), false}});
    // Records start after the 8-byte header, whose entry count is at byte 4.
    const size_t xRecord = 8;
    // Data follows the table: 8 + 2 * 76 = 160 with two records. In a record the offset is at 68
    // and the size at 72, which ends it at 76.
    const size_t xData = 8 + 2 * 76;
    struct Damage {
        const char* what;
        // A plain function pointer is enough, since the lambdas capture nothing: xRecord and xData
        // are constants known at compile time.
        void (*apply)(std::vector<uint8_t>&);
    };
    const Damage damages[] = {
        {"bad magic", [](std::vector<uint8_t>& v) { v[0] = 'Q'; }},
        {"entry count past the file", [](std::vector<uint8_t>& v) { PutLe32(v, 4, 3); }},
        {"entry count of 2^32-1", [](std::vector<uint8_t>& v) { PutLe32(v, 4, 0xFFFFFFFFu); }},
        {"entry count 0", [](std::vector<uint8_t>& v) { PutLe32(v, 4, 0); }},
        {"offset past the end", [](std::vector<uint8_t>& v) { PutLe32(v, xRecord + 68, uint32_t(v.size())); }},
        {"size past the end", [](std::vector<uint8_t>& v) { PutLe32(v, xRecord + 72, 1000); }},
        {"offset + size wraps 32 bits",
         [](std::vector<uint8_t>& v) {
             // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which looks like a place inside the
             // file. The bounds check must not rely on such a sum.
             PutLe32(v, xRecord + 68, 0xFFFFFFF0u);
             PutLe32(v, xRecord + 72, 0x20);
         }},
        {"stored CRC does not match", [](std::vector<uint8_t>& v) { v[xData + 4] ^= 1; }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // Each damage starts from a fresh copy, so a refusal can't come from an earlier one.
        std::vector<uint8_t> bad = good;
        d.apply(bad);
        WriteOsFile("a.bin", std::string(bad.begin(), bad.end()));
        EXPECT_EQ(FromPack("x.txt"), "<none>");
        // Streams do not check the CRC, so only that damage still opens one.
        KilnFileStream* s = KilnFile::OpenInPack("x.txt", "a.bin");
        // The CRC case is recognised by its text, so a change to that text in the table must be
        // made here too.
        EXPECT_EQ(s == nullptr, std::string(d.what) != "stored CRC does not match");
        KilnFile::Close(s);
    }
    // Cut at every length: the last entry is never handed out, nothing hangs or overruns.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        WriteOsFile("a.bin", std::string(good.begin(), good.begin() + long(cut)));
        ASSERT_EQ(FromPack("y.txt"), "<none>") << "cut at " << cut;
        EXPECT_FALSE(KilnFile::LoadFromPack("y.txt", "a.bin", nullptr, nullptr)) << "cut at " << cut;
    }
}

TEST_F(PackTest, EntryStreamSeesOnlyItsWindow)
{
    // The neighbours hold digits and capitals, so a read that strays out of the window shows up in
    // the text.
    WritePack("a.bin", {{"before.txt", Bytes("0123456789"), false}, {"w.txt", Bytes("window"), false},
                        {"after.txt", Bytes("ABCDEFGHIJ"), false}});
    KilnFileStream* s = KilnFile::OpenInPack("W.TXT", "a.bin");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->inPack, 1);
    EXPECT_EQ(s->size, 6u);
    char buf[32] = {};
    EXPECT_EQ(KilnFile::Read(s, sizeof buf, buf), 6u);
    EXPECT_EQ(std::string(buf, 6), "window");
    // At the window's end a read gives 0, although the next entry's bytes follow in the file.
    EXPECT_EQ(KilnFile::Read(s, sizeof buf, buf), 0u);
    EXPECT_TRUE(KilnFile::Seek(s, 0, KilnFile::kSeekStart));
    EXPECT_EQ(KilnFile::Read(s, 3, buf), 3u);
    EXPECT_EQ(std::string(buf, 3), "win");
    // The position is 3 after reading "win", so -4 would land on -1.
    EXPECT_FALSE(KilnFile::Seek(s, -4, KilnFile::kSeekCurrent)) << "before the window's start";
    EXPECT_FALSE(KilnFile::Seek(s, 1, KilnFile::kSeekEnd)) << "past the window's end";
    // Both refused seeks leave the position where it was.
    EXPECT_EQ(KilnFile::Tell(s), 3u);
    KilnFile::Close(s);
}
