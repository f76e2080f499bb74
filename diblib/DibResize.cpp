// Dib::Resize: scaling in place. 24- and 32-bit pictures are interpolated between the four
// nearest source pixels with smooth-step weights; palette and 16-bit pictures take the nearest
// pixel. Weights come from one table per axis made once per call, so the pixel loop is integer
// multiply-adds with one shift.
#include "diblib/Dib.h"

#include "platform/KilnMemory.h"

#include <cstdlib>
#include <cstring>

namespace {

struct ResizeWeight {
    int32_t index; // lower source column (row)
    uint16_t w0;   // weight of index, 256 - w1
    uint16_t w1;   // weight of index + 1
};

// One entry per output position; t advances by repeated addition of the step. The last entry
// names the last source pixel with full weight. src must be at least 2.
void BuildWeights(ResizeWeight* table, int out, int src)
{
    const double step = out > 1 ? static_cast<double>(src - 1) / (out - 1) : 0.0;
    double t = 0.0;
    for (int i = 0; i < out; ++i) {
        int index = static_cast<int>(t);
        if (index > src - 2) index = src - 2;
        const double f = t - index;
        const double w = 256.0 * f * f * (3.0 - 2.0 * f);
        int w1 = static_cast<int>(w);
        if (w1 > 256) w1 = 256;
        if (w1 < 0) w1 = 0;
        table[i] = ResizeWeight{index, static_cast<uint16_t>(256 - w1), static_cast<uint16_t>(w1)};
        t += step;
    }
    table[out - 1] = ResizeWeight{src - 2, 0, 256};
}

unsigned ReadIndexed(const uint8_t* row, int x, int depth)
{
    switch (depth) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    case 8: return row[x];
    default: return static_cast<unsigned>(row[2 * x] | (row[2 * x + 1] << 8));
    }
}

void WriteIndexed(uint8_t* row, int x, int depth, unsigned v)
{
    switch (depth) {
    case 1: row[x >> 3] |= static_cast<uint8_t>((v & 1) << (7 - (x & 7))); break;
    case 4: row[x >> 1] |= static_cast<uint8_t>((v & 15) << ((x & 1) ? 0 : 4)); break;
    case 8: row[x] = static_cast<uint8_t>(v); break;
    default:
        row[2 * x] = static_cast<uint8_t>(v);
        row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        break;
    }
}

} // namespace

bool Dib::Resize(int newWidth, int newHeight)
{
    if (IsEmpty() || newWidth <= 0 || newHeight <= 0) return false;
    const int sw = Width(), sh = AbsHeight(), depth = Depth();
    if (sw < 2 || sh < 2) return false;

    BitmapInfoHeader h;
    if (!InitInfoHeader(&h, newWidth, IsTopDown() ? -newHeight : newHeight, depth)) return false;
    h.biClrUsed = Header()->biClrUsed; // the palette behind the header stays as it is
    h.biXPelsPerMeter = Header()->biXPelsPerMeter;
    h.biYPelsPerMeter = Header()->biYPelsPerMeter;

    auto* cols = static_cast<ResizeWeight*>(KILN_ALLOC(sizeof(ResizeWeight) * newWidth, kDibWorkTag));
    auto* rows = static_cast<ResizeWeight*>(KILN_ALLOC(sizeof(ResizeWeight) * newHeight, kDibWorkTag));
    uint8_t* out = (cols && rows) ? AllocBits(h) : nullptr;
    if (!out) {
        KilnMemory::QuickFree(cols);
        KilnMemory::QuickFree(rows);
        return false;
    }
    BuildWeights(cols, newWidth, sw);
    BuildWeights(rows, newHeight, sh);

    const size_t srcPitch = static_cast<size_t>(GetPitch());
    const size_t dstPitch = static_cast<size_t>(PitchFor(newWidth, depth));
    if (depth == 1 || depth == 4) memset(out, 0, dstPitch * newHeight);

    for (int y = 0; y < newHeight; ++y) {
        const ResizeWeight& rw = rows[y];
        const uint8_t* s0 = bits_ + rw.index * srcPitch;
        const uint8_t* s1 = s0 + srcPitch;
        uint8_t* d = out + y * dstPitch;
        if (depth == 24 || depth == 32) {
            const int bpp = depth / 8;
            for (int x = 0; x < newWidth; ++x) {
                const ResizeWeight& cw = cols[x];
                const int a = cw.index * bpp, b = a + bpp;
                for (int c = 0; c < bpp; ++c) {
                    const uint32_t top = cw.w0 * s0[a + c] + cw.w1 * s0[b + c];
                    const uint32_t bottom = cw.w0 * s1[a + c] + cw.w1 * s1[b + c];
                    d[x * bpp + c] = static_cast<uint8_t>((rw.w0 * top + rw.w1 * bottom) >> 16);
                }
            }
        } else {
            const uint8_t* srow = rw.w0 < 128 ? s1 : s0;
            for (int x = 0; x < newWidth; ++x) {
                const ResizeWeight& cw = cols[x];
                WriteIndexed(d, x, depth, ReadIndexed(srow, cw.w0 < 128 ? cw.index + 1 : cw.index, depth));
            }
        }
    }
    KilnMemory::QuickFree(cols);
    KilnMemory::QuickFree(rows);

    memcpy(info_, &h, sizeof(h));
    FreeBits();
    bits_ = out;
    bitsKind_ = DibGlobalFixed;
    return true;
}
