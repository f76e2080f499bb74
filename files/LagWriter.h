// The writer of LAG image archives: used by tools/fontbuild to store glyph sheets and by the
// tests to make their fixtures. Packed pixel formats are stored as the bare LZSS stream of
// LZSS::EncodeStream (no "LZSS" header), which the LAG reader unpacks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace LagWriter {

// "LAG", a NUL and four zero bytes.
std::vector<uint8_t> NewArchive();

// Appends one image. pixels holds the unpacked bytes of the format (width x height x bytes per
// pixel, the layout of formats 0-3); a packed format (4-7) is LZSS-coded here. False, with
// nothing appended, for a name of 16 bytes or more, an unknown format or a wrong byte count.
bool AddImage(std::vector<uint8_t>& archive, const char* name, uint32_t width, uint32_t height, uint32_t format,
              const void* pixels, size_t size);

// Appends an entry exactly as given (header fields and data bytes unchecked), for damaged fixtures.
void AddRawEntry(std::vector<uint8_t>& archive, const char* name, uint32_t width, uint32_t height, uint32_t format,
                 uint32_t dataSize, const void* data, size_t size);

// 32-bit BGRA pixels turned into the bytes of format 0-3 (4-7 give the bytes of 0-3).
std::vector<uint8_t> FromBgra(uint32_t format, const uint32_t* bgra, size_t count);

} // namespace LagWriter
