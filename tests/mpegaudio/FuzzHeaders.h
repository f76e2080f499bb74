// Frame headers of every layer and version for the MPEG fuzz targets to build frames behind.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint8_t kFuzzHeaders[][4] = {
    {0xFF, 0xFB, 0x90, 0x64},  // MPEG-1 Layer III 128 kbit/s joint stereo
    {0xFF, 0xFB, 0x50, 0xC0},  // MPEG-1 Layer III 64 kbit/s single channel
    {0xFF, 0xFA, 0xE2, 0x74},  // MPEG-1 Layer III 320 kbit/s CRC, padding
    {0xFF, 0xF3, 0x80, 0x44},  // MPEG-2 Layer III 64 kbit/s 22.05 kHz joint stereo
    {0xFF, 0xF3, 0x40, 0xC4},  // MPEG-2 Layer III single channel
    {0xFF, 0xE3, 0x58, 0x74},  // MPEG 2.5 Layer III 8 kHz joint stereo
    {0xFF, 0xFD, 0xA4, 0x04},  // MPEG-1 Layer II 192 kbit/s 48 kHz stereo
    {0xFF, 0xFD, 0x80, 0x54},  // MPEG-1 Layer II 128 kbit/s joint stereo
    {0xFF, 0xF5, 0x80, 0x04},  // MPEG-2 Layer II
    {0xFF, 0xFF, 0xC0, 0x64},  // MPEG-1 Layer I 384 kbit/s joint stereo
    {0xFF, 0xFE, 0x80, 0xC0},  // MPEG-1 Layer I CRC single channel
};
inline constexpr size_t kFuzzHeaderCount = sizeof kFuzzHeaders / sizeof kFuzzHeaders[0];
