// Script memory block, code-area bump allocator, error flag and the compile-error box.
#include "script/ScriptMemory.h"

#include "platform/Kiln.h"
#include "platform/KilnMemory.h"
#include "platform/ShiftJis.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace ScriptMemory {

namespace detail {
uint8_t* gBase = nullptr;
}

namespace {

ScriptAddr gTop = kCodeStart;
bool gError = false;
bool gOverflowReported = false;
SourcePosition gPosition = nullptr;
FrameHook gFrameHook = nullptr;

constexpr uint32_t AlignUp(uint32_t v) { return (v + (kAlign - 1)) & ~(kAlign - 1); }

// The aligned start of a new block of size bytes, or kNoAddr when it does not fit.
ScriptAddr Place(uint32_t size)
{
    if (!detail::gBase) return kNoAddr;
    const uint32_t start = AlignUp(gTop);
    if (start > kBlockBytes || size > kBlockBytes - start) return kNoAddr;
    return start;
}

void ReportOverflow()
{
    // After an earlier error the compile is only unwinding: one fault, one message.
    if (gOverflowReported || gError) {
        gOverflowReported = true;
        gError = true;
        return;
    }
    gOverflowReported = true;
    ReportError("%s", SJ("スクリプトオーバーフロー"));
}

} // namespace

bool Init(const char* file, int line)
{
    Release();
    detail::gBase = static_cast<uint8_t*>(KilnMemory::QuickAlloc(kBlockBytes, 0xFFFF, file, line));
    gTop = kCodeStart;
    gOverflowReported = false;
    return detail::gBase != nullptr;
}

void Release()
{
    if (detail::gBase) KilnMemory::QuickFree(detail::gBase);
    detail::gBase = nullptr;
    gTop = kCodeStart;
}

bool IsReady() { return detail::gBase != nullptr; }

void ResetCodeArea()
{
    if (detail::gBase) memset(detail::gBase + kCodeStart, 0, gTop - kCodeStart);
    gTop = kCodeStart;
    gOverflowReported = false;
}

ScriptAddr Top() { return gTop; }

ScriptAddr TryAlloc(uint32_t size)
{
    const ScriptAddr start = Place(size);
    if (start == kNoAddr) return kNoAddr;
    memset(detail::gBase + gTop, 0, start - gTop + size); // the alignment gap and the block
    gTop = start + size;
    return start;
}

ScriptAddr AllocUnfilled(uint32_t size)
{
    const ScriptAddr start = Place(size);
    if (start == kNoAddr) {
        ReportOverflow();
        return kNoAddr;
    }
    // The alignment gap before the block is zeroed too: the code area's bytes are the script's
    // fingerprint, and the pool's bytes there are whatever it held before.
    memset(detail::gBase + gTop, 0, start - gTop);
    gTop = start + size;
    return start;
}

ScriptAddr Alloc(uint32_t size)
{
    const ScriptAddr block = TryAlloc(size);
    if (block == kNoAddr) ReportOverflow();
    return block;
}

ScriptAddr Grow(ScriptAddr old, uint32_t oldSize, uint32_t newSize)
{
    if (old != kNoAddr && old + oldSize == gTop && newSize >= oldSize) {
        if (newSize - oldSize > kBlockBytes - gTop) {
            ReportOverflow();
            return kNoAddr;
        }
        memset(detail::gBase + gTop, 0, newSize - oldSize);
        gTop = old + newSize;
        return old;
    }
    const ScriptAddr block = Alloc(newSize);
    if (block == kNoAddr) return kNoAddr;
    if (old != kNoAddr) memcpy(detail::gBase + block, detail::gBase + old, oldSize < newSize ? oldSize : newSize);
    return block;
}

bool HasError() { return gError; }
void SetError() { gError = true; }
void ClearError()
{
    gError = false;
    gOverflowReported = false;
}

void SetSourcePosition(SourcePosition fn) { gPosition = fn; }
void SetFrameHook(FrameHook fn) { gFrameHook = fn; }

void ReportError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ReportErrorV(format, args);
    va_end(args);
}

bool Overflowed() { return gOverflowReported; }

void ReportErrorV(const char* format, va_list args)
{
    const char* file = "?";
    int line = 0;
    if (gPosition) gPosition(&file, &line);

    // Composed in a larger buffer, then cut to 1023 bytes without splitting a two-byte character.
    char full[2048];
    int used = snprintf(full, sizeof full, SJ("[%s](%d行目) : "), file, line);
    if (used < 0) used = 0;
    if (used < static_cast<int>(sizeof full)) vsnprintf(full + used, sizeof full - used, format, args);
    char text[1024];
    Sjis::CopyBounded(text, sizeof text, full);
    Kiln::MessageBox(0, SJ("コンパイルエラー"), "%s", text);
    if (gFrameHook) gFrameHook();
    gError = true;
}

} // namespace ScriptMemory
