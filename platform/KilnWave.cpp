// RIFF WAVE reading: chunk walk, format check and conversion of the samples.
#include "platform/KilnWave.h"

#include "platform/KilnMixer.h"

#include <cmath>
#include <cstring>

namespace KilnWave {

namespace {

// Turns a WAVE file held in memory into 16-bit PCM for the mixer. Parse walks the chunks up to the
// data chunk, ReadFormat checks and records the format in a WaveInfo, and Decode uses that record
// to step through the frames, convert samples with SampleAt and pass them to
// KilnMixer::ConvertToMixFormat. Decode and SampleAt index and divide without checks of their own,
// so they depend on Parse having succeeded first. Numbers are assembled byte by byte as
// little-endian, so chunk offsets need no alignment.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool Fail(const char** reason, const char* text)
{
    if (reason) *reason = text;
    return false;
}

// The format chunk's fields (the extensible form names its real format in its sub-format).
bool ReadFormat(const uint8_t* p, uint32_t size, WaveInfo* info, const char** reason)
{
    if (size < 16) return Fail(reason, "format chunk too short");
    int format = U16(p);
    info->channels = U16(p + 2);
    const uint32_t rate = U32(p + 4);
    info->blockAlign = U16(p + 12);
    info->bits = U16(p + 14);
    if (format == 0xFFFE) {
        if (size < 40) return Fail(reason, "extensible format chunk too short");
        format = U16(p + 24);
    }
    info->format = format;
    if (format != 1 && format != 3) return Fail(reason, "not integer or float PCM");
    if (info->channels < 1 || info->channels > 8) return Fail(reason, "unsupported channel count");
    if (rate < 1000 || rate > 384000) return Fail(reason, "unsupported sampling rate");
    info->rate = static_cast<int>(rate);
    const bool intBits = info->bits == 8 || info->bits == 16 || info->bits == 24 || info->bits == 32;
    if (format == 1 ? !intBits : info->bits != 32) return Fail(reason, "unsupported sample size");
    // A 16-bit stereo file must say 2 * 16 / 8 = 4. Channels and bits are already known to be in
    // range, so passing here also makes blockAlign at least 1, which Parse and Decode divide by.
    if (info->blockAlign != info->channels * info->bits / 8) return Fail(reason, "frame size does not match the format");
    return true;
}

int16_t SampleAt(const uint8_t* p, const WaveInfo& info)
{
    if (info.format == 3) {
        float f;
        memcpy(&f, p, sizeof f);
        // NaN would slip past both clamps into lround, so non-finite values become silence. Finite
        // overshoot is clamped: 1.5 gives 32767.
        if (!std::isfinite(f)) return 0;
        const float v = f * 32767.0f;
        return static_cast<int16_t>(v > 32767.0f ? 32767 : v < -32768.0f ? -32768 : std::lround(v));
    }
    switch (info.bits) {
    // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
    // 32512.
    case 8: return static_cast<int16_t>((int(p[0]) - 128) << 8);
    case 16: return static_cast<int16_t>(U16(p));
    // Skipping the low byte keeps the top 16 bits of the little-endian value, without rounding.
    case 24: return static_cast<int16_t>(U16(p + 1));
    default: return static_cast<int16_t>(U16(p + 2));
    }
}

} // namespace

bool Parse(const uint8_t* data, size_t size, WaveInfo* info, const char** reason)
{
    *info = WaveInfo{};
    if (!data || size < 12 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "WAVE", 4) != 0)
        return Fail(reason, "not a RIFF WAVE file");
    const uint64_t riffEnd = uint64_t{U32(data + 4)} + 8;
    if (riffEnd > size) return Fail(reason, "file shorter than its RIFF header says");
    const size_t end = static_cast<size_t>(riffEnd);
    bool haveFormat = false;
    size_t at = 12;
    while (at + 8 <= end) {
        const uint8_t* chunk = data + at;
        // Held in 64 bits so that body + bytes cannot wrap on a huge length and pass the bounds
        // check.
        const uint64_t bytes = U32(chunk + 4);
        const uint64_t body = at + 8;
        if (body + bytes > end) return Fail(reason, "chunk runs past the end of the file");
        if (memcmp(chunk, "fmt ", 4) == 0) {
            if (haveFormat) return Fail(reason, "two format chunks");
            if (!ReadFormat(data + body, static_cast<uint32_t>(bytes), info, reason)) return false;
            haveFormat = true;
        } else if (memcmp(chunk, "data", 4) == 0) {
            // Until a format chunk has been read blockAlign is 0, and the modulo below would
            // divide by it.
            if (!haveFormat) return Fail(reason, "data chunk before the format chunk");
            if (bytes % static_cast<uint64_t>(info->blockAlign) != 0) return Fail(reason, "data chunk holds a part frame");
            info->dataOffset = static_cast<size_t>(body);
            info->dataBytes = static_cast<size_t>(bytes);
            return true;
        }
        at = static_cast<size_t>(body + bytes + (bytes & 1)); // chunks are padded to even sizes
    }
    return Fail(reason, haveFormat ? "no data chunk" : "no format chunk");
}

std::vector<int16_t> Decode(const uint8_t* data, size_t size, const char** reason)
{
    WaveInfo info;
    if (!Parse(data, size, &info, reason)) return {};
    const size_t frames = info.dataBytes / static_cast<size_t>(info.blockAlign);
    // Files with more than two channels keep their first two; advancing p by a whole blockAlign
    // skips the rest.
    const int kept = info.channels >= 2 ? 2 : 1;
    const int sampleBytes = info.bits / 8;
    std::vector<int16_t> pcm(frames * static_cast<size_t>(kept));
    const uint8_t* p = data + info.dataOffset;
    for (size_t f = 0; f < frames; ++f, p += info.blockAlign)
        for (int c = 0; c < kept; ++c) pcm[f * static_cast<size_t>(kept) + static_cast<size_t>(c)] = SampleAt(p + c * sampleBytes, info);
    return KilnMixer::ConvertToMixFormat(pcm.data(), frames, info.rate, kept);
}

} // namespace KilnWave
