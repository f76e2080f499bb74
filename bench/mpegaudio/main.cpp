// bench_mpegaudio: decoding speed of the MPEG audio decoder beside libmpg123 on the same
// streams: a 44.1 kHz 128 kbit/s joint-stereo Layer III stream (lame) and a 192 kbit/s
// Layer II stream (twolame), both to 16-bit stereo PCM in memory, one thread; the Layer III
// stream also at half rate, beside libmpg123's own 2:1 decoding. Before timing, the two
// outputs are lined up (the decoders may start a frame apart) and must agree within kTolerance
// per sample over the whole stream; at half rate, where the two use different 2:1 filters, the
// difference is printed and the line marked as not the same output. Prints the real-time
// factor (seconds of audio decoded per second) of each and their ratio.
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
constexpr int kTolerance = 1;       // 16-bit steps: both decoders round their own way
constexpr int kMaxShift = 2 * 1152; // stereo samples one output may start ahead of the other

// What a decode run keeps: nothing while timed, the samples for the check.
std::vector<int16_t>* gKeep = nullptr;
void Keep(const void* pcm, size_t bytes)
{
    if (!gKeep) return;
    const int16_t* p = static_cast<const int16_t*>(pcm);
    gKeep->insert(gKeep->end(), p, p + bytes / 2);
}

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
size_t DecodeOurs(const std::vector<uint8_t>& padded, int reduction)
{
    const MpegOptions options = {reduction, 0, 24000};
    MpegAudio::SetOptions(&options);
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
        Keep(pcm, size_t(io.outputBytes));
        at += size_t(io.inputSize);
    }
    return total;
}

// libmpg123 at full rate, or with reduction 1 or 2 its own 2:1 or 4:1 decoding.
size_t DecodeMpg123(const std::vector<uint8_t>& in, int reduction)
{
    int err = 0;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    mpg123_param(h, MPG123_FLAGS, MPG123_QUIET, 0);
    mpg123_param(h, MPG123_DOWN_SAMPLE, reduction, 0);
    mpg123_format_none(h);
    mpg123_format(h, kRate >> reduction, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(h);
    mpg123_feed(h, in.data(), in.size());
    static unsigned char pcm[1 << 16];
    size_t total = 0, done = 0;
    for (;;) {
        int r = mpg123_read(h, pcm, sizeof pcm, &done);
        total += done;
        Keep(pcm, done);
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

// The largest sample difference once the two outputs are lined up (the shift, in stereo
// samples, that makes the first second agree best), over the part both hold; *common counts
// the samples compared and *snr is the signal's power over the difference's, in dB.
int Difference(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int* shiftOut, size_t* common,
               double* snr)
{
    // A search stops looking at a shift once it is worse than the best so far (cap).
    auto worstAt = [&](long shift, size_t limit, size_t* compared, int cap) {
        int worst = 0;
        size_t n = 0;
        for (size_t i = 0; i < limit && worst <= cap; ++i) {
            const long j = long(i) + 2 * shift;
            if (j < 0 || size_t(j) >= b.size()) continue;
            worst = std::max(worst, std::abs(int(a[i]) - int(b[size_t(j)])));
            ++n;
        }
        if (compared) *compared = n;
        return worst;
    };
    const size_t probe = std::min<size_t>(a.size(), 2 * kRate);
    long best = 0;
    int bestWorst = 1 << 30;
    for (long shift = -kMaxShift; shift <= kMaxShift; ++shift) {
        const int w = worstAt(shift, probe, nullptr, bestWorst);
        if (w < bestWorst) {
            bestWorst = w;
            best = shift;
        }
    }
    *shiftOut = int(best);
    double signal = 0, noise = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const long j = long(i) + 2 * best;
        if (j < 0 || size_t(j) >= b.size()) continue;
        const double d = double(a[i]) - double(b[size_t(j)]);
        signal += double(b[size_t(j)]) * double(b[size_t(j)]);
        noise += d * d;
    }
    *snr = noise > 0 ? 10 * std::log10(signal / noise) : 999.0;
    return worstAt(best, a.size(), common, 1 << 30);
}

// Checks that the outputs agree, then runs the two decoders in turn, best of nine each, so
// that a busy machine slows both alike; reduction 1 decodes at half rate. False when the
// outputs differ beyond the tolerance (nothing is timed then).
bool Compare(const char* name, const std::vector<uint8_t>& stream, int reduction = 0)
{
    auto oursAt = [reduction](const std::vector<uint8_t>& in) { return DecodeOurs(in, reduction); };
    auto peerAt = [reduction](const std::vector<uint8_t>& in) { return DecodeMpg123(in, reduction); };
    size_t oursBytes = 0, peerBytes = 0;
    std::vector<uint8_t> padded(stream);
    padded.resize(stream.size() + 4096, 0);
    std::vector<int16_t> oursPcm, peerPcm;
    gKeep = &oursPcm;
    oursAt(padded);
    gKeep = &peerPcm;
    peerAt(stream);
    gKeep = nullptr;
    int shift = 0;
    size_t common = 0;
    double snr = 0;
    const int diff = Difference(oursPcm, peerPcm, &shift, &common, &snr);
    // Both must have decoded the whole stream, apart from the frames one of them starts late.
    const bool whole = common + size_t(2 * kMaxShift) >= std::max(oursPcm.size(), peerPcm.size()) && common > 0;
    bool same = whole;
    if (reduction == 0) {
        std::printf("%-26s outputs agree within %d (at most %d) over %zu of %zu / %zu samples, lined up %d apart\n",
                    name, diff, kTolerance, common, oursPcm.size(), peerPcm.size(), shift);
        same = same && diff <= kTolerance;
    } else {
        // The two decoders reach half rate through different 2:1 synthesis filters: the line is
        // timed, but the outputs are not the same and it says so.
        std::printf("%-26s outputs differ by up to %d, signal over difference %.1f dB, over %zu of %zu / %zu samples, "
                    "lined up %d apart: different 2:1 filters, not the same output\n",
                    name, diff, snr, common, oursPcm.size(), peerPcm.size(), shift);
    }
    if (!same) return false;
    double ours = 1e9, peer = 1e9;
    for (int run = 0; run < 9; run++) {
        ours = std::min(ours, Seconds(oursAt, padded, oursBytes));
        peer = std::min(peer, Seconds(peerAt, stream, peerBytes));
    }
    const double bytesPerSecond = double(kRate >> reduction) * 4.0;
    double rtfOurs = double(oursBytes) / bytesPerSecond / ours;
    double rtfPeer = double(peerBytes) / bytesPerSecond / peer;
    std::printf("%-26s mpegaudio %7.1fx real time   libmpg123 %7.1fx real time   ratio %.2f (speed)\n", name,
                rtfOurs, rtfPeer, rtfOurs / rtfPeer);
    return true;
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
    bool same = Compare("Layer III 128 kbit/s js", l3);
    same &= Compare("Layer III js, half rate", l3, 1);
    same &= Compare("Layer II 192 kbit/s", l2);
    mpg123_exit();
    if (!same) std::printf("outputs differ beyond the tolerance\n");
    return same ? 0 : 1;
}
