// The LZSS decoder: containers and bare coded streams, bounded by the output size and the input.
#include "files/Lzss.h"

#include <algorithm>
#include <cstring>

namespace LZSS {

namespace {

uint32_t ReadLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool HasMagic(const uint8_t* p, size_t size) { return size >= kHeaderBytes && memcmp(p, "LZSS", 4) == 0; }

// A flag byte and its eight items take at most 17 coded bytes and give at most 144 bytes; the
// fast loop copies every match as 24 or 32 bytes and literals as 8, so it may write up to 29
// bytes past an item's end (overwritten by what follows, and never past this margin) and read
// up to 7 bytes past the group.
constexpr size_t kGroupCoded = 17 + 7;
constexpr size_t kGroupOut = 8 * kMaxMatch + 32;

// Eight bytes of a run of period p (1-7) are its p bytes repeated: the unit times kRepeat[p].
constexpr uint64_t kRepeat[8] = {0,
                                 0x0101010101010101ull,
                                 0x0001000100010001ull,
                                 0x0001000001000001ull,
                                 0x0000000100000001ull,
                                 0x0000010000000001ull,
                                 0x0001000000000001ull,
                                 0x0100000000000001ull};

// kPhase[p][n] = n mod p, for the lengths a match has and the offsets 8 and 16.
struct PhaseTable {
    uint8_t at[8][kMaxMatch + 1];
};
constexpr PhaseTable MakePhases()
{
    PhaseTable t{};
    for (unsigned p = 1; p < 8; ++p)
        for (unsigned n = 0; n <= kMaxMatch; ++n) t.at[p][n] = uint8_t(n % p);
    return t;
}
constexpr PhaseTable kPhaseTable = MakePhases();
constexpr auto& kPhase = kPhaseTable.at;

// The eight bytes of a run of period p that start r bytes (0 <= r < p) after those of w: w
// moved down by r bytes is right but for its top r bytes, w moved up by p - r bytes is right
// from byte p - r on, and where both are right they agree.
inline uint64_t Turn(uint64_t w, unsigned r, size_t p)
{
    return r == 0 ? w : (w >> (8 * r)) | (w << (8 * (p - r)));
}

// Whole flag groups while both the coded bytes and the output have room for one, with no bound
// checks inside; stops at the first match that reaches before the output's start (the careful
// loop gives those their zeros). Returns with *in and *out at a group's start.
void DecodeGroups(const uint8_t* coded, size_t codedBytes, uint8_t* destination, size_t count, size_t* inPos,
                  size_t* outPos)
{
    size_t in = *inPos, out = *outPos;
    uint64_t runNext = 0;           // the next eight bytes of the run the last short-period match ended
    size_t runEnd = ~size_t(0), runBack = 0;
    while (codedBytes - in >= kGroupCoded && count - out >= kGroupOut) {
        const size_t groupIn = in, groupOut = out;
        uint32_t flags = coded[in++];
        for (unsigned item = 0; item < 8; ++item, flags >>= 1) {
            if (flags & 1) {
                // The literals in a row, copied as one eight-byte block (noise and new text
                // come as long literal runs, and one branch a run beats one a byte).
                const unsigned run = std::min(unsigned(__builtin_ctz(~flags)), 8 - item);
                memcpy(destination + out, coded + in, 8);
                in += run;
                out += run;
                item += run - 1;
                flags >>= run - 1;
                continue;
            }
            const uint32_t b0 = coded[in];
            const uint32_t b1 = coded[in + 1];
            in += 2;
            const uint32_t from = b0 | ((b1 & 0xF0) << 4);
            const size_t length = (b1 & 0x0F) + kMinMatch;
            const size_t back = ((kRingStart + out - from - 1) & 0xFFF) + 1; // 1 .. 4096
            if (out < back) { // reaches before the start: the group again, carefully
                *inPos = groupIn;
                *outPos = groupOut;
                return;
            }
            uint8_t* d = destination + out;
            const uint8_t* s = d - back;
            if (back >= 16) { // two fixed copies of 16 cover the longest match without a loop
                memcpy(d, s, 16);
                memcpy(d + 16, s + 16, 16);
            } else if (back >= 8) { // three of 8, each reading only bytes already there
                memcpy(d, s, 8);
                memcpy(d + 8, s + 8, 8);
                memcpy(d + 16, s + 16, 8);
            } else {
                // A period below 8 bytes (a run of one colour or pixel, 24-bit or 32-bit): eight
                // bytes of it in a register and the next sixteen turned on from it, stored. Loading
                // them from what was just stored would stall, so the register is made from single
                // bytes, or, when the match goes on the run the last one ended, is that one's
                // turned on by the length it wrote.
                uint64_t pattern;
                if (runEnd == out && runBack == back) {
                    pattern = runNext;
                } else {
                    uint64_t unit = s[0];
                    for (size_t k = 1; k < back; ++k) unit |= uint64_t(s[k]) << (8 * k);
                    pattern = unit * kRepeat[back];
                }
                memcpy(d, &pattern, 8);
                if ((back & (back - 1)) == 0) { // 1, 2 or 4: every eight bytes alike
                    memcpy(d + 8, &pattern, 8);
                    memcpy(d + 16, &pattern, 8);
                    const unsigned turn = unsigned(length % 8) * 8;
                    runNext = turn ? (pattern >> turn) | (pattern << (64 - turn)) : pattern;
                } else {
                    const uint64_t second = Turn(pattern, kPhase[back][8], back);
                    const uint64_t third = Turn(pattern, kPhase[back][16], back);
                    memcpy(d + 8, &second, 8);
                    memcpy(d + 16, &third, 8);
                    runNext = Turn(pattern, kPhase[back][length], back);
                }
                runEnd = out + length;
                runBack = back;
            }
            out += length;
        }
    }
    *inPos = in;
    *outPos = out;
}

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
    bool fast = true;
    while (out < count) {
        flags >>= 1;
        if ((flags & 0x100) == 0) {
            if (fast) { // at a group's start: whole groups without checks while they fit
                const size_t before = out;
                DecodeGroups(coded, codedBytes, destination, count, &in, &out);
                // Nothing done: a match before the start, or too little room; one careful group.
                fast = out != before || out >= kRingBytes;
                if (out >= count) return out;
            } else {
                fast = out >= kRingBytes;
            }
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
