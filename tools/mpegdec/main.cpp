// mpegdec: decodes an MPEG audio file (Layer I, II or III) to a WAV file with the decoder's
// options: rate reduction, 8-bit output, channel conversion, frequency limit, equaliser.
#include "files/AtomicFile.h"
#include "mpegaudio/MpegAudio.h"
#include "mpegaudio/MpegStream.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Usage()
{
    std::fprintf(stderr,
                 "usage: mpegdec [options] IN OUT.wav\n"
                 "  -r 0|1|2        rate reduction: full, half or quarter rate\n"
                 "  -8              8-bit output\n"
                 "  -c both|mix|left|right   channel conversion\n"
                 "  -f HZ           frequency limit, 0-48000 (default 24000)\n"
                 "  -e p0,...,p9    equaliser: ten exponents, gain 10^p per group of subbands (p at most 38)\n");
}

// The whole of text as a decimal integer in lo..hi.
bool ParseInt(const char* text, long lo, long hi, int* out)
{
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end || errno || v < lo || v > hi)
        return false;
    *out = int(v);
    return true;
}

// Exactly ten comma-separated numbers and nothing else, none NaN or above
// MpegAudio::MaxEqualizerExponent.
bool ParseEqualizer(const char* text, double p[10])
{
    const char* s = text;
    for (int k = 0; k < 10; k++) {
        char* next = nullptr;
        p[k] = std::strtod(s, &next);
        if (next == s || std::isnan(p[k]) || p[k] > MpegAudio::MaxEqualizerExponent)
            return false;
        if (k < 9 && *next != ',')
            return false;
        s = next + (k < 9 ? 1 : 0);
    }
    return *s == 0;
}

bool ReadFile(const char* path, std::vector<uint8_t>& data)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}

// The WAV file through AtomicFile: a failed write leaves any older file as it was.
bool WriteWav(const char* path, const MpegStream::Decoded& d)
{
    std::vector<uint8_t> wav(MpegStream::WavHeaderBytes);
    MpegStream::WavHeader(wav.data(), uint32_t(d.pcm.size()), d.info.channels, d.info.frequency, d.info.bitsPerSample);
    wav.insert(wav.end(), d.pcm.begin(), d.pcm.end());
    return AtomicFile::Write(path, wav.data(), wav.size());
}

}  // namespace

int main(int argc, char** argv)
{
    MpegAudio::Init();
    MpegOptions options;
    MpegAudio::GetOptions(&options);
    int argi = 1;
    for (; argi < argc && argv[argi][0] == '-' && argv[argi][1]; argi++) {
        std::string a = argv[argi];
        auto value = [&]() -> const char* {
            if (argi + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++argi];
        };
        auto bad = [&](const char* what, const char* text) {
            std::fprintf(stderr, "mpegdec: %s %s, not \"%s\"\n", a.c_str(), what, text);
            Usage();
            return 2;
        };
        if (a == "-r") {
            const char* text = value();
            if (!ParseInt(text, 0, 2, &options.reduction))
                return bad("takes 0, 1 or 2", text);
        } else if (a == "-8") {
            options.convert |= MpegAudio::Convert8Bit;
        } else if (a == "-c") {
            std::string c = value();
            int mode = c == "both" ? 0 : c == "mix" ? 1 : c == "left" ? 2 : c == "right" ? 3 : -1;
            if (mode < 0)
                return bad("takes both, mix, left or right", c.c_str());
            options.convert = (options.convert & ~3) | mode;
        } else if (a == "-f") {
            const char* text = value();
            if (!ParseInt(text, 0, 48000, &options.frequencyLimit))
                return bad("takes a frequency of 0-48000 Hz", text);
        } else if (a == "-e") {
            double p[10] = {};
            const char* text = value();
            if (!ParseEqualizer(text, p) || !MpegAudio::SetEqualizer(p))
                return bad("takes ten comma-separated exponents, each at most 38", text);
            MpegAudio::EnableEqualizer(1);
        } else {
            Usage();
            return 2;
        }
    }
    if (argc - argi != 2) {
        Usage();
        return 2;
    }
    MpegAudio::SetOptions(&options);

    std::vector<uint8_t> input;
    if (!ReadFile(argv[argi], input)) {
        std::fprintf(stderr, "mpegdec: cannot read %s\n", argv[argi]);
        return 1;
    }
    MpegStream::Decoded d = MpegStream::Decode(input);
    if (!d.synced) {
        std::fprintf(stderr, "mpegdec: no MPEG audio frame in %s\n", argv[argi]);
        return 1;
    }
    if (!d.started) {
        std::fprintf(stderr, "mpegdec: %s: cannot start decoding (error %d)\n", argv[argi], d.error);
        return 1;
    }
    if (d.pcm.empty()) {
        std::fprintf(stderr, "mpegdec: %s: no audio decoded (%d frames, %d failed); %s not written\n", argv[argi], d.frames,
                     d.failures, argv[argi + 1]);
        return 1;
    }
    if (d.pcm.size() > UINT32_MAX - 36) {
        std::fprintf(stderr, "mpegdec: %s: the audio passes the 4 GB a WAV file holds; %s not written\n", argv[argi],
                     argv[argi + 1]);
        return 1;
    }
    errno = 0;
    if (!WriteWav(argv[argi + 1], d)) {
        const int err = errno;
        std::fprintf(stderr, "mpegdec: cannot write %s: %s\n", argv[argi + 1], err ? std::strerror(err) : "write failed");
        return 1;
    }
    std::printf("%d frames, %d Hz, %d channel(s), %d bits\n", d.frames, d.info.frequency, d.info.channels, d.info.bitsPerSample);
    return 0;
}
