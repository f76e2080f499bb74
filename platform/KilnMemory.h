// The work-memory pool: every buffer the file layer, the image library and the script machine
// hand out comes from one block of System/WorkMemory bytes. Blocks are zero-filled, aligned to
// 16 bytes, and remember their tag, source file and line so that leaks can be listed.
#pragma once
#include <cstddef>
#include <cstdint>

namespace KilnMemory {

// Makes the pool (bytes rounded up to 16). A second call with blocks still held fails.
// QuickAlloc before any Start makes a default pool of 64 MB.
bool Start(size_t bytes);

// Lists the blocks still held in the log and releases the pool.
void Stop();

// A zero-filled block of size bytes, or null when the pool has no room (size 0 gives a
// valid one-byte block).
void* QuickAlloc(size_t size, uint32_t tag, const char* file, int line);

// Gives a block back; accepts null. A pointer the pool did not hand out is ignored (logged).
void QuickFree(void* block);

// Bytes in use and the pool's size, for tests and the debug window.
size_t UsedBytes();
size_t PoolBytes();
size_t BlockCount();

// Calls fn for every block still held, in address order.
void ForEachBlock(void (*fn)(const void* block, size_t size, uint32_t tag, const char* file, int line,
                             void* user), void* user);

} // namespace KilnMemory

#define KILN_ALLOC(size, tag) KilnMemory::QuickAlloc((size), (tag), __FILE__, __LINE__)
