// Dib: blocks, header, rows, BMP reading and writing, expansion to 32 bits.
#include "diblib/Dib.h"

#include "diblib/TGALoader.h"
#include "files/AtomicFile.h"
#include "platform/KilnMemory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Sizes of the two headers at the front of a BMP file. Both are handled as byte arrays with fixed
// offsets, because the 14 bytes of the first leave the 32-bit fields of the second off their
// natural alignment.
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Read32(const uint8_t* p)
{
    // Each byte is widened to unsigned 32 bits before its shift; as a plain int, a byte of 128 or
    // more moved up 24 places would reach the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
void Write16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Write32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The one gate for pixel depths: sizes, the BMP reader and writer and the expansions refuse what
// it refuses, so ExpandRow may treat its default case as 32 bits.
bool IsDibDepth(int depth)
{
    return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// An unknown depth gives 0, which matches no caller's mask.
unsigned MaskBit(int depth)
{
    switch (depth) {
    case 1: return kDibMask1;
    case 4: return kDibMask4;
    case 8: return kDibMask8;
    case 16: return kDibMask16;
    case 24: return kDibMask24;
    case 32: return kDibMask32;
    default: return 0;
    }
}

int FullPalette(int depth) { return depth <= 8 ? 1 << depth : 0; }

// Pitch and block size in 64 bits; false when outside the library's limits.
bool BlockSize(int64_t width, int64_t height, int depth, uint64_t* pitch, uint64_t* bytes)
{
    // Negated in 64 bits, so even the lowest 32-bit height, which has no positive counterpart in
    // 32 bits, turns positive and then fails the side limit.
    if (height < 0) height = -height;
    if (width <= 0 || height <= 0 || width > kDibMaxSide || height > kDibMaxSide || !IsDibDepth(depth)) return false;
    // Rows are padded to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, 16 bytes.
    const uint64_t p = ((static_cast<uint64_t>(width) * depth + 31) / 32) * 4;
    const uint64_t b = p * static_cast<uint64_t>(height);
    // The side limit alone does not bound the block: 32768 x 32768 takes 2^27 bytes at 1 bit and
    // passes, but 2^30 at 8 bits and is refused.
    if (b > kDibMaxBytes) return false;
    *pitch = p;
    *bytes = b;
    return true;
}

// Returns a block to the allocator it came from: kind 1 to the pool, other kinds to the C heap. A
// wrong kind would hand one allocator's memory to the other.
void Release(uint8_t* block, DibAllocKind kind)
{
    if (!block) return;
    if (kind == DibPoolBlock)
        KilnMemory::QuickFree(block);
    else
        free(block);
}

// Reads pieces of a file held in memory, never past its end.
struct ByteReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
    bool Take(void* out, size_t n)
    {
        // Compared by subtraction, since pos + n could wrap for a huge n; this relies on pos never
        // exceeding size. On failure nothing is copied and pos stays put.
        if (n > size - pos) return false;
        memcpy(out, data + pos, n);
        pos += n;
        return true;
    }
};

// RLE8 over the whole pixel block: runs may continue into the next row's bytes, but every
// write stays inside the block (a command reaching past its end is cut there).
void DecodeRle8(const uint8_t* in, size_t inSize, uint8_t* out, uint64_t pitch, int64_t rows)
{
    const uint64_t total = pitch * static_cast<uint64_t>(rows);
    uint64_t r = 0, x = 0;
    size_t i = 0;
    auto put = [&](uint8_t v) {
        const uint64_t at = r * pitch + x;
        if (at < total) out[at] = v;
        ++x;
    };
    // Commands are byte pairs. A non-zero first byte repeats the second, so 3, 7 writes 7, 7, 7; a
    // zero makes the second byte an escape. When the data ends early, the pixels written so far
    // stay and no failure is reported.
    while (r < static_cast<uint64_t>(rows) && i + 1 < inSize) {
        const uint8_t n = in[i], v = in[i + 1];
        i += 2;
        if (n > 0) {
            for (int k = 0; k < n; ++k) put(v);
            continue;
        }
        // Escape 0 moves to the next row. The rest of the current one keeps what the block held,
        // which is zero as LoadBmpFromMemory allocates it.
        if (v == 0) {
            ++r;
            x = 0;
        } else if (v == 1) {
            break;
        } else if (v == 2) {
            // Escape 2 takes a step right and a step in rows from the next two bytes; the pixels
            // jumped over are not written.
            if (i + 1 >= inSize) break;
            x += in[i];
            r += in[i + 1];
            i += 2;
        } else {
            // Escapes from 3 up copy that many literal bytes, followed by a filler byte when the
            // count is odd: 3 literals occupy 4 bytes. If the filler is absent at the very end, i
            // lands one past inSize and the loop test stops before another read.
            const size_t len = v;
            if (len > inSize - i) break;
            for (size_t k = 0; k < len; ++k) put(in[i + k]);
            i += len + (len & 1);
        }
    }
}

} // namespace

Dib::Dib() = default;
Dib::~Dib()
{
    FreeInfo();
    FreeBits();
}

// Releases to the C heap, so it fits the malloc buffers returned by methods such as ToArgbBuffer
// and EncodeBmp, not a block of kind DibPoolBlock.
void Dib::FreeBlock(void* block) { free(block); }

// Clearing pointer and kind makes a repeated call do nothing, and makes the size, depth and
// palette getters report 0 or null until a new block arrives.
void Dib::FreeInfo()
{
    Release(info_, infoKind_);
    info_ = nullptr;
    infoKind_ = DibNoBlock;
}

void Dib::FreeBits()
{
    Release(bits_, bitsKind_);
    bits_ = nullptr;
    bitsKind_ = DibNoBlock;
}

// On success the Dib owns both blocks and releases each by its given kind; on false they remain
// the caller's. The old blocks go before the new pointers are stored, so a block this Dib already
// holds must not be passed in.
bool Dib::Attach(void* info, DibAllocKind infoKind, void* bits, DibAllocKind bitsKind)
{
    if (!info || !bits) return false;
    FreeInfo();
    FreeBits();
    info_ = static_cast<uint8_t*>(info);
    infoKind_ = infoKind;
    bits_ = static_cast<uint8_t*>(bits);
    bitsKind_ = bitsKind;
    return true;
}

// A negative height is kept as given. The byte count fits biSizeImage because BlockSize stops at
// 2^28. On false the header is untouched.
bool Dib::InitInfoHeader(BitmapInfoHeader* h, int width, int height, int depth)
{
    uint64_t pitch = 0, bytes = 0;
    if (!h || !BlockSize(width, height, depth, &pitch, &bytes)) return false;
    memset(h, 0, sizeof(*h));
    h->biSize = kInfoHeaderSize;
    h->biWidth = width;
    h->biHeight = height;
    h->biPlanes = 1;
    h->biBitCount = static_cast<uint16_t>(depth);
    h->biCompression = 0;
    h->biSizeImage = static_cast<uint32_t>(bytes);
    h->biClrUsed = static_cast<uint32_t>(FullPalette(depth));
    return true;
}

uint8_t* Dib::CreateInfo(int width, int height, int depth)
{
    BitmapInfoHeader h;
    if (!InitInfoHeader(&h, width, height, depth)) return nullptr;
    const size_t size = kInfoHeaderSize + 4u * h.biClrUsed;
    // Zeroed memory supplies black for the entries not set below, entry 0 at 1 bit included. An
    // 8-bit block takes 40 + 4 * 256 = 1064 bytes.
    uint8_t* info = static_cast<uint8_t*>(calloc(1, size));
    if (!info) return nullptr;
    memcpy(info, &h, sizeof(h));
    RgbQuad* pal = reinterpret_cast<RgbQuad*>(info + kInfoHeaderSize);
    if (depth == 1) {
        pal[1] = RgbQuad{255, 255, 255, 0};
    } else if (depth == 8) {
        for (int i = 0; i < 256; ++i) pal[i] = RgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    }
    return info;
}

uint8_t* Dib::AllocBits(const BitmapInfoHeader& h)
{
    // The size is worked out from width, height and depth, not from biSizeImage, so that field may
    // hold anything.
    uint64_t pitch = 0, bytes = 0;
    if (!BlockSize(h.biWidth, h.biHeight, h.biBitCount, &pitch, &bytes)) return nullptr;
    return static_cast<uint8_t*>(malloc(static_cast<size_t>(bytes)));
}

bool Dib::Create(int width, int height, int depth)
{
    // The old blocks go first, so the earlier picture is lost if an allocation fails; ReplaceWith
    // serves callers that must keep it.
    FreeInfo();
    FreeBits();
    uint8_t* info = CreateInfo(width, height, depth);
    if (!info) return false;
    uint8_t* bits = AllocBits(*reinterpret_cast<BitmapInfoHeader*>(info));
    if (!bits) {
        free(info);
        return false;
    }
    return Attach(info, DibGlobalFixed, bits, DibGlobalFixed);
}

bool Dib::ReplaceWith(int width, int height, int depth)
{
    Dib fresh;
    if (!fresh.Create(width, height, depth)) return false;
    Attach(fresh.info_, fresh.infoKind_, fresh.bits_, fresh.bitsKind_);
    // The temporary has to forget the blocks before it goes out of scope, or its destructor would
    // free what this Dib now holds.
    fresh.info_ = fresh.bits_ = nullptr;
    fresh.infoKind_ = fresh.bitsKind_ = DibNoBlock;
    return true;
}

int Dib::Width() const { return info_ ? Header()->biWidth : 0; }
int Dib::Height() const { return info_ ? Header()->biHeight : 0; }
int Dib::AbsHeight() const
{
    const int h = Height();
    return h < 0 ? -h : h;
}
int Dib::Depth() const { return info_ ? Header()->biBitCount : 0; }
int Dib::PaletteCount() const
{
    if (!info_ || Depth() > 8) return 0;
    // A biClrUsed of 0 in an attached header stands for the full palette, 256 entries at 8 bits.
    return static_cast<int>(Header()->biClrUsed ? Header()->biClrUsed : FullPalette(Depth()));
}
// The palette is found through biSize, so an attached header longer than 40 bytes works too. Above
// 8 bits the pointer is still non-null but no entry may be read; PaletteCount gives the limit.
RgbQuad* Dib::Palette() { return info_ ? reinterpret_cast<RgbQuad*>(info_ + Header()->biSize) : nullptr; }
const RgbQuad* Dib::Palette() const
{
    return info_ ? reinterpret_cast<const RgbQuad*>(info_ + Header()->biSize) : nullptr;
}

// The same rounding as in BlockSize, but in int; within the side limit it cannot overflow, as
// 32768 pixels at 32 bits are 2^20 bits.
int Dib::PitchFor(int width, int depth) { return ((width * depth + 31) / 32) * 4; }
int Dib::GetPitch() const { return info_ ? PitchFor(Width(), Depth()) : 0; }

uint8_t* Dib::GetRow(int y)
{
    const size_t pitch = static_cast<size_t>(GetPitch());
    // With 3 rows stored bottom-up, y = 0 lies at row 2 of the block; top-down rows keep their
    // number.
    return IsTopDown() ? bits_ + y * pitch : bits_ + (AbsHeight() - 1 - y) * pitch;
}
const uint8_t* Dib::GetRow(int y) const { return const_cast<Dib*>(this)->GetRow(y); }

void Dib::SetGreyPalette()
{
    if (!info_) return;
    RgbQuad* pal = Palette();
    const int depth = Depth();
    const int count = PaletteCount();
    // The count test keeps an attached palette shorter than 2^depth from being overrun.
    auto set = [&](int i, int v) {
        if (i < count) pal[i] = RgbQuad{uint8_t(v), uint8_t(v), uint8_t(v), 0};
    };
    if (depth == 1) {
        set(0, 0);
        set(1, 255);
    } else if (depth == 4) {
        for (int i = 0; i < 16; ++i) set(i, 17 * i);
    } else if (depth == 8) {
        for (int i = 0; i < 256; ++i) set(i, i);
    }
}

// --- BMP files ------------------------------------------------------------------------------

bool Dib::LoadBmp(const char* path, unsigned depthMask)
{
    FreeInfo();
    FreeBits();
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) return false;
    bool ok = false;
    if (fseek(f, 0, SEEK_END) == 0) {
        const long end = ftell(f);
        // Allows 1 MB above the largest pixel block for headers and palette, and turns away a huge
        // file before memory is requested. A failed ftell gives -1, caught by end > 0.
        if (end > 0 && static_cast<uint64_t>(end) <= kDibMaxBytes + (uint64_t(1) << 20) && fseek(f, 0, SEEK_SET) == 0) {
            const size_t size = static_cast<size_t>(end);
            void* buffer = KILN_ALLOC(size, kDibWorkTag);
            // The parser copies header, palette and pixels into blocks of its own, so the buffer
            // can be released right after. A short read counts as failure.
            if (buffer && fread(buffer, 1, size, f) == size) ok = LoadBmpFromMemory(buffer, size, depthMask);
            KilnMemory::QuickFree(buffer);
        }
    }
    fclose(f);
    return ok;
}

bool Dib::LoadBmpFromMemory(const void* data, size_t size, unsigned depthMask)
{
    FreeInfo();
    FreeBits();
    if (!data) return false;
    ByteReader in{static_cast<const uint8_t*>(data), size, 0};
    uint8_t fh[kFileHeaderSize];
    uint8_t ih[kInfoHeaderSize];
    if (!in.Take(fh, sizeof(fh)) || fh[0] != 'B' || fh[1] != 'M') return false;
    if (!in.Take(ih, sizeof(ih)) || Read32(ih) != kInfoHeaderSize) return false;
    const uint32_t offBits = Read32(fh + 10);

    BitmapInfoHeader h;
    h.biSize = kInfoHeaderSize;
    h.biWidth = static_cast<int32_t>(Read32(ih + 4));
    h.biHeight = static_cast<int32_t>(Read32(ih + 8));
    h.biPlanes = Read16(ih + 12);
    h.biBitCount = Read16(ih + 14);
    h.biCompression = Read32(ih + 16);
    h.biSizeImage = Read32(ih + 20);
    h.biXPelsPerMeter = static_cast<int32_t>(Read32(ih + 24));
    h.biYPelsPerMeter = static_cast<int32_t>(Read32(ih + 28));
    h.biClrUsed = Read32(ih + 32);
    h.biClrImportant = Read32(ih + 36);

    // Only plain pixels (0) and RLE8 (1) are read. Files with colour masks are refused, so
    // ExpandRow can take 16-bit pixels as x1r5g5b5.
    if (h.biCompression != 0 && h.biCompression != 1) return false;
    const int depth = h.biBitCount;
    if (!IsDibDepth(depth) || !(MaskBit(depth) & depthMask)) return false;
    uint64_t pitch = 0, bytes = 0;
    if (!BlockSize(h.biWidth, h.biHeight, depth, &pitch, &bytes)) return false;
    // Saved because biSizeImage is overwritten below with the decoded size, while the RLE path
    // still needs the stored length.
    const uint32_t compressedSize = h.biSizeImage;

    // The palette in memory always has 2^depth entries (zero beyond those in the file), so
    // every index finds one; entries past 2^depth in the file are skipped.
    const uint64_t fileEntries = depth <= 8 ? (h.biClrUsed ? h.biClrUsed : static_cast<uint64_t>(FullPalette(depth))) : 0;
    const int entries = FullPalette(depth);
    // Done in 64 bits: biClrUsed comes straight from the file, and four times a value near 2^32
    // would wrap in 32. It also keeps the later step over the palette inside the data.
    if (fileEntries * 4 > size - in.pos) return false;
    h.biClrUsed = static_cast<uint32_t>(entries);
    h.biSizeImage = static_cast<uint32_t>(bytes);
    const bool rle = h.biCompression == 1;
    h.biCompression = 0;

    uint8_t* info = static_cast<uint8_t*>(calloc(1, kInfoHeaderSize + 4u * entries));
    // RLE data may skip pixels, so its block starts zeroed; plain data overwrites every byte.
    uint8_t* bits = static_cast<uint8_t*>(rle ? calloc(1, static_cast<size_t>(bytes)) : malloc(static_cast<size_t>(bytes)));
    bool ok = info && bits;
    if (ok) {
        memcpy(info, &h, sizeof(h));
        // An 8-bit file with 16 entries has 64 bytes copied; one with 300 has 1024 copied, while
        // pos still moves on by 1200.
        const size_t readEntries = static_cast<size_t>(fileEntries < static_cast<uint64_t>(entries) ? fileEntries : entries);
        memcpy(info + kInfoHeaderSize, in.data + in.pos, readEntries * 4);
        in.pos += static_cast<size_t>(fileEntries) * 4;
        // An offset of 0 means the pixels follow the palette directly. Another value counts from
        // the start of the file and must not exceed its size, or size - pos would wrap in the
        // reads below.
        if (offBits != 0) {
            if (offBits > size) ok = false;
            else in.pos = offBits;
        }
    }
    if (ok && !rle) {
        ok = in.Take(bits, static_cast<size_t>(bytes));
    } else if (ok) {
        const size_t rest = size - in.pos;
        // A stored size of 0 means the data runs to the end of the file; any other must fit in
        // what is left.
        const size_t n = compressedSize ? compressedSize : rest;
        ok = n <= rest;
        if (ok) DecodeRle8(in.data + in.pos, n, bits, pitch, h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight);
    }
    if (!ok) {
        free(info);
        free(bits);
        return false;
    }
    return Attach(info, DibGlobalFixed, bits, DibGlobalFixed);
}

uint8_t* Dib::EncodeBmp(size_t* outSize) const
{
    if (IsEmpty() || !IsDibDepth(Depth())) return nullptr;
    const size_t pitch = static_cast<size_t>(GetPitch());
    const size_t rows = static_cast<size_t>(AbsHeight());
    const size_t entries = static_cast<size_t>(PaletteCount());
    // Pixels start straight after the palette: at 14 + 40 + 4 * 256 = 1078 for 8 bits with a full
    // palette, at 54 for 24 bits.
    const size_t offBits = kFileHeaderSize + kInfoHeaderSize + 4 * entries;
    const size_t total = offBits + pitch * rows;
    uint8_t* out = static_cast<uint8_t*>(malloc(total));
    if (!out) return nullptr;
    out[0] = 'B';
    out[1] = 'M';
    Write32(out + 2, static_cast<uint32_t>(total));
    Write32(out + 6, 0);
    Write32(out + 10, static_cast<uint32_t>(offBits));
    const BitmapInfoHeader* h = Header();
    uint8_t* ih = out + kFileHeaderSize;
    Write32(ih + 0, kInfoHeaderSize);
    Write32(ih + 4, static_cast<uint32_t>(h->biWidth));
    // Written positive whatever the order in memory, to match the bottom-first copy below; a
    // top-down bitmap therefore reads back as bottom-up.
    Write32(ih + 8, static_cast<uint32_t>(AbsHeight()));
    Write16(ih + 12, h->biPlanes);
    Write16(ih + 14, h->biBitCount);
    Write32(ih + 16, 0);
    Write32(ih + 20, static_cast<uint32_t>(pitch * rows));
    Write32(ih + 24, static_cast<uint32_t>(h->biXPelsPerMeter));
    Write32(ih + 28, static_cast<uint32_t>(h->biYPelsPerMeter));
    Write32(ih + 32, h->biClrUsed);
    Write32(ih + 36, h->biClrImportant);
    if (entries) memcpy(out + kFileHeaderSize + kInfoHeaderSize, Palette(), 4 * entries);
    uint8_t* px = out + offBits;
    for (size_t y = 0; y < rows; ++y) // bottom row first
        memcpy(px + y * pitch, GetRow(static_cast<int>(rows - 1 - y)), pitch);
    *outSize = total;
    return out;
}

bool Dib::SaveBmp(const char* path) const
{
    size_t size = 0;
    uint8_t* file = path ? EncodeBmp(&size) : nullptr;
    if (!file) return false;
    const bool ok = AtomicFile::Write(path, file, size);
    free(file);
    return ok;
}

namespace {

// One row of a bitmap of any library depth widened to 32-bit ARGB words (palette indices past
// the palette give opaque black).
void ExpandRow(const uint8_t* s, uint32_t* d, int w, int depth, const RgbQuad* pal, int entries)
{
    auto fromPalette = [&](unsigned i) -> uint32_t {
        if (static_cast<int>(i) >= entries) return 0xFF000000u;
        return 0xFF000000u | (uint32_t(pal[i].red) << 16) | (uint32_t(pal[i].green) << 8) | pal[i].blue;
    };
    // Depths below 32 get an opaque top byte, while 32-bit pixels keep whatever theirs holds, even
    // 0.
    switch (depth) {
    case 1:
        // The leftmost pixel is the top bit of its byte: x = 10 reads byte 1 shifted right by 7 -
        // 2 = 5.
        for (int x = 0; x < w; ++x) d[x] = fromPalette((s[x >> 3] >> (7 - (x & 7))) & 1);
        break;
    case 4:
        for (int x = 0; x < w; ++x) d[x] = fromPalette((s[x >> 1] >> ((x & 1) ? 0 : 4)) & 15);
        break;
    case 8:
        for (int x = 0; x < w; ++x) d[x] = fromPalette(s[x]);
        break;
    case 16:
        for (int x = 0; x < w; ++x) {
            // Red, green and blue take five bits each from bit 14 down; DibExpand5 turns 31 into
            // 255 and 16 into 132.
            const unsigned v = Read16(s + 2 * x);
            d[x] = 0xFF000000u | (uint32_t(DibExpand5((v >> 10) & 31)) << 16) | (uint32_t(DibExpand5((v >> 5) & 31)) << 8) |
                   DibExpand5(v & 31);
        }
        break;
    case 24:
        for (int x = 0; x < w; ++x, s += 3) d[x] = 0xFF000000u | (uint32_t(s[2]) << 16) | (uint32_t(s[1]) << 8) | s[0];
        break;
    default: memcpy(d, s, static_cast<size_t>(w) * 4); break; // 32 bits: the bytes are the word
    }
}

} // namespace

uint32_t* Dib::DecodeArgb(const void* data, size_t size, int* width, int* height)
{
    if (!data || !width || !height) return nullptr;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const bool bmp = size >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
    Dib dib;
    const bool ok = bmp ? dib.LoadBmpFromMemory(data, size, kDibMaskAll) : TGALoader::LoadFromMemory(data, size, dib);
    if (!ok) return nullptr;
    // Read before TakeArgb, which empties dib and so makes its size 0. The caller's outputs are
    // written only on success.
    const int w = dib.Width(), h = dib.AbsHeight();
    uint32_t* out = TakeArgb(dib);
    if (!out) return nullptr;
    *width = w;
    *height = h;
    return out;
}

uint32_t* Dib::TakeArgb(Dib& dib)
{
    if (dib.IsEmpty() || !IsDibDepth(dib.Depth())) return nullptr;
    const int w = dib.Width(), h = dib.AbsHeight();
    const size_t rowWords = static_cast<size_t>(w);
    uint32_t* out = nullptr;
    // The caller frees the result on the C heap, so a pool block cannot be handed over and takes
    // the copying branch.
    if (dib.Depth() == 32 && dib.bitsKind_ != DibPoolBlock) {
        // 32-bit rows are already the words: turned upright in place and the block handed over.
        if (!dib.IsTopDown()) {
            std::vector<uint32_t> spare(rowWords);
            auto* rows = reinterpret_cast<uint32_t*>(dib.bits_);
            // Swaps each row with its mirror; the middle row of an odd height stays. At 32 bits
            // the pitch is exactly w words, so rows can be counted in words.
            for (int y = 0; y < h / 2; ++y) {
                uint32_t* a = rows + static_cast<size_t>(y) * rowWords;
                uint32_t* b = rows + static_cast<size_t>(h - 1 - y) * rowWords;
                memcpy(spare.data(), a, rowWords * 4);
                memcpy(a, b, rowWords * 4);
                memcpy(b, spare.data(), rowWords * 4);
            }
        }
        out = reinterpret_cast<uint32_t*>(dib.bits_);
        // Ownership has passed to out, so the Dib must forget the block before FreeBits runs
        // below.
        dib.bits_ = nullptr;
        dib.bitsKind_ = DibNoBlock;
    } else {
        out = static_cast<uint32_t*>(malloc(rowWords * h * 4));
        if (!out) return nullptr;
        for (int y = 0; y < h; ++y)
            ExpandRow(dib.GetRow(y), out + static_cast<size_t>(y) * rowWords, w, dib.Depth(), dib.Palette(),
                      dib.PaletteCount());
    }
    dib.FreeInfo();
    dib.FreeBits();
    return out;
}

// --- Expansion ----------------------------------------------------------------------------

uint32_t* Dib::ToArgbBuffer() const
{
    if (IsEmpty() || !IsDibDepth(Depth())) return nullptr;
    const int w = Width(), rows = AbsHeight(), depth = Depth();
    uint32_t* out = static_cast<uint32_t*>(malloc(static_cast<size_t>(w) * rows * 4));
    if (!out) return nullptr;
    const size_t pitch = static_cast<size_t>(GetPitch());
    // Rows are taken in stored order, not through GetRow, so a conversion can put row r of the
    // result into row r of a new bitmap with the same signed height.
    for (int r = 0; r < rows; ++r)
        ExpandRow(bits_ + r * pitch, out + static_cast<size_t>(r) * w, w, depth, Palette(), PaletteCount());
    return out;
}

uint8_t* Dib::ToRgbBuffer() const
{
    uint32_t* argb = ToArgbBuffer();
    if (!argb) return nullptr;
    const size_t n = static_cast<size_t>(Width()) * AbsHeight();
    uint8_t* out = static_cast<uint8_t*>(malloc(n * 3));
    if (out) {
        for (size_t i = 0; i < n; ++i) {
            out[3 * i] = static_cast<uint8_t>(argb[i]);
            out[3 * i + 1] = static_cast<uint8_t>(argb[i] >> 8);
            out[3 * i + 2] = static_cast<uint8_t>(argb[i] >> 16);
        }
    }
    free(argb);
    return out;
}

uint8_t* Dib::ToGreyBuffer() const
{
    uint32_t* argb = ToArgbBuffer();
    if (!argb) return nullptr;
    const size_t n = static_cast<size_t>(Width()) * AbsHeight();
    uint8_t* out = static_cast<uint8_t*>(malloc(n));
    if (out) {
        for (size_t i = 0; i < n; ++i) {
            const uint32_t p = argb[i];
            // The weights add up to 256, so white gives 255 * 256 >> 8 = 255 and the result fits a
            // byte; pure green gives 255 * 146 >> 8 = 145.
            out[i] = static_cast<uint8_t>((((p >> 16) & 255) * 73 + ((p >> 8) & 255) * 146 + (p & 255) * 37) >> 8);
        }
    }
    free(argb);
    return out;
}

bool Dib::ConvertTo32()
{
    uint32_t* argb = ToArgbBuffer();
    if (!argb) return false;
    BitmapInfoHeader h;
    uint8_t* info = static_cast<uint8_t*>(calloc(1, kInfoHeaderSize));
    // All that can fail comes before Attach, so the old blocks survive a failure. The signed
    // height is kept because argb is in stored row order.
    if (!info || !InitInfoHeader(&h, Width(), Height(), 32)) {
        free(info);
        free(argb);
        return false;
    }
    memcpy(info, &h, sizeof(h));
    // 32-bit rows need no padding, so the packed buffer serves directly as the pixel block.
    return Attach(info, DibGlobalFixed, argb, DibGlobalFixed);
}

bool Dib::Convert(int depth, int mode)
{
    if (IsEmpty()) return false;
    // A bitmap already at the requested depth is converted all the same, so a coloured 8-bit one
    // can turn grey.
    switch (depth) {
    case 1: return ConvertTo1();
    case 4: return ConvertTo4(mode);
    case 8: return ConvertTo8(mode);
    case 16: return ConvertTo16(mode);
    case 24: return ConvertTo24();
    case 32: return ConvertTo32();
    default: return false;
    }
}
