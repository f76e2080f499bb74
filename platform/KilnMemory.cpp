// First-fit pool over one block, with neighbours merged on free. Each block carries a header
// (size, tag, file, line, neighbours) just before the bytes it hands out.
#include "platform/KilnMemory.h"

#include "platform/KilnLog.h"

#include <cstdlib>
#include <cstring>

namespace KilnMemory {

namespace {

constexpr size_t kAlign = 16;
constexpr uint32_t kMagicUsed = 0x4B4D5553; // "KMUS"
constexpr uint32_t kMagicFree = 0x4B4D4652; // "KMFR"
constexpr size_t kDefaultPool = 64u << 20;

struct Header {
    size_t size;          // bytes of payload (a multiple of kAlign)
    Header* prev;         // block before in address order, null for the first
    const char* file;
    int line;
    uint32_t tag;
    uint32_t magic;
    uint32_t pad[2];
};
static_assert(sizeof(Header) % kAlign == 0, "header keeps payload alignment");

unsigned char* gBase = nullptr;
size_t gBytes = 0;
size_t gUsed = 0;
size_t gBlocks = 0;

size_t RoundUp(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

Header* First() { return reinterpret_cast<Header*>(gBase); }
Header* After(Header* h)
{
    unsigned char* next = reinterpret_cast<unsigned char*>(h) + sizeof(Header) + h->size;
    return next < gBase + gBytes ? reinterpret_cast<Header*>(next) : nullptr;
}

void InitFree(Header* h, size_t payload, Header* prev)
{
    memset(h, 0, sizeof(Header));
    h->size = payload;
    h->prev = prev;
    h->magic = kMagicFree;
}

bool EnsurePool() { return gBase != nullptr || Start(kDefaultPool); }

} // namespace

bool Start(size_t bytes)
{
    if (gBase) {
        if (gBlocks != 0) return false;
        free(gBase);
        gBase = nullptr;
    }
    bytes = RoundUp(bytes < 4 * sizeof(Header) ? 4 * sizeof(Header) : bytes);
    gBase = static_cast<unsigned char*>(aligned_alloc(kAlign, bytes));
    if (!gBase) return false;
    gBytes = bytes;
    gUsed = 0;
    gBlocks = 0;
    InitFree(First(), bytes - sizeof(Header), nullptr);
    return true;
}

void Stop()
{
    if (!gBase) return;
    if (gBlocks != 0) {
        KilnLog::Heading("KilnMemory: %zu blocks still held at shutdown", gBlocks);
        for (Header* h = First(); h; h = After(h))
            if (h->magic == kMagicUsed)
                KilnLog::Error("%zu bytes, tag %u, %s(%d)", h->size, h->tag, h->file ? h->file : "?", h->line);
    }
    free(gBase);
    gBase = nullptr;
    gBytes = gUsed = gBlocks = 0;
}

void* QuickAlloc(size_t size, uint32_t tag, const char* file, int line)
{
    if (!EnsurePool()) return nullptr;
    if (size > gBytes) return nullptr;
    const size_t need = RoundUp(size == 0 ? 1 : size);
    for (Header* h = First(); h; h = After(h)) {
        if (h->magic != kMagicFree || h->size < need) continue;
        // Split when the rest can hold a header and some payload.
        if (h->size >= need + sizeof(Header) + kAlign) {
            Header* rest = reinterpret_cast<Header*>(reinterpret_cast<unsigned char*>(h) + sizeof(Header) + need);
            InitFree(rest, h->size - need - sizeof(Header), h);
            if (Header* after = After(rest)) after->prev = rest;
            h->size = need;
        }
        h->magic = kMagicUsed;
        h->tag = tag;
        h->file = file;
        h->line = line;
        gUsed += h->size;
        ++gBlocks;
        void* payload = h + 1;
        memset(payload, 0, h->size);
        return payload;
    }
    KilnLog::Error("KilnMemory: no room for %zu bytes (%s(%d))", size, file ? file : "?", line);
    return nullptr;
}

void QuickFree(void* block)
{
    if (!block || !gBase) return;
    unsigned char* p = static_cast<unsigned char*>(block);
    if (p < gBase + sizeof(Header) || p >= gBase + gBytes) {
        KilnLog::Error("KilnMemory: free of a block outside the pool");
        return;
    }
    Header* h = reinterpret_cast<Header*>(p) - 1;
    if (h->magic != kMagicUsed) {
        KilnLog::Error("KilnMemory: free of a block that is not held");
        return;
    }
    gUsed -= h->size;
    --gBlocks;
    h->magic = kMagicFree;
    // Merge with the next block, then with the previous one.
    if (Header* next = After(h); next && next->magic == kMagicFree) {
        h->size += sizeof(Header) + next->size;
        next->magic = 0;
        if (Header* after = After(h)) after->prev = h;
    }
    if (Header* prev = h->prev; prev && prev->magic == kMagicFree) {
        prev->size += sizeof(Header) + h->size;
        h->magic = 0;
        if (Header* after = After(prev)) after->prev = prev;
    }
}

size_t UsedBytes() { return gUsed; }
size_t PoolBytes() { return gBytes; }
size_t BlockCount() { return gBlocks; }

void ForEachBlock(void (*fn)(const void*, size_t, uint32_t, const char*, int, void*), void* user)
{
    if (!gBase) return;
    for (Header* h = First(); h; h = After(h))
        if (h->magic == kMagicUsed) fn(h + 1, h->size, h->tag, h->file, h->line, user);
}

} // namespace KilnMemory
