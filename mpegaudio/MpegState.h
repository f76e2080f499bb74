// MpegState: the one decoder state shared by the stages of the MPEG audio decoder, and the
// entry points by which the stages call each other. Not part of the public interface.
#pragma once

#include "mpegaudio/MpegAudio.h"

#include <cstdint>

namespace MpegAudio {

enum FrameDecoderKind { DecodeNothing = 0, DecodeLayer1Frame, DecodeLayer2Frame, DecodeLayer3Frame };

// How the two channels of a stream reach the output.
enum ChannelForm { FormMono = 0, FormDual = 1, FormMix = 2, FormLeft = 3, FormRight = 4 };

struct DecoderState {
    MpegOptions options = {0, 0, 24000};
    int equalizerOn = 0;
    float gains[32] = {};
    int lastError = 0;

    // Set by GetDecodeInfo / DecodeStart.
    int streamFrequency = 0;
    int outputBytesPerFrame = 0;
    int frameSize = 0;

    // The running stream, fixed at DecodeStart.
    MpegHeader stream = {};
    int started = 0;
    int streamChannels = 1;
    int reduction = 0;
    int eightBit = 0;
    ChannelForm form = FormMono;
    int subbands = 32;           // decoded subbands
    int synthWidth = 32;         // subbands the synthesis runs (32, 16 or 8)
    FrameDecoderKind decoder = DecodeNothing;
    FrameDecoderKind layerDecoder = DecodeNothing;  // the decoder of the stream's layer
};

extern DecoderState g_mpeg;

inline int SetError(int code)
{
    g_mpeg.lastError = code;
    return 0;
}

// Synthesis filter bank and PCM output.
void BuildSynthesisTables();
void ResetSynthesis();
// Synthesises `slots` time slots of one channel (32 subband floats per slot) with ring `ring`
// into slots * synthWidth 16-bit samples.
void SynthesizeChannel(int ring, const float* subbands, int slots, int16_t* pcm);
// Writes `count` samples per channel (right null: one channel) in the stream's output width;
// returns the bytes written.
int WritePcm(const int16_t* left, const int16_t* right, int count, uint8_t* out);
// Synthesises `slots` time slots of decoded subbands (32 floats per slot and channel; ch1
// unused for one-channel streams) in the stream's channel form and writes the PCM; returns
// the bytes written. The mix form averages ch1 into ch0.
int OutputSubbands(float* ch0, float* ch1, int slots, uint8_t* out);

// Layers I and II.
void BuildLayer12Tables();
int StartLayer1(const MpegHeader& header);
int StartLayer2(const MpegHeader& header);
// Frame decoders: result the PCM bytes written, or -1 when the frame is invalid.
int DecodeLayer1(const MpegHeader& header, const uint8_t* frame, int frameSize, uint8_t* out);
int DecodeLayer2(const MpegHeader& header, const uint8_t* frame, int frameSize, uint8_t* out);

// Layer III.
void BuildLayer3Tables();
int StartLayer3(const MpegHeader& header);
void ResetReservoir();
int DecodeLayer3(const MpegHeader& header, const uint8_t* frame, int frameSize, uint8_t* out);

// Decoded subbands for the stream at its start (frequency limit, reduction).
int DecodedSubbands(int frequency);

}  // namespace MpegAudio
