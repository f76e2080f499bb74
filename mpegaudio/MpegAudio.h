// MpegAudio: the MPEG-1, MPEG-2 and MPEG 2.5 audio decoder (Layers I, II and III).
//
// One decoder state for the whole program, plain functions over it. The caller finds frames
// in its own buffer and hands over one whole frame per call; the decoder writes one frame of
// 16-bit signed (native order) or 8-bit unsigned PCM, one or two channels interleaved, at the
// full, half or quarter sampling rate. Every operation returns 1 on success and 0 on failure;
// a failure also sets the last error code (MpegError), which success never clears.
#pragma once

#include <cstdint>

enum MpegError {
    MpegErrorNone = 0,
    MpegErrorSync = 3,   // no frame sync where a header must begin
    MpegErrorValue = 4,  // a header, Xing or frame value the decoder does not accept
    MpegErrorInput = 5,  // not enough input
};

// The twelve fields of a frame header.
struct MpegHeader {
    int version;         // 1 MPEG-1, 2 MPEG-2, 3 MPEG 2.5
    int layer;           // 1, 2 or 3
    int protection;      // 1 when a 16-bit CRC follows the header
    int bitrateIndex;    // 1-14
    int samplingIndex;   // 0-2
    int padding;
    int privateBit;
    int mode;            // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int modeExtension;
    int copyright;
    int original;
    int emphasis;
};

struct MpegOptions {
    int reduction;       // 0 full rate, 1 half rate, 2 quarter rate
    int convert;         // bits 0-1: 0 both, 1 mix to one, 2 left only, 3 right only; bit 3: 8-bit
    int frequencyLimit;  // Hz; subbands above it are not decoded
};

struct MpegStreamInfo {
    MpegHeader header;
    int channels;        // of the output
    int bitsPerSample;   // 8 or 16
    int frequency;       // of the output, Hz
    int bitrate;         // bit/s, 0 when a Xing header is present
    int xingFrames;
    int skipBytes;       // size of the first frame when it carries a Xing/Info header
    int xingBytes;
    int minimumInput;    // smallest frame size in bytes
    int maximumInput;    // largest frame size in bytes
    int outputBytes;     // PCM bytes per frame
};

struct MpegFrameIo {
    MpegHeader header;      // written
    int bitrate;            // written, bit/s
    const uint8_t* input;   // first byte of the frame
    int inputSize;          // bytes available on entry, bytes used on return
    void* output;           // room for one frame of PCM
    int outputBytes;        // bytes written (0 when the frame yielded no samples)
};

namespace MpegAudio {

enum { Convert8Bit = 8, ConvertMix = 1, ConvertLeft = 2, ConvertRight = 3 };
enum { MaxOutputBytes = 1152 * 2 * 2 };  // one MPEG-1 Layer II/III stereo frame, 16-bit

// The largest equaliser exponent: a gain 10^p is stored as a float, and 10^38 is the largest
// power of ten a float holds (a larger one would be infinite and turn the samples into NaN).
constexpr double MaxEqualizerExponent = 38.0;

void Init();
int EnableEqualizer(int on);
// Gains 10^p[k] for the ten groups of subbands. A NaN exponent or one above
// MaxEqualizerExponent fails (MpegErrorValue) and leaves every gain as it was; gains below the
// smallest normal float become 0, so that the synthesis never runs on denormals.
int SetEqualizer(const double p[10]);
int GetOptions(MpegOptions* options);
int SetOptions(const MpegOptions* options);
int ParseHeader(const uint8_t* bytes, MpegHeader* header);
int FindSync(const uint8_t* buffer, int size, int* offset);
int GetErrorCode();
int GetDecodeInfo(const uint8_t* buffer, int size, MpegStreamInfo* info);
uint32_t ReadBigEndian32(const uint8_t* bytes);
int DecodeStart(const uint8_t* buffer, int size);
int DecodeFrame(MpegFrameIo* io);
void SkipOutput();
void ResumeOutput(const MpegHeader* header);

// Frame size in bytes of a parsed header at sampling frequency f (0 for an invalid header).
int FrameSize(const MpegHeader& header, int frequency);
int SamplingFrequency(const MpegHeader& header);
int Bitrate(const MpegHeader& header);

}  // namespace MpegAudio
