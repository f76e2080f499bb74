// Whole-file decoding and the WAV header (see MpegStream.h).
#include "mpegaudio/MpegStream.h"

#include <cstring>

namespace MpegStream {

namespace {

// Room behind the data, so that the stream information may look at its minimum size.
constexpr size_t kLookAhead = 4096;

void Put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

}  // namespace

size_t Id3Size(const uint8_t* d, size_t size)
{
    if (size < 10 || std::memcmp(d, "ID3", 3))
        return 0;
    // The size is a synchsafe integer: seven bits a byte. A byte with its top bit set is no
    // such size, and the bytes are no tag.
    if ((d[6] | d[7] | d[8] | d[9]) & 0x80)
        return 0;
    size_t tag = (size_t(d[6] & 0x7F) << 21) | (size_t(d[7] & 0x7F) << 14) | (size_t(d[8] & 0x7F) << 7) | (d[9] & 0x7F);
    return 10 + tag + ((d[5] & 0x10) ? 10 : 0);
}

Decoded Decode(const std::vector<uint8_t>& file)
{
    Decoded out;
    const size_t length = file.size();
    std::vector<uint8_t> input(file);
    input.resize(length + kLookAhead, 0);
    size_t at = Id3Size(input.data(), length);
    int offset = 0;
    // The first frame whose header and stream information are accepted starts the stream.
    while (at + 4 < length) {
        if (!MpegAudio::FindSync(input.data() + at, int(length - at), &offset))
            break;
        out.synced = true;
        at += size_t(offset);
        if (MpegAudio::GetDecodeInfo(input.data() + at, int(input.size() - at), &out.info) &&
            MpegAudio::DecodeStart(input.data() + at, int(input.size() - at))) {
            out.started = true;
            break;
        }
        at++;
    }
    if (!out.started) {
        out.error = MpegAudio::GetErrorCode();
        return out;
    }
    at += size_t(out.info.skipBytes);
    alignas(16) uint8_t frame[MpegAudio::MaxOutputBytes];
    while (at + 4 < length) {
        if (!MpegAudio::FindSync(input.data() + at, int(length - at), &offset))
            break;
        at += size_t(offset);
        MpegFrameIo io;
        io.input = input.data() + at;
        io.inputSize = int(length - at);
        io.output = frame;
        if (!MpegAudio::DecodeFrame(&io)) {
            if (MpegAudio::GetErrorCode() == MpegErrorInput)
                break;
            out.failures++;
            at++;
            continue;
        }
        out.frames++;
        if (!io.outputBytes)
            out.silentFrames++;
        out.pcm.insert(out.pcm.end(), frame, frame + io.outputBytes);
        at += size_t(io.inputSize);
    }
    return out;
}

void WavHeader(uint8_t h[WavHeaderBytes], uint32_t dataBytes, int channels, int frequency, int bits)
{
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);
    Put16(h + 22, uint32_t(channels));
    Put32(h + 24, uint32_t(frequency));
    Put32(h + 28, uint32_t(frequency * channels * bits / 8));
    Put16(h + 32, uint32_t(channels * bits / 8));
    Put16(h + 34, uint32_t(bits));
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, dataBytes);
}

}  // namespace MpegStream
