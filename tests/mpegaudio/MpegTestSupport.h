// Helpers of the MPEG audio tests: whole-stream decoding with our decoder and with libmpg123
// (the referee), test signals, streams made by lame and twolame, and the accuracy rule.
#pragma once

#include "mpegaudio/MpegAudio.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mpegtest {

struct Decoded {
    bool started = false;
    int channels = 0;
    int frequency = 0;
    int bits = 16;
    int frames = 0;          // frames decoded
    int silentFrames = 0;    // frames that reported no output
    int failures = 0;        // DecodeFrame failures (resynchronised past)
    std::vector<uint8_t> bytes;  // raw PCM as written
    std::vector<int16_t> Samples16() const;
};

// Decodes a whole stream (a leading ID3v2 tag and a Xing/Info frame are skipped) with the
// given options; eq non-null turns the equaliser on with those ten exponents.
Decoded Decode(const std::vector<uint8_t>& stream, MpegOptions options = {0, 0, 24000},
               const double* eq = nullptr);

struct Reference {
    int channels = 0;
    int frequency = 0;
    std::vector<int16_t> samples;
};
// libmpg123's decoding of the same stream to 16-bit PCM (no gapless trimming); downSample 1
// and 2 are its own 2:1 and 4:1 decoding.
Reference DecodeWithMpg123(const std::vector<uint8_t>& stream, int downSample = 0);

// The full-accuracy rule of ISO/IEC 11172-4: over the samples both have, RMS of the
// difference below 2^-15 / sqrt(12) of full scale and no sample more than 1 LSB off.
struct Accuracy {
    size_t compared = 0;
    double rms = 0.0;      // in LSB
    int maxError = 0;
    size_t firstBad = 0;
    bool Full() const { return compared > 0 && rms < 1.0 / 3.4641016151377544 && maxError <= 1; }
};
Accuracy Compare(const std::vector<int16_t>& a, const std::vector<int16_t>& b);

// Our decoding of the stream matches libmpg123's: it starts, no frame fails, the same
// channels, rate and sample count, and full accuracy (gtest expectations, labelled what).
void ExpectMatchesReferee(const std::vector<uint8_t>& stream, const std::string& what);

bool ReadFile(const std::string& path, std::vector<uint8_t>& data);
std::string TempDir();  // a folder of this test run for generated files
bool HaveTool(const char* name);

// A stereo test signal at `rate` Hz: tones, a moving stereo image, noise and clicks; or,
// with `pureTone`, a 440 Hz tone on the left and 330 Hz on the right.
void WriteTestWav(const std::string& path, int rate, double seconds, int channels = 2, bool pureTone = false);
// Encodes the test signal with `command` ("lame ARGS" or "twolame ARGS"); empty on failure.
std::vector<uint8_t> Encode(const std::string& command, const std::string& name, int rate = 44100,
                            double seconds = 1.5, int channels = 2, bool pureTone = false);

// The whole frames of a stream of fixed layout (walks the headers from the first sync).
int CountFrames(const std::vector<uint8_t>& stream);

}  // namespace mpegtest
