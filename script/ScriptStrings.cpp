// The store of concatenated texts: a bump area of length-prefixed blocks, squeezed when full.
#include "script/ScriptStrings.h"

#include <cstring>

namespace ScriptStrings {

namespace {

// The smallest block is a header and a NUL, so this many blocks fill the store at most.
constexpr uint32_t kMaxBlocks = kCapacity / (kBlockHeader + 1) + 1;

uint8_t gStore[kCapacity];
uint32_t gUsed = 0;

// Work tables of a squeeze: block offsets, whether a live value uses the block, new offsets.
uint16_t gBlockAt[kMaxBlocks];
uint16_t gMovedTo[kMaxBlocks];
bool gLive[kMaxBlocks];

uint32_t BlockLength(const uint8_t* block) { return block[0] | (block[1] << 8); }

// Index of the block whose text starts at textOffset, or -1.
int FindBlock(uint32_t blocks, uint32_t textOffset)
{
    uint32_t lo = 0, hi = blocks;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        const uint32_t text = gBlockAt[mid] + kBlockHeader;
        if (text == textOffset) return static_cast<int>(mid);
        if (text < textOffset) lo = mid + 1;
        else hi = mid;
    }
    return -1;
}

// Drops every block that no value of stack[0..count) names, moving the rest down and updating
// the values' words. Returns the bytes it went over.
uint32_t Squeeze(ScriptValue* stack, uint32_t count)
{
    uint32_t blocks = 0;
    for (uint32_t at = 0; at < gUsed && blocks < kMaxBlocks;) {
        gBlockAt[blocks] = static_cast<uint16_t>(at);
        gLive[blocks] = false;
        ++blocks;
        at += kBlockHeader + BlockLength(gStore + at) + 1;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (stack[i].type != ValueString || !IsStoreWord(stack[i].value)) continue;
        const int b = FindBlock(blocks, static_cast<uint32_t>(stack[i].value) - kStoreBase);
        if (b >= 0) gLive[b] = true;
    }
    uint32_t to = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
        if (!gLive[b]) continue;
        const uint32_t size = kBlockHeader + BlockLength(gStore + gBlockAt[b]) + 1;
        memmove(gStore + to, gStore + gBlockAt[b], size);
        gMovedTo[b] = static_cast<uint16_t>(to);
        to += size;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (stack[i].type != ValueString || !IsStoreWord(stack[i].value)) continue;
        const int b = FindBlock(blocks, static_cast<uint32_t>(stack[i].value) - kStoreBase);
        if (b >= 0) stack[i].value = static_cast<int32_t>(kStoreBase + gMovedTo[b] + kBlockHeader);
    }
    memset(gStore + to, 0, gUsed - to);
    const uint32_t work = gUsed + 2 * count * static_cast<uint32_t>(sizeof(ScriptValue));
    gUsed = to;
    return work;
}

} // namespace

void Clear()
{
    memset(gStore, 0, gUsed);
    gUsed = 0;
}

uint32_t UsedBytes() { return gUsed; }
const uint8_t* Bytes() { return gStore; }

const char* TextOf(int32_t word)
{
    if (!IsStoreWord(word)) return nullptr;
    const uint32_t at = static_cast<uint32_t>(word) - kStoreBase;
    // Every block ends with a NUL, so any offset below gUsed reads a terminated text.
    if (at >= gUsed) return nullptr;
    return reinterpret_cast<const char*>(gStore + at);
}

int32_t Add(const char* text, uint32_t len, ScriptValue* stack, uint32_t count, uint32_t* work)
{
    if (work) *work = 0;
    if (len > 0xFFFF) return -1;
    const uint32_t size = kBlockHeader + len + 1;
    uint32_t squeezed = 0;
    if (size > kCapacity - gUsed) squeezed = Squeeze(stack, count);
    if (work) *work = squeezed + len;
    if (size > kCapacity - gUsed) return -1;
    uint8_t* block = gStore + gUsed;
    block[0] = static_cast<uint8_t>(len & 0xFF);
    block[1] = static_cast<uint8_t>(len >> 8);
    memcpy(block + kBlockHeader, text, len);
    block[kBlockHeader + len] = 0;
    const int32_t word = static_cast<int32_t>(kStoreBase + gUsed + kBlockHeader);
    gUsed += size;
    return word;
}

bool IsWellFormed(const uint8_t* image, uint32_t used, bool* textStarts)
{
    if (used > kCapacity) return false;
    if (textStarts) memset(textStarts, 0, kCapacity);
    uint32_t at = 0;
    while (at < used) {
        if (used - at < kBlockHeader + 1) return false;
        const uint32_t len = BlockLength(image + at);
        if (len > used - at - kBlockHeader - 1) return false;
        // A joined text holds no NUL before its end: its length and its text agree.
        if (image[at + kBlockHeader + len] != 0 || memchr(image + at + kBlockHeader, 0, len)) return false;
        if (textStarts) textStarts[at + kBlockHeader] = true;
        at += kBlockHeader + len + 1;
    }
    return true;
}

void Load(const uint8_t* image, uint32_t used)
{
    if (used > kCapacity) used = 0;
    memcpy(gStore, image, used);
    memset(gStore + used, 0, kCapacity - used);
    gUsed = used;
}

} // namespace ScriptStrings
