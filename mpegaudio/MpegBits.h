// MpegBits: the bounded big-endian bit reader that every layer reads its frame with.
//
// It holds up to 64 unread bits left-aligned in an accumulator and never reads a byte at or
// beyond `size`: past the end it supplies zero bits, and Position() then runs past size * 8,
// which tells the caller that it consumed bits that were not there. Inline, since the Huffman
// decoder lives on it.
#pragma once

#include <cstddef>
#include <cstdint>

struct MpegBits {
    const uint8_t* data = nullptr;
    size_t size = 0;      // bytes that may be read
    size_t pos = 0;       // next byte to load into the accumulator
    uint64_t acc = 0;     // unread bits, most significant first
    int held = 0;         // number of valid bits in acc

    void Start(const uint8_t* bytes, size_t byteCount, size_t bitOffset = 0)
    {
        data = bytes;
        size = byteCount;
        pos = bitOffset >> 3;
        if (pos > size)
            pos = size;
        acc = 0;
        held = 0;
        int rest = int(bitOffset & 7);
        if (rest && pos < size) {
            Fill();
            Drop(rest);
        }
    }

    // Loads whole bytes until at least 57 bits are held.
    void Fill()
    {
        if (pos + 8 <= size) {
            const uint8_t* p = data + pos;
            uint64_t v = (uint64_t(p[0]) << 56) | (uint64_t(p[1]) << 48) | (uint64_t(p[2]) << 40) |
                         (uint64_t(p[3]) << 32) | (uint64_t(p[4]) << 24) | (uint64_t(p[5]) << 16) |
                         (uint64_t(p[6]) << 8) | uint64_t(p[7]);
            acc |= v >> held;
            int take = (63 - held) >> 3;
            pos += size_t(take);
            held += take * 8;
            return;
        }
        while (held <= 56) {
            uint64_t byte = pos < size ? data[pos] : 0;
            acc |= byte << (56 - held);
            pos++;
            held += 8;
        }
    }

    void Drop(int n)
    {
        acc <<= n;
        held -= n;
    }

    // Reads n bits (0-32).
    uint32_t Read(int n)
    {
        if (n <= 0)
            return 0;
        if (held < n)
            Fill();
        uint32_t v = uint32_t(acc >> (64 - n));
        acc <<= n;
        held -= n;
        return v;
    }

    // Takes n bits (1-32) that the caller made sure are held (held >= n after Fill()).
    uint32_t Take(int n)
    {
        uint32_t v = uint32_t(acc >> (64 - n));
        acc <<= n;
        held -= n;
        return v;
    }

    void Skip(size_t n)
    {
        while (n > 32) {
            Read(32);
            n -= 32;
        }
        Read(int(n));
    }

    // Bits consumed since the start of the data.
    size_t Position() const { return pos * 8 - size_t(held); }
};
