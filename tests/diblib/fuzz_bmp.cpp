// libFuzzer target: BMP reader, expansion, resize, conversion and save encoding on arbitrary
// bytes. Inputs not starting with "BM" are also tried as a header built from their first bytes
// (small sizes, every depth and compression) followed by the rest, so that the palette and
// pixel paths are reached from an empty corpus.
#include "diblib/Dib.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

void Exercise(const uint8_t* data, size_t size)
{
    Dib dib;
    if (!dib.LoadBmpFromMemory(data, size, kDibMaskAll)) return;
    if (static_cast<int64_t>(dib.Width()) * dib.AbsHeight() > (1 << 20)) return;
    Dib::FreeBlock(dib.ToArgbBuffer());
    size_t bytes = 0;
    Dib::FreeBlock(dib.EncodeBmp(&bytes));
    dib.Resize(7, 5);
    dib.Convert(size & 1 ? 8 : 4, size & 2 ? 2 : 1);
    dib.Convert(1, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Exercise(data, size);
    if (size < 10 || data[0] == 'B') return 0;
    static const uint16_t kDepths[8] = {1, 4, 8, 16, 24, 32, 2, 0};
    std::vector<uint8_t> f = {'B', 'M'};
    Put32(f, 0);
    Put32(f, 0);
    Put32(f, data[8] & 1 ? 0 : 54u + (data[9] & 0x3F) * 4u); // bfOffBits
    Put32(f, 40);
    Put32(f, uint32_t(int32_t(int8_t(data[0]))));   // width
    Put32(f, uint32_t(int32_t(int8_t(data[1]))));   // height, either sign
    f.push_back(1);
    f.push_back(0);
    f.push_back(uint8_t(kDepths[data[2] & 7]));
    f.push_back(0);
    Put32(f, data[3] % 3);                          // compression 0, 1 (RLE8) or 2
    Put32(f, data[4] | (data[5] << 8));              // biSizeImage
    Put32(f, 0);
    Put32(f, 0);
    Put32(f, data[6] & 0x80 ? 0xFFFFFFFFu : data[6]); // biClrUsed
    Put32(f, data[7]);
    f.insert(f.end(), data + 10, data + size);
    Exercise(f.data(), f.size());
    return 0;
}
