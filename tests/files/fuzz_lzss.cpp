// Fuzzes the LZSS decoder: the input is a container (its claimed size checked as the loader
// checks it), decoded into an area of exactly the claimed size, and the whole-file unpacker.
#include "files/Lzss.h"
#include "files/Pack.h"
#include "platform/KilnMemory.h"

#include <cstdlib>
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
    uint8_t small[300];
    const size_t count = size % sizeof small;
    if (LZSS::DecodeStream(data, size, small, count)) {
        // The ring is read out of the destination; check it against a ring kept the plain way.
        uint8_t ring[4096] = {};
        uint32_t write = 0xFF0, flags = 0;
        size_t i = 0, o = 0;
        while (o < count) {
            flags >>= 1;
            if (!(flags & 0x100)) flags = data[i++] | 0xFF00u;
            if (flags & 1) {
                ring[write] = data[i++];
                if (ring[write] != small[o++]) abort();
                write = (write + 1) & 0xFFF;
                continue;
            }
            const uint32_t from = data[i] | ((data[i + 1] & 0xF0u) << 4);
            const uint32_t length = (data[i + 1] & 0x0Fu) + 3;
            i += 2;
            for (uint32_t k = 0; k < length && o < count; ++k) {
                ring[write] = ring[(from + k) & 0xFFF];
                if (ring[write] != small[o++]) abort();
                write = (write + 1) & 0xFFF;
            }
        }
    }

    void* buffer = KILN_ALLOC(size, 0);
    if (!buffer) return 0;
    memcpy(buffer, data, size);
    size_t bytes = size;
    if (KilnFile::UnpackLzss(&buffer, &bytes)) KilnMemory::QuickFree(buffer);
    return 0;
}
