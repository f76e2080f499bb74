// LAG archive writer; packed pixel formats are coded by the tools' LZSS encoder.
#include "files/LagWriter.h"

#include "files/KilnLagLoader.h"
#include "files/LzssEncoder.h"

#include <cstring>

namespace {

// Builds an archive in one growing byte vector: the 8-byte header comes first, then each image
// follows as a 32-byte entry header and its data, in the order added. Numbers pass through two
// helpers that emit the low byte first, whatever the host's byte order. The checked call validates
// and packs, then hands over to the raw call, which writes its fields as given. The colour
// conversion yields the unpacked bytes the checked call expects.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void PutU16(std::vector<uint8_t>& out, unsigned v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

} // namespace

namespace LagWriter {

std::vector<uint8_t> NewArchive()
{
    std::vector<uint8_t> a = {'L', 'A', 'G', 0, 0, 0, 0, 0};
    return a;
}

// dataSize goes into the header while size decides how many bytes are appended, so the two may
// differ; null data leaves the header alone.
void AddRawEntry(std::vector<uint8_t>& archive, const char* name, uint32_t width, uint32_t height, uint32_t format,
                 uint32_t dataSize, const void* data, size_t size)
{
    char field[16] = {};
    const size_t n = strnlen(name, sizeof(field));
    memcpy(field, name, n); // a full 16-byte name keeps no NUL (damaged fixtures need that)
    archive.insert(archive.end(), field, field + sizeof(field));
    PutU32(archive, width);
    PutU32(archive, height);
    PutU32(archive, format);
    PutU32(archive, dataSize);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (p) archive.insert(archive.end(), p, p + size);
}

bool AddImage(std::vector<uint8_t>& archive, const char* name, uint32_t width, uint32_t height, uint32_t format,
              const void* pixels, size_t size)
{
    if (!name || strlen(name) >= 16 || format > 7) return false;
    // Packed formats are measured unpacked too: a 2 x 2 image needs 2 * 2 * 8 = 32 bytes in format
    // 2 and in format 6.
    if (KilnLagLoader::GetPixelBytes(width, height, format) != size) return false;
    if (KilnLagLoader::IsPacked(format)) {
        const std::vector<uint8_t> coded = LZSS::EncodeStream(pixels, size);
        AddRawEntry(archive, name, width, height, format, uint32_t(coded.size()), coded.data(), coded.size());
    } else {
        AddRawEntry(archive, name, width, height, format, uint32_t(size), pixels, size);
    }
    return true;
}

std::vector<uint8_t> FromBgra(uint32_t format, const uint32_t* bgra, size_t count)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t c = bgra[i];
        const unsigned b = c & 0xFF, g = (c >> 8) & 0xFF, r = (c >> 16) & 0xFF, a = c >> 24;
        switch (format & 3) {
        case 0: // nibbles alpha, red, green, blue from the low bits up
            // Adding 127 before dividing rounds to the nearest step: 128 gives 2047 / 255 = 8.
            PutU16(out, (a * 15 + 127) / 255 | ((r * 15 + 127) / 255) << 4 | ((g * 15 + 127) / 255) << 8 |
                            ((b * 15 + 127) / 255) << 12);
            break;
        case 1: PutU32(out, c); break;
        case 2:
            // Times 257 repeats the byte in both halves, so 0x80 becomes 0x8080 and 255 reaches
            // the full 65535.
            for (unsigned v : {b, g, r, a}) PutU16(out, v * 257);
            break;
        default:
            // 255 is set apart because 255.5 / 255 would pass 1.0, the top of the range.
            for (unsigned v : {b, g, r, a}) {
                // The reader cuts toward zero, so aim at the middle of the byte's interval.
                const float f = v == 255 ? 1.0f : (float(v) + 0.5f) / 255.0f;
                uint32_t bits;
                memcpy(&bits, &f, 4);
                PutU32(out, bits);
            }
            break;
        }
    }
    return out;
}

} // namespace LagWriter
