// bench_mpegaudio: decoding speed of the MPEG audio decoder beside libmpg123 on the same
// streams: a 44.1 kHz 128 kbit/s joint-stereo Layer III stream (lame) and a 192 kbit/s
// Layer II stream (twolame), both to 16-bit stereo PCM in memory, one thread. Prints the
// real-time factor (seconds of audio decoded per second) of each and their ratio.
#include "mpegaudio/MpegAudio.h"
#include "mpegaudio/MpegStream.h"

#include <mpg123.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 120;

// A stereo test signal with tones, vibrato, a moving image and filtered noise, so that the
// encoders use the whole toolset (middle/side, block switching, many Huffman tables).
bool WriteSignal(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    uint32_t frames = kRate * kSeconds;
    uint8_t header[MpegStream::WavHeaderBytes];
    MpegStream::WavHeader(header, frames * 4, 2, kRate, 16);
    std::fwrite(header, 1, sizeof header, f);
    const double tones[6] = {220, 330, 440, 660, 1250, 3500};
    uint32_t seed = 1;
    double noise = 0.0;
    std::vector<int16_t> block;
    for (uint32_t i = 0; i < frames; i++) {
        double t = double(i) / kRate, v = 0.0;
        for (int k = 0; k < 6; k++)
            v += std::sin(2 * M_PI * tones[k] * (1 + 0.01 * std::sin(t * (k + 1))) * t) * (0.1 / (k + 1));
        seed = seed * 1664525u + 1013904223u;
        noise = 0.9 * noise + 0.1 * (double(seed >> 8) / double(1 << 24) * 2 - 1);
        double env = 0.5 + 0.5 * std::sin(t * 3);
        double click = (i % 22050) < 64 ? 0.4 * std::sin(i * 0.7) : 0.0;  // transients
        double l = v * env + noise * 0.3 + click;
        double r = v * (1 - env) + noise * 0.3 + 0.05 * std::sin(2 * M_PI * 5000 * t) + click;
        block.push_back(int16_t(l * 12000));
        block.push_back(int16_t(r * 12000));
    }
    std::fwrite(block.data(), 2, block.size(), f);
    return std::fclose(f) == 0;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& data)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    data.resize(size_t(n));
    bool ok = std::fread(data.data(), 1, data.size(), f) == data.size();
    std::fclose(f);
    return ok;
}

// Decodes the whole stream with our decoder; returns the PCM bytes made. The input carries
// 4096 zero bytes behind the stream, so that the stream information may look ahead.
size_t DecodeOurs(const std::vector<uint8_t>& padded)
{
    std::vector<uint8_t>::size_type streamSize = padded.size() - 4096;
    struct {
        size_t size() const { return n; }
        size_t n;
    } in{streamSize};
    MpegStreamInfo info;
    int offset = 0;
    if (!MpegAudio::FindSync(padded.data(), int(in.size()), &offset))
        return 0;
    size_t at = size_t(offset);
    if (!MpegAudio::GetDecodeInfo(padded.data() + at, int(padded.size() - at), &info) ||
        !MpegAudio::DecodeStart(padded.data() + at, int(padded.size() - at)))
        return 0;
    at += size_t(info.skipBytes);
    alignas(16) static uint8_t pcm[MpegAudio::MaxOutputBytes];
    size_t total = 0;
    while (at + 4 < in.size()) {
        MpegFrameIo io;
        io.input = padded.data() + at;
        io.inputSize = int(in.size() - at);
        io.output = pcm;
        if (!MpegAudio::DecodeFrame(&io)) {
            if (!MpegAudio::FindSync(padded.data() + at + 1, int(in.size() - at - 1), &offset))
                break;
            at += size_t(offset) + 1;
            continue;
        }
        total += size_t(io.outputBytes);
        at += size_t(io.inputSize);
    }
    return total;
}

size_t DecodeMpg123(const std::vector<uint8_t>& in)
{
    int err = 0;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    mpg123_param(h, MPG123_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(h);
    mpg123_format(h, kRate, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(h);
    mpg123_feed(h, in.data(), in.size());
    static unsigned char pcm[1 << 16];
    size_t total = 0, done = 0;
    for (;;) {
        int r = mpg123_read(h, pcm, sizeof pcm, &done);
        total += done;
        if (r != MPG123_OK && r != MPG123_NEW_FORMAT)
            break;
    }
    mpg123_delete(h);
    return total;
}

template <typename F>
double Seconds(F&& decode, const std::vector<uint8_t>& in, size_t& bytes)
{
    auto t0 = std::chrono::steady_clock::now();
    bytes = decode(in);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs the two decoders in turn, best of nine each, so that a busy machine slows both alike.
void Compare(const char* name, const std::vector<uint8_t>& stream)
{
    size_t oursBytes = 0, peerBytes = 0;
    std::vector<uint8_t> padded(stream);
    padded.resize(stream.size() + 4096, 0);
    double ours = 1e9, peer = 1e9;
    for (int run = 0; run < 9; run++) {
        ours = std::min(ours, Seconds(DecodeOurs, padded, oursBytes));
        peer = std::min(peer, Seconds(DecodeMpg123, stream, peerBytes));
    }
    double rtfOurs = double(oursBytes) / (kRate * 4.0) / ours;
    double rtfPeer = double(peerBytes) / (kRate * 4.0) / peer;
    std::printf("%-26s mpegaudio %7.1fx real time   libmpg123 %7.1fx real time   ratio %.2f\n", name, rtfOurs,
                rtfPeer, rtfOurs / rtfPeer);
}

}  // namespace

int main()
{
    MpegAudio::Init();
    mpg123_init();
    std::string dir = "/tmp/bench_mpegaudio";
    std::system(("mkdir -p " + dir).c_str());
    std::string wav = dir + "/signal.wav", mp3 = dir + "/l3_128k_js.mp3", mp2 = dir + "/l2_192k.mp2";
    if (!WriteSignal(wav)) {
        std::fprintf(stderr, "cannot write %s\n", wav.c_str());
        return 1;
    }
    if (std::system(("lame --quiet -b 128 -m j " + wav + " " + mp3).c_str()) != 0 ||
        std::system(("twolame --quiet -b 192 " + wav + " " + mp2).c_str()) != 0) {
        std::fprintf(stderr, "lame or twolame failed\n");
        return 1;
    }
    std::vector<uint8_t> l3, l2;
    if (!ReadFile(mp3, l3) || !ReadFile(mp2, l2))
        return 1;
    std::printf("%d s of 44.1 kHz stereo, decoded to 16-bit PCM, best of 9, one thread\n", kSeconds);
    Compare("Layer III 128 kbit/s js", l3);
    Compare("Layer II 192 kbit/s", l2);
    mpg123_exit();
    return 0;
}
