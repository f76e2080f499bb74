// MpegStream: an MPEG audio file decoded frame by frame to PCM, read and written in blocks in
// bounded memory: a leading ID3v2 tag and a Xing/Info first frame skipped, a sync accepted only
// where the next frame's header follows, lost syncs found again the same way, and a change of
// layer or channel count mid-stream decoded on in the output's format. Also the WAV header
// for the result. For the tools and tests; a player feeds frames itself.
#pragma once

#include "mpegaudio/MpegAudio.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace MpegStream {

struct Summary {
    bool synced = false;    // a frame sync was found at all
    bool started = false;   // a frame's header and stream information were accepted
    int error = MpegErrorNone;  // the decoder's error code when the stream did not start
    MpegStreamInfo info{};  // of the first accepted frame: the output's format
    int frames = 0;         // frames decoded
    int silentFrames = 0;   // frames that yielded no output
    int failures = 0;       // frames that failed to decode (or whose rate the output cannot take)
    int formatChanges = 0;  // restarts on a frame of another layer or channel count
    uint64_t skippedBytes = 0;  // bytes outside frames, tags and the Xing frame
    uint64_t pcmBytes = 0;      // PCM bytes handed to the writer
    bool readError = false;     // the reader failed
    bool stopped = false;       // the writer asked to stop
};

struct Decoded : Summary {
    std::vector<uint8_t> pcm;
};

// Fills up to `size` bytes; returns the count, 0 at the end, -1 on a read error.
using Reader = std::function<long(uint8_t* data, size_t size)>;
// Takes the next block of PCM; false stops the decoding.
using Writer = std::function<bool(const uint8_t* pcm, size_t bytes)>;

// Size of an ID3v2 tag at the start of data (header, body and footer), 0 when there is none.
size_t Id3Size(const uint8_t* data, size_t size);

// Decodes everything the reader gives with the decoder's current options and equaliser.
Summary Decode(const Reader& read, const Writer& write);
// The same over a file held in memory, the PCM kept.
Decoded Decode(const std::vector<uint8_t>& file);

enum { WavHeaderBytes = 44 };
// The canonical 44-byte header of a PCM WAV file holding dataBytes of samples.
void WavHeader(uint8_t out[WavHeaderBytes], uint32_t dataBytes, int channels, int frequency, int bits);

}  // namespace MpegStream
