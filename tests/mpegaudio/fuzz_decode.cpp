// Fuzz target: DecodeStart and DecodeFrame over arbitrary bytes with options from the
// first byte.
#include "mpegaudio/MpegAudio.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    MpegAudio::Init();
    MpegOptions options = {data[0] % 3, (data[0] >> 2) & 11, 24000 - (data[0] >> 6) * 5000};
    MpegAudio::SetOptions(&options);
    if (data[0] & 0x80) {
        const double eq[10] = {0.1, -0.2, 0.3, 0, 0, -1, 0.5, 0.2, -0.3, 0.1};
        MpegAudio::SetEqualizer(eq);
        MpegAudio::EnableEqualizer(1);
    }
    std::vector<uint8_t> in(data + 1, data + size);
    int length = int(in.size());
    alignas(16) static uint8_t pcm[MpegAudio::MaxOutputBytes];
    int offset = 0;
    if (!MpegAudio::FindSync(in.data(), length, &offset))
        return 0;
    int at = offset;
    if (!MpegAudio::DecodeStart(in.data() + at, length - at))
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
