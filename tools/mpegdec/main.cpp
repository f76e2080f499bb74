// mpegdec: decodes an MPEG audio file (Layer I, II or III) to a WAV file with the decoder's
// options: rate reduction, 8-bit output, channel conversion, frequency limit, equaliser. Reads
// and writes in blocks, so that any size of file decodes in a little memory; reports the
// frames that failed and the bytes skipped, and exits non-zero when a frame failed.
#include "mpegaudio/MpegAudio.h"
#include "mpegaudio/MpegStream.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Decodes through two callbacks: MpegStream::Decode pulls input with fread and pushes PCM into a
// WavOutput, which holds the unfinished file. main first collects the switches into MpegOptions
// and sets them before decoding starts, then goes through the returned summary in a fixed order:
// read error, no frame, no start, output full, write error, no audio. Only Finish gives the output
// its real name; an earlier return leaves the WavOutput destructor to delete the temporary file,
// so the messages saying that nothing was written hold true.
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
        // NaN needs its own test because it compares false with the maximum and would slip past
        // it.
        if (next == s || std::isnan(p[k]) || p[k] > MpegAudio::MaxEqualizerExponent)
            return false;
        if (k < 9 && *next != ',')
            return false;
        // Steps over the comma after the first nine numbers. After the tenth, s stays at its end,
        // so an eleventh number leaves a character there and the last test refuses it.
        s = next + (k < 9 ? 1 : 0);
    }
    return *s == 0;
}

// The WAV file, written as the PCM comes: into a temporary file beside the target, renamed
// over it once whole, so that a failure leaves any older file as it was. The header is written
// last, when the size is known; the data stops at the 4 GB a WAV file can hold.
class WavOutput {
public:
    // A link is followed, so that its target gets the new file and the link stays a link.
    explicit WavOutput(const char* path) : target_(path)
    {
        char resolved[PATH_MAX];
        struct stat link {};
        // lstat looks at the link itself, where stat would report the file behind it and S_ISLNK
        // could not be true. Replacing target_ also puts the temporary file beside the real file.
        if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode) && realpath(path, resolved))
            target_ = resolved;
    }
    WavOutput(const WavOutput&) = delete;
    WavOutput& operator=(const WavOutput&) = delete;
    ~WavOutput() { Discard(); }

    bool Add(const uint8_t* pcm, size_t bytes)
    {
        // After a failed write the file is closed and gone. Without this test the next block would
        // open a new one that lacks the audio before it.
        if (error_)
            return false;
        // size_ never passes kMaxData, so the subtraction cannot wrap. A block that does not fit
        // is refused whole, and full_ rather than error_ records it.
        if (bytes > kMaxData - size_) {
            full_ = true;
            return false;
        }
        // The file is made at the first block, so input that gives no PCM leaves nothing on disk.
        if (!file_ && !Open())
            return false;
        if (std::fwrite(pcm, 1, bytes, file_) != bytes)
            return Fail();
        size_ += bytes;
        return true;
    }

    // Header, flush to disk, rename over the target.
    bool Finish(int channels, int frequency, int bits)
    {
        uint8_t header[MpegStream::WavHeaderBytes];
        MpegStream::WavHeader(header, uint32_t(size_), channels, frequency, bits);
        // Overwrites the zeros that Open put at the front. fflush hands stdio's buffer to the
        // system and fsync sends it to disk; both come before the rename, so the target name does
        // not move to data still unwritten.
        if (!file_ || std::fseek(file_, 0, SEEK_SET) || std::fwrite(header, 1, sizeof header, file_) != sizeof header ||
            std::fflush(file_) || fsync(fileno(file_)))
            return Fail();
        const int closed = std::fclose(file_);
        // fclose ends the stream even when it reports an error, so the pointer is dropped before
        // Fail can reach Discard and close it twice.
        file_ = nullptr;
        if (closed || std::rename(temp_.c_str(), target_.c_str()))
            return Fail();
        temp_.clear();
        return true;
    }

    void Discard()
    {
        if (file_)
            std::fclose(file_);
        file_ = nullptr;
        if (!temp_.empty())
            unlink(temp_.c_str());
        temp_.clear();
    }

    bool Full() const { return full_; }
    int Error() const { return error_; }

private:
    static constexpr uint64_t kMaxData = UINT32_MAX - 36;  // the RIFF size field holds 36 + data

    bool Open()
    {
        struct stat old {};
        const bool exists = stat(target_.c_str(), &old) == 0;
        // rename needs rights on the folder, not on the old file, so a read-only file would be
        // replaced without this test. The mode bits are looked at as well because access lets root
        // write regardless of them.
        if (exists && ((old.st_mode & 0222) == 0 || access(target_.c_str(), W_OK) != 0)) {
            error_ = EACCES;  // a file made read-only stays as it is
            return false;
        }
        // In the target's own folder, since rename cannot cross file systems. mkstemp fills in the
        // six X in place, so temp_ ends up as the real name.
        temp_ = target_ + ".tmpXXXXXX";
        const int fd = mkstemp(temp_.data());
        if (fd < 0) {
            temp_.clear();
            return Fail();
        }
        // mkstemp makes the file with mode 0600 and rename keeps it, so the older file's mode is
        // copied over.
        fchmod(fd, exists ? (old.st_mode & 07777) : 0644);
        file_ = fdopen(fd, "wb");
        if (!file_) {
            close(fd);
            return Fail();
        }
        const uint8_t placeholder[MpegStream::WavHeaderBytes] = {};
        return std::fwrite(placeholder, 1, sizeof placeholder, file_) == sizeof placeholder || Fail();
    }

    bool Fail()
    {
        // The first error is kept, and errno is read before Discard, whose calls may change it.
        // EIO stands in when errno is 0, because error_ must be non-zero for Add to stop.
        if (!error_)
            error_ = errno ? errno : EIO;
        Discard();
        return false;
    }

    std::string target_;
    std::string temp_;
    FILE* file_ = nullptr;
    uint64_t size_ = 0;
    bool full_ = false;
    int error_ = 0;
};

const char* ErrorText(int code)
{
    switch (code) {
    case MpegErrorValue: return "a frame header or Xing value the decoder does not take (free format is not decoded)";
    case MpegErrorInput: return "the first frame is cut short";
    default: return "no frame sync where a frame must begin";
    }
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
            // The mode sits in the low two bits, cleared first: "-c right -c mix" goes 3, 0, 1,
            // where a plain OR would stay at 3.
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
    // Options end at the first file name: "in.mp3 out.wav -8" leaves three arguments and is
    // refused.
    if (argc - argi != 2) {
        Usage();
        return 2;
    }
    MpegAudio::SetOptions(&options);

    const char* inPath = argv[argi];
    const char* outPath = argv[argi + 1];
    FILE* in = std::fopen(inPath, "rb");
    if (!in) {
        std::fprintf(stderr, "mpegdec: cannot read %s: %s\n", inPath, std::strerror(errno));
        return 1;
    }
    WavOutput wav(outPath);
    const MpegStream::Summary d = MpegStream::Decode(
        [&](uint8_t* data, size_t size) -> long {
            const size_t n = std::fread(data, 1, size, in);
            return n == 0 && std::ferror(in) ? -1 : long(n);
        },
        [&](const uint8_t* pcm, size_t bytes) { return wav.Add(pcm, bytes); });
    const int readErrno = std::ferror(in) ? errno : 0;
    std::fclose(in);
    if (d.readError) {
        std::fprintf(stderr, "mpegdec: cannot read %s: %s; %s not written\n", inPath,
                     readErrno ? std::strerror(readErrno) : "read failed", outPath);
        return 1;
    }
    if (!d.synced) {
        std::fprintf(stderr, "mpegdec: no MPEG audio frame in %s\n", inPath);
        return 1;
    }
    if (!d.started) {
        std::fprintf(stderr, "mpegdec: %s: cannot start decoding (error %d: %s)\n", inPath, d.error, ErrorText(d.error));
        return 1;
    }
    // Tested before the write error because a full output sets no error_ and would be reported
    // there as EIO.
    if (wav.Full()) {
        std::fprintf(stderr, "mpegdec: %s: the audio passes the 4 GB a WAV file holds; %s not written\n", inPath, outPath);
        return 1;
    }
    if (d.stopped || (d.pcmBytes && !wav.Finish(d.info.channels, d.info.frequency, d.info.bitsPerSample))) {
        std::fprintf(stderr, "mpegdec: cannot write %s: %s\n", outPath, std::strerror(wav.Error() ? wav.Error() : EIO));
        return 1;
    }
    if (!d.pcmBytes) {
        std::fprintf(stderr, "mpegdec: %s: no audio decoded (%d frames, %d failed); %s not written\n", inPath, d.frames,
                     d.failures, outPath);
        return 1;
    }
    std::printf("%d frames, %d Hz, %d channel(s), %d bits", d.frames, d.info.frequency, d.info.channels,
                d.info.bitsPerSample);
    if (d.skippedBytes)
        std::printf(", %llu bytes skipped", static_cast<unsigned long long>(d.skippedBytes));
    if (d.formatChanges)
        std::printf(", %d format change(s) kept to the first frame's channels", d.formatChanges);
    std::printf("\n");
    // The WAV file is already in place here; a failed frame changes only the exit code.
    if (d.failures) {
        std::fprintf(stderr, "mpegdec: %s: %d frame(s) failed to decode; %s holds the %d that did\n", inPath, d.failures,
                     outPath, d.frames);
        return 1;
    }
    return 0;
}
