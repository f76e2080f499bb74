// Fuzz target: texture decoding of untrusted picture files (DDS blocks, TGA and BMP files)
// must refuse bad data without crashing or reading out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/KilnTexture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint32_t* pixels = nullptr;
    int w = 0, h = 0;
    if (KilnTexture::DecodePicture(data, size, 0xFF00FF, &pixels, &w, &h)) {
        volatile uint32_t sum = 0;
        for (size_t i = 0; i < size_t(w) * h; ++i) sum = sum + pixels[i];
        std::free(pixels);
    }
    return 0;
}
