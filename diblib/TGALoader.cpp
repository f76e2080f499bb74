// TGALoader: uncompressed and run-length TGA pictures, colour-mapped, true-colour and grey.
#include "diblib/TGALoader.h"

#include "diblib/Dib.h"
#include "files/CResourceLoader.h"
#include "platform/KilnMemory.h"
#include "platform/ShiftJis.h"
#include "runtime/SystemManager.h"

#include <cstring>

namespace TGALoader {

namespace {

// The reader's state for the one load in progress.
const uint8_t* gData = nullptr;
size_t gSize = 0;
size_t gPos = 0;
void* gOwned = nullptr; // the buffer of a file load, released at its end

// Copies count bytes on from the read position; 0 (nothing read) when fewer remain.
size_t Read(size_t count, void* destination)
{
    if (count > gSize - gPos) return 0;
    memcpy(destination, gData + gPos, count);
    gPos += count;
    return count;
}

bool Skip(uint64_t count)
{
    if (count > gSize - gPos) return false;
    gPos += static_cast<size_t>(count);
    return true;
}

void ReleaseFile()
{
    KilnMemory::QuickFree(gOwned);
    gOwned = nullptr;
    gData = nullptr;
    gSize = gPos = 0;
}

bool IsTrueColorDepth(int depth) { return depth == 16 || depth == 24 || depth == 32; }

// Types 1 and 9: 24-bit entries into the palette from the first entry index on. Entries that
// would land beyond index 255 are skipped past, so the pixels after the map are still found.
bool ReadColorMap(const TgaHeader& h, Dib& dib)
{
    RgbQuad* pal = dib.Palette();
    for (unsigned i = 0; i < h.mapLength; ++i) {
        uint8_t e[3];
        if (!Read(3, e)) return false;
        const unsigned at = h.firstMapIndex + i;
        if (at < 256) pal[at] = RgbQuad{e[0], e[1], e[2], 0};
    }
    return true;
}

bool SkipColorMap(const TgaHeader& h)
{
    if (h.colorMapType == 0) return true;
    return Skip(static_cast<uint64_t>(h.mapLength) * BytesPerMapEntry(h.mapEntrySize));
}

// Uncompressed rows, the file's row order kept as the Dib's memory order.
bool ReadRows(const TgaHeader& h, Dib& dib)
{
    const size_t rowBytes = static_cast<size_t>(h.width) * (h.pixelDepth / 8);
    const size_t pitch = static_cast<size_t>(dib.GetPitch());
    for (int y = 0; y < h.height; ++y)
        if (!Read(rowBytes, dib.Bits() + y * pitch)) return false;
    return true;
}

bool CreateFor(const TgaHeader& h, Dib& dib, bool keepFileOrder)
{
    // An uncompressed picture must fit in what is left of the file: refuse a short one before
    // allocating its rows.
    if (keepFileOrder) {
        const uint64_t map = h.colorMapType ? uint64_t(h.mapLength) * BytesPerMapEntry(h.mapEntrySize) : 0;
        const uint64_t rows = uint64_t(h.width) * h.height * (h.pixelDepth / 8);
        if (map + rows > gSize - gPos) return false;
    }
    const bool topFirst = (h.descriptor & 0x20) != 0;
    const int height = keepFileOrder && topFirst ? -int(h.height) : int(h.height);
    return dib.Create(h.width, height, h.pixelDepth);
}

// Run-length packets; a packet may run on across rows, and decoding ends as soon as the last
// row is complete. Rows are placed upright in a bottom-up Dib.
bool ReadRle(const TgaHeader& h, Dib& dib)
{
    const int bpp = h.pixelDepth / 8;
    const bool topFirst = (h.descriptor & 0x20) != 0;
    const int width = h.width, height = h.height;
    int done = 0; // rows completed
    int column = 0;
    uint8_t* row = dib.GetRow(topFirst ? 0 : height - 1);
    auto put = [&](const uint8_t* px) {
        memcpy(row + column * bpp, px, bpp);
        if (++column == width) {
            column = 0;
            if (++done < height) row = dib.GetRow(topFirst ? done : height - 1 - done);
        }
    };
    while (done < height) {
        uint8_t b;
        if (!Read(1, &b)) return false;
        const int count = (b & 0x7F) + 1;
        uint8_t px[4];
        if (b & 0x80) {
            if (!Read(bpp, px)) return false;
            for (int i = 0; i < count && done < height; ++i) put(px);
        } else {
            for (int i = 0; i < count && done < height; ++i) {
                if (!Read(bpp, px)) return false;
                put(px);
            }
        }
    }
    return true;
}

bool ReadColorMapped(const TgaHeader& h, Dib& dib, bool rle)
{
    if (h.pixelDepth != 8) return false;
    if (!CreateFor(h, dib, !rle)) return false;
    if (h.colorMapType == 0 || h.mapEntrySize != 24) return false;
    if (!ReadColorMap(h, dib)) return false;
    return rle ? ReadRle(h, dib) : ReadRows(h, dib);
}

bool ReadTrueColor(const TgaHeader& h, Dib& dib, bool rle)
{
    if (!IsTrueColorDepth(h.pixelDepth)) return false;
    if (!CreateFor(h, dib, !rle)) return false;
    if (!SkipColorMap(h)) return false;
    return rle ? ReadRle(h, dib) : ReadRows(h, dib);
}

bool ReadGrey(const TgaHeader& h, Dib& dib)
{
    if (h.pixelDepth != 8) return false;
    if (!CreateFor(h, dib, true)) return false;
    dib.SetGreyPalette();
    if (!SkipColorMap(h)) return false;
    return ReadRows(h, dib);
}

bool Decode(Dib& dib)
{
    if (gSize < kHeaderSize) return false;
    const TgaHeader h = ParseHeader(gData);
    gPos = kHeaderSize;
    if (!Skip(h.idLength)) return false;
    switch (h.imageType) {
    case 1: return ReadColorMapped(h, dib, false);
    case 2: return ReadTrueColor(h, dib, false);
    case 3: return ReadGrey(h, dib);
    case 9: return ReadColorMapped(h, dib, true);
    case 10: return ReadTrueColor(h, dib, true);
    default: return false;
    }
}

} // namespace

TgaHeader ParseHeader(const uint8_t* p)
{
    auto u16 = [&](int at) { return static_cast<uint16_t>(p[at] | (p[at + 1] << 8)); };
    TgaHeader h;
    h.idLength = p[0];
    h.colorMapType = p[1];
    h.imageType = p[2];
    h.firstMapIndex = u16(3);
    h.mapLength = u16(5);
    h.mapEntrySize = p[7];
    h.xOrigin = u16(8);
    h.yOrigin = u16(10);
    h.width = u16(12);
    h.height = u16(14);
    h.pixelDepth = p[16];
    h.descriptor = p[17];
    return h;
}

int BytesPerMapEntry(int bits)
{
    switch (bits) {
    case 8: return 1;
    case 15:
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return (bits + 7) / 8;
    }
}

bool LoadFromMemory(const void* data, size_t size, Dib& dib)
{
    if (!data) return false;
    gData = static_cast<const uint8_t*>(data);
    gSize = size;
    gPos = 0;
    const bool ok = Decode(dib);
    gData = nullptr;
    gSize = gPos = 0;
    return ok;
}

bool Load(const char* path, Dib& dib)
{
    ReleaseFile();
    void* buffer = nullptr;
    size_t size = 0;
    if (!CResourceLoader::Load(path, &buffer, &size)) {
        SystemManager::Trace(SJ("TGALoader/%s:TGAのロードに失敗しました"), path ? path : "");
        return false;
    }
    gOwned = buffer;
    gData = static_cast<const uint8_t*>(buffer);
    gSize = size;
    gPos = 0;
    const bool ok = Decode(dib);
    ReleaseFile();
    return ok;
}

} // namespace TGALoader
