// Dib: the in-memory device-independent bitmap of the image library: a BITMAPINFO block (the
// 40-byte header and, for palette depths, the palette) and the pixel rows. Reads and writes BMP
// files, expands any depth to 32-bit pixels, converts between depths and resizes.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct BitmapInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight; // > 0 rows stored bottom-up, < 0 top-down
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(BitmapInfoHeader) == 40, "BITMAPINFOHEADER is 40 bytes");

struct RgbQuad {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t reserved;
};
static_assert(sizeof(RgbQuad) == 4, "RGBQUAD is 4 bytes");

// How a block was allocated, so it is released the same way. The library's own blocks are
// kind 5 (the C heap here); kinds 2-4 are handled like kind 5 on this platform.
enum DibAllocKind : int {
    DibNoBlock = 0,
    DibPoolBlock = 1,    // KilnMemory pool, released with KilnMemory::QuickFree
    DibLocalHandle = 2,
    DibGlobalHandle = 3,
    DibLocalFixed = 4,
    DibGlobalFixed = 5,
};

// Depth mask bits for Dib::LoadBmp.
constexpr unsigned kDibMask1 = 1, kDibMask4 = 2, kDibMask8 = 4, kDibMask16 = 8, kDibMask24 = 16,
                   kDibMask32 = 32, kDibMaskAll = 63;

// Largest picture the library makes: each side at most 32768 pixels and the pixel block at most
// 256 MB, so that no size worked out from a file can overflow or exhaust memory.
constexpr int64_t kDibMaxSide = 32768;
constexpr uint64_t kDibMaxBytes = uint64_t(1) << 28;

// The tag of the library's short-lived work buffers in the KilnMemory pool.
constexpr uint32_t kDibWorkTag = 0xFFFF;

class Dib {
public:
    Dib();
    virtual ~Dib();
    Dib(const Dib&) = delete;
    Dib& operator=(const Dib&) = delete;

    // --- Blocks -----------------------------------------------------------------------------
    void FreeInfo();
    void FreeBits();
    // False, changing nothing, when either pointer is null; else the old blocks are released.
    bool Attach(void* info, DibAllocKind infoKind, void* bits, DibAllocKind bitsKind);

    // Fills a header: biClrUsed 2, 16, 256 for 1, 4, 8 bits, 0 above. False for another depth
    // or a size outside the library's limits.
    static bool InitInfoHeader(BitmapInfoHeader* header, int width, int height, int depth);
    // A kind-5 info block with room for the palette, or null. 1 bit: black, white; 8 bits: the
    // grey ramp; 4 bits: zeroed.
    static uint8_t* CreateInfo(int width, int height, int depth);
    // A kind-5 pixel block of |height| x pitch bytes (undefined contents), or null.
    static uint8_t* AllocBits(const BitmapInfoHeader& header);
    // Both blocks at the new size and depth; pixels not cleared. False leaves the Dib empty.
    bool Create(int width, int height, int depth);

    // --- Access -----------------------------------------------------------------------------
    bool IsEmpty() const { return info_ == nullptr || bits_ == nullptr; }
    BitmapInfoHeader* Header() { return reinterpret_cast<BitmapInfoHeader*>(info_); }
    const BitmapInfoHeader* Header() const { return reinterpret_cast<const BitmapInfoHeader*>(info_); }
    uint8_t* Info() { return info_; }
    uint8_t* Bits() { return bits_; }
    const uint8_t* Bits() const { return bits_; }
    int Width() const;
    int Height() const;    // signed, as stored
    int AbsHeight() const;
    int Depth() const;
    bool IsTopDown() const { return Height() < 0; }
    // Palette entries held (biClrUsed for palette depths, 0 above 8 bits).
    int PaletteCount() const;
    RgbQuad* Palette();
    const RgbQuad* Palette() const;
    int GetPitch() const;
    static int PitchFor(int width, int depth);
    // Picture row y counted from the top; y must be in 0 .. |height| - 1.
    uint8_t* GetRow(int y);
    const uint8_t* GetRow(int y) const;
    // 1 bit black/white, 4 bits 17 i, 8 bits i; other depths unchanged.
    void SetGreyPalette();

    // --- BMP files --------------------------------------------------------------------------
    // Reads a BMP file (plain OS path); depth mask bits as above. False leaves the Dib empty.
    bool LoadBmp(const char* path, unsigned depthMask);
    bool LoadBmpFromMemory(const void* data, size_t size, unsigned depthMask);
    // Writes the bitmap bottom-up through AtomicFile. False, leaving any old file as it was,
    // for an empty Dib or a failed write.
    bool SaveBmp(const char* path) const;
    // The whole BMP file in a kind-5 block (free with Dib::FreeBlock); null when empty.
    uint8_t* EncodeBmp(size_t* size) const;

    // A whole BMP (beginning "BM") or TGA file in memory as a block of width x height 32-bit
    // ARGB words, top row first (free with Dib::FreeBlock); null when its reader refuses it.
    static uint32_t* DecodeArgb(const void* data, size_t size, int* width, int* height);
    // The same block made from a bitmap, which is left empty (a 32-bit bitmap's own pixel block
    // is handed over, turned upright); null, the bitmap unchanged, for an empty one.
    static uint32_t* TakeArgb(Dib& dib);

    // --- Expansion and conversion ------------------------------------------------------------
    // Kind-5 buffers, width x |height| pixels in the bitmap's row order, rows packed; null for
    // an empty bitmap or an unknown depth. Free with Dib::FreeBlock.
    uint32_t* ToArgbBuffer() const; // 32-bit words, alpha in the top byte
    uint8_t* ToRgbBuffer() const;   // blue, green, red
    uint8_t* ToGreyBuffer() const;  // (R 73 + G 146 + B 37) >> 8
    static void FreeBlock(void* block);

    // depth 1, 4, 8, 16, 24 with the mode's method, 32 to 32-bit; false for an empty bitmap,
    // another depth or a failure (the Dib unchanged).
    bool Convert(int depth, int mode);
    bool ConvertTo1();
    bool ConvertTo4(int mode);
    bool ConvertTo8(int mode);
    bool ConvertTo16(int mode);
    bool ConvertTo24();
    bool ConvertTo32();
    bool QuantizeTo4(int mode);
    bool QuantizeTo8(int mode);

    // Scales in place (24/32 bits smooth-step interpolated, others nearest). False, unchanged,
    // for an empty bitmap, a target of 0 or less, or a source narrower or lower than 2 pixels.
    bool Resize(int newWidth, int newHeight);

private:
    bool ReplaceWith(int width, int height, int depth); // Create keeping the old blocks on failure
    uint8_t* info_ = nullptr;
    uint8_t* bits_ = nullptr;
    DibAllocKind infoKind_ = DibNoBlock;
    DibAllocKind bitsKind_ = DibNoBlock;
};

// A 16-bit (x1r5g5b5) channel widened to 8 bits with its top bits repeated into the low bits.
constexpr uint8_t DibExpand5(unsigned c5) { return static_cast<uint8_t>((c5 << 3) | (c5 >> 2)); }
