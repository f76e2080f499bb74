// The script memory: one 6 MB block from the work-memory pool. Its first 16 KB are the value
// stack of the machine (2048 ScriptValue), the rest is the code area, a bump allocator that is
// never freed and holds every node, function, name, literal text, scope and symbol of the
// compiled script. Every address kept in those records is a ScriptAddr (offset from Base()).
// Also owns the error flag shared by the compiler and the machine, and the compile-error box.
#pragma once
#include "script/ScriptTypes.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace ScriptMemory {

constexpr uint32_t kBlockBytes = 6 * 1024 * 1024;                  // 6,291,456
constexpr uint32_t kStackValues = 2048;
constexpr uint32_t kStackBytes = kStackValues * sizeof(ScriptValue); // 16,384
constexpr uint32_t kCodeStart = kStackBytes;                        // first code-area offset
constexpr uint32_t kAlign = 8;                                      // every block starts 8-aligned

namespace detail {
extern uint8_t* gBase;
}

// Takes the block from the pool (tag 0xFFFF, file and line of the caller) and empties the code
// area. False when the pool has no room. A second Init without Release first releases the old one.
bool Init(const char* file, int line);
// Gives the block back to the pool.
void Release();
bool IsReady();

// Empties the code area again (top back to the stack's end, bytes zeroed). Tools and tests that
// compile several scripts in one process use it; the program compiles once per run.
void ResetCodeArea();

inline uint8_t* Base() { return detail::gBase; }
// The address at offset off (off 0 is the first stack value).
inline void* ToPtr(ScriptAddr off) { return detail::gBase + off; }
template <class T> inline T* At(ScriptAddr off) { return reinterpret_cast<T*>(detail::gBase + off); }
// Null for kNoAddr; use for node, function, text and symbol fields.
template <class T> inline T* AtOrNull(ScriptAddr off) { return off ? At<T>(off) : nullptr; }
inline ScriptAddr ToOffset(const void* p)
{
    return p ? static_cast<ScriptAddr>(static_cast<const uint8_t*>(p) - detail::gBase) : kNoAddr;
}
// True when [off, off + size) lies inside the block.
inline bool Contains(ScriptAddr off, uint32_t size)
{
    return off <= kBlockBytes && size <= kBlockBytes - off;
}

inline ScriptValue* StackBase() { return At<ScriptValue>(0); }
inline ScriptValue* StackLimit() { return At<ScriptValue>(kStackBytes); }

// Current top of the code area and its end.
ScriptAddr Top();
inline ScriptAddr End() { return kBlockBytes; }

// A zero-filled block of size bytes at the top of the code area. When it does not fit,
// "スクリプトオーバーフロー" is reported once as a compile error and kNoAddr is returned;
// nothing is written past the end.
ScriptAddr Alloc(uint32_t size);
// Same, without any report (for run-time use by the machine).
ScriptAddr TryAlloc(uint32_t size);
// As Alloc (reported when it does not fit), for a caller that writes every byte of the block at
// once: the instructions, the compiler's most frequent blocks, are not zero-filled first.
ScriptAddr AllocUnfilled(uint32_t size);
// A block of newSize bytes holding the first oldSize bytes of old (old may be kNoAddr). When
// old is the last block of the code area it grows in place. kNoAddr (reported) when it does
// not fit; old stays valid then.
ScriptAddr Grow(ScriptAddr old, uint32_t oldSize, uint32_t newSize);

// The error flag: set by every compile error and by a non-integer operand at run time; while it
// is set the machine does not step.
bool HasError();
void SetError();
void ClearError(); // also forgets an earlier overflow, for the next compilation

// Where the compile errors are: the reader registers a function that gives its current file
// name and line number (none registered: "?" and 0).
using SourcePosition = void (*)(const char** fileName, int* line);
void SetSourcePosition(SourcePosition fn);

// Runs one frame of the system after each compile-error box, so the window stays painted. The
// runtime sets it to SystemManager::Frame; none by default (tests, tools).
using FrameHook = void (*)();
void SetFrameHook(FrameHook fn);

// One compile error: "[file](line行目) : " plus the formatted message (1023 bytes at most), in a
// box captioned "コンパイルエラー"; then the frame hook; then the error flag is set.
void ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReportErrorV(const char* format, va_list args);

// True once an allocation has been refused in this compilation (the compile then ends).
bool Overflowed();

} // namespace ScriptMemory
