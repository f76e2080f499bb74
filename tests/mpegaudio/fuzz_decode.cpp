// Fuzz target: DecodeStart and DecodeFrame on mutated streams. Byte 0 picks the options,
// byte 1 a frame header of one of the layers and versions; the rest is cut into frames
// behind copies of that header (so that the frame decoders see mutated side information,
// allocations and main data), or, when bit 7 of byte 1 is set, decoded as a raw stream.
#include "FuzzHeaders.h"
#include "mpegaudio/MpegAudio.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    MpegAudio::Init();
    MpegOptions options = {data[0] % 3, (data[0] >> 2) & 11, (data[0] & 0x40) ? 5000 : 24000};
    MpegAudio::SetOptions(&options);
    if (data[0] & 0x80) {
        const double eq[10] = {0.1, -0.2, 0.3, 0, 0, -1, 0.5, 0.2, -0.3, 0.1};
        MpegAudio::SetEqualizer(eq);
        MpegAudio::EnableEqualizer(1);
    }
    std::vector<uint8_t> in;
    if (data[1] & 0x80) {
        in.assign(data + 2, data + size);
    } else {
        const uint8_t* h = kFuzzHeaders[data[1] % kFuzzHeaderCount];
        MpegHeader header;
        MpegAudio::ParseHeader(h, &header);
        int frame = MpegAudio::FrameSize(header, MpegAudio::SamplingFrequency(header));
        const uint8_t* p = data + 2;
        size_t left = size - 2;
        while (left > 0) {
            size_t take = left < size_t(frame - 4) ? left : size_t(frame - 4);
            in.insert(in.end(), h, h + 4);
            in.insert(in.end(), p, p + take);
            in.resize(in.size() + (size_t(frame - 4) - take), 0);
            p += take;
            left -= take;
        }
    }
    int length = int(in.size());
    in.resize(in.size() + 256, 0);  // room for the stream information's look-ahead
    alignas(16) static uint8_t pcm[MpegAudio::MaxOutputBytes];
    int offset = 0;
    if (!MpegAudio::FindSync(in.data(), length, &offset))
        return 0;
    int at = offset;
    if (!MpegAudio::DecodeStart(in.data() + at, int(in.size()) - at))
        return 0;
    for (int guard = 0; at + 4 < length && guard < 4096; guard++) {
        if (!MpegAudio::FindSync(in.data() + at, length - at, &offset))
            break;
        at += offset;
        MpegFrameIo io;
        io.input = in.data() + at;
        io.inputSize = length - at;
        io.output = pcm;
        if (MpegAudio::DecodeFrame(&io) && io.inputSize > 0) {
            at += io.inputSize;
            if ((guard & 15) == 7)
                MpegAudio::SkipOutput();
            if ((guard & 15) == 9)
                MpegAudio::ResumeOutput(&io.header);
        } else {
            at++;
        }
    }
    return 0;
}
