// The LZSS decoder: containers and bare coded streams, bounded by the output size and the input.
#include "files/Lzss.h"

#include <cstring>

namespace LZSS {

namespace {

uint32_t ReadLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool HasMagic(const uint8_t* p, size_t size) { return size >= kHeaderBytes && memcmp(p, "LZSS", 4) == 0; }

} // namespace

int64_t GetDecodedSize(const void* container, size_t storedSize)
{
    const uint8_t* p = static_cast<const uint8_t*>(container);
    if (!p || !HasMagic(p, storedSize)) return -1;
    return ReadLe32(p + 4);
}

bool CanFill(size_t codedBytes, uint64_t decodedSize)
{
    // A flag byte and eight matches: 17 coded bytes give 144 bytes; no mix does better than 9 a byte.
    return decodedSize == 0 || decodedSize <= uint64_t(codedBytes) * 9;
}

size_t DecodeStreamPrefix(const uint8_t* coded, size_t codedBytes, uint8_t* destination, size_t count)
{
    // The ring always holds the last 4096 bytes written (zeros before the first), and byte j of
    // the output went to ring position (0xFF0 + j) & 0xFFF. So a match from ring position p at
    // output position out reads the output d bytes back, d = (0xFF0 + out - p) mod 4096 (4096
    // for 0), and zeros where that reaches before the output's start; the ring itself is not kept.
    uint32_t flags = 0;
    size_t in = 0;
    size_t out = 0;
    while (out < count) {
        flags >>= 1;
        if ((flags & 0x100) == 0) {
            if (in >= codedBytes) return out;
            flags = coded[in++] | 0xFF00u;
        }
        if (flags & 1) {
            if (in >= codedBytes) return out;
            destination[out++] = coded[in++];
            continue;
        }
        if (codedBytes - in < 2) return out;
        const uint32_t b0 = coded[in];
        const uint32_t b1 = coded[in + 1];
        in += 2;
        const uint32_t from = b0 | ((b1 & 0xF0) << 4);
        size_t length = (b1 & 0x0F) + kMinMatch;
        if (length > count - out) length = count - out;
        size_t back = (kRingStart + out - from) & 0xFFF;
        if (back == 0) back = kRingBytes;
        if (out >= back && back >= length) {
            memcpy(destination + out, destination + out - back, length);
            out += length;
            continue;
        }
        // Overlapping runs read what they have just written, byte by byte.
        for (size_t k = 0; k < length; ++k, ++out) destination[out] = out >= back ? destination[out - back] : 0;
    }
    return out;
}

bool DecodeStream(const uint8_t* coded, size_t codedBytes, uint8_t* destination, size_t count)
{
    return DecodeStreamPrefix(coded, codedBytes, destination, count) == count;
}

bool Decode(const void* container, size_t storedSize, void* destination, size_t capacity)
{
    const int64_t decoded = GetDecodedSize(container, storedSize);
    if (decoded < 0 || uint64_t(decoded) > capacity) return false;
    if (decoded > 0 && !destination) return false;
    const uint8_t* p = static_cast<const uint8_t*>(container);
    return DecodeStream(p + kHeaderBytes, storedSize - kHeaderBytes, static_cast<uint8_t*>(destination),
                        size_t(decoded));
}

} // namespace LZSS
