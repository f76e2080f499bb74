// LZSS decoding beside memcpy of the same output size, on the data a game's files hold, one line
// a case:
//   - the demo's own coded data: the event pictures of event.bin (LZSS containers, 90 KB and
//     900 KB decoded) and the glyph sheets of novel.lag in fonts.bin (five 1024 x 1024 BGRA
//     sheets, 4 MB each, coded as bare streams);
//   - a script text of 100 KB, 1 MB and 4 MB (the demo's script files one after another,
//     again and again), coded by our encoder;
//   - a second line: the synthetic mix of repeated text lines, one-pixel runs and noise.
// A case decodes each of its inputs once a call; its peer copies each input's decoded size with
// memcpy from one buffer into another. Before timing, every decode is checked byte for byte
// against a plain decoder that keeps the 4096-byte ring as the format describes it (and the
// synthetic and script texts against their originals). Best of N rounds, the two interleaved.
// The ratio is memcpy's time over the decoder's: the decoder's speed as a share of memcpy's.
//
//   bench_lzss [rounds=20] [synthetic-megabytes=4]
#include "bench/BenchTiming.h"
#include "files/Lzss.h"
#include "files/LzssEncoder.h"
#include "files/Pack.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// One coded input: a container or a bare stream, and what it decodes to.
struct Input {
    std::vector<uint8_t> coded;
    bool container = true;
    size_t decodedSize = 0;
};

struct Case {
    std::string name;
    std::vector<Input> inputs;
};

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The plain decoder: the ring, its write position at 0xFF0, a byte at a time.
bool ReferenceDecode(const uint8_t* in, size_t inBytes, uint8_t* out, size_t count)
{
    std::vector<uint8_t> ring(LZSS::kRingBytes, 0);
    uint32_t pos = LZSS::kRingStart, flags = 0;
    size_t i = 0, o = 0;
    auto put = [&](uint8_t b) {
        out[o++] = b;
        ring[pos] = b;
        pos = (pos + 1) & 0xFFF;
    };
    while (o < count) {
        flags >>= 1;
        if (!(flags & 0x100)) {
            if (i >= inBytes) return false;
            flags = in[i++] | 0xFF00u;
        }
        if (flags & 1) {
            if (i >= inBytes) return false;
            put(in[i++]);
            continue;
        }
        if (i + 2 > inBytes) return false;
        const uint32_t from = in[i] | (uint32_t(in[i + 1] & 0xF0) << 4), length = (in[i + 1] & 0x0F) + 3u;
        i += 2;
        for (uint32_t k = 0; k < length && o < count; ++k) put(ring[(from + k) & 0xFFF]);
    }
    return true;
}

bool DecodeInput(const Input& in, uint8_t* out)
{
    if (in.container) return LZSS::Decode(in.coded.data(), in.coded.size(), out, in.decodedSize);
    return LZSS::DecodeStream(in.coded.data(), in.coded.size(), out, in.decodedSize);
}

bool ReferenceInput(const Input& in, uint8_t* out)
{
    const size_t skip = in.container ? LZSS::kHeaderBytes : 0;
    return ReferenceDecode(in.coded.data() + skip, in.coded.size() - skip, out, in.decodedSize);
}

Input Encoded(const std::vector<uint8_t>& bytes) { return {LZSS::Encode(bytes.data(), bytes.size()), true, bytes.size()}; }

// The stored bytes of every entry of a PACK archive, by name (empty when it cannot be read).
std::vector<std::pair<std::string, std::vector<uint8_t>>> PackEntries(const std::string& path)
{
    const std::vector<uint8_t> b = ReadFile(path);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    if (b.size() < KilnFile::kPackHeaderBytes || memcmp(b.data(), "PACK", 4) != 0) return out;
    const uint32_t n = Le32(b.data() + 4);
    for (uint32_t k = 0; k < n; ++k) {
        const size_t at = KilnFile::kPackHeaderBytes + size_t(k) * KilnFile::kPackRecordBytes;
        if (at + KilnFile::kPackRecordBytes > b.size()) break;
        const KilnFile::PackEntry e = KilnFile::ReadPackRecord(b.data() + at);
        if (uint64_t(e.offset) + 4 + e.size > b.size()) break;
        out.emplace_back(e.name, std::vector<uint8_t>(b.begin() + e.offset + 4, b.begin() + e.offset + 4 + e.size));
    }
    return out;
}

// The demo's event pictures: every LZSS container of event.bin.
Case EventPictures(const std::string& data)
{
    Case c{"demo event pictures (event.bin)", {}};
    for (auto& [name, bytes] : PackEntries(data + "/event.bin")) {
        const int64_t size = LZSS::GetDecodedSize(bytes.data(), bytes.size());
        if (size > 0) c.inputs.push_back({std::move(bytes), true, size_t(size)});
    }
    return c;
}

// The LZSS-coded sheets of a LAG archive inside fonts.bin (formats 4-7 are coded).
Case GlyphSheets(const std::string& data, const char* archive)
{
    Case c{std::string("demo glyph sheets (") + archive + ")", {}};
    for (auto& [name, lag] : PackEntries(data + "/fonts.bin")) {
        if (name != archive || lag.size() < 8 || memcmp(lag.data(), "LAG\0", 4) != 0) continue;
        for (size_t p = 8; p + 32 <= lag.size();) {
            const uint32_t w = Le32(&lag[p + 16]), h = Le32(&lag[p + 20]), format = Le32(&lag[p + 24]);
            const uint32_t bytes = Le32(&lag[p + 28]);
            if (p + 32 + uint64_t(bytes) > lag.size()) break;
            static const size_t kPixelBytes[4] = {2, 4, 8, 16};
            if (format >= 4 && format < 8)
                c.inputs.push_back({std::vector<uint8_t>(lag.begin() + long(p) + 32, lag.begin() + long(p) + 32 + bytes),
                                    false, size_t(w) * h * kPixelBytes[format - 4]});
            p += 32 + bytes;
        }
    }
    return c;
}

// The demo's script files one after another, as often as it takes to make size bytes.
std::vector<uint8_t> ScriptText(const std::string& source, size_t size)
{
    std::vector<uint8_t> one;
    for (const char* file : {"/demo/script/main.txt", "/demo/script/story.txt"}) {
        const std::vector<uint8_t> b = ReadFile(source + file);
        one.insert(one.end(), b.begin(), b.end());
    }
    std::vector<uint8_t> out;
    while (!one.empty() && out.size() < size) out.insert(out.end(), one.begin(), one.end());
    out.resize(one.empty() ? 0 : size);
    return out;
}

// Repeated text lines, runs of one 32-bit pixel and noise.
std::vector<uint8_t> Synthetic(size_t bytes)
{
    std::mt19937 rng(1);
    std::vector<uint8_t> out;
    out.reserve(bytes + 4096);
    while (out.size() < bytes) {
        switch (rng() % 3) {
        case 0: {
            const std::string line = "message " + std::to_string(rng() % 64) + " \x82\xA0\x82\xA2 voice\\v" +
                                     std::to_string(rng() % 16) + ".mp3\r\n";
            out.insert(out.end(), line.begin(), line.end());
            break;
        }
        case 1: {
            const uint32_t pixel = rng();
            for (int i = 0; i < 64 + int(rng() % 512); ++i)
                for (int k = 0; k < 4; ++k) out.push_back(uint8_t(pixel >> (8 * k)));
            break;
        }
        default:
            for (int i = 0; i < 16 + int(rng() % 128); ++i) out.push_back(uint8_t(rng()));
        }
    }
    out.resize(bytes);
    return out;
}

std::string Size(size_t bytes)
{
    char text[32];
    if (bytes >= (1u << 20)) snprintf(text, sizeof text, "%.1f MB", double(bytes) / (1 << 20));
    else snprintf(text, sizeof text, "%.0f KB", double(bytes) / 1024);
    return text;
}

// Checks a case's decodes (against originals when given, else the plain decoder), then times it.
bool Run(const Case& c, const std::vector<std::vector<uint8_t>>& originals, int rounds)
{
    if (c.inputs.empty()) {
        printf("%-44s not measured: its data is missing\n", c.name.c_str());
        return false;
    }
    size_t largest = 0, total = 0, coded = 0;
    for (const Input& in : c.inputs) {
        largest = std::max(largest, in.decodedSize);
        total += in.decodedSize;
        coded += in.coded.size();
    }
    std::vector<uint8_t> out(largest), want(largest), from(largest, 0x5A), copy(largest);
    for (size_t k = 0; k < c.inputs.size(); ++k) {
        const Input& in = c.inputs[k];
        const bool decoded = DecodeInput(in, out.data());
        bool reference = true;
        if (k < originals.size()) std::copy(originals[k].begin(), originals[k].end(), want.begin());
        else reference = ReferenceInput(in, want.data());
        if (!decoded || !reference || memcmp(out.data(), want.data(), in.decodedSize) != 0) {
            printf("%-44s input %zu decodes wrongly: not timed\n", c.name.c_str(), k);
            return false;
        }
    }
    const BenchTiming::Best best = BenchTiming::Interleaved(
        rounds, 1,
        [&] {
            for (const Input& in : c.inputs) DecodeInput(in, out.data());
            asm volatile("" : : "r"(out.data()) : "memory");
        },
        [&] {
            for (const Input& in : c.inputs) memcpy(copy.data(), from.data(), in.decodedSize);
            asm volatile("" : : "r"(copy.data()) : "memory");
        });
    const std::string name = c.name + ", " + std::to_string(c.inputs.size()) + " x " + Size(total / c.inputs.size());
    printf("%-44s coded %5.1f %%  decode %8.3f ms (%6.0f MB/s)  memcpy %8.3f ms (%6.0f MB/s)  ratio %.2f\n",
           name.c_str(), 100.0 * double(coded) / double(total), best.ours * 1e3, double(total) / (1 << 20) / best.ours,
           best.peer * 1e3, double(total) / (1 << 20) / best.peer, best.peer / best.ours);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const size_t syntheticMb = argc > 2 ? size_t(std::max(1, atoi(argv[2]))) : 4;
    const std::string data = SABLE_BUILD_DIR "/demo-data";

    printf("LZSS decode beside memcpy of the same size, best of %d; ratio = memcpy's time / the decoder's\n", rounds);
    bool ok = Run(EventPictures(data), {}, rounds);
    ok = Run(GlyphSheets(data, "novel.lag"), {}, rounds) && ok;
    for (size_t size : {size_t(100) << 10, size_t(1) << 20, size_t(4) << 20}) {
        const std::vector<uint8_t> text = ScriptText(SABLE_SOURCE_DIR, size);
        Case c{"script text", {}};
        if (!text.empty()) c.inputs.push_back(Encoded(text));
        ok = Run(c, {text}, rounds) && ok;
    }
    printf("second line, synthetic:\n");
    const std::vector<uint8_t> mix = Synthetic(syntheticMb << 20);
    ok = Run({"synthetic mix (text, pixel runs, noise)", {Encoded(mix)}}, {mix}, rounds) && ok;
    return ok ? 0 : 1;
}
