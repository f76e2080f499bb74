// LAG archive writer and the LZSS encoder of its packed pixel formats.
#include "files/LagWriter.h"

#include "files/KilnLagLoader.h"

#include <cstring>

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void PutU16(std::vector<uint8_t>& out, unsigned v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

constexpr size_t kRing = 4096;
constexpr size_t kMaxDistance = kRing - 18; // a match must not read ring bytes it overwrites
constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 18;
constexpr int kHashBits = 15;
constexpr int kChainSteps = 48;

unsigned Hash3(const uint8_t* p) { return ((p[0] << 10) ^ (p[1] << 5) ^ p[2]) & ((1u << kHashBits) - 1); }

} // namespace

namespace LagWriter {

std::vector<uint8_t> NewArchive()
{
    std::vector<uint8_t> a = {'L', 'A', 'G', 0, 0, 0, 0, 0};
    return a;
}

void AddRawEntry(std::vector<uint8_t>& archive, const char* name, uint32_t width, uint32_t height, uint32_t format,
                 uint32_t dataSize, const void* data, size_t size)
{
    char field[16] = {};
    const size_t n = strnlen(name, sizeof(field));
    memcpy(field, name, n); // a full 16-byte name keeps no NUL (damaged fixtures need that)
    archive.insert(archive.end(), field, field + sizeof(field));
    PutU32(archive, width);
    PutU32(archive, height);
    PutU32(archive, format);
    PutU32(archive, dataSize);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (p) archive.insert(archive.end(), p, p + size);
}

bool AddImage(std::vector<uint8_t>& archive, const char* name, uint32_t width, uint32_t height, uint32_t format,
              const void* pixels, size_t size)
{
    if (!name || strlen(name) >= 16 || format > 7) return false;
    if (KilnLagLoader::GetPixelBytes(width, height, format) != size) return false;
    if (KilnLagLoader::IsPacked(format)) {
        const std::vector<uint8_t> coded = PackLzss(pixels, size);
        AddRawEntry(archive, name, width, height, format, uint32_t(coded.size()), coded.data(), coded.size());
    } else {
        AddRawEntry(archive, name, width, height, format, uint32_t(size), pixels, size);
    }
    return true;
}

std::vector<uint8_t> FromBgra(uint32_t format, const uint32_t* bgra, size_t count)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t c = bgra[i];
        const unsigned b = c & 0xFF, g = (c >> 8) & 0xFF, r = (c >> 16) & 0xFF, a = c >> 24;
        switch (format & 3) {
        case 0: // nibbles alpha, red, green, blue from the low bits up
            PutU16(out, (a * 15 + 127) / 255 | ((r * 15 + 127) / 255) << 4 | ((g * 15 + 127) / 255) << 8 |
                            ((b * 15 + 127) / 255) << 12);
            break;
        case 1: PutU32(out, c); break;
        case 2:
            for (unsigned v : {b, g, r, a}) PutU16(out, v * 257);
            break;
        default:
            for (unsigned v : {b, g, r, a}) {
                // The reader cuts toward zero, so aim at the middle of the byte's interval.
                const float f = v == 255 ? 1.0f : (float(v) + 0.5f) / 255.0f;
                uint32_t bits;
                memcpy(&bits, &f, 4);
                PutU32(out, bits);
            }
            break;
        }
    }
    return out;
}

std::vector<uint8_t> PackLzss(const void* data, size_t size)
{
    const uint8_t* in = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> out;
    out.reserve(size / 2 + 16);
    std::vector<int32_t> head(size_t(1) << kHashBits, -1);
    std::vector<int32_t> prev(size, -1);

    size_t flagAt = 0;
    int bit = 8;
    auto item = [&](bool literal) {
        if (bit == 8) {
            flagAt = out.size();
            out.push_back(0);
            bit = 0;
        }
        if (literal) out[flagAt] |= uint8_t(1u << bit);
        ++bit;
    };
    auto insert = [&](size_t i) {
        if (i + kMinMatch > size) return;
        const unsigned h = Hash3(in + i);
        prev[i] = head[h];
        head[h] = int32_t(i);
    };

    size_t i = 0;
    while (i < size) {
        size_t bestLen = 0, bestFrom = 0;
        if (i + kMinMatch <= size) {
            const size_t limit = size - i < kMaxMatch ? size - i : kMaxMatch;
            int steps = kChainSteps;
            for (int32_t c = head[Hash3(in + i)]; c >= 0 && steps-- > 0; c = prev[size_t(c)]) {
                const size_t from = size_t(c);
                if (i - from > kMaxDistance) break;
                size_t n = 0;
                while (n < limit && in[from + n] == in[i + n]) ++n;
                if (n > bestLen) {
                    bestLen = n;
                    bestFrom = from;
                    if (n == limit) break;
                }
            }
        }
        if (bestLen >= kMinMatch) {
            item(false);
            const unsigned ring = unsigned((0xFF0 + bestFrom) & (kRing - 1));
            out.push_back(uint8_t(ring & 0xFF));
            out.push_back(uint8_t(((ring >> 4) & 0xF0) | (bestLen - kMinMatch)));
            for (size_t k = 0; k < bestLen; ++k) insert(i + k);
            i += bestLen;
        } else {
            item(true);
            out.push_back(in[i]);
            insert(i);
            ++i;
        }
    }
    return out;
}

} // namespace LagWriter
