// Fuzzes the LZSS decoder: the input is a container (its claimed size checked as the loader
// checks it), decoded into an area of exactly the claimed size, and the whole-file unpacker.
#include "files/Lzss.h"
#include "files/Pack.h"
#include "platform/KilnMemory.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int64_t decoded = LZSS::GetDecodedSize(data, size);
    if (decoded >= 0 && LZSS::CanFill(size - LZSS::kHeaderBytes, uint64_t(decoded))) {
        std::vector<uint8_t> out(static_cast<size_t>(decoded));
        LZSS::Decode(data, size, out.data(), out.size());
    }
    // The bare stream with a small fixed count, as the LAG reader uses it.
    static uint8_t ring[LZSS::kRingBytes];
    uint8_t small[300];
    LZSS::DecodeStream(data, size, small, size % sizeof small, ring);

    void* buffer = KILN_ALLOC(size, 0);
    if (!buffer) return 0;
    memcpy(buffer, data, size);
    size_t bytes = size;
    if (KilnFile::UnpackLzss(&buffer, &bytes)) KilnMemory::QuickFree(buffer);
    return 0;
}
