// Fuzz target: any bytes given to the WAVE reader are refused or decoded, never read outside.
#include "platform/KilnWave.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KilnWave::WaveInfo info;
    const char* reason = nullptr;
    if (KilnWave::Parse(data, size, &info, &reason)) {
        if (info.dataOffset + info.dataBytes > size) __builtin_trap();
        if (info.blockAlign <= 0 || info.dataBytes % static_cast<size_t>(info.blockAlign) != 0) __builtin_trap();
    }
    const auto pcm = KilnWave::Decode(data, size, &reason);
    if (pcm.size() % 2 != 0) __builtin_trap();
    return 0;
}
