// MpegStream: a whole MPEG audio file held in memory, decoded frame by frame to PCM (a leading
// ID3v2 tag and a Xing/Info first frame skipped, frames that fail resynchronised past), and the
// WAV header for the result. For the tools and tests; a player feeds frames itself.
#pragma once

#include "mpegaudio/MpegAudio.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace MpegStream {

struct Decoded {
    bool synced = false;    // a frame sync was found at all
    bool started = false;   // a frame's header and stream information were accepted
    int error = MpegErrorNone;  // the decoder's error code when the stream did not start
    MpegStreamInfo info{};  // of the first accepted frame
    int frames = 0;         // frames decoded
    int silentFrames = 0;   // frames that yielded no output
    int failures = 0;       // frames that failed (resynchronised past)
    std::vector<uint8_t> pcm;
};

// Size of an ID3v2 tag at the start of data, 0 when there is none.
size_t Id3Size(const uint8_t* data, size_t size);

// Decodes the whole file with the decoder's current options and equaliser.
Decoded Decode(const std::vector<uint8_t>& file);

enum { WavHeaderBytes = 44 };
// The canonical 44-byte header of a PCM WAV file holding dataBytes of samples.
void WavHeader(uint8_t out[WavHeaderBytes], uint32_t dataBytes, int channels, int frequency, int bits);

}  // namespace MpegStream
