// The whole program on the demo game, headless: the frame time of the demo's busiest scene in
// each render path, and over a play to both endings the median and the longest frame and the
// program's peak memory.
//
// The busiest scene is the winter letter's: snow over a crossfade, with the message window and
// the side bar open. The story passes it in 32 frames, too few to time, so a script of the
// bench's own holds it on the demo's data: it crossfades between two of the demo's pictures
// under the snow, with a message up in auto mode, while the pointer keeps the side bar out. A
// frame's time is the difference of two runs (W and W + M frames) over M, so start-up and exit
// fall out; each run is timed whole, best of N with the two lengths interleaved. Each run
// captures its last frame (both lengths, so the capture's cost falls out too), and the frame
// timed is checked before any figure is printed: the two paths' captures of the same frame of
// the scene must agree within the demo play test's tolerance, and show the scene (not a black
// or empty screen).
//
// The play to both endings (demo/play/both-endings.txt) has each frame's wall-clock time written
// by the program (SABLE_FRAME_TIMES), each frame's best over N plays: the median and the longest
// frame (with its number) show whether a frame of the play stalls, as loading a font's sheets
// once did in the OpenGL path. The peak memory is the largest of the plays.
//
// There is no honest peer: no other program plays this game's script and data, and the two
// render paths are not the same work (the OpenGL path turns and blends what the software path
// does not). The lines say so instead of giving a ratio.
#include "platform/ShiftJis.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const std::string kData = SABLE_BUILD_DIR "/demo-data";
const std::string kProgram = SABLE_BUILD_DIR "/sablewick";

// Held in a loop: auto mode passes each message (the side bar's being out keeps the player's
// own Enter and clicks from passing it), and each starts the next crossfade, 32 frames at
// Effect/Speed 1.
const char* const kScene = "def main()\r\n"
                           "  picture 0, 0, 0, 0, \"bg\\\\room.tga\";\r\n"
                           "  sidebaron;\r\n"
                           "  snow;\r\n"
                           "  openwindow;\r\n"
                           "  autoplayon 100;\r\n"
                           "  while 1 do\r\n"
                           "    overlap 0, 0, 0, 0, \"bg\\\\night.tga\";\r\n"
                           "    冬。雪の夜にも、灯りは消さなかった。\r\n"
                           "\r\n"
                           "    overlap 0, 0, 0, 0, \"bg\\\\room.tga\";\r\n"
                           "    どこかで誰かが、この光を見ている気がしたからだ。\r\n"
                           "\r\n"
                           "  end\r\n"
                           "end\r\n";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A fresh game folder with the demo's data laid out as the play command does.
std::string MakeGame()
{
    char t[] = "/tmp/sable-benchXXXXXX";
    const std::string path = mkdtemp(t);
    const std::string command = "'" SABLE_SOURCE_DIR "/scripts/lay-out-game.sh' '" + kData + "' '" + path + "' >/dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "bench_demo: cannot lay the demo out from %s (build the demo_data target)\n", kData.c_str());
        std::exit(1);
    }
    return path;
}

// A capture: a 24-bit bottom-up BMP file, rows read top to bottom.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> bgr;
};

Picture ReadBmp(const std::string& path)
{
    const std::string b = ReadFile(path);
    Picture p;
    if (b.size() < 54 || b.compare(0, 2, "BM") != 0) return p;
    auto u32 = [&b](size_t at) {
        return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
               uint32_t(uint8_t(b[at + 3])) << 24;
    };
    const uint32_t offset = u32(10);
    const int w = int(u32(18)), h = int(u32(22));
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192 || uint8_t(b[28]) != 24) return p;
    const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    if (b.size() < offset + stride * size_t(h)) return p;
    p.width = w;
    p.height = h;
    p.bgr.resize(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        std::copy_n(b.data() + offset + stride * size_t(h - 1 - y), size_t(w) * 3, p.bgr.begin() + ptrdiff_t(size_t(y) * w * 3));
    return p;
}

// The demo play test's tolerance between the paths: the mean difference of every channel (of
// 255) and the share of pixels with a channel more than kFar apart.
constexpr double kMeanLimit = 6.0;
constexpr int kFar = 64;
constexpr double kFarLimit = 0.05;

struct Agreement {
    double mean = 0, far = 0;
    double level = 0;    // mean level of the first picture
    double distinct = 0; // share of pixels unlike the top-left one: 0 for an empty screen
};

Agreement Compare(const Picture& a, const Picture& b)
{
    Agreement d;
    const size_t pixels = size_t(a.width) * a.height;
    uint64_t sum = 0, level = 0, far = 0, distinct = 0;
    for (size_t i = 0; i < pixels; ++i) {
        int most = 0;
        bool unlike = false;
        for (int c = 0; c < 3; ++c) {
            const int x = a.bgr[i * 3 + c], y = b.bgr[i * 3 + c];
            sum += uint64_t(std::abs(x - y));
            level += uint64_t(x);
            most = std::max(most, std::abs(x - y));
            unlike |= std::abs(x - int(a.bgr[c])) > 16;
        }
        far += most > kFar;
        distinct += unlike;
    }
    d.mean = double(sum) / double(pixels * 3);
    d.far = double(far) / double(pixels);
    d.level = double(level) / double(pixels * 3);
    d.distinct = double(distinct) / double(pixels);
    return d;
}

// Each frame's milliseconds, as the program writes them ("N ms" lines).
std::vector<double> ReadFrameTimes(const std::string& path)
{
    std::vector<double> ms;
    std::istringstream in(ReadFile(path));
    long frame = 0;
    double t = 0;
    while (in >> frame >> t) ms.push_back(t);
    return ms;
}

struct Run {
    int code = -1;
    double seconds = 0;
    long peakKilobytes = 0;
};

// Runs the program headless in folder with the given settings; its time and peak memory.
Run RunProgram(const std::string& folder, const std::vector<std::string>& settings)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("SABLE_", 0) != 0) env.push_back(*e);
    env.push_back("SABLE_HEADLESS=1");
    for (const std::string& s : settings) env.push_back(s);
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (folder + "/.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    char* argv[] = {const_cast<char*>(kProgram.c_str()), nullptr};
    Run run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peakKilobytes = usage.ru_maxrss;
    if (run.code != 0)
        std::fprintf(stderr, "bench_demo: the program failed (exit %d):\n%s", run.code, ReadFile(folder + "/.stderr").c_str());
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int warm = 120, measured = argc > 2 ? std::max(60, std::atoi(argv[2])) : 600;
    const std::string game = MakeGame();

    // The scene, with the side bar held out.
    const std::string full = ReadFile(game + "/script/main.txt");
    WriteFile(game + "/script/main.txt", Sjis::FromUtf8(kScene));
    std::string input = "2 move 620 100\n30 move 500 200\n";
    WriteFile(game + "/scene-input.txt", input);
    std::printf("demo busiest scene: snow over a crossfade, message window and side bar open; %d frames after %d, best of %d\n",
                measured, warm, rounds);
    const char* const paths[] = {"soft", "d3d"};
    double frameMs[2] = {};
    for (int p = 0; p < 2; ++p) {
        double shortest = 1e30, longest = 1e30;
        for (int r = 0; r < rounds; ++r) {
            for (int frames : {warm, warm + measured}) {
                const std::string capture = game + "/" + paths[p] + "-" + std::to_string(frames) + ".bmp";
                const Run run = RunProgram(game, {std::string("SABLE_RENDERER=") + paths[p], "SABLE_INPUT=scene-input.txt",
                                                  "SABLE_FRAMES=" + std::to_string(frames),
                                                  "SABLE_CAPTURE=" + std::to_string(frames) + ":" + capture});
                if (run.code != 0) return 1;
                double& best = frames == warm ? shortest : longest;
                best = std::min(best, run.seconds);
            }
        }
        frameMs[p] = (longest - shortest) / measured * 1e3;
    }
    // The frame timed, in both paths: the same scene, within the play test's tolerance.
    const int last = warm + measured;
    const Picture soft = ReadBmp(game + "/soft-" + std::to_string(last) + ".bmp");
    const Picture gl = ReadBmp(game + "/d3d-" + std::to_string(last) + ".bmp");
    if (soft.width != 640 || soft.height != 480 || gl.width != 640 || gl.height != 480) {
        std::fprintf(stderr, "bench_demo: frame %d of the scene was not captured in both paths\n", last);
        return 1;
    }
    const Agreement a = Compare(soft, gl);
    std::printf("frame %d of the scene: the paths differ by %.2f of 255 on average, %.2f%% of pixels more than %d apart\n",
                last, a.mean, a.far * 100.0, kFar);
    if (a.mean > kMeanLimit || a.far > kFarLimit || a.level < 8.0 || a.distinct < 0.2) {
        std::fprintf(stderr,
                     "bench_demo: the frame timed is not the scene in both paths (mean %.2f of at most %.1f, far %.3f of at "
                     "most %.2f, level %.1f, %.0f%% unlike its corner): the times would not be of the same work\n",
                     a.mean, kMeanLimit, a.far, kFarLimit, a.level, a.distinct * 100.0);
        return 1;
    }
    for (int p = 0; p < 2; ++p)
        std::printf("%-46s ours %9.3f ms  no peer: no other program plays this game\n",
                    p == 0 ? "demo busiest scene, software frame" : "demo busiest scene, OpenGL frame", frameMs[p]);

    // The play to both endings, the story's own script again: its frames and its peak memory.
    // Each frame's time is its best over the rounds (the frames of every run are the same, on
    // the virtual clock), so a frame the machine's other work delayed in one run does not pass
    // for a stall, while a stall of the program's own (a load in the frame) shows in every run.
    WriteFile(game + "/script/main.txt", full);
    for (const char* path : paths) {
        const std::string times = game + "/" + path + "-frames.txt";
        std::vector<double> best;
        // And each play's own longest frame: a stall that comes once a play but not at the same
        // frame (one the driver's threads make, say) has no frame of its own in every run.
        double fewestWorst = 1e30, mostWorst = 0;
        long peak = 0;
        for (int r = 0; r < rounds; ++r) {
            const Run run = RunProgram(game, {std::string("SABLE_RENDERER=") + path,
                                              "SABLE_INPUT=" SABLE_SOURCE_DIR "/demo/play/both-endings.txt",
                                              "SABLE_FRAMES=3000", "SABLE_FRAME_TIMES=" + times});
            if (run.code != 0) return 1;
            const std::vector<double> ms = ReadFrameTimes(times);
            if (ms.size() < 100 || (!best.empty() && ms.size() != best.size())) {
                std::fprintf(stderr, "bench_demo: the play's frame times were not written whole (%zu frames read)\n",
                             ms.size());
                return 1;
            }
            if (best.empty()) best = ms;
            for (size_t i = 0; i < ms.size(); ++i) best[i] = std::min(best[i], ms[i]);
            const double worstOfPlay = *std::max_element(ms.begin() + 1, ms.end());
            fewestWorst = std::min(fewestWorst, worstOfPlay);
            mostWorst = std::max(mostWorst, worstOfPlay);
            peak = std::max(peak, run.peakKilobytes);
        }
        // The first frame also draws everything for the first time (the GL driver compiles its
        // shaders then): the longest after it is printed as well.
        const size_t worst = size_t(std::max_element(best.begin(), best.end()) - best.begin());
        const size_t worstLater = size_t(std::max_element(best.begin() + 1, best.end()) - best.begin());
        std::vector<double> sorted = best;
        std::nth_element(sorted.begin(), sorted.begin() + ptrdiff_t(sorted.size() / 2), sorted.end());
        const double median = sorted[sorted.size() / 2];
        const bool isSoft = std::string(path) == "soft";
        std::printf("%-46s ours %9.3f ms  longest %.1f ms (frame %zu of %zu), after the first frame %.1f ms (frame %zu); "
                    "each frame best of %d  no peer: no other program plays this game\n",
                    isSoft ? "whole demo played, software path, median frame" : "whole demo played, OpenGL path, median frame",
                    median, best[worst], worst + 1, best.size(), best[worstLater], worstLater + 1, rounds);
        std::printf("%-46s ours %.1f-%.1f ms over %d plays (frame 1 left out)  no peer: no other program plays this game\n",
                    isSoft ? "whole demo played, software path, each play's longest frame" : "whole demo played, OpenGL path, each play's longest frame",
                    fewestWorst, mostWorst, rounds);
        std::printf("%-46s ours %9.1f MB  no peer: no other program plays this game\n",
                    isSoft ? "whole demo played, software path, peak memory" : "whole demo played, OpenGL path, peak memory",
                    double(peak) / 1024.0);
    }
    // What the peak holds that is not the game's: the program started in the OpenGL path on a
    // script that shows nothing, for a few frames (the libraries, the GL driver, the pool).
    WriteFile(game + "/script/main.txt", "def main()\r\nend\r\n");
    long bare = 0;
    for (int r = 0; r < rounds; ++r) {
        const Run run = RunProgram(game, {"SABLE_RENDERER=d3d", "SABLE_FRAMES=60"});
        if (run.code != 0) return 1;
        bare = std::max(bare, run.peakKilobytes);
    }
    std::printf("%-46s ours %9.1f MB  no peer: the part of the peak that is not the game's\n",
                "OpenGL path showing nothing, peak memory", double(bare) / 1024.0);
    std::system(("rm -rf '" + game + "'").c_str());
    return 0;
}
