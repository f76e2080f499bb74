// Helpers of the MPEG audio tests (see MpegTestSupport.h).
#include "MpegTestSupport.h"

#include <mpg123.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace mpegtest {

std::vector<int16_t> Decoded::Samples16() const
{
    std::vector<int16_t> s(bytes.size() / 2);
    if (!s.empty())
        std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

static size_t Id3Size(const std::vector<uint8_t>& d)
{
    if (d.size() < 10 || std::memcmp(d.data(), "ID3", 3))
        return 0;
    size_t size = (size_t(d[6] & 0x7F) << 21) | (size_t(d[7] & 0x7F) << 14) | (size_t(d[8] & 0x7F) << 7) | (d[9] & 0x7F);
    return 10 + size + ((d[5] & 0x10) ? 10 : 0);
}

Decoded Decode(const std::vector<uint8_t>& stream, MpegOptions options, const double* eq)
{
    Decoded out;
    MpegAudio::Init();
    MpegAudio::SetOptions(&options);
    if (eq) {
        MpegAudio::SetEqualizer(eq);
        MpegAudio::EnableEqualizer(1);
    }
    size_t length = stream.size();
    std::vector<uint8_t> input(stream);
    input.resize(length + 4096, 0);
    size_t at = Id3Size(input);
    if (at >= length)
        return out;
    int offset = 0;
    MpegStreamInfo info;
    while (at + 4 < length) {
        if (!MpegAudio::FindSync(input.data() + at, int(length - at), &offset))
            return out;
        at += size_t(offset);
        if (MpegAudio::GetDecodeInfo(input.data() + at, int(input.size() - at), &info) &&
            MpegAudio::DecodeStart(input.data() + at, int(input.size() - at))) {
            out.started = true;
            break;
        }
        at++;
    }
    if (!out.started)
        return out;
    out.channels = info.channels;
    out.frequency = info.frequency;
    out.bits = info.bitsPerSample;
    at += size_t(info.skipBytes);
    alignas(16) uint8_t pcm[MpegAudio::MaxOutputBytes];
    while (at + 4 < length) {
        if (!MpegAudio::FindSync(input.data() + at, int(length - at), &offset))
            break;
        at += size_t(offset);
        MpegFrameIo io;
        io.input = input.data() + at;
        io.inputSize = int(length - at);
        io.output = pcm;
        if (!MpegAudio::DecodeFrame(&io)) {
            if (MpegAudio::GetErrorCode() == MpegErrorInput)
                break;
            out.failures++;
            at++;
            continue;
        }
        out.frames++;
        if (!io.outputBytes)
            out.silentFrames++;
        out.bytes.insert(out.bytes.end(), pcm, pcm + io.outputBytes);
        at += size_t(io.inputSize);
    }
    return out;
}

Reference DecodeWithMpg123(const std::vector<uint8_t>& stream)
{
    static bool initialised = false;
    if (!initialised) {
        mpg123_init();
        initialised = true;
    }
    Reference ref;
    int err = 0;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    if (!h)
        return ref;
    mpg123_param(h, MPG123_FLAGS, MPG123_QUIET, 0);
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_format_none(h);
    static const long rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    for (long r : rates)
        mpg123_format(h, r, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(h);
    mpg123_feed(h, stream.data(), stream.size());
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        size_t done = 0;
        int r = mpg123_read(h, buffer.data(), buffer.size(), &done);
        if (r == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(h, &rate, &channels, &encoding);
            ref.frequency = int(rate);
            ref.channels = channels;
        }
        if (done >= 2) {
            size_t old = ref.samples.size();
            ref.samples.resize(old + done / 2);
            std::memcpy(ref.samples.data() + old, buffer.data(), done / 2 * 2);
        }
        if (r != MPG123_OK && r != MPG123_NEW_FORMAT)
            break;
    }
    mpg123_delete(h);
    return ref;
}

Accuracy Compare(const std::vector<int16_t>& a, const std::vector<int16_t>& b)
{
    Accuracy acc;
    acc.compared = a.size() < b.size() ? a.size() : b.size();
    double sum = 0.0;
    for (size_t i = 0; i < acc.compared; i++) {
        int e = std::abs(int(a[i]) - int(b[i]));
        sum += double(e) * e;
        if (e > acc.maxError) {
            if (acc.maxError <= 1 && e > 1)
                acc.firstBad = i;
            acc.maxError = e;
        }
    }
    acc.rms = acc.compared ? std::sqrt(sum / double(acc.compared)) : 0.0;
    return acc;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& data)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t buffer[65536];
    size_t n;
    data.clear();
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}

// The folder of this test process; removed (empty, as every helper removes its files) at exit.
struct TempFolder {
    std::string path;
    bool own = false;
    ~TempFolder()
    {
        if (own)
            rmdir(path.c_str());
    }
};

std::string TempDir()
{
    static TempFolder folder;
    if (folder.path.empty()) {
        folder.path = std::string(SABLE_BUILD_DIR) + "/tests/mpegaudio_tmp_" + std::to_string(getpid());
        folder.own = mkdir(folder.path.c_str(), 0755) == 0;
        if (!folder.own && errno != EEXIST)
            folder.path = "/tmp";
    }
    return folder.path;
}

bool HaveTool(const char* name)
{
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

static void Put(FILE* f, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        std::fputc(int((v >> (8 * i)) & 0xFF), f);
}

void WriteTestWav(const std::string& path, int rate, double seconds, int channels, bool pureTone)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    uint32_t frames = uint32_t(rate * seconds);
    uint32_t bytes = frames * uint32_t(channels) * 2;
    std::fwrite("RIFF", 1, 4, f);
    Put(f, 36 + bytes, 4);
    std::fwrite("WAVEfmt ", 1, 8, f);
    Put(f, 16, 4);
    Put(f, 1, 2);
    Put(f, uint32_t(channels), 2);
    Put(f, uint32_t(rate), 4);
    Put(f, uint32_t(rate * channels * 2), 4);
    Put(f, uint32_t(channels * 2), 2);
    Put(f, 16, 2);
    std::fwrite("data", 1, 4, f);
    Put(f, bytes, 4);
    uint32_t seed = 7;
    double noise = 0.0;
    for (uint32_t i = 0; i < frames; i++) {
        double t = double(i) / rate;
        double tone = 0.3 * std::sin(2 * M_PI * 440 * t) + 0.15 * std::sin(2 * M_PI * 1375 * t) +
                      0.05 * std::sin(2 * M_PI * 5100 * t * (1 + 0.02 * std::sin(t * 5)));
        seed = seed * 1664525u + 1013904223u;
        noise = 0.8 * noise + 0.2 * (double(seed >> 8) / double(1 << 24) * 2 - 1);
        double click = (i % uint32_t(rate / 3)) < 40 ? 0.5 * std::sin(i * 0.9) : 0.0;
        double pan = 0.5 + 0.5 * std::sin(t * 4);
        double l = tone * pan + 0.2 * noise + click;
        double r = tone * (1 - pan) + 0.2 * noise + 0.1 * std::sin(2 * M_PI * 2200 * t) + click;
        if (pureTone) {
            l = 0.5 * std::sin(2 * M_PI * 440 * t);
            r = 0.4 * std::sin(2 * M_PI * 330 * t);
        }
        Put(f, uint32_t(uint16_t(int16_t(l * 20000))), 2);
        if (channels == 2)
            Put(f, uint32_t(uint16_t(int16_t(r * 20000))), 2);
    }
    std::fclose(f);
}

std::vector<uint8_t> Encode(const std::string& command, const std::string& name, int rate, double seconds,
                            int channels, bool pureTone)
{
    std::string dir = TempDir();
    std::string wav = dir + "/" + name + ".wav";
    std::string out = dir + "/" + name + ".enc";
    WriteTestWav(wav, rate, seconds, channels, pureTone);
    std::string cmd = command + " '" + wav + "' '" + out + "' >/dev/null 2>&1";
    std::vector<uint8_t> data;
    if (std::system(cmd.c_str()) != 0 || !ReadFile(out, data))
        data.clear();
    std::remove(wav.c_str());
    std::remove(out.c_str());
    return data;
}

int CountFrames(const std::vector<uint8_t>& stream)
{
    int frames = 0;
    size_t at = 0;
    MpegHeader h;
    while (at + 4 <= stream.size()) {
        if (!MpegAudio::ParseHeader(stream.data() + at, &h)) {
            at++;
            continue;
        }
        int size = MpegAudio::FrameSize(h, MpegAudio::SamplingFrequency(h));
        if (size <= 0 || at + size_t(size) > stream.size())
            break;
        frames++;
        at += size_t(size);
    }
    return frames;
}

}  // namespace mpegtest
