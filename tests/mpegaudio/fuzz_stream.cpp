// Fuzz target: the whole-file path (MpegStream::Decode) on built files: sync search, ID3v2
// tags, Xing/Info first frames, garbage between frames, changes of format, and a reader that
// hands the file over in pieces. Byte 0 picks the options, byte 1 the reader's piece size,
// bytes 2-3 the layout (bit 0 of byte 2 an ID3 tag, bit 1 a tag size no synchsafe integer
// can be, bit 2 a Xing frame, bit 3 the rest as raw bytes, bits 4-7 the header; byte 3 the
// Xing flags and the second header). The rest is cut into frames, each led by a control byte
// that may put garbage before it or switch to the other header.
#include "FuzzHeaders.h"
#include "mpegaudio/MpegAudio.h"
#include "mpegaudio/MpegStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

int SizeOf(const uint8_t* header)
{
    MpegHeader h;
    MpegAudio::ParseHeader(header, &h);
    return MpegAudio::FrameSize(h, MpegAudio::SamplingFrequency(h));
}

// A first frame carrying a Xing tag where the stream information looks for it.
void PutXingFrame(std::vector<uint8_t>& file, const uint8_t* header, uint8_t flags)
{
    MpegHeader h;
    MpegAudio::ParseHeader(header, &h);
    const bool mono = h.mode == 3;
    int side = 0;
    if (h.layer == 3)
        side = h.version == 1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const size_t at = file.size(), tag = 4 + (h.protection ? 2 : 0) + size_t(side);
    file.resize(at + size_t(SizeOf(header)), 0);
    std::memcpy(&file[at], header, 4);
    const uint8_t xing[16] = {'X', 'i', 'n', 'g', 0, 0, 0, uint8_t(flags & 3), 0, 0, 0, 40, 0, 0, 0x40, 0};
    std::memcpy(&file[at + tag], xing, sizeof xing);
}

std::vector<uint8_t> Build(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> file;
    const uint8_t layout = data[2], extra = data[3];
    const uint8_t* p = data + 4;
    const uint8_t* end = data + size;
    if (layout & 1) {
        const uint8_t tagSize = uint8_t((extra & 0x3F) | ((layout & 2) ? 0x80 : 0));
        const uint8_t tag[10] = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, tagSize};
        file.insert(file.end(), tag, tag + 10);
        file.resize(file.size() + (extra & 0x3F), 0xFF);
    }
    if (layout & 8) {
        file.insert(file.end(), p, end);
        return file;
    }
    const uint8_t* headers[2] = {kFuzzHeaders[(layout >> 4) % kFuzzHeaderCount], kFuzzHeaders[(extra >> 4) % kFuzzHeaderCount]};
    int which = 0;
    if (layout & 4)
        PutXingFrame(file, headers[0], extra);
    while (p < end) {
        const uint8_t control = *p++;
        if (control < 8) {
            const size_t garbage = std::min(size_t(control) + 1, size_t(end - p));
            file.insert(file.end(), p, p + garbage);
            p += garbage;
        } else if (control < 10) {
            which ^= 1;
        }
        const size_t body = size_t(SizeOf(headers[which]) - 4);
        const size_t take = std::min(body, size_t(end - p));
        file.insert(file.end(), headers[which], headers[which] + 4);
        file.insert(file.end(), p, p + take);
        file.resize(file.size() + (body - take), 0);
        p += take;
    }
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    MpegAudio::Init();
    MpegOptions options = {data[0] % 3, (data[0] >> 2) & 11, (data[0] & 0x40) ? 5000 : 24000};
    MpegAudio::SetOptions(&options);
    const std::vector<uint8_t> file = Build(data, size);
    const size_t piece = 1 + size_t(data[1]) * 37;
    size_t at = 0;
    uint64_t written = 0;
    const MpegStream::Summary s = MpegStream::Decode(
        [&](uint8_t* out, size_t room) {
            const size_t n = std::min({room, piece, file.size() - at});
            if (n)
                std::memcpy(out, file.data() + at, n);
            at += n;
            return long(n);
        },
        [&](const uint8_t* pcm, size_t bytes) {
            Check(pcm && bytes > 0 && bytes <= MpegAudio::MaxOutputBytes);
            written += bytes;
            return true;
        });
    Check(s.pcmBytes == written);
    Check(s.skippedBytes <= file.size());
    Check(s.started || written == 0);
    Check(written <= uint64_t(s.frames) * MpegAudio::MaxOutputBytes);
    return 0;
}
