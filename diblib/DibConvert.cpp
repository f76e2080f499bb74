// Dib depth conversions to 1, 4, 8, 16 and 24 bits: Stucki error diffusion, grey ramps, an
// ordered dither to the 6x6x6 colour cube, median-cut palettes, 15-bit packing with or without
// carried low bits, and packed colour. Each expands the source into a work buffer first and
// replaces both blocks only once the new bitmap exists, so a failure leaves the Dib unchanged.
#include "diblib/Dib.h"
#include "diblib/DibQuantizer.h"

#include "platform/KilnMemory.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Holds a kind-5 work buffer for the length of one conversion.
struct WorkBuffer {
    void* p;
    explicit WorkBuffer(void* block) : p(block) {}
    // Runs on every return path. After a failed expansion p is null, which free ignores. Copying
    // is deleted below because two owners would free the block twice.
    ~WorkBuffer() { Dib::FreeBlock(p); }
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;
};

constexpr uint8_t kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

// Splits a channel value for the six cube levels, which lie 51 apart: level is the step at or
// below the value and rest the distance above it, so 100 gives 1 and 49.
struct DitherTables {
    uint8_t level[256];
    uint8_t rest[256];
    uint8_t threshold[8][8];
    DitherTables()
    {
        for (int v = 0; v < 256; ++v) {
            level[v] = static_cast<uint8_t>(v / 51);
            rest[v] = static_cast<uint8_t>(v % 51);
        }
        // Scales the pattern to the range of rest, 0 to 50: 32 becomes 32 * 51 / 64 = 25 and 63
        // becomes 50.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) threshold[y][x] = static_cast<uint8_t>(kBayer8[y][x] * 51 / 64);
    }
};
// Filled during static initialisation and only read afterwards; a conversion started from another
// file's static initialiser could find it still zero.
const DitherTables kDither;

// Pixels must be written from left to right: an even x sets the high nibble and clears the low
// one, which the odd x after it fills. Writing 3 and then 10 gives 0x30, then 0x3A.
void PutNibble(uint8_t* row, int x, unsigned v)
{
    if (x & 1)
        row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0) | (v & 15));
    else
        row[x >> 1] = static_cast<uint8_t>((v & 15) << 4);
}

} // namespace

// Diffusion follows the stored row order, so in a bottom-up bitmap the error travels from the
// picture's bottom row upwards.
bool Dib::ConvertTo1()
{
    if (IsEmpty()) return false;
    WorkBuffer grey(ToGreyBuffer());
    if (!grey.p) return false;
    const int w = Width(), rows = AbsHeight();
    // Allocated before ReplaceWith, so that running out of memory here still leaves the bitmap as
    // it was.
    auto* err = static_cast<int*>(KILN_ALLOC(sizeof(int) * 3 * static_cast<size_t>(w), kDibWorkTag));
    if (!err) return false;
    if (!ReplaceWith(w, Height(), 1)) {
        KilnMemory::QuickFree(err);
        return false;
    }
    const size_t pitch = static_cast<size_t>(GetPitch());
    // The loop only ever sets bits, and the new block's contents are undefined until now. Clear
    // bits show black and set bits white through the palette CreateInfo made.
    memset(bits_, 0, pitch * rows);
    int* cur = err;
    int* next = err + w;
    int* after = err + 2 * w;
    const uint8_t* g = static_cast<const uint8_t*>(grey.p);
    for (int y = 0; y < rows; ++y) {
        uint8_t* row = bits_ + y * pitch;
        const bool hasNext = y + 1 < rows, hasAfter = y + 2 < rows;
        for (int x = 0; x < w; ++x) {
            // Errors are held in 42nds, 42 being the sum of the Stucki weights, so division loses
            // nothing: s = 100 adds 2 levels here and keeps 16 in r to be passed on.
            const int s = cur[x];
            const int v = s / 42 + g[static_cast<size_t>(y) * w + x];
            const int r = s - 42 * (s / 42);
            int e;
            if (v >= 128) {
                row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
                e = v - 255;
            } else {
                e = v;
            }
            // The whole amount to pass on, in 42nds. Grey 200 with s = 0 turns white, so e = -55
            // and the right neighbour receives 8 * -55 = -440, about 10 levels darker.
            int left = 42 * e + r;
            auto give = [&](int* line, bool rowInside, int dx, int weight) {
                const int at = x + dx;
                // A share that falls outside the picture is not taken off left, so it joins the
                // rest given to the pixel two columns and two rows on. Where that pixel does not
                // exist either, the amount is dropped.
                if (!rowInside || at < 0 || at >= w) return;
                line[at] += weight * e;
                left -= weight * e;
            };
            give(cur, true, 1, 8);
            give(cur, true, 2, 4);
            give(next, hasNext, -2, 2);
            give(next, hasNext, -1, 4);
            give(next, hasNext, 0, 8);
            give(next, hasNext, 1, 4);
            give(next, hasNext, 2, 2);
            give(after, hasAfter, -2, 1);
            give(after, hasAfter, -1, 2);
            give(after, hasAfter, 0, 4);
            give(after, hasAfter, 1, 2);
            if (hasAfter && x + 2 < w) after[x + 2] += left; // the rest, e + r inside the picture
        }
        // The three rows rotate: the finished one becomes the row two ahead and is cleared, or its
        // spent errors would be applied again.
        int* done = cur;
        cur = next;
        next = after;
        after = done;
        memset(after, 0, sizeof(int) * w);
    }
    KilnMemory::QuickFree(err);
    return true;
}

bool Dib::ConvertTo4(int mode)
{
    // The low 16 bits of mode pick the method; values other than 2 give the grey ramp.
    if ((mode & 0xFFFF) == 2) return QuantizeTo4(mode);
    if (IsEmpty()) return false;
    WorkBuffer grey(ToGreyBuffer());
    if (!grey.p) return false;
    const int w = Width(), rows = AbsHeight();
    if (!ReplaceWith(w, Height(), 4)) return false;
    // CreateInfo leaves a 4-bit palette zeroed, so without this call every pixel would show black.
    // The top four grey bits choose the entry: 200 >> 4 = 12, shown as 204.
    SetGreyPalette();
    const size_t pitch = static_cast<size_t>(GetPitch());
    memset(bits_, 0, pitch * rows);
    const uint8_t* g = static_cast<const uint8_t*>(grey.p);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < w; ++x) PutNibble(bits_ + y * pitch, x, g[static_cast<size_t>(y) * w + x] >> 4);
    return true;
}

bool Dib::ConvertTo8(int mode)
{
    const int method = mode & 0xFFFF;
    if (method == 2) return QuantizeTo8(mode);
    if (IsEmpty()) return false;
    const int w = Width(), rows = AbsHeight();
    if (method == 1) {
        WorkBuffer rgb(ToRgbBuffer());
        if (!rgb.p) return false;
        if (!ReplaceWith(w, Height(), 8)) return false;
        RgbQuad* pal = Palette();
        // Fills 216 entries, blue stepping slowest. Entries 216 to 255 keep CreateInfo's grey
        // ramp, and no pixel uses them, as the highest index is 180 + 30 + 5 = 215.
        for (int b = 0; b < 6; ++b)
            for (int g = 0; g < 6; ++g)
                for (int r = 0; r < 6; ++r) pal[36 * b + 6 * g + r] = RgbQuad{uint8_t(51 * b), uint8_t(51 * g), uint8_t(51 * r), 0};
        const size_t pitch = static_cast<size_t>(GetPitch());
        const uint8_t* s = static_cast<const uint8_t*>(rgb.p);
        for (int y = 0; y < rows; ++y) {
            uint8_t* row = bits_ + y * pitch;
            for (int x = 0; x < w; ++x, s += 3) {
                const int t = kDither.threshold[y & 7][x & 7];
                // Goes up a level where rest exceeds the threshold: 100 becomes level 2 where t is
                // 25 and stays at 1 where t is 50. 255 has level 5 and rest 0, so the result never
                // passes 5.
                auto lvl = [&](uint8_t v) { return kDither.level[v] + (kDither.rest[v] > t ? 1 : 0); };
                row[x] = static_cast<uint8_t>(36 * lvl(s[0]) + 6 * lvl(s[1]) + lvl(s[2]));
            }
        }
        return true;
    }
    WorkBuffer grey(ToGreyBuffer());
    if (!grey.p) return false;
    if (!ReplaceWith(w, Height(), 8)) return false;
    SetGreyPalette();
    const size_t pitch = static_cast<size_t>(GetPitch());
    const uint8_t* g = static_cast<const uint8_t*>(grey.p);
    for (int y = 0; y < rows; ++y) memcpy(bits_ + y * pitch, g + static_cast<size_t>(y) * w, w);
    return true;
}

bool Dib::ConvertTo16(int mode)
{
    if (IsEmpty()) return false;
    WorkBuffer argb(ToArgbBuffer());
    if (!argb.p) return false;
    const int w = Width(), rows = AbsHeight();
    if (!ReplaceWith(w, Height(), 16)) return false;
    const bool carry = (mode & 0xFFFF) == 1;
    const size_t pitch = static_cast<size_t>(GetPitch());
    const uint32_t* s = static_cast<const uint32_t*>(argb.p);
    int c[3] = {0, 0, 0}; // blue, green, red; carried over the whole picture
    for (int y = 0; y < rows; ++y) {
        uint8_t* row = bits_ + y * pitch;
        for (int x = 0; x < w; ++x) {
            const uint32_t p = *s++;
            int f[3];
            for (int k = 0; k < 3; ++k) {
                int v = static_cast<int>((p >> (8 * k)) & 255);
                if (carry) {
                    // The three bits lost by the shift are added to the next pixel: two values of
                    // 100 give 12 with 4 carried, then 104 >> 3 = 13. The clamp keeps the result
                    // at 31 or less, out of the neighbouring channel's bits.
                    v += c[k];
                    if (v > 255) v = 255;
                    c[k] = v & 7;
                }
                f[k] = v >> 3;
            }
            // Bit 15 stays 0, and the word is stored low byte first, as ExpandRow reads it back
            // through Read16.
            const unsigned word = static_cast<unsigned>((f[2] << 10) | (f[1] << 5) | f[0]);
            row[2 * x] = static_cast<uint8_t>(word);
            row[2 * x + 1] = static_cast<uint8_t>(word >> 8);
        }
    }
    return true;
}

bool Dib::ConvertTo24()
{
    if (IsEmpty()) return false;
    WorkBuffer rgb(ToRgbBuffer());
    if (!rgb.p) return false;
    const int w = Width(), rows = AbsHeight();
    if (!ReplaceWith(w, Height(), 24)) return false;
    const size_t pitch = static_cast<size_t>(GetPitch());
    const uint8_t* s = static_cast<const uint8_t*>(rgb.p);
    for (int y = 0; y < rows; ++y) {
        uint8_t* row = bits_ + y * pitch;
        memcpy(row, s + static_cast<size_t>(y) * w * 3, static_cast<size_t>(w) * 3);
        // Clears the padding: 5 pixels take 15 bytes of a 16-byte row, leaving one.
        memset(row + static_cast<size_t>(w) * 3, 0, pitch - static_cast<size_t>(w) * 3);
    }
    return true;
}

// Median-cut palette of `colours` entries at 4 or 8 bits.
static bool Quantize(Dib& dib, int depth, int colours, bool (*replace)(Dib&, int, int, int))
{
    WorkBuffer rgb(dib.ToRgbBuffer());
    if (!rgb.p) return false;
    const int w = dib.Width(), rows = dib.AbsHeight();
    auto q = std::make_unique<DibQuantizer>();
    if (!q->Build(static_cast<const uint8_t*>(rgb.p), w, rows, colours)) return false;
    // ReplaceWith is private, so the caller passes it in as a lambda written inside a member
    // function. It runs after Build, whose failure must leave the bitmap alone, and before
    // FillPalette, which needs the new palette block.
    if (!replace(dib, w, dib.Height(), depth)) return false;
    q->FillPalette(dib.Palette(), dib.PaletteCount());
    const size_t pitch = static_cast<size_t>(dib.GetPitch());
    uint8_t* bits = dib.Bits();
    memset(bits, 0, pitch * rows);
    const uint8_t* s = static_cast<const uint8_t*>(rgb.p);
    for (int y = 0; y < rows; ++y) {
        uint8_t* row = bits + y * pitch;
        for (int x = 0; x < w; ++x, s += 3) {
            const int index = q->Map(s[0], s[1], s[2]);
            if (depth == 8)
                row[x] = static_cast<uint8_t>(index);
            else
                PutNibble(row, x, static_cast<unsigned>(index));
        }
    }
    return true;
}

// The mode is not used: the palette is always built for 16 colours.
bool Dib::QuantizeTo4(int)
{
    if (IsEmpty()) return false;
    return Quantize(*this, 4, 16, [](Dib& d, int w, int h, int depth) { return d.ReplaceWith(w, h, depth); });
}

bool Dib::QuantizeTo8(int mode)
{
    if (IsEmpty()) return false;
    // Bits 16-23 may ask for fewer colours (0 means 256).
    int colours = (mode >> 16) & 0xFF;
    // A mode of 0x00400002, for example, reaches here from ConvertTo8 by its low half and asks for
    // 0x40 = 64 colours.
    if (colours == 0) colours = 256;
    return Quantize(*this, 8, colours, [](Dib& d, int w, int h, int depth) { return d.ReplaceWith(w, h, depth); });
}
