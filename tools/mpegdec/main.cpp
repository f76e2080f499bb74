// mpegdec: decodes an MPEG audio file (Layer I, II or III) to a WAV file with the decoder's
// options: rate reduction, 8-bit output, channel conversion, frequency limit, equaliser.
#include "mpegaudio/MpegAudio.h"
#include "mpegaudio/MpegStream.h"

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
                 "  -f HZ           frequency limit (default 24000)\n"
                 "  -e p0,...,p9    equaliser: ten exponents, gain 10^p per group of subbands\n");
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

bool WriteWav(const char* path, const MpegStream::Decoded& d)
{
    uint8_t h[MpegStream::WavHeaderBytes];
    MpegStream::WavHeader(h, uint32_t(d.pcm.size()), d.info.channels, d.info.frequency, d.info.bitsPerSample);
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(h, 1, sizeof h, f) == sizeof h && std::fwrite(d.pcm.data(), 1, d.pcm.size(), f) == d.pcm.size();
    return std::fclose(f) == 0 && ok;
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
        if (a == "-r") {
            options.reduction = std::atoi(value());
            if (options.reduction < 0 || options.reduction > 2) {
                std::fprintf(stderr, "mpegdec: reduction must be 0, 1 or 2\n");
                return 2;
            }
        } else if (a == "-8") {
            options.convert |= MpegAudio::Convert8Bit;
        } else if (a == "-c") {
            std::string c = value();
            int mode = c == "both" ? 0 : c == "mix" ? 1 : c == "left" ? 2 : c == "right" ? 3 : -1;
            if (mode < 0) {
                Usage();
                return 2;
            }
            options.convert = (options.convert & ~3) | mode;
        } else if (a == "-f") {
            options.frequencyLimit = std::atoi(value());
        } else if (a == "-e") {
            double p[10] = {};
            const char* s = value();
            for (int k = 0; k < 10; k++) {
                char* next = nullptr;
                p[k] = std::strtod(s, &next);
                if (next == s) {
                    std::fprintf(stderr, "mpegdec: -e needs ten numbers\n");
                    return 2;
                }
                s = *next == ',' ? next + 1 : next;
            }
            MpegAudio::SetEqualizer(p);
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
    if (!WriteWav(argv[argi + 1], d)) {
        std::fprintf(stderr, "mpegdec: cannot write %s\n", argv[argi + 1]);
        return 1;
    }
    std::printf("%d frames, %d Hz, %d channel(s), %d bits\n", d.frames, d.info.frequency, d.info.channels, d.info.bitsPerSample);
    return 0;
}
