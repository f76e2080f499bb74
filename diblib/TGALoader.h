// TGALoader: reads TGA pictures (image types 1, 2, 3, 9 and 10, either row order) into a Dib.
// The whole file is read at once through the resource loader (loose file, else the folder's
// pack). One load at a time: the reader keeps its file buffer and position between its steps.
#pragma once
#include <cstddef>
#include <cstdint>

class Dib;

struct TgaHeader {
    uint8_t idLength;
    uint8_t colorMapType;
    uint8_t imageType;
    uint16_t firstMapIndex;
    uint16_t mapLength;
    uint8_t mapEntrySize;
    uint16_t xOrigin;
    uint16_t yOrigin;
    uint16_t width;  // read unsigned: 1 .. 65535 (the Dib limits apply)
    uint16_t height;
    uint8_t pixelDepth;
    uint8_t descriptor; // bit 5: the first stored row is the top row
};

namespace TGALoader {

constexpr size_t kHeaderSize = 18;

// True when the picture is in the Dib. A file that cannot be read is traced; every other
// refusal is silent.
bool Load(const char* path, Dib& dib);
// The same from a whole file in memory.
bool LoadFromMemory(const void* data, size_t size, Dib& dib);

TgaHeader ParseHeader(const uint8_t* bytes);
// Bytes of one colour-map entry: 8 bits 1, 15/16 bits 2, 24 bits 3, 32 bits 4; other sizes
// take the whole bytes their bits need.
int BytesPerMapEntry(int bits);

} // namespace TGALoader
