// Whole-stream decoding in blocks, and the WAV header (see MpegStream.h).
#include "mpegaudio/MpegStream.h"

#include <algorithm>
#include <cstring>

namespace MpegStream {

namespace {

constexpr size_t kBlock = 64 * 1024;   // bytes asked of the reader at a time
constexpr size_t kLookAhead = 4096;    // zeros behind the data: the stream information and the
                                       // bit reader may look a little past a frame
constexpr size_t kFrameRoom = 4096;  // more than the largest frame (Layer II at 160 kbit/s and 8 kHz: 2881)

// The input as a window over the file: buf[pos, len) holds the file from offset base + pos on,
// and kLookAhead zeros follow.
struct Input {
    const Reader& read;
    std::vector<uint8_t> buf = std::vector<uint8_t>(2 * kBlock + kLookAhead, 0);
    size_t pos = 0;
    size_t len = 0;
    uint64_t base = 0;
    bool eof = false;
    bool error = false;

    const uint8_t* At() const { return buf.data() + pos; }
    uint64_t Offset() const { return base + pos; }

    // At least n bytes (n at most kBlock) from pos on, unless the file ends first; returns the
    // bytes there. Moves the window, so that pointers from At() do not survive it.
    size_t Ensure(size_t n)
    {
        if (len - pos >= n || eof)
            return len - pos;
        std::memmove(buf.data(), buf.data() + pos, len - pos);
        base += pos;
        len -= pos;
        pos = 0;
        while (len < n && !eof) {
            const long got = read(buf.data() + len, std::min(kBlock, 2 * kBlock - len));
            if (got <= 0) {
                error = got < 0;
                eof = true;
            } else {
                len += size_t(got);
            }
        }
        std::memset(buf.data() + len, 0, kLookAhead);
        return len - pos;
    }

    // Passes over n bytes, reading through them; stops at the end of the file.
    void Skip(uint64_t n)
    {
        while (n > 0) {
            const size_t there = Ensure(1);
            if (!there)
                return;
            const size_t step = size_t(std::min<uint64_t>(n, there));
            pos += step;
            n -= step;
        }
    }
};

// What a frame must share with the stream for the same decoder set-up to take it.
struct Format {
    int layer = 0;
    int frequency = 0;
    bool mono = false;
    bool operator==(const Format&) const = default;
};

Format FormatOf(const MpegHeader& h)
{
    return {h.layer, MpegAudio::SamplingFrequency(h), h.mode == 3};
}

// A header found by searching starts a frame only when the next frame's header follows where
// this one says and agrees on layer, rate and channels; the end of the file (or an ID3v1 tag
// closing it) stands in for the next header.
bool Confirmed(Input& in, const MpegHeader& h)
{
    const size_t size = size_t(MpegAudio::FrameSize(h, MpegAudio::SamplingFrequency(h)));
    if (size < 4)
        return false;
    const size_t there = in.Ensure(size + 4);
    if (there < size)
        return false;
    if (there < size + 4)
        return in.eof;
    const uint8_t* next = in.At() + size;
    if (!std::memcmp(next, "TAG", 3))
        return in.Ensure(size + 129) == size + 128 && in.eof;
    MpegHeader n;
    return MpegAudio::ParseHeader(next, &n) && FormatOf(n) == FormatOf(h);
}

// Starts the decoder again on a frame of another layer or channel count, keeping the output's
// channel count: a two-channel part of a one-channel output is mixed, a one-channel part of a
// two-channel output is doubled (`doubling`).
bool Restart(const uint8_t* frame, int room, const MpegHeader& h, const MpegOptions& user, int outChannels,
             bool& doubling)
{
    const int channels = (h.mode == 3 || (user.convert & 3)) ? 1 : 2;
    MpegOptions o = user;
    if (channels == 2 && outChannels == 1)
        o.convert = (o.convert & ~3) | MpegAudio::ConvertMix;
    doubling = channels == 1 && outChannels == 2;
    MpegAudio::SetOptions(&o);
    const int ok = MpegAudio::DecodeStart(frame, room);
    MpegAudio::SetOptions(&user);
    return ok != 0;
}

// One-channel PCM written as two equal channels; returns the bytes written.
size_t Double(const uint8_t* pcm, size_t bytes, int bits, uint8_t* out)
{
    const size_t width = size_t(bits / 8);
    for (size_t i = 0; i < bytes; i += width) {
        std::memcpy(out + 2 * i, pcm + i, width);
        std::memcpy(out + 2 * i + width, pcm + i, width);
    }
    return 2 * bytes;
}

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
    size_t tag = (size_t(d[6]) << 21) | (size_t(d[7]) << 14) | (size_t(d[8]) << 7) | d[9];
    return 10 + tag + ((d[5] & 0x10) ? 10 : 0);
}

Summary Decode(const Reader& read, const Writer& write)
{
    Summary out;
    Input in{read};
    MpegOptions user;
    MpegAudio::GetOptions(&user);

    const uint64_t tagBytes = Id3Size(in.At(), in.Ensure(10));
    in.Skip(tagBytes);
    uint64_t frameBytes = 0, xingBytes = 0, trailerBytes = 0;
    Format current;
    bool expected = false;  // the previous frame ended here: its header needs no confirming
    bool doubling = false;
    int startError = MpegErrorNone;
    alignas(16) uint8_t pcm[MpegAudio::MaxOutputBytes];
    alignas(16) uint8_t wide[MpegAudio::MaxOutputBytes];

    for (;;) {
        size_t there = in.Ensure(kFrameRoom + 4);
        if (there < 4)
            break;
        if (in.eof && there == 128 && !std::memcmp(in.At(), "TAG", 3)) {
            trailerBytes = 128;  // an ID3v1 tag closes the file
            break;
        }
        MpegHeader h;
        bool confirmed = false;
        if (expected) {
            expected = false;
            if (!MpegAudio::ParseHeader(in.At(), &h))
                continue;  // lost: search from here
        } else {
            int offset = 0;
            if (!MpegAudio::FindSync(in.At(), int(there), &offset)) {
                if (in.eof)
                    break;
                in.pos += there - 3;  // the last three bytes may begin a header
                continue;
            }
            in.pos += size_t(offset);
            out.synced = true;
            const bool parsed = MpegAudio::ParseHeader(in.At(), &h) != 0;
            if (!parsed && !out.started)
                startError = MpegAudio::GetErrorCode();  // 4: a header the decoder does not take (free format...)
            if (!parsed || !Confirmed(in, h)) {
                in.pos++;
                continue;
            }
            confirmed = true;
        }
        const Format f = FormatOf(h);
        const int size = MpegAudio::FrameSize(h, f.frequency);
        there = in.Ensure(kFrameRoom + 4);
        const int room = int(there + kLookAhead);
        if (out.started && !(f == current)) {
            // A frame of another format: believed only when the next frame agrees with it.
            if (!confirmed && !Confirmed(in, h)) {
                in.pos++;
                continue;
            }
            there = in.Ensure(kFrameRoom + 4);
            if (f.frequency != current.frequency) {
                out.failures++;  // the output's rate cannot take it
                frameBytes += uint64_t(size);
                in.pos += size_t(size);
                expected = true;
                continue;
            }
            if (!Restart(in.At(), int(there + kLookAhead), h, user, out.info.channels, doubling)) {
                out.failures++;
                in.pos++;
                continue;
            }
            current = f;
            out.formatChanges++;
        } else if (!out.started) {
            if (!MpegAudio::GetDecodeInfo(in.At(), room, &out.info) || !MpegAudio::DecodeStart(in.At(), room)) {
                startError = MpegAudio::GetErrorCode();
                in.pos++;
                continue;
            }
            out.started = true;
            current = f;
            if (out.info.skipBytes > 0) {
                xingBytes = uint64_t(out.info.skipBytes);
                in.Skip(xingBytes);
                expected = true;
                continue;
            }
        }
        MpegFrameIo io;
        io.input = in.At();
        io.inputSize = int(there);
        io.output = pcm;
        if (!MpegAudio::DecodeFrame(&io)) {
            if (MpegAudio::GetErrorCode() == MpegErrorInput && in.eof)
                break;  // a last frame cut short by the end of the file
            out.failures++;
            in.pos++;
            continue;
        }
        out.frames++;
        frameBytes += uint64_t(io.inputSize);
        in.pos += size_t(io.inputSize);
        expected = true;
        const uint8_t* block = pcm;
        size_t bytes = size_t(io.outputBytes);
        if (!bytes) {
            out.silentFrames++;
            continue;
        }
        if (doubling) {
            bytes = Double(pcm, bytes, out.info.bitsPerSample, wide);
            block = wide;
        }
        out.pcmBytes += bytes;
        if (!write(block, bytes)) {
            out.stopped = true;
            break;
        }
    }
    out.readError = in.error;
    const uint64_t end = in.eof && !out.stopped ? in.base + in.len : in.Offset();
    const uint64_t accounted = std::min(end, tagBytes) + xingBytes + frameBytes + trailerBytes;
    out.skippedBytes = end > accounted ? end - accounted : 0;
    if (!out.started)
        out.error = startError ? startError : MpegErrorSync;
    return out;
}

Decoded Decode(const std::vector<uint8_t>& file)
{
    Decoded out;
    size_t at = 0;
    const Reader read = [&](uint8_t* data, size_t size) {
        const size_t n = std::min(size, file.size() - at);
        if (n)
            std::memcpy(data, file.data() + at, n);
        at += n;
        return long(n);
    };
    const Writer write = [&](const uint8_t* pcm, size_t bytes) {
        out.pcm.insert(out.pcm.end(), pcm, pcm + bytes);
        return true;
    };
    static_cast<Summary&>(out) = Decode(read, write);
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
