// The tools on bad input: packtool, fontbuild and mpegdec must refuse it with a message and a
// non-zero exit code, and leave no bad file behind (an older file stays as it was).
#include "files/PackWriter.h"
#include "mpegaudio/MpegAudio.h"
#include "mpegaudio/MpegStream.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Run changes to the test's own folder before it starts a tool, so SABLE_TESTDATA_DIR must be an
// absolute path for mpegdec to find this stream.
const std::string kMpegFixture = std::string(SABLE_TESTDATA_DIR) + "/mpeg/l2-fl10.bit";

struct Result {
    // -1 marks a run that did not end in a normal exit; no real exit code can have this value,
    // since those go from 0 to 255.
    int rc = -1;
    std::string output; // stdout and stderr together
};

// A fresh folder for one test, removed afterwards.
class ToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "sable_tools_XXXXXX").string();
        // mkdtemp writes the unique letters over the X's in place, so it needs the string's own
        // buffer; dir is taken from it only after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        // With an error code the cleanup reports failures there instead of throwing out of
        // TearDown. Write permission on dir is enough to remove the "locked" folder of the unpack
        // test, because that one stays empty.
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }

    // Runs the tool with the arguments (each quoted for the shell) in the test's folder.
    Result Run(const std::string& tool, const std::vector<std::string>& args)
    {
        // The single quotes keep an empty argument, spaces and semicolons as they are, which cases
        // such as "--sheet" with "" or the gains split by ";" depend on. No argument, path or tool
        // name may hold a single quote itself.
        std::string command = "cd '" + dir.string() + "' && '" + tool + "'";
        for (const std::string& a : args) command += " '" + a + "'";
        const fs::path log = dir / "run.log";
        // The order matters: stdout goes to the log first and stderr then joins it. The other way
        // round, stderr would still go to the test's own output and the checks for messages would
        // find nothing.
        command += " > '" + log.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        Result r;
        r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.output = Read(log);
        // The log lies in the same folder as the tool's files, so it is taken away before the test
        // looks at what the tool left.
        fs::remove(log);
        return r;
    }

    // A file that is missing or cannot be opened reads as an empty string, so comparing with an
    // older file's text also fails when that file is gone.
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Makes the missing parent folders and replaces a file that is already there. The stream is a
    // temporary that closes at the end of its statement, so the bytes are in the file before a
    // tool is started.
    void Write(const fs::path& relative, const std::string& bytes)
    {
        fs::create_directories((dir / relative).parent_path());
        std::ofstream(dir / relative, std::ios::binary) << bytes;
    }

    fs::path dir;
};

// --- packtool ---------------------------------------------------------------------------------

struct PackCase {
    const char* what;
    std::vector<std::string> files;  // made in the folder "in"
    bool recursive;
    std::vector<std::string> named;  // texts the message must hold
};

TEST_F(ToolTest, PackRefusesNamesThatWouldShareAKey)
{
    // In the second case only the name that cannot be converted has to appear in the message; in
    // the others both names of the pair must.
    const PackCase cases[] = {
        {"characters Shift-JIS lacks", {"a😀.txt", "a😁.txt"}, false, {"a😀.txt", "a😁.txt", "Shift-JIS"}},
        {"one character Shift-JIS lacks", {"ok.txt", "x😀.txt"}, false, {"x😀.txt", "Shift-JIS"}},
        {"names that differ by case", {"A.TXT", "a.txt"}, false, {"A.TXT", "a.txt", "case"}},
        {"folders that differ by case", {"Sub/x.txt", "sub/X.txt"}, true, {"Sub/x.txt", "sub/X.txt", "case"}},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is emptied between cases, otherwise the names of an earlier case would be
        // packed too and could cause the refusal by themselves.
        fs::remove_all(dir / "in");
        for (const std::string& f : c.files) Write("in/" + f, f);
        Write("old.bin", "the older archive");
        std::vector<std::string> args = {"pack"};
        if (c.recursive) args.push_back("-r");
        // The archive name goes last, with or without "-r", so that args.back() below can swap it
        // for the second run.
        args.insert(args.end(), {"in", "old.bin"});
        Result r = Run(PACKTOOL_PATH, args);
        EXPECT_NE(r.rc, 0);
        for (const std::string& text : c.named) EXPECT_NE(r.output.find(text), std::string::npos) << r.output;
        EXPECT_EQ(Read(dir / "old.bin"), "the older archive");
        // The same input again, now with no older archive: the refusal must not leave a new or
        // half-written file either.
        args.back() = "new.bin";
        EXPECT_NE(Run(PACKTOOL_PATH, args).rc, 0);
        EXPECT_FALSE(fs::exists(dir / "new.bin"));
    }
    // Japanese names that Shift-JIS does have still pack, and come back.
    fs::remove_all(dir / "in");
    // The second byte of 表 in Shift-JIS is 0x5C, the code of the backslash, so code that looks for
    // path separators byte by byte would cut this name in two.
    Write("in/表示.txt", "kanji");
    // A capital name alone is no clash; only a second name that differs by case makes it one.
    Write("in/A.TXT", "upper");
    ASSERT_EQ(Run(PACKTOOL_PATH, {"pack", "in", "good.bin"}).rc, 0);
    ASSERT_EQ(Run(PACKTOOL_PATH, {"unpack", "good.bin", "out"}).rc, 0);
    EXPECT_EQ(Read(dir / "out/表示.txt"), "kanji");
}

TEST_F(ToolTest, PackToolSaysWhyItCannotRead)
{
    // The expected words are the C library's text for ENOENT, so the tool has to pass on the
    // system's reason beside the file name.
    Result r = Run(PACKTOOL_PATH, {"list", "missing.bin"});
    EXPECT_NE(r.rc, 0);
    EXPECT_NE(r.output.find("missing.bin"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("No such file or directory"), std::string::npos) << r.output;
    r = Run(PACKTOOL_PATH, {"unpack", "missing.bin", "out"});
    EXPECT_NE(r.rc, 0);
    EXPECT_NE(r.output.find("No such file or directory"), std::string::npos) << r.output;
}

TEST_F(ToolTest, UnpackNamesTheEntryItCannotWrite)
{
    Write("in/a.txt", "a");
    Write("in/b.txt", "b");
    ASSERT_EQ(Run(PACKTOOL_PATH, {"pack", "in", "k.bin"}).rc, 0);

    // An entry whose place is taken by a folder.
    fs::create_directories(dir / "out/a.txt");
    // Opening out/a.txt for writing fails because it is a folder, yet b.txt must still be
    // unpacked: one failed entry makes the exit code non-zero without ending the run.
    Result r = Run(PACKTOOL_PATH, {"unpack", "k.bin", "out"});
    EXPECT_NE(r.rc, 0);
    EXPECT_NE(r.output.find("a.txt"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Is a directory"), std::string::npos) << r.output;
    EXPECT_EQ(Read(dir / "out/b.txt"), "b");

    // A target folder that cannot be made: a file stands in its way.
    Write("blocker", "");
    r = Run(PACKTOOL_PATH, {"unpack", "k.bin", "blocker/out"});
    EXPECT_NE(r.rc, 0);
    EXPECT_NE(r.output.find("b.txt"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Not a directory"), std::string::npos) << r.output;

    // A folder without write permission (root writes anyway, so only for other users).
    if (geteuid() != 0) {
        fs::create_directories(dir / "locked");
        // Read and execute let the tool enter and list the folder but not create files in it, so
        // the failure comes from making the entry's file.
        fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        r = Run(PACKTOOL_PATH, {"unpack", "k.bin", "locked"});
        EXPECT_NE(r.rc, 0);
        EXPECT_NE(r.output.find("a.txt"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Permission denied"), std::string::npos) << r.output;
    }
}

TEST_F(ToolTest, PackWriterRefusesEntriesThatShareAKey)
{
    // The second pair differs both in case and in the kind of slash, so the key must treat "/" and
    // "\" as the same.
    const char* const pairs[][2] = {{"A.TXT", "a.txt"}, {"dir/x.bin", "DIR\\X.BIN"}};
    const std::string archive = (dir / "old.bin").string();
    for (const auto& p : pairs) {
        // The clashing names stand at 0 and 2 with another between them, so a check of neighbours
        // alone would miss them. The pair is expected as (0, 2), the lower index first.
        std::vector<PackWriter::Entry> entries(3);
        entries[0].name = p[0];
        entries[1].name = "other";
        entries[2].name = p[1];
        const auto clashes = PackWriter::Clashes(entries);
        ASSERT_EQ(clashes.size(), 1u) << p[1];
        EXPECT_EQ(clashes[0], std::make_pair(size_t(0), size_t(2)));
        Write("old.bin", "the older archive");
        std::string error;
        EXPECT_FALSE(PackWriter::WriteFile(archive.c_str(), entries, &error));
        EXPECT_NE(error.find(p[0]), std::string::npos) << error;
        EXPECT_NE(error.find(p[1]), std::string::npos) << error;
        EXPECT_EQ(Read(archive), "the older archive");
        // With the third name changed the same list is accepted and replaces the older archive,
        // which shows that the shared key alone caused the refusal.
        entries[2].name = "third";
        EXPECT_TRUE(PackWriter::Clashes(entries).empty());
        EXPECT_TRUE(PackWriter::WriteFile(archive.c_str(), entries, &error)) << error;
    }
}

// --- fontbuild --------------------------------------------------------------------------------

TEST_F(ToolTest, FontbuildRefusesAFaceItCannotFind)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--face", "/nonexistent.ttf"}, "No such file or directory"},
        {{"--face", "missing.ttf"}, "missing.ttf"},
        {{"--face", "No Such Face Anywhere"}, "No Such Face Anywhere"},
        {{"--face", "/"}, "not a font file"},
        {{"--size", "2x"}, "--size"},
        {{"--size", "0"}, "--size"},
        {{"--format", "abc"}, "--format"},
        {{"--sheet", ""}, "--sheet"},
        {{"--chars", "a😀"}, "Shift-JIS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        // These options are the same for each case and the case's own come after them, so the
        // appended option is what the message has to name.
        std::vector<std::string> args = {"--out", "f", "--charset", "digits"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = Run(FONTBUILD_PATH, args);
        EXPECT_NE(r.rc, 0);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(dir / "f.lfd"));
        EXPECT_FALSE(fs::exists(dir / "f.lag"));
    }
}

TEST_F(ToolTest, FontbuildFindsInstalledFaces)
{
    // The system's face name (the default), the family it stands for in either spelling.
    for (const char* face : {"ＭＳ ゴシック", "IPAGothic", "ipa gothic"}) {
        SCOPED_TRACE(face);
        Result r = Run(FONTBUILD_PATH, {"--out", "f", "--charset", "digits", "--face", face});
        EXPECT_EQ(r.rc, 0) << r.output;
        EXPECT_TRUE(fs::exists(dir / "f.lfd"));
        // Removed so that the next face has to make its own file; one left over would satisfy the
        // check above.
        fs::remove(dir / "f.lfd");
    }
}

// --- mpegdec ----------------------------------------------------------------------------------

TEST_F(ToolTest, MpegdecRefusesBadArguments)
{
    // The values for "-e" fail in different ways: out of range, not finite, 3 or 11 numbers
    // instead of 10, a letter after a number, or the wrong separator. For "-f",
    // 99999999999999999999 is about 1e20, more than the 1.8e19 that 64 bits hold.
    const std::vector<std::string> cases[] = {
        {"-r", "x"},
        {"-r", "3"},
        {"-r", "1x"},
        {"-r", ""},
        {"-f", "abc"},
        {"-f", "-5"},
        {"-f", "99999999999999999999"},
        {"-f", "24000Hz"},
        {"-c", "both2"},
        {"-e", "1000,0,0,0,0,0,0,0,0,0"},
        {"-e", "0,0,0,0,0,0,0,0,0,inf"},
        {"-e", "nan,0,0,0,0,0,0,0,0,0"},
        {"-e", "0,0,0"},
        {"-e", "0,0,0,0,0,0,0,0,0,0,0"},
        {"-e", "0,0,0,0,0,0,0,0,0,1x"},
        {"-e", "0;0;0;0;0;0;0;0;0;0"},
        {"-q"},
    };
    for (const std::vector<std::string>& c : cases) {
        // "-q" stands without a value, so c[1] is read only when it exists.
        SCOPED_TRACE(c[0] + " " + (c.size() > 1 ? c[1] : ""));
        std::vector<std::string> args = c;
        args.insert(args.end(), {kMpegFixture, "out.wav"});
        Result r = Run(MPEGDEC_PATH, args);
        // Bad arguments give exactly 2 and the usage text, while input that fails to decode gives
        // 1 in the tests below.
        EXPECT_EQ(r.rc, 2);
        EXPECT_NE(r.output.find("usage"), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(dir / "out.wav"));
    }
    // The same options with good values decode.
    Result r = Run(MPEGDEC_PATH, {"-r", "1", "-f", "8000", "-c", "mix", "-e", "0,0,0,0,0,0,0,-1e999,-0.5,38", kMpegFixture,
                                  "out.wav"});
    EXPECT_EQ(r.rc, 0) << r.output;
    EXPECT_GT(fs::file_size(dir / "out.wav"), size_t(MpegStream::WavHeaderBytes));
}

// The header FF FB 90 00 means Layer III at 128 kbit/s and 44.1 kHz, a frame of 144 * 128000 /
// 44100 = 417 bytes, but the file ends after 104. Its length is given as 4 because the last byte
// is a NUL, where a plain C string would stop.
TEST_F(ToolTest, MpegdecRefusesInputWithoutAudio)
{
    // A lone Layer III header starts a stream whose first frame never arrives; text has no sync.
    Write("header.mp3", std::string("\xFF\xFB\x90\x00", 4) + std::string(100, '\0'));
    Write("text.mp3", "just some text, no audio here\n");
    for (const char* input : {"header.mp3", "text.mp3"}) {
        SCOPED_TRACE(input);
        Write("old.wav", "older output");
        Result r = Run(MPEGDEC_PATH, {input, "old.wav"});
        EXPECT_NE(r.rc, 0);
        EXPECT_NE(r.output.find(input), std::string::npos) << r.output;
        EXPECT_EQ(Read(dir / "old.wav"), "older output");
        EXPECT_NE(Run(MPEGDEC_PATH, {input, "new.wav"}).rc, 0);
        EXPECT_FALSE(fs::exists(dir / "new.wav"));
    }
}

// A file that cannot be opened gives an empty vector and no error, so the callers assert that the
// result is not empty.
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string Bytes(const std::vector<uint8_t>& v)
{
    return std::string(v.begin(), v.end());
}

// The expected length comes from decoding the undamaged stream in this process, so the cases below
// check what the tool keeps, drops and reports, not the samples themselves.
size_t PcmBytes(const std::vector<uint8_t>& stream)
{
    MpegAudio::Init();
    return MpegStream::Decode(stream).pcm.size();
}

// Damaged streams made of the conformance streams (l2-fl10: Layer II stereo at 32 kHz; l2-fl13
// mono at 32 kHz; l2-fl11 stereo at 44.1 kHz): the exit code, the report and the WAV written.
TEST_F(ToolTest, MpegdecReportsDamagedStreams)
{
    const std::string dataDir = std::string(SABLE_TESTDATA_DIR) + "/mpeg/";
    const std::vector<uint8_t> stereo = ReadBytes(dataDir + "l2-fl10.bit"), mono = ReadBytes(dataDir + "l2-fl13.bit"),
                               rate44 = ReadBytes(dataDir + "l2-fl11.bit");
    ASSERT_FALSE(stereo.empty() || mono.empty() || rate44.empty());
    std::string garbage(20480, '\0');
    // The fixed seed gives the same bytes on each run. That matters because the case expects all
    // 20480 to be skipped, and other bytes might hold something that looks like a frame header.
    // The top byte is used since the low bits of such a generator repeat quickly.
    uint32_t seed = 11;
    for (char& c : garbage) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    std::vector<uint8_t> freeFormat = stereo;
    MpegHeader h;
    for (size_t at = 0; at + 4 <= freeFormat.size() && MpegAudio::ParseHeader(freeFormat.data() + at, &h);) {
        // The header was parsed into h before this change, so the step to the next frame still
        // uses the real bitrate. The mask clears the upper four bits and keeps the sampling rate
        // and padding bits.
        freeFormat[at + 2] &= 0x0F;  // bitrate index 0
        at += size_t(MpegAudio::FrameSize(h, MpegAudio::SamplingFrequency(h)));
    }
    struct Case {
        const char* name;
        std::string input;
        int rc;
        const char* says;
        int channels;  // of the WAV written, 0 none
        // A WAV has one format, set by the first stream. Mono after stereo is therefore written to
        // both channels and counts twice, while after a rate switch only the audio before it is
        // kept, with exit code 1 but a file all the same. The sizes in an ID3 tag have clear top
        // bits, so the FF bytes make no valid tag and only its 10 bytes are skipped.
        size_t dataBytes;
    } cases[] = {
        {"garbage before the sync", garbage + Bytes(stereo), 0, "20480 bytes skipped", 2, PcmBytes(stereo)},
        {"a channel switch", Bytes(stereo) + Bytes(mono), 0, "format change", 2, PcmBytes(stereo) + 2 * PcmBytes(mono)},
        {"a rate switch", Bytes(stereo) + Bytes(rate44), 1, "failed to decode", 2, PcmBytes(stereo)},
        {"an ID3 size with its top bits set", std::string("ID3\x03\0\0\xFF\xFF\xFF\xFF", 10) + Bytes(stereo), 0,
         "10 bytes skipped", 2, PcmBytes(stereo)},
        {"free format", Bytes(freeFormat), 1, "free format", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("in.mp2", c.input);
        // Without this the file of the case before would still be there when the free format case
        // expects none.
        fs::remove(dir / "out.wav");
        Result r = Run(MPEGDEC_PATH, {"in.mp2", "out.wav"});
        EXPECT_EQ(r.rc, c.rc) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        ASSERT_EQ(fs::exists(dir / "out.wav"), c.channels != 0);
        if (!c.channels)
            continue;
        const std::vector<uint8_t> wav = ReadBytes((dir / "out.wav").string());
        ASSERT_GE(wav.size(), size_t(MpegStream::WavHeaderBytes));
        // Byte 22 is the low byte of the channel count in the WAV header, and bytes 40 to 43 hold
        // the data size, lowest byte first.
        EXPECT_EQ(wav[22], c.channels);
        EXPECT_EQ(wav.size() - MpegStream::WavHeaderBytes, c.dataBytes);
        // The size in the header must agree with the bytes that follow it. The last byte is made
        // unsigned before the shift by 24, since 0x80 or more would run into the sign of an int.
        EXPECT_EQ(size_t(wav[40] | wav[41] << 8 | wav[42] << 16 | uint32_t(wav[43]) << 24), c.dataBytes);
    }
}

// A large file is read in blocks: 300 MB without a frame (sparse, so that the test writes
// nothing) ends with a clean error while the tool holds a few megabytes.
TEST_F(ToolTest, MpegdecReadsLargeFilesInBoundedMemory)
{
    {
        std::ofstream(dir / "zeros.mp3", std::ios::binary);
    }
    // 300u << 20 is 314572800 bytes; the file grows by a hole that reads as zeros.
    fs::resize_file(dir / "zeros.mp3", 300u << 20);
    // The tool is started directly and not through Run, so that wait4 gives the memory use of this
    // one process without a shell in between.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string in = (dir / "zeros.mp3").string(), out = (dir / "out.wav").string();
        freopen("/dev/null", "w", stderr);
        execl(MPEGDEC_PATH, MPEGDEC_PATH, in.c_str(), out.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves without running the test program's exit
        // handlers or flushing its copied buffers, and 127 then fails the check for 1.
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // Linux gives ru_maxrss in kilobytes, so the limit is 150 MB, half the size of the file.
    EXPECT_LT(usage.ru_maxrss, 150 * 1024) << "KB";  // under ASan too; the whole file would be 300 MB
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

TEST(MpegEqualizer, RefusesGainsAFloatCannotHold)
{
    const std::vector<uint8_t> stream = ReadBytes(kMpegFixture);
    ASSERT_FALSE(stream.empty());
    MpegAudio::Init();
    // Gains are given as powers of ten: log10(0.5) is about -0.301, which halves the sound.
    // Starting from halved gains and not from 0 makes it visible if a refused call puts the gains
    // back to neutral.
    const double half = std::log10(0.5);
    const double halved[10] = {half, half, half, half, half, half, half, half, half, half};
    ASSERT_EQ(MpegAudio::SetEqualizer(halved), 1);
    MpegAudio::EnableEqualizer(1);
    const std::vector<uint8_t> expected = MpegStream::Decode(stream).pcm;
    ASSERT_FALSE(expected.empty());

    for (double bad : {1000.0, 38.5, HUGE_VAL, std::nan("")}) {
        SCOPED_TRACE(bad);
        double p[10] = {};
        // The bad value is the last of the ten, after nine valid zeros. A call that stored gains
        // while still checking them would have changed the first nine, and the decoded bytes would
        // no longer match.
        p[9] = bad;
        EXPECT_EQ(MpegAudio::SetEqualizer(p), 0);
        EXPECT_EQ(MpegAudio::GetErrorCode(), MpegErrorValue);
        EXPECT_EQ(MpegStream::Decode(stream).pcm, expected) << "a refused call keeps the gains";
    }

    // The whole range below the limit is taken; gains too small for a normal float are 0.
    for (double p0 : {38.0, -40.0, -1000.0, -HUGE_VAL}) {
        const double p[10] = {p0, p0, p0, p0, p0, p0, p0, p0, p0, p0};
        EXPECT_EQ(MpegAudio::SetEqualizer(p), 1) << p0;
    }
    // 10 to the power -40 is below the smallest normal float, about 1.18e-38, so each band becomes
    // 0 and the output keeps its length but holds only zero bytes.
    const double silent[10] = {-40, -40, -40, -40, -40, -40, -40, -40, -40, -40};
    MpegAudio::SetEqualizer(silent);
    const std::vector<uint8_t> pcm = MpegStream::Decode(stream).pcm;
    ASSERT_EQ(pcm.size(), expected.size());
    EXPECT_EQ(pcm, std::vector<uint8_t>(pcm.size(), 0));
    // The equalizer settings belong to the whole process and not to this test, so Init is called
    // again before other tests decode.
    MpegAudio::Init();
}

} // namespace
