// Greedy LZSS encoding with hash chains over a 4095-byte window.
#include "files/LzssEncoder.h"

#include "files/Lzss.h"

#include <cstring>

namespace LZSS {

namespace {

// Turns bytes into the LZSS stream the decoder reads, taking at each position the longest match
// among a limited number of candidates, without looking ahead. The input sits behind 4096 zeros
// that stand for the decoder's initial ring. A hash of three bytes leads through head and prev to
// earlier positions, newest first, and positions join these chains as they are passed.
constexpr size_t kWindow = kRingBytes - 1;  // farthest distance a match may reach back
constexpr int kHashBits = 15;
constexpr int kMaxChain = 96;
constexpr int32_t kNone = -1;

uint32_t Hash3(const uint8_t* p)
{
    return ((uint32_t(p[0]) << 10) ^ (uint32_t(p[1]) << 5) ^ p[2]) & ((1u << kHashBits) - 1);
}

} // namespace

std::vector<uint8_t> EncodeStream(const void* data, size_t size)
{
    // The history starts as the decoder's ring does: kRingBytes zeros before the data.
    const size_t pre = kRingBytes;
    std::vector<uint8_t> buf(pre + size);
    if (size) memcpy(buf.data() + pre, data, size);
    const size_t end = buf.size();

    std::vector<int32_t> head(size_t(1) << kHashBits, kNone);
    std::vector<int32_t> prev(end, kNone);
    auto insert = [&](size_t pos) {
        // The hash needs three bytes, so the last two positions are left out.
        if (pos + kMinMatch > end) return;
        const uint32_t h = Hash3(&buf[pos]);
        prev[pos] = head[h];
        head[h] = int32_t(pos);
    };
    // These zeros let data that opens with a zero run match from its first byte. The data must
    // already be copied in, because the last two positions hash some of it.
    for (size_t pos = pre - kMaxMatch; pos < pre; ++pos) insert(pos);

    std::vector<uint8_t> out;
    out.reserve(size + size / 8 + 16);
    size_t flagAt = 0;
    int bit = 8;
    size_t i = pre;
    while (i < end) {
        // The flag byte is kept by index, as the vector may move while it grows. It starts at 0,
        // meaning eight matches; literals set their bits later.
        if (bit == 8) {
            flagAt = out.size();
            out.push_back(0);
            bit = 0;
        }
        size_t bestLength = 0;
        size_t bestFrom = 0;
        const size_t limit = end - i < kMaxMatch ? end - i : kMaxMatch;
        if (limit >= kMinMatch) {
            int32_t cand = head[Hash3(&buf[i])];
            for (int chain = 0; cand != kNone && chain < kMaxChain; ++chain, cand = prev[size_t(cand)]) {
                const size_t from = size_t(cand);
                // Candidates only get older along the chain, so the first one too far back ends
                // the search.
                if (i - from > kWindow) break;
                // The comparison may run past i into bytes not yet coded: a distance of 1 with
                // length 18 repeats one byte.
                size_t n = 0;
                while (n < limit && buf[from + n] == buf[i + n]) ++n;
                if (n > bestLength) {
                    bestLength = n;
                    bestFrom = from;
                    if (n == limit) break;
                }
            }
        }
        if (bestLength >= kMinMatch) {
            // Data offset 0 lies at ring position 0xFF0, and offset 20 wraps to 0x004.
            const uint32_t ringPos = uint32_t(kRingStart + (bestFrom - pre)) & 0xFFF;
            out.push_back(uint8_t(ringPos & 0xFF));
            // Position 0xFF0 with length 5 is stored as 0xF0, 0xF2: the upper nibble completes the
            // position, the lower is length minus 3.
            out.push_back(uint8_t(((ringPos >> 4) & 0xF0) | (bestLength - kMinMatch)));
            // Positions inside the match are entered too, so later matches can start there.
            for (size_t k = 0; k < bestLength; ++k) insert(i + k);
            i += bestLength;
        } else {
            out[flagAt] |= uint8_t(1u << bit);
            out.push_back(buf[i]);
            insert(i);
            ++i;
        }
        ++bit;
    }
    return out;
}

std::vector<uint8_t> Encode(const void* data, size_t size)
{
    std::vector<uint8_t> coded = EncodeStream(data, size);
    std::vector<uint8_t> out(kHeaderBytes + coded.size());
    memcpy(out.data(), "LZSS", 4);
    const uint32_t n = uint32_t(size);
    out[4] = uint8_t(n);
    out[5] = uint8_t(n >> 8);
    out[6] = uint8_t(n >> 16);
    out[7] = uint8_t(n >> 24);
    // Empty input gives no coded bytes, leaving just the 8-byte header.
    if (!coded.empty()) memcpy(out.data() + kHeaderBytes, coded.data(), coded.size());
    return out;
}

} // namespace LZSS
