// LZSS: hand-made coded streams for the decoder's edge cases, and encoder round trips.
#include "files/Lzss.h"
#include "files/LzssEncoder.h"
#include "files/Pack.h"
#include "platform/KilnMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

static std::string Text(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

namespace {

std::vector<uint8_t> Container(uint32_t decodedSize, std::vector<uint8_t> coded)
{
    std::vector<uint8_t> c = {'L', 'Z', 'S', 'S', uint8_t(decodedSize), uint8_t(decodedSize >> 8),
                              uint8_t(decodedSize >> 16), uint8_t(decodedSize >> 24)};
    c.resize(8 + coded.size());
    if (!coded.empty()) memcpy(c.data() + 8, coded.data(), coded.size());
    return c;
}

// Decodes into an exact-size area followed by guard bytes, which must stay untouched.
bool DecodeGuarded(const std::vector<uint8_t>& container, size_t capacity, std::string* out)
{
    std::vector<uint8_t> area(capacity + 32, 0xEE);
    const bool ok = LZSS::Decode(container.data(), container.size(), area.data(), capacity);
    for (size_t i = capacity; i < area.size(); ++i) EXPECT_EQ(area[i], 0xEE) << "written past the end at " << i;
    *out = std::string(area.begin(), area.begin() + long(capacity));
    return ok;
}

// The format decoded the plain way, through a 4096-byte ring, to check the decoder against.
bool RingDecode(const uint8_t* in, size_t n, uint8_t* out, size_t count)
{
    uint8_t ring[4096] = {};
    uint32_t write = 0xFF0, flags = 0;
    size_t i = 0, o = 0;
    while (o < count) {
        flags >>= 1;
        if (!(flags & 0x100)) {
            if (i >= n) return false;
            flags = in[i++] | 0xFF00u;
        }
        if (flags & 1) {
            if (i >= n) return false;
            out[o++] = ring[write] = in[i++];
            write = (write + 1) & 0xFFF;
            continue;
        }
        if (i + 2 > n) return false;
        const uint32_t from = in[i] | ((in[i + 1] & 0xF0u) << 4);
        const uint32_t length = (in[i + 1] & 0x0Fu) + 3;
        i += 2;
        for (uint32_t k = 0; k < length && o < count; ++k) {
            out[o++] = ring[write] = ring[(from + k) & 0xFFF];
            write = (write + 1) & 0xFFF;
        }
    }
    return true;
}

} // namespace

TEST(Lzss, AgreesWithAPlainRingDecoder)
{
    // Random coded streams: matches reach everywhere in the ring, before and after the output's
    // start, overlapping and not, and some streams run out.
    std::mt19937 rng(5);
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> coded(1 + rng() % 3000);
        for (uint8_t& b : coded) b = uint8_t(rng() % 4 == 0 ? 0xFF : rng());  // some literal-heavy flags
        const size_t count = rng() % 20000;
        std::vector<uint8_t> want(count + 1, 0xAB), got(count + 1, 0xAB);
        const bool wantOk = RingDecode(coded.data(), coded.size(), want.data(), count);
        const bool gotOk = LZSS::DecodeStream(coded.data(), coded.size(), got.data(), count);
        ASSERT_EQ(gotOk, wantOk) << "round " << round;
        if (wantOk) {
            ASSERT_EQ(got, want) << "round " << round;
        }
        ASSERT_EQ(got[count], 0xAB) << "written past the count";
    }
}

TEST(Lzss, ShortAndLongDistancesPastTheFirstRing)
{
    // Past the first 4096 bytes, matches one to 24 bytes back (runs of one pixel, overlapping
    // copies) mixed with literals and far matches; some streams cut short, decoded as a prefix.
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> coded;
        size_t out = 0;
        while (out < 4096 + 8 * 18) { // eight literals a flag byte: a plain start
            coded.push_back(0xFF);
            for (int k = 0; k < 8; ++k, ++out) coded.push_back(uint8_t(rng()));
        }
        for (int group = 0; group < 300; ++group) {
            const uint8_t flags = uint8_t(rng());
            coded.push_back(flags);
            for (int item = 0; item < 8; ++item) {
                if (flags >> item & 1) {
                    coded.push_back(uint8_t(rng()));
                    ++out;
                    continue;
                }
                const uint32_t back = rng() % 2 ? 1 + rng() % 24 : 1 + rng() % 4096;
                const uint32_t length = 3 + rng() % 16;
                const uint32_t from = (0xFF0 + uint32_t(out) - back) & 0xFFF;
                coded.push_back(uint8_t(from));
                coded.push_back(uint8_t(((from >> 4) & 0xF0) | (length - 3)));
                out += length;
            }
        }
        if (round % 3 == 0) coded.resize(coded.size() - rng() % 200);
        const size_t count = round % 2 ? out : out - rng() % 100;
        std::vector<uint8_t> want(count, 0), got(count + 32, 0xAB);
        const bool wantOk = RingDecode(coded.data(), coded.size(), want.data(), count);
        const size_t n = LZSS::DecodeStreamPrefix(coded.data(), coded.size(), got.data(), count);
        ASSERT_EQ(n == count, wantOk) << "round " << round;
        ASSERT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + long(n)),
                  std::vector<uint8_t>(want.begin(), want.begin() + long(n)))
            << "round " << round;
        for (size_t i = count; i < got.size(); ++i) ASSERT_EQ(got[i], 0xAB) << "written past the count";
    }
}

struct StreamCase {
    const char* what;
    uint32_t decodedSize;
    std::vector<uint8_t> coded;
    bool ok;
    std::string expect;
};

TEST(Lzss, HandMadeStreams)
{
    const StreamCase cases[] = {
        // flag 0: a match first; nothing has been written, so the ring gives zeros.
        {"match before any output", 18, {0x00, 0x00, 0x0F}, true, std::string(18, '\0')},
        {"match at the write position before output", 5, {0x00, 0xF0, 0xF2}, true, std::string(5, '\0')},
        {"match then literal", 4, {0x02, 0x34, 0x10, 'X'}, true, std::string(3, '\0') + "X"},
        // A literal at 0xFF0, then a match from 0xFF0 of 18: it reads what it writes.
        {"overlapping run of one byte", 19, {0x01, 'A', 0xF0, 0xFF}, true, std::string(19, 'A')},
        {"overlapping run of two bytes", 8, {0x03, 'A', 'B', 0xF0, 0xF3}, true, "ABABABAB"},
        // The match would give 18 bytes, only 5 are due: stop exactly there.
        {"last match longer than due", 5, {0x01, 'A', 0xF0, 0xFF}, true, "AAAAA"},
        {"decoded size 0", 0, {}, true, ""},
        {"decoded size 0 with trailing bytes", 0, {0xFF, 'x'}, true, ""},
        {"stream ends before the first flag", 1, {}, false, ""},
        {"stream ends inside a literal", 3, {0xFF, 'a', 'b'}, false, ""},
        {"stream ends inside a match", 4, {0x00, 0x10}, false, ""},
        {"claims more than it fills", 40, {0x01, 'A', 0xF0, 0xFF}, false, ""},
        {"flags run on to a second flag byte", 9, {0xFF, '1', '2', '3', '4', '5', '6', '7', '8', 0x01, '9'}, true,
         "123456789"},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        EXPECT_EQ(DecodeGuarded(Container(c.decodedSize, c.coded), c.decodedSize, &out), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, c.expect);
        }
    }
}

TEST(Lzss, RefusesBadContainers)
{
    const std::vector<uint8_t> good = Container(3, {0x07, 'a', 'b', 'c'});
    uint8_t out[8] = {};
    EXPECT_EQ(LZSS::GetDecodedSize(good.data(), good.size()), 3);
    EXPECT_TRUE(LZSS::Decode(good.data(), good.size(), out, 3));
    EXPECT_FALSE(LZSS::Decode(good.data(), good.size(), out, 2)) << "destination smaller than the decoded size";

    std::vector<uint8_t> badMagic = good;
    badMagic[0] = 'X';
    EXPECT_EQ(LZSS::GetDecodedSize(badMagic.data(), badMagic.size()), -1);
    EXPECT_FALSE(LZSS::Decode(badMagic.data(), badMagic.size(), out, 3));
    EXPECT_EQ(LZSS::GetDecodedSize(good.data(), 7), -1) << "shorter than the header";
}

TEST(Lzss, UnpackReplacesContainersOnly)
{
    const size_t blocks = KilnMemory::BlockCount();
    auto run = [](const std::vector<uint8_t>& bytes, size_t* size) -> void* {
        void* buffer = KILN_ALLOC(bytes.size(), 0);
        memcpy(buffer, bytes.data(), bytes.size());
        *size = bytes.size();
        return KilnFile::UnpackLzss(&buffer, size) ? buffer : reinterpret_cast<void*>(1);
    };
    size_t size = 0;
    // A plain file is left as it is, also one shorter than a header.
    void* plain = run({'P', 'L', 'A', 'I', 'N', '!', '!', '!', '!'}, &size);
    ASSERT_NE(plain, reinterpret_cast<void*>(1));
    EXPECT_EQ(Text(plain, size), "PLAIN!!!!");
    KilnMemory::QuickFree(plain);
    void* tiny = run({'L', 'Z'}, &size);
    EXPECT_EQ(size, 2u);
    KilnMemory::QuickFree(tiny);
    // A file that happens to begin with "LZSS" is a container.
    void* decoded = run(Container(3, {0x07, 'x', 'y', 'z'}), &size);
    EXPECT_EQ(Text(decoded, size), "xyz");
    KilnMemory::QuickFree(decoded);
    // A decoded size of 0 still gives a buffer.
    void* empty = run(Container(0, {}), &size);
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(size, 0u);
    KilnMemory::QuickFree(empty);
    // A size the stream cannot possibly fill is refused before anything is allocated.
    void* buffer = KILN_ALLOC(12, 0);
    const std::vector<uint8_t> huge = Container(0xFFFFFFFFu, {0x01, 'A', 0xF0, 0xFF});
    memcpy(buffer, huge.data(), huge.size());
    size = huge.size();
    EXPECT_FALSE(KilnFile::UnpackLzss(&buffer, &size));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 0u);
    // A stream that ends early: both buffers are gone.
    void* shortStream = run(Container(30, {0x01, 'A'}), &size);
    EXPECT_EQ(shortStream, reinterpret_cast<void*>(1));
    EXPECT_EQ(KilnMemory::BlockCount(), blocks);
}

TEST(Lzss, EncoderRoundTrips)
{
    std::mt19937 rng(7);
    std::vector<std::pair<const char*, std::vector<uint8_t>>> inputs;
    inputs.push_back({"empty", {}});
    inputs.push_back({"one byte", {42}});
    inputs.push_back({"zeros", std::vector<uint8_t>(10000, 0)});
    std::vector<uint8_t> random(100000);
    for (uint8_t& b : random) b = uint8_t(rng());
    inputs.push_back({"random", random});
    std::vector<uint8_t> text;
    for (int i = 0; i < 3000; ++i) {
        const std::string line = "line " + std::to_string(i % 97) + " of the script\r\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    inputs.push_back({"text", text});
    std::vector<uint8_t> periodic(20000);
    for (size_t i = 0; i < periodic.size(); ++i) periodic[i] = uint8_t((i % 4095) * 31);
    inputs.push_back({"period 4095", periodic});

    for (const auto& [what, data] : inputs) {
        SCOPED_TRACE(what);
        const std::vector<uint8_t> container = LZSS::Encode(data.data(), data.size());
        ASSERT_EQ(LZSS::GetDecodedSize(container.data(), container.size()), int64_t(data.size()));
        std::vector<uint8_t> out(data.size() + 1, 0xEE);
        ASSERT_TRUE(LZSS::Decode(container.data(), container.size(), out.data(), data.size()));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
        EXPECT_TRUE(LZSS::CanFill(container.size() - 8, data.size()));
    }
    // Leading zeros come out of the initial ring as matches: 10000 zeros code very small.
    EXPECT_LT(LZSS::Encode(inputs[2].second.data(), 10000).size(), 1300u);
}
