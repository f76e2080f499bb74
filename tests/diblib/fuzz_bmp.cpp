// libFuzzer target: BMP reader, expansion, resize and save encoding on arbitrary bytes.
#include "diblib/Dib.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Dib dib;
    if (!dib.LoadBmpFromMemory(data, size, kDibMaskAll)) return 0;
    if (static_cast<int64_t>(dib.Width()) * dib.AbsHeight() > (1 << 20)) return 0;
    Dib::FreeBlock(dib.ToArgbBuffer());
    size_t bytes = 0;
    Dib::FreeBlock(dib.EncodeBmp(&bytes));
    dib.Resize(7, 5);
    dib.Convert(size & 1 ? 8 : 4, size & 2 ? 2 : 1);
    return 0;
}
