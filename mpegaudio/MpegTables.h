// MpegTables: the fixed data of the MPEG audio standards that several stages share
// (bitrates, sampling frequencies, the synthesis window, scale-factor band boundaries).
#pragma once

#include <cstdint>

namespace MpegAudio {

// [version 1 MPEG-1, 2 MPEG-2 and 2.5 (index 1)][layer - 1][bitrate index], kbit/s.
extern const int16_t BitrateTable[2][3][16];
// [version - 1][sampling index], Hz.
extern const int32_t FrequencyTable[3][3];

// The synthesis window's prototype: 65536 * D[i] for i = 0..256 of the standard's window,
// with the sign of every odd block of 64 turned back (D[i] = h[i] * (-1)^(i / 64)), and
// h[512 - i] = h[i].
extern const int32_t WindowPrototype[257];

// Scale-factor band boundaries, [table][band]: tables 0-2 MPEG-1 (44.1, 48, 32 kHz),
// 3-5 MPEG-2 (22.05, 24, 16 kHz), 6-8 MPEG 2.5 (11.025, 12, 8 kHz).
extern const int16_t LongBands[9][23];
extern const int16_t ShortBands[9][14];

}  // namespace MpegAudio
