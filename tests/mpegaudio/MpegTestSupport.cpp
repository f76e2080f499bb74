// Helpers of the MPEG audio tests (see MpegTestSupport.h).
#include "MpegTestSupport.h"

#include "mpegaudio/MpegStream.h"

#include <gtest/gtest.h>
#include <mpg123.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace mpegtest {

// Decodes a stream with the decoder under test and with libmpg123, then measures how far apart the
// two lie as 16-bit samples. ExpectMatchesReferee joins the steps: both decodings, the checks on
// format and counts, then Compare. Test input comes from Encode, which writes a synthetic WAV,
// runs an encoder command on it and reads the result back. Encode removes its files as it returns,
// so that the folder from TempDir is empty when TempFolder's destructor calls rmdir at exit.
std::vector<int16_t> Decoded::Samples16() const
{
    std::vector<int16_t> s(bytes.size() / 2);
    if (!s.empty())
        std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

Decoded Decode(const std::vector<uint8_t>& stream, MpegOptions options, const double* eq)
{
    MpegAudio::Init();
    MpegAudio::SetOptions(&options);
    if (eq) {
        MpegAudio::SetEqualizer(eq);
        MpegAudio::EnableEqualizer(1);
    }
    MpegStream::Decoded d = MpegStream::Decode(stream);
    Decoded out;
    out.started = d.started;
    // A stream that did not start leaves the other fields at their defaults, so callers check
    // started before they use the format or the samples.
    if (!out.started)
        return out;
    out.channels = d.info.channels;
    out.frequency = d.info.frequency;
    out.bits = d.info.bitsPerSample;
    out.frames = d.frames;
    out.silentFrames = d.silentFrames;
    out.failures = d.failures;
    out.bytes = std::move(d.pcm);
    return out;
}

Reference DecodeWithMpg123(const std::vector<uint8_t>& stream, int downSample)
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
    // With gapless decoding on, libmpg123 trims encoder delay and padding named in a LAME tag, and
    // its sample count would no longer match ours.
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_param(h, MPG123_DOWN_SAMPLE, downSample, 0);
    // Clears every accepted output format, so that only the signed 16-bit ones added below remain;
    // the copy into int16_t samples relies on that. The low rates serve downSample: 8000 / 4 =
    // 2000, 11025 / 4 = 2756.
    mpg123_format_none(h);
    static const long rates[] = {2000, 2756, 3000, 4000, 5512, 6000, 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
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
        // Samples are appended before the result code is tested, so data delivered together with a
        // final code is kept. The whole stream was fed at once, so a request for more input ends
        // the loop.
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
            // Records only the first sample that is more than 1 LSB off: for errors 0, 1, 5, 9 it
            // is index 2, and the 9 no longer counts because maxError is already 5.
            if (acc.maxError <= 1 && e > 1)
                acc.firstBad = i;
            acc.maxError = e;
        }
    }
    // An error of 1 LSB in one sample of 16 gives 0.25 and passes Full(), one in 9 gives 0.33 and
    // fails. With nothing compared the value is 0, but Full() also requires compared > 0.
    acc.rms = acc.compared ? std::sqrt(sum / double(acc.compared)) : 0.0;
    return acc;
}

void ExpectMatchesReferee(const std::vector<uint8_t>& stream, const std::string& what)
{
    Decoded ours = Decode(stream);
    Reference ref = DecodeWithMpg123(stream);
    ASSERT_TRUE(ours.started) << what;
    ASSERT_GT(ref.samples.size(), 0u) << what;
    EXPECT_EQ(ours.channels, ref.channels) << what;
    EXPECT_EQ(ours.frequency, ref.frequency) << what;
    EXPECT_EQ(ours.failures, 0) << what;
    std::vector<int16_t> samples = ours.Samples16();
    // Compare looks only at the samples both sides have, so a difference in length has to be
    // caught here.
    EXPECT_EQ(samples.size(), ref.samples.size()) << what;
    Accuracy acc = Compare(samples, ref.samples);
    EXPECT_TRUE(acc.Full()) << what << ": rms " << acc.rms << " LSB, max " << acc.maxError << " LSB at sample "
                            << acc.firstBad << " of " << acc.compared;
}

// Leaves data untouched when the file cannot be opened; an empty file gives true and an empty
// vector.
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
    // Set only when this process created the folder, so one that already existed is not removed.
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
        // The process id keeps test processes that run at the same time out of each other's files.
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

// Writes the low byte first, as WAV requires, whatever the byte order of the host: 0x1234 becomes
// 34 12.
static void Put16(FILE* f, uint32_t v)
{
    std::fputc(int(v & 0xFF), f);
    std::fputc(int((v >> 8) & 0xFF), f);
}

void WriteTestWav(const std::string& path, int rate, double seconds, int channels, bool pureTone)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    uint32_t frames = uint32_t(rate * seconds);
    uint8_t header[MpegStream::WavHeaderBytes];
    MpegStream::WavHeader(header, frames * uint32_t(channels) * 2, channels, rate, 16);
    std::fwrite(header, 1, sizeof header, f);
    // The fixed seed makes the noise, and so the whole signal, the same on every run.
    uint32_t seed = 7;
    double noise = 0.0;
    for (uint32_t i = 0; i < frames; i++) {
        double t = double(i) / rate;
        double tone = 0.3 * std::sin(2 * M_PI * 440 * t) + 0.15 * std::sin(2 * M_PI * 1375 * t) +
                      0.05 * std::sin(2 * M_PI * 5100 * t * (1 + 0.02 * std::sin(t * 5)));
        seed = seed * 1664525u + 1013904223u;
        noise = 0.8 * noise + 0.2 * (double(seed >> 8) / double(1 << 24) * 2 - 1);
        // A burst of 40 samples opens each third of a second, at 44100 Hz every 14700 samples. The
        // rate must be at least 3, or the divisor is 0.
        double click = (i % uint32_t(rate / 3)) < 40 ? 0.5 * std::sin(i * 0.9) : 0.0;
        double pan = 0.5 + 0.5 * std::sin(t * 4);
        double l = tone * pan + 0.2 * noise + click;
        double r = tone * (1 - pan) + 0.2 * noise + 0.1 * std::sin(2 * M_PI * 2200 * t) + click;
        if (pureTone) {
            l = 0.5 * std::sin(2 * M_PI * 440 * t);
            r = 0.4 * std::sin(2 * M_PI * 330 * t);
        }
        // The left side peaks below 0.5 + 0.2 + 0.5 = 1.2 and the right below 1.3, so the scaled
        // values stay within 26000 and fit int16_t.
        Put16(f, uint16_t(int16_t(l * 20000)));
        if (channels == 2)
            Put16(f, uint16_t(int16_t(r * 20000)));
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
    // The output is read only if the command succeeded; either failure returns an empty vector,
    // which callers can test for.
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
        // Without a valid header the walk moves on by one byte, which passes over leading data
        // that is not a frame.
        if (!MpegAudio::ParseHeader(stream.data() + at, &h)) {
            at++;
            continue;
        }
        int size = MpegAudio::FrameSize(h, MpegAudio::SamplingFrequency(h));
        // A size of 0 would keep the loop in place, and a frame cut off by the end is not counted:
        // 1000 bytes of 417-byte frames give 2.
        if (size <= 0 || at + size_t(size) > stream.size())
            break;
        frames++;
        at += size_t(size);
    }
    return frames;
}

}  // namespace mpegtest
