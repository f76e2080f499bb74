// First-fit pool over one block, with neighbours merged on free. Each block carries a header
// (size, tag, file, line, neighbours) just before the bytes it hands out.
//
// Under AddressSanitizer the pool tells the sanitizer what is in use: free space, headers and the
// slack between a block's asked size and its rounded size are poisoned, so an overrun into the
// next bytes of the pool, or a use after free, is reported like one on the heap. The allocator
// exposes a header only while it reads or writes it.
#include "platform/KilnMemory.h"

#include "platform/KilnLog.h"

#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define KILN_POOL_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KILN_POOL_POISON 1
#endif
#endif
#if KILN_POOL_POISON
#include <sanitizer/asan_interface.h>
#endif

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
    uint32_t spare;
    size_t asked;         // bytes the caller asked for (at least 1); the rest of size is slack
};
static_assert(sizeof(Header) % kAlign == 0, "header keeps payload alignment");

unsigned char* gBase = nullptr;
size_t gBytes = 0;
size_t gUsed = 0;
size_t gBlocks = 0;

// --- What the sanitizer may see (no-ops in other builds) ---------------------------------------

void Hide(const void* p, size_t n)
{
#if KILN_POOL_POISON
    ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p, (void)n;
#endif
}

void Expose(const void* p, size_t n)
{
#if KILN_POOL_POISON
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p, (void)n;
#endif
}

// True when p may be a header at rest: outside sanitizer builds always; inside them its bytes are
// all hidden (a pointer into a live block's bytes is not a block, and must not be hidden).
bool MayBeHeader(const Header* h)
{
#if KILN_POOL_POISON
    const unsigned char* p = reinterpret_cast<const unsigned char*>(h);
    for (size_t i = 0; i < sizeof(Header); ++i)
        if (!__asan_address_is_poisoned(p + i)) return false;
#else
    (void)h;
#endif
    return true;
}

Header* Open(Header* h)
{
    Expose(h, sizeof(Header));
    return h;
}
void Close(Header* h) { Hide(h, sizeof(Header)); }

// ------------------------------------------------------------------------------------------------

size_t RoundUp(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

Header* First() { return reinterpret_cast<Header*>(gBase); }
// The header after h (h open); the result is not opened.
Header* After(Header* h)
{
    unsigned char* next = reinterpret_cast<unsigned char*>(h) + sizeof(Header) + h->size;
    return next < gBase + gBytes ? reinterpret_cast<Header*>(next) : nullptr;
}

// Sets the prev link of the header after h (h open).
void LinkAfter(Header* h)
{
    if (Header* after = After(h)) {
        Open(after)->prev = h;
        Close(after);
    }
}

void InitFree(Header* h, size_t payload, Header* prev)
{
    memset(h, 0, sizeof(Header));
    h->size = payload;
    h->prev = prev;
    h->magic = kMagicFree;
}

bool EnsurePool() { return gBase != nullptr || Start(kDefaultPool); }

void ReleasePool()
{
    Expose(gBase, gBytes);
    free(gBase);
    gBase = nullptr;
}

} // namespace

bool Start(size_t bytes)
{
    if (gBase) {
        if (gBlocks != 0) return false;
        ReleasePool();
    }
    bytes = RoundUp(bytes < 4 * sizeof(Header) ? 4 * sizeof(Header) : bytes);
    gBase = static_cast<unsigned char*>(aligned_alloc(kAlign, bytes));
    if (!gBase) return false;
    gBytes = bytes;
    gUsed = 0;
    gBlocks = 0;
    InitFree(First(), bytes - sizeof(Header), nullptr);
    Hide(gBase, gBytes);
    return true;
}

void Stop()
{
    if (!gBase) return;
    if (gBlocks != 0) {
        KilnLog::Heading("KilnMemory: %zu blocks still held at shutdown", gBlocks);
        for (Header* h = First(); h;) {
            Open(h);
            if (h->magic == kMagicUsed)
                KilnLog::Error("%zu bytes, tag %u, %s(%d)", h->size, h->tag, h->file ? h->file : "?", h->line);
            Header* next = After(h);
            Close(h);
            h = next;
        }
    }
    ReleasePool();
    gBytes = gUsed = gBlocks = 0;
}

void* QuickAlloc(size_t size, uint32_t tag, const char* file, int line)
{
    if (!EnsurePool()) return nullptr;
    if (size > gBytes) return nullptr;
    const size_t need = RoundUp(size == 0 ? 1 : size);
    for (Header* h = First(); h;) {
        Open(h);
        if (h->magic != kMagicFree || h->size < need) {
            Header* next = After(h);
            Close(h);
            h = next;
            continue;
        }
        // Split when the rest can hold a header and some payload.
        if (h->size >= need + sizeof(Header) + kAlign) {
            Header* rest = reinterpret_cast<Header*>(reinterpret_cast<unsigned char*>(h) + sizeof(Header) + need);
            InitFree(Open(rest), h->size - need - sizeof(Header), h);
            LinkAfter(rest);
            Close(rest);
            h->size = need;
        }
        h->magic = kMagicUsed;
        h->tag = tag;
        h->file = file;
        h->line = line;
        h->asked = size == 0 ? 1 : size;
        gUsed += h->size;
        ++gBlocks;
        unsigned char* payload = reinterpret_cast<unsigned char*>(h + 1);
        Expose(payload, h->size);
        memset(payload, 0, h->size);
        Hide(payload + h->asked, h->size - h->asked);
        Close(h);
        return payload;
    }
    KilnLog::Error("KilnMemory: no room for %zu bytes (%s(%d))", size, file ? file : "?", line);
    return nullptr;
}

void QuickFree(void* block)
{
    if (!block || !gBase) return;
    unsigned char* p = static_cast<unsigned char*>(block);
    if (p < gBase + sizeof(Header) || p >= gBase + gBytes ||
        (p - gBase) % kAlign != 0 || !MayBeHeader(reinterpret_cast<Header*>(p) - 1)) {
        KilnLog::Error("KilnMemory: free of a block outside the pool");
        return;
    }
    Header* h = Open(reinterpret_cast<Header*>(p) - 1);
    if (h->magic != kMagicUsed) {
        Close(h);
        KilnLog::Error("KilnMemory: free of a block that is not held");
        return;
    }
    gUsed -= h->size;
    --gBlocks;
    h->magic = kMagicFree;
    Hide(p, h->size); // a use after free is reported
    // Merge with the next block, then with the previous one.
    if (Header* next = After(h)) {
        Open(next);
        if (next->magic == kMagicFree) {
            h->size += sizeof(Header) + next->size;
            next->magic = 0;
            LinkAfter(h);
        }
        Close(next);
    }
    if (Header* prev = h->prev) {
        Open(prev);
        if (prev->magic == kMagicFree) {
            prev->size += sizeof(Header) + h->size;
            h->magic = 0;
            LinkAfter(prev);
        }
        Close(prev);
    }
    Close(h);
}

size_t UsedBytes() { return gUsed; }
size_t PoolBytes() { return gBytes; }
size_t BlockCount() { return gBlocks; }

void ForEachBlock(void (*fn)(const void*, size_t, uint32_t, const char*, int, void*), void* user)
{
    if (!gBase) return;
    for (Header* h = First(); h;) {
        Open(h);
        Header* next = After(h);
        const bool used = h->magic == kMagicUsed;
        const Header copy = *h;
        Close(h);
        if (used) fn(h + 1, copy.size, copy.tag, copy.file, copy.line, user);
        h = next;
    }
}

} // namespace KilnMemory
