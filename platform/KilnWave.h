// KilnWave: the reader of RIFF WAVE files (sound effects, system sounds, WAVE voices). It checks
// every size against the bytes there are and turns the samples into the mix format; a file it
// cannot vouch for is refused with the reason, never played as noise.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace KilnWave {

// What the format chunk says, and where the samples lie in the file.
struct WaveInfo {
    int format = 0;          // 1 integer PCM, 3 IEEE float
    int channels = 0;        // 1-8
    int rate = 0;            // 1000-384000 Hz
    int bits = 0;            // 8, 16, 24 or 32 (float: 32)
    int blockAlign = 0;      // bytes of one frame
    size_t dataOffset = 0;   // first sample byte
    size_t dataBytes = 0;    // a whole number of frames
};

// Reads the chunks. False with a reason (a fixed English text) for anything but a whole,
// consistent file: no RIFF/WAVE header, a chunk running past the end, no format or data chunk,
// a format other than 8/16/24/32-bit integer or 32-bit float PCM, an impossible rate, channel
// count or frame size, or a data chunk longer than the bytes left. A RIFF size larger than the
// file counts as a truncated file.
bool Parse(const uint8_t* data, size_t size, WaveInfo* info, const char** reason);

// The samples as 16-bit stereo frames at the mix rate (KilnMixer's format). Empty when Parse
// refuses the file (reason set) or the file holds no frame.
std::vector<int16_t> Decode(const uint8_t* data, size_t size, const char** reason);

} // namespace KilnWave
