// LAG image archives: the archive walk, LZSS unpacking of packed pixels, the conversion to
// 32-bit BGRA and the DDS block handed to the texture maker.
#include "files/KilnLagLoader.h"

#include "files/KilnFile.h"
#include "files/Lzss.h"
#include "platform/KilnMemory.h"
#include "platform/ShiftJis.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kTagLag = 0x4C414731; // "LAG1": pool tag of the loader's buffers
const char kErrorLoad[] = "Can't Load LAG File";
const char kErrorMemoryUtf8[] = "メモリ確保に失敗 空きメモリが不足している可能性があります";

// Little-endian. The top byte is cast before the shift because a value of 0x80 or more shifted
// left by 24 would not fit a signed int.
uint32_t ReadU32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

void PutU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Only the low two bits choose the pixel size, so format 5 has 4 bytes a pixel just as format 1
// does.
constexpr uint32_t BytesPerPixel(uint32_t format)
{
    switch (format & 3) {
    case 0: return 2;
    case 1: return 4;
    case 2: return 8;
    default: return 16;
    }
}

// The negated comparison is what catches NaN: every comparison with NaN is false, so testing f <=
// 0 instead would let it reach the cast. 0.5 gives 127.5, cut to 127.
uint8_t FloatToByte(float f)
{
    // NaN and values outside 0-1 are clamped; inside, the value is cut toward zero.
    if (!(f > 0.0f)) return 0;
    if (f >= 1.0f) return 255;
    return uint8_t(f * 255.0f);
}

// A read position in a memory block. at never passes size, so size - at cannot wrap; MemoryRead
// and MemorySkip both keep this.
struct MemoryCursor {
    const uint8_t* data;
    size_t size;
    size_t at;
};

size_t MemoryRead(void* context, size_t count, void* dst)
{
    auto* m = static_cast<MemoryCursor*>(context);
    const size_t left = m->size - m->at;
    const size_t n = count < left ? count : left;
    // A packed entry of no data reads nothing into an empty buffer, whose pointer may be null.
    if (n == 0) return 0;
    memcpy(dst, m->data + m->at, n);
    m->at += n;
    return n;
}

// All or nothing: a count beyond the remaining bytes leaves the cursor where it was. Comparing
// with the remainder avoids adding a 64-bit count to at, which could wrap.
bool MemorySkip(void* context, uint64_t count)
{
    auto* m = static_cast<MemoryCursor*>(context);
    if (count > m->size - m->at) return false;
    m->at += size_t(count);
    return true;
}

size_t StreamRead(void* context, size_t count, void* dst)
{
    return KilnFile::Read(static_cast<KilnFileStream*>(context), count, dst);
}

bool StreamSkip(void* context, uint64_t count)
{
    if (count > 0xFFFFFFFFu) return false;
    return KilnFile::Seek(static_cast<KilnFileStream*>(context), int64_t(count), KilnFile::kSeekCurrent);
}

// Compares the wanted name with an entry's 16-byte field (which need not hold a NUL).
bool NameMatches(const char* field, const char* wanted)
{
    // n is at most 15 after the next check, so field[n] stays inside the 16 bytes. The zero test
    // there rejects mere prefixes: "ab" agrees with "abc" for two bytes, but field[2] is 'c'.
    const size_t n = strlen(wanted);
    if (n >= sizeof(LagEntry::name)) return false;
    return memcmp(field, wanted, n) == 0 && field[n] == 0;
}

} // namespace

// 0 means refused, and an image with a zero side gives the same result, so ReadEntryFrom treats
// both as failure. A 3 x 2 image of format 2 takes 3 x 2 x 8 = 48 bytes.
uint64_t KilnLagLoader::GetPixelBytes(uint32_t width, uint32_t height, uint32_t format)
{
    if (format > 7 || width > kLagMaxSide || height > kLagMaxSide) return 0;
    return uint64_t(width) * height * BytesPerPixel(format);
}

// source must hold unpacked pixels, GetPixelBytes bytes of them, and destination width x height
// values. Only the 16-bit case reorders channels; the others keep the order of the source.
void KilnLagLoader::ConvertPixels(uint32_t width, uint32_t height, uint32_t format, const void* source,
                                  uint32_t* destination)
{
    const uint64_t count = uint64_t(width) * height;
    const uint8_t* s = static_cast<const uint8_t*>(source);
    uint8_t* d = reinterpret_cast<uint8_t*>(destination);
    switch (format & 3) {
    case 0:
        for (uint64_t i = 0; i < count; ++i, s += 2, d += 4) {
            // Alpha is in the lowest four bits, then red, green and blue. Times 17 spreads 0-15
            // over exactly 0-255: the word 0x12F8 gives alpha 136, red 255, green 34 and blue 17.
            const unsigned w = s[0] | (s[1] << 8);
            d[3] = uint8_t((w & 0xF) * 17);
            d[2] = uint8_t(((w >> 4) & 0xF) * 17);
            d[1] = uint8_t(((w >> 8) & 0xF) * 17);
            d[0] = uint8_t(((w >> 12) & 0xF) * 17);
        }
        break;
    case 1:
        memcpy(d, s, size_t(count) * 4);
        break;
    case 2:
        // The largest product, 65535 x 255, fits 32 bits. The division cuts down, so 32768 becomes
        // 127 and only 65535 becomes 255.
        for (uint64_t i = 0; i < count * 4; ++i, s += 2) d[i] = uint8_t((unsigned(s[0] | (s[1] << 8)) * 255u) / 65535u);
        break;
    default:
        for (uint64_t i = 0; i < count * 4; ++i, s += 4) {
            float f;
            memcpy(&f, s, 4);
            d[i] = FloatToByte(f);
        }
        break;
    }
}

size_t KilnLagLoader::Unpack(const void* coded, size_t codedSize, void* destination, size_t count)
{
    return LZSS::DecodeStreamPrefix(static_cast<const uint8_t*>(coded), codedSize, static_cast<uint8_t*>(destination),
                                    count);
}

void KilnLagLoader::WriteDdsHeader(uint8_t* out, uint32_t width, uint32_t height)
{
    // Fields not written below must be zero, so the clearing comes first. Offsets count from the
    // magic, which puts each header field 4 bytes later than in the DDS structure.
    memset(out, 0, kDdsHeaderSize);
    memcpy(out, "DDS ", 4);
    PutU32(out + 4, 124);       // dwSize
    PutU32(out + 8, 0x1007);    // caps, height, width, pixel format
    PutU32(out + 12, height);
    PutU32(out + 16, width);
    PutU32(out + 76, 32);       // ddspf.dwSize
    PutU32(out + 80, 0x41);     // RGB with alpha
    PutU32(out + 88, 32);       // bits per pixel
    // The masks apply to a little-endian 32-bit pixel, so red is byte 2, where ConvertPixels puts
    // it.
    PutU32(out + 92, 0xFF0000); // red mask
    PutU32(out + 96, 0xFF00);
    PutU32(out + 100, 0xFF);
    PutU32(out + 104, 0xFF000000u);
}

// Walks the entries from the source's current position, which must be the archive's start, and
// returns the unpacked pixel size, or 0 on failure. With pixels null it only reports size, sides
// and format, so a caller can allocate before a second call on a fresh source. Data that ends
// early still returns the full size. Of entries with the same name the first counts.
uint64_t KilnLagLoader::ReadEntryFrom(const LagSource& source, const char* image, uint32_t* width, uint32_t* height,
                                      void* pixels, uint32_t* format)
{
    if (!image) return 0;
    uint8_t head[kLagHeaderSize];
    if (source.read(source.context, sizeof(head), head) != sizeof(head) || memcmp(head, "LAG\0", 4) != 0) return 0;
    for (;;) {
        uint8_t raw[sizeof(LagEntry)] = {};
        if (source.read(source.context, sizeof(raw), raw) != sizeof(raw)) return 0; // end (or a torn header)
        const uint32_t w = ReadU32(raw + 16), h = ReadU32(raw + 20), f = ReadU32(raw + 24);
        const uint32_t dataSize = ReadU32(raw + 28);
        if (!NameMatches(reinterpret_cast<const char*>(raw), image)) {
            // The source stands just after this entry's header, so skipping its data leads to the
            // next header.
            if (!source.skip(source.context, dataSize)) return 0;
            continue;
        }
        const uint64_t size = GetPixelBytes(w, h, f);
        // A matching entry with a bad format or size ends the search; later entries are not tried.
        if (size == 0) return 0;
        if (width) *width = w;
        if (height) *height = h;
        if (format) *format = f;
        if (pixels) {
            uint8_t* out = static_cast<uint8_t*>(pixels);
            size_t got;
            if (IsPacked(f)) {
                // The entry's coded bytes, no more than the pixels could ever take.
                const uint64_t limit = LZSS::MaxCodedBytes(size);
                std::vector<uint8_t> coded(size_t(dataSize < limit ? dataSize : limit));
                // Shrinks the buffer to what was really read, so the decoder is not given the zero
                // bytes that would fill the rest.
                if (!coded.empty()) coded.resize(source.read(source.context, coded.size(), coded.data()));
                got = LZSS::DecodeStreamPrefix(coded.data(), coded.size(), out, size_t(size));
            } else {
                // Only the entry's own data is read: a header claiming more pixels than its data
                // holds must not read the next entry as pixels.
                const uint64_t want = size < dataSize ? size : dataSize;
                got = source.read(source.context, size_t(want), out);
            }
            if (got < size) memset(out + got, 0, size_t(size - got)); // missing pixels stay 0
        }
        return size;
    }
}

// Each call opens the archive anew, so the walk begins at the header both times LoadWith calls it.
uint64_t KilnLagLoader::ReadEntry(const char* archive, const char* image, uint32_t* width, uint32_t* height,
                                  void* pixels, uint32_t* format)
{
    KilnFileStream* stream = KilnFile::Open(1, archive);
    if (!stream) return 0;
    const LagSource source{stream, StreamRead, StreamSkip};
    const uint64_t size = ReadEntryFrom(source, image, width, height, pixels, format);
    KilnFile::Close(stream);
    return size;
}

// Reads twice through read: first for the size, then into a buffer of that size. The old image is
// freed first and the members are set last, so a failure leaves the loader empty. Returns null on
// success, else the error text.
template <typename ReadFn>
const char* KilnLagLoader::LoadWith(const char* image, ReadFn read)
{
    Free();
    char name[sizeof(LagEntry::name) + 1];
    // name has 17 bytes, so a 16-character name passes here; NameMatches then refuses it, which
    // ends in the same error.
    if (!image || strlen(image) >= sizeof(name)) return kErrorLoad;
    strcpy(name, image);
    // Only the wanted name is lowered, ASCII letters alone. The comparison is exact, so an entry
    // is found only if its stored name has no capital A-Z.
    for (char* p = name; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = char(*p - 'A' + 'a');

    uint32_t w = 0, h = 0, f = 0;
    const uint64_t size = read(name, &w, &h, nullptr, &f);
    if (size == 0) return kErrorLoad;
    const uint64_t imageSize = uint64_t(w) * h * 4 + kDdsHeaderSize;
    // Matters where size_t is 32 bits: the casts below would otherwise cut the sizes and allocate
    // too little.
    if (size > SIZE_MAX || imageSize > SIZE_MAX) return SJ(kErrorMemoryUtf8);

    void* pixels = KILN_ALLOC(size_t(size), kTagLag);
    if (!pixels) return SJ(kErrorMemoryUtf8);
    uint32_t w2 = 0, h2 = 0, f2 = 0;
    // The conversion uses the sides and format of the first read, so a second read that disagrees
    // is an error.
    if (read(name, &w2, &h2, pixels, &f2) != size || w2 != w || h2 != h || f2 != f) {
        KilnMemory::QuickFree(pixels);
        return kErrorLoad;
    }
    auto* block = static_cast<uint8_t*>(KILN_ALLOC(size_t(imageSize), kTagLag));
    if (!block) {
        KilnMemory::QuickFree(pixels);
        return SJ(kErrorMemoryUtf8);
    }
    ConvertPixels(w, h, f, pixels, reinterpret_cast<uint32_t*>(block + kDdsHeaderSize));
    WriteDdsHeader(block, w, h);
    KilnMemory::QuickFree(pixels);
    image_ = block;
    imageSize_ = size_t(imageSize);
    width_ = w;
    height_ = h;
    // Bytes a row of the converted image, 4 a pixel whatever the source format.
    pitch_ = w * 4;
    return nullptr;
}

const char* KilnLagLoader::Load(const char* archive, const char* image)
{
    return LoadWith(image, [archive](const char* name, uint32_t* w, uint32_t* h, void* px, uint32_t* f) {
        return ReadEntry(archive, name, w, h, px, f);
    });
}

const char* KilnLagLoader::LoadFromMemory(const void* archive, size_t size, const char* image)
{
    return LoadWith(image, [archive, size](const char* name, uint32_t* w, uint32_t* h, void* px, uint32_t* f) {
        // Made inside the lambda so that both reads start at offset 0. A null archive counts as
        // empty, so its header read falls short and the load fails.
        MemoryCursor cursor{static_cast<const uint8_t*>(archive), archive ? size : 0, 0};
        const LagSource source{&cursor, MemoryRead, MemorySkip};
        return ReadEntryFrom(source, name, w, h, px, f);
    });
}

// Forgets the block without freeing it; Free is the one that releases it.
void KilnLagLoader::Clear()
{
    image_ = nullptr;
    imageSize_ = 0;
    width_ = height_ = pitch_ = 0;
}

void KilnLagLoader::Free()
{
    KilnMemory::QuickFree(image_);
    Clear();
}
