// LAG archives: pixel formats 0-7, the DDS block, the archive walk and damaged archives.
#include "files/KilnLagLoader.h"
#include "files/LagWriter.h"
#include "files/LzssEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace {

uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

std::vector<uint8_t> Words(std::initializer_list<unsigned> w)
{
    std::vector<uint8_t> out;
    for (unsigned v : w) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    return out;
}

std::vector<uint8_t> Floats(std::initializer_list<float> f)
{
    std::vector<uint8_t> out(f.size() * 4);
    size_t i = 0;
    for (float v : f) memcpy(&out[4 * i++], &v, 4);
    return out;
}

// Loads one image from an archive in memory; returns its BGRA pixels (empty on failure).
std::vector<uint32_t> LoadPixels(const std::vector<uint8_t>& archive, const char* name, const char** error = nullptr)
{
    KilnLagLoader loader;
    const char* e = loader.LoadFromMemory(archive.data(), archive.size(), name);
    if (error) *error = e;
    if (e) return {};
    std::vector<uint32_t> px(loader.GetWidth() * loader.GetHeight());
    EXPECT_EQ(loader.GetImageSize(), px.size() * 4 + kDdsHeaderSize);
    memcpy(px.data(), loader.GetImage() + kDdsHeaderSize, px.size() * 4);
    return px;
}

struct FormatCase {
    const char* what;
    uint32_t format;
    std::vector<uint8_t> data; // one pixel
    uint32_t expected;         // ARGB word
};

TEST(LagPixels, EachFormatPackedAndUnpacked)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<FormatCase> cases = {
        {"4444 nibbles times 17", 0, Words({0x4321}), 0x11223344u},
        {"4444 all ones", 0, Words({0xFFFF}), 0xFFFFFFFFu},
        {"bgra bytes copied", 1, {0x10, 0x20, 0x30, 0x40}, 0x40302010u},
        {"16-bit words: 65535, 257, 256, 0", 2, Words({65535, 257, 256, 0}), 0x000001FFu},
        {"16-bit words: 65534 rounds down", 2, Words({65534, 0, 0, 65535}), 0xFF0000FEu},
        {"floats: 0.999 cut to 254", 3, Floats({0.999f, 1.0f, 0.5f, 0.0f}), 0x007FFFFEu},
        {"floats outside 0-1 and NaN clamp", 3, Floats({-3.0f, 7.5f, nan, -nan}), 0x0000FF00u},
        {"floats: infinities clamp", 3, Floats({INFINITY, -INFINITY, 1e-9f, 0.0f}), 0x000000FFu},
    };
    for (const FormatCase& c : cases) {
        for (uint32_t packed : {0u, 4u}) {
            SCOPED_TRACE(std::string(c.what) + (packed ? " (packed)" : ""));
            std::vector<uint8_t> a = LagWriter::NewArchive();
            ASSERT_TRUE(LagWriter::AddImage(a, "px", 1, 1, c.format | packed, c.data.data(), c.data.size()));
            const std::vector<uint32_t> px = LoadPixels(a, "px");
            ASSERT_EQ(px.size(), 1u);
            EXPECT_EQ(px[0], c.expected) << std::hex << px[0];
        }
    }
}

TEST(LagPixels, ConvertPixelsFormat2Words)
{
    const std::vector<uint8_t> src = Words({65535, 257, 256, 1});
    uint32_t out = 0;
    KilnLagLoader::ConvertPixels(1, 1, 2, src.data(), &out);
    EXPECT_EQ(out & 0xFF, 255u);
    EXPECT_EQ((out >> 8) & 0xFF, 1u);
    EXPECT_EQ((out >> 16) & 0xFF, 0u);
    EXPECT_EQ(out >> 24, 0u);
}

TEST(LagPixels, PixelBytesAndUnknownFormats)
{
    EXPECT_EQ(KilnLagLoader::GetPixelBytes(3, 5, 0), 30u);
    EXPECT_EQ(KilnLagLoader::GetPixelBytes(3, 5, 5), 60u);
    EXPECT_EQ(KilnLagLoader::GetPixelBytes(3, 5, 6), 120u);
    EXPECT_EQ(KilnLagLoader::GetPixelBytes(3, 5, 7), 240u);
    EXPECT_EQ(KilnLagLoader::GetPixelBytes(3, 5, 8), 0u);
    // The product is taken in 64 bits: 16384 x 16384 x 16 does not wrap to 0.
    EXPECT_EQ(KilnLagLoader::GetPixelBytes(16384, 16384, 3), uint64_t(16384) * 16384 * 16);
    EXPECT_EQ(KilnLagLoader::GetPixelBytes(0x10000, 0x10000, 1), 0u);
    EXPECT_TRUE(KilnLagLoader::IsPacked(4));
    EXPECT_TRUE(KilnLagLoader::IsPacked(7));
    EXPECT_FALSE(KilnLagLoader::IsPacked(3));
    EXPECT_FALSE(KilnLagLoader::IsPacked(8));
}

TEST(LagDds, HeaderBytes)
{
    std::vector<uint8_t> a = LagWriter::NewArchive();
    std::vector<uint32_t> src(6 * 3, 0x80FF0000u);
    const std::vector<uint8_t> bytes = LagWriter::FromBgra(1, src.data(), src.size());
    ASSERT_TRUE(LagWriter::AddImage(a, "sheet", 6, 3, 1, bytes.data(), bytes.size()));
    KilnLagLoader loader;
    ASSERT_EQ(loader.LoadFromMemory(a.data(), a.size(), "sheet"), nullptr);
    const uint8_t* h = loader.GetImage();
    ASSERT_EQ(loader.GetImageSize(), 128u + 6 * 3 * 4);
    EXPECT_EQ(memcmp(h, "DDS ", 4), 0);
    EXPECT_EQ(U32(h + 4), 124u);
    EXPECT_EQ(U32(h + 8), 0x1007u);
    EXPECT_EQ(U32(h + 12), 3u); // height before width
    EXPECT_EQ(U32(h + 16), 6u);
    EXPECT_EQ(U32(h + 76), 32u);
    EXPECT_EQ(U32(h + 80), 0x41u);
    EXPECT_EQ(U32(h + 88), 32u);
    EXPECT_EQ(U32(h + 92), 0xFF0000u);
    EXPECT_EQ(U32(h + 96), 0xFF00u);
    EXPECT_EQ(U32(h + 100), 0xFFu);
    EXPECT_EQ(U32(h + 104), 0xFF000000u);
    const std::vector<int> set = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                  76, 77, 78, 79, 80, 81, 82, 83, 88, 89, 90, 91, 92, 93, 94, 95,
                                  96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107};
    for (int i = 0; i < 128; ++i) {
        if (std::find(set.begin(), set.end(), i) != set.end()) continue;
        EXPECT_EQ(h[i], 0) << "byte " << i;
    }
    EXPECT_EQ(loader.GetPitch(), 24u);
    EXPECT_EQ(U32(h + 128), 0x80FF0000u);
}

TEST(LagArchive, FindsLaterImageAndLowerCasesTheName)
{
    std::vector<uint8_t> a = LagWriter::NewArchive();
    std::vector<uint32_t> first(4 * 4, 0xFF0000FFu), second(2 * 2, 0xFF00FF00u);
    const auto b1 = LagWriter::FromBgra(5, first.data(), first.size());
    const auto b2 = LagWriter::FromBgra(1, second.data(), second.size());
    ASSERT_TRUE(LagWriter::AddImage(a, "first", 4, 4, 5, b1.data(), b1.size()));
    ASSERT_TRUE(LagWriter::AddImage(a, "second", 2, 2, 1, b2.data(), b2.size()));
    const std::vector<uint32_t> px = LoadPixels(a, "SeCoNd");
    ASSERT_EQ(px.size(), 4u);
    EXPECT_EQ(px[3], 0xFF00FF00u);
    const char* error = nullptr;
    EXPECT_TRUE(LoadPixels(a, "third", &error).empty());
    EXPECT_STREQ(error, "Can't Load LAG File");
    // A name is compared whole, not as a prefix.
    EXPECT_TRUE(LoadPixels(a, "firs", &error).empty());
}

TEST(LagArchive, DamagedArchivesGiveAbsent)
{
    const char* error = nullptr;
    std::vector<uint8_t> bad = {'L', 'A', 'X', 0, 0, 0, 0, 0};
    EXPECT_TRUE(LoadPixels(bad, "a", &error).empty());
    EXPECT_STREQ(error, "Can't Load LAG File");

    // An earlier entry whose data size runs past the end ends the search.
    std::vector<uint8_t> a = LagWriter::NewArchive();
    LagWriter::AddRawEntry(a, "skip", 1, 1, 1, 0xFFFFFFF0u, nullptr, 0);
    LagWriter::AddRawEntry(a, "img", 1, 1, 1, 4, "\1\2\3\4", 4);
    EXPECT_TRUE(LoadPixels(a, "img", &error).empty());

    // Unknown format and zero or huge sides count as absent.
    for (auto [w, h, f] : {std::tuple{1u, 1u, 8u}, std::tuple{0u, 5u, 1u}, std::tuple{0x20000u, 1u, 1u}}) {
        std::vector<uint8_t> b = LagWriter::NewArchive();
        LagWriter::AddRawEntry(b, "img", w, h, f, 4, "\1\2\3\4", 4);
        EXPECT_TRUE(LoadPixels(b, "img", &error).empty()) << w << "x" << h << " format " << f;
    }

    // A 16-byte name field without a NUL matches nothing and is not overread.
    std::vector<uint8_t> c = LagWriter::NewArchive();
    LagWriter::AddRawEntry(c, "abcdefghijklmnop", 1, 1, 1, 4, "\1\2\3\4", 4);
    EXPECT_TRUE(LoadPixels(c, "abcdefghijklmnop", &error).empty());
    EXPECT_TRUE(LoadPixels(c, "abcdefghijklmno", &error).empty());
}

TEST(LagArchive, ShortDataLeavesMissingPixelsZero)
{
    // Unpacked data shorter than the image: only the entry's own bytes are pixels, even when
    // another entry follows.
    std::vector<uint8_t> a = LagWriter::NewArchive();
    LagWriter::AddRawEntry(a, "img", 2, 1, 1, 4, "\x11\x22\x33\x44", 4);
    LagWriter::AddRawEntry(a, "next", 1, 1, 1, 4, "\x55\x66\x77\x88", 4);
    std::vector<uint32_t> px = LoadPixels(a, "img");
    ASSERT_EQ(px.size(), 2u);
    EXPECT_EQ(px[0], 0x44332211u);
    EXPECT_EQ(px[1], 0u);
    px = LoadPixels(a, "next");
    ASSERT_EQ(px.size(), 1u);
    EXPECT_EQ(px[0], 0x88776655u);

    // The archive ends inside the data.
    std::vector<uint8_t> b = LagWriter::NewArchive();
    LagWriter::AddRawEntry(b, "img", 2, 1, 1, 8, "\x11\x22\x33\x44\x55", 5);
    px = LoadPixels(b, "img");
    ASSERT_EQ(px.size(), 2u);
    EXPECT_EQ(px[0], 0x44332211u);
    EXPECT_EQ(px[1], 0x00000055u);

    // Packed data that ends early: decoded bytes kept, the rest 0; the coded bytes of the entry
    // are the only ones read.
    const uint8_t coded[] = {0xFF, 0xFF, 0xFF, 0xFF}; // a flag byte of literals, two of them in the entry
    std::vector<uint8_t> c = LagWriter::NewArchive();
    LagWriter::AddRawEntry(c, "img", 4, 4, 5, 3, coded, 3);
    LagWriter::AddRawEntry(c, "pad", 1, 1, 1, 4, "\xAA\xAA\xAA\xAA", 4);
    px = LoadPixels(c, "img");
    ASSERT_EQ(px.size(), 16u);
    EXPECT_EQ(px[0], 0x0000FFFFu);
    for (size_t i = 1; i < px.size(); ++i) EXPECT_EQ(px[i], 0u);
}

TEST(LagLzss, RoundTripAndStopsAtCount)
{
    std::vector<uint8_t> data(20000);
    uint32_t seed = 7;
    for (size_t i = 0; i < data.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        data[i] = (i % 700 < 300) ? 0 : uint8_t((seed >> 16) % 5); // runs and repeats
    }
    const std::vector<uint8_t> coded = LZSS::EncodeStream(data.data(), data.size());
    EXPECT_LT(coded.size(), data.size() / 2);
    std::vector<uint8_t> out(data.size() + 8, 0xEE);
    EXPECT_EQ(KilnLagLoader::Unpack(coded.data(), coded.size(), out.data(), data.size()), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    EXPECT_EQ(out[data.size()], 0xEE);
    // Count 0 writes nothing; a match at the start reads the zero ring.
    EXPECT_EQ(KilnLagLoader::Unpack(coded.data(), coded.size(), out.data(), 0), 0u);
    const uint8_t zeros[] = {0x00, 0x00, 0x0F}; // flag 0, match of 18 from ring position 0
    uint8_t z[18];
    memset(z, 0x55, sizeof(z));
    EXPECT_EQ(KilnLagLoader::Unpack(zeros, sizeof(zeros), z, 18), 18u);
    for (uint8_t v : z) EXPECT_EQ(v, 0);
    // A truncated stream stops where the coded bytes end.
    EXPECT_LT(KilnLagLoader::Unpack(coded.data(), coded.size() / 2, out.data(), data.size()), data.size());
}

} // namespace

TEST(LagArchive, PackedEntryWithoutDataReadsAsBlackPixels)
{
    // The fuzz corpus's fixture: a packed 1x1 entry whose data size is 0 and a stray byte after
    // it. Reading its no coded bytes must not hand the copy a null buffer (sanitizer builds abort
    // on that); the image is there, its pixel 0.
    FILE* f = fopen(SABLE_SOURCE_DIR "/tests/fonts/corpus/packed-empty.lag", "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> archive(64);
    archive.resize(fread(archive.data(), 1, archive.size(), f));
    fclose(f);
    ASSERT_EQ(archive.size(), 41u);
    const char* error = "not called";
    std::vector<uint32_t> px = LoadPixels(archive, "a", &error);
    EXPECT_EQ(error, nullptr);
    ASSERT_EQ(px.size(), 1u);
    EXPECT_EQ(px[0], 0u);
}
