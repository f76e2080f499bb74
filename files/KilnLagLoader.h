// LAG image archives: finds one named image in an archive, unpacks LZSS-coded pixels, converts
// them to 32-bit BGRA and wraps them behind a DDS header in memory, ready for
// KilnTexture::CreateFromMemory. Sizes read from an archive are checked in 64-bit arithmetic
// and against the bytes really present, so a damaged archive can only give "absent".
#pragma once
#include <cstddef>
#include <cstdint>

// One image header inside an archive (32 bytes, little-endian).
struct LagEntry {
    char name[16];      // at most 15 characters and a NUL, lower-case
    uint32_t width;
    uint32_t height;
    uint32_t format;    // LagPixelFormat
    uint32_t dataSize;  // bytes of data after this header
};
static_assert(sizeof(LagEntry) == 32);

// Pixel formats; 4-7 are 0-3 with LZSS-coded data (no "LZSS" header).
enum LagPixelFormat : uint32_t {
    LagArgb4444 = 0,  // 16-bit word: bits 0-3 alpha, 4-7 red, 8-11 green, 12-15 blue
    LagBgra8 = 1,     // bytes blue, green, red, alpha
    LagBgra16 = 2,    // four 16-bit words blue, green, red, alpha
    LagBgraFloat = 3, // four floats 0-1 blue, green, red, alpha
    LagPackedFlag = 4,
};

constexpr uint32_t kLagHeaderSize = 8;   // "LAG\0" and 4 bytes not read
constexpr uint32_t kDdsHeaderSize = 128; // "DDS " and DDS_HEADER
// The largest side an image may have; anything bigger is a damaged header.
constexpr uint32_t kLagMaxSide = 16384;

// Where the archive walk reads from: a KilnFile stream or a block in memory.
struct LagSource {
    void* context;
    // Reads at most count bytes; returns the bytes read (0 at the end).
    size_t (*read)(void* context, size_t count, void* dst);
    // Skips count bytes forward; false when that would pass the end.
    bool (*skip)(void* context, uint64_t count);
};

class KilnLagLoader {
public:
    KilnLagLoader() = default;
    ~KilnLagLoader() { Free(); }
    KilnLagLoader(const KilnLagLoader&) = delete;
    KilnLagLoader& operator=(const KilnLagLoader&) = delete;

    // Finds the image in the archive (opened through the file layer, category 1). Returns the
    // unpacked byte count (0 when absent) and fills pixels, which must hold that many bytes,
    // when it is not null.
    static uint64_t ReadEntry(const char* archive, const char* image, uint32_t* width, uint32_t* height,
                              void* pixels, uint32_t* format);
    // The same walk over any source.
    static uint64_t ReadEntryFrom(const LagSource& source, const char* image, uint32_t* width, uint32_t* height,
                                  void* pixels, uint32_t* format);

    // Loads the image (its name lower-cased) from the archive into the DDS block. Null on
    // success, else the error text.
    const char* Load(const char* archive, const char* image);
    // The same from an archive held in memory.
    const char* LoadFromMemory(const void* archive, size_t size, const char* image);

    const uint8_t* GetImage() const { return image_; }
    size_t GetImageSize() const { return imageSize_; }
    uint32_t GetWidth() const { return width_; }
    uint32_t GetHeight() const { return height_; }
    uint32_t GetPitch() const { return pitch_; }

    // width x height x bytes per pixel; 0 for an unknown format or a side above kLagMaxSide.
    static uint64_t GetPixelBytes(uint32_t width, uint32_t height, uint32_t format);
    static bool IsPacked(uint32_t format) { return format >= 4 && format <= 7; }
    // Converts width x height pixels of the source format (packed or not) to 32-bit BGRA.
    static void ConvertPixels(uint32_t width, uint32_t height, uint32_t format, const void* source, uint32_t* destination);
    // LZSS decoding without a header: ring of 4096 zero bytes, write position 0xFF0. Stops after
    // count bytes or when the coded bytes run out; returns the bytes written.
    static size_t Unpack(const void* coded, size_t codedSize, void* destination, size_t count);
    // The 128-byte DDS header of an uncompressed 32-bit BGRA image.
    static void WriteDdsHeader(uint8_t* out, uint32_t width, uint32_t height);

    void Clear();
    void Free();

private:
    template <typename ReadFn> const char* LoadWith(const char* image, ReadFn read);

    uint8_t* image_ = nullptr;
    size_t imageSize_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t pitch_ = 0;
};
