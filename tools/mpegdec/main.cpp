// mpegdec: decodes an MPEG audio file (Layer I, II or III) to a WAV file with the decoder's
// options: rate reduction, 8-bit output, channel conversion, frequency limit, equaliser.
#include "mpegaudio/MpegAudio.h"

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

void Put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

void Put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

bool WriteWav(const char* path, const std::vector<uint8_t>& pcm, int channels, int frequency, int bits)
{
    uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, uint32_t(36 + pcm.size()));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);
    Put16(h + 22, uint32_t(channels));
    Put32(h + 24, uint32_t(frequency));
    Put32(h + 28, uint32_t(frequency * channels * bits / 8));
    Put16(h + 32, uint32_t(channels * bits / 8));
    Put16(h + 34, uint32_t(bits));
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, uint32_t(pcm.size()));
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(h, 1, 44, f) == 44 && std::fwrite(pcm.data(), 1, pcm.size(), f) == pcm.size();
    return std::fclose(f) == 0 && ok;
}

// Size of an ID3v2 tag at the start of the file, 0 when there is none.
size_t Id3Size(const std::vector<uint8_t>& d)
{
    if (d.size() < 10 || std::memcmp(d.data(), "ID3", 3))
        return 0;
    size_t size = (size_t(d[6] & 0x7F) << 21) | (size_t(d[7] & 0x7F) << 14) | (size_t(d[8] & 0x7F) << 7) | (d[9] & 0x7F);
    return 10 + size + ((d[5] & 0x10) ? 10 : 0);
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
    // Room behind the data so that the stream information may look at its minimum size.
    size_t length = input.size();
    input.resize(length + 4096, 0);
    size_t at = Id3Size(input);
    if (at > length)
        at = length;
    int offset = 0;
    if (!MpegAudio::FindSync(input.data() + at, int(length - at), &offset)) {
        std::fprintf(stderr, "mpegdec: no MPEG audio frame in %s\n", argv[argi]);
        return 1;
    }
    at += size_t(offset);
    MpegStreamInfo info;
    int started = 0;
    // The first frame whose header and stream information are accepted starts the stream.
    while (at + 4 < length) {
        if (MpegAudio::GetDecodeInfo(input.data() + at, int(input.size() - at), &info) &&
            MpegAudio::DecodeStart(input.data() + at, int(input.size() - at))) {
            started = 1;
            break;
        }
        at++;
        if (!MpegAudio::FindSync(input.data() + at, int(length - at), &offset))
            break;
        at += size_t(offset);
    }
    if (!started) {
        std::fprintf(stderr, "mpegdec: %s: cannot start decoding (error %d)\n", argv[argi], MpegAudio::GetErrorCode());
        return 1;
    }
    at += size_t(info.skipBytes);

    std::vector<uint8_t> pcm;
    alignas(16) uint8_t frame[MpegAudio::MaxOutputBytes];
    int frames = 0;
    while (at + 4 < length) {
        if (!MpegAudio::FindSync(input.data() + at, int(length - at), &offset))
            break;
        at += size_t(offset);
        MpegFrameIo io;
        io.input = input.data() + at;
        io.inputSize = int(length - at);
        io.output = frame;
        if (!MpegAudio::DecodeFrame(&io)) {
            if (MpegAudio::GetErrorCode() == MpegErrorInput)
                break;
            at++;
            continue;
        }
        frames++;
        pcm.insert(pcm.end(), frame, frame + io.outputBytes);
        at += size_t(io.inputSize);
    }
    if (!WriteWav(argv[argi + 1], pcm, info.channels, info.frequency, info.bitsPerSample)) {
        std::fprintf(stderr, "mpegdec: cannot write %s\n", argv[argi + 1]);
        return 1;
    }
    std::printf("%d frames, %d Hz, %d channel(s), %d bits\n", frames, info.frequency, info.channels, info.bitsPerSample);
    return 0;
}
