// The whole program on the demo game, headless: the frame time of the demo's busiest scene in
// each render path, and the program's peak memory over a play to both endings.
//
// The busiest scene is the winter letter's: snow over a crossfade, with the message window and
// the side bar open. The story passes it in 32 frames, too few to time, so a script of the
// bench's own holds it on the demo's data: it crossfades between two of the demo's pictures
// under the snow, with a message up in auto mode, while the pointer keeps the side bar out. A frame's time is the difference of two runs (W and W + M frames) over M, so
// start-up and exit fall out; each run is timed whole, best of N with the two lengths
// interleaved.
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
    for (const char* path : {"soft", "d3d"}) {
        double shortest = 1e30, longest = 1e30;
        for (int r = 0; r < rounds; ++r) {
            for (int frames : {warm, warm + measured}) {
                const Run run = RunProgram(game, {std::string("SABLE_RENDERER=") + path, "SABLE_INPUT=scene-input.txt",
                                                  "SABLE_FRAMES=" + std::to_string(frames)});
                if (run.code != 0) return 1;
                double& best = frames == warm ? shortest : longest;
                best = std::min(best, run.seconds);
            }
        }
        std::printf("%-46s ours %9.3f ms  no peer: no other program plays this game\n",
                    std::string(path) == "soft" ? "demo busiest scene, software frame" : "demo busiest scene, OpenGL frame",
                    (longest - shortest) / measured * 1e3);
    }

    // The peak memory of a play to both endings, the story's own script again.
    WriteFile(game + "/script/main.txt", full);
    for (const char* path : {"soft", "d3d"}) {
        const Run run = RunProgram(game, {std::string("SABLE_RENDERER=") + path,
                                          "SABLE_INPUT=" SABLE_SOURCE_DIR "/demo/play/both-endings.txt", "SABLE_FRAMES=3000"});
        if (run.code != 0) return 1;
        std::printf("%-46s ours %9.1f MB  no peer: no other program plays this game\n",
                    std::string(path) == "soft" ? "whole demo played, software path, peak memory" : "whole demo played, OpenGL path, peak memory",
                    double(run.peakKilobytes) / 1024.0);
    }
    std::system(("rm -rf '" + game + "'").c_str());
    return 0;
}
