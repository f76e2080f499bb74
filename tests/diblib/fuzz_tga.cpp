// libFuzzer target: TGA reader and the 32-bit conversion on arbitrary bytes.
#include "diblib/Dib.h"
#include "diblib/TGALoader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Dib dib;
    if (!TGALoader::LoadFromMemory(data, size, dib)) return 0;
    if (static_cast<int64_t>(dib.Width()) * dib.AbsHeight() > (1 << 20)) return 0;
    dib.Convert(32, 0);
    return 0;
}
