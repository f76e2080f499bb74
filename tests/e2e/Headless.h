// Runs the program headless from a fixture folder, as every end-to-end test does: a fresh copy
// of the fixture's three settings files in a temporary folder, the SABLE_* settings, and the
// program's exit code, standard output and standard error. Other suites include it as
// "tests/e2e/Headless.h" and add their scripts and data with GameFolder::Put.
#pragma once

#ifndef SABLE_FIXTURE_DIR
#define SABLE_FIXTURE_DIR SABLE_SOURCE_DIR "/tests/e2e/fixture"
#endif
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/TestFiles.h"

extern char** environ;

namespace e2e {

// In sanitizer builds leaks are looked for at exit, after Mesa has unloaded the GL driver and the
// EGL library it loaded: the blocks they keep for the life of the process would then count as
// leaks, with no stack to tell them apart. Loaded from the start and never unloaded, they stay
// until the end and their blocks stay reachable, so every leak reported is one of ours (or of a
// library named in scripts/lsan.supp): for the program a test starts (LD_PRELOAD) and for a test
// that runs the system in its own process.
inline constexpr char kGlDriver[] = "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so";
inline constexpr char kMesaEgl[] = "libEGL_mesa.so.0";
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
inline const bool kGlDriverKeptInThisProcess = dlopen(kGlDriver, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) != nullptr &&
                                               dlopen(kMesaEgl, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) != nullptr;
#endif
#endif

using testfiles::Exists;
using testfiles::ReadFile;
using testfiles::WriteFile;

struct Result {
    int code = -1;
    std::string out, err;
};

// How a run is started beyond its SABLE_* settings.
struct Launch {
    bool headless = true;                   // SABLE_HEADLESS=1
    std::vector<std::string> unset;         // inherited variables taken away (DISPLAY, SDL_VIDEODRIVER)
    std::map<std::string, std::string> env; // other variables, replacing inherited ones
    long long fileSizeLimit = -1;           // the program's RLIMIT_FSIZE in bytes (ulimit -f), -1 none
};

struct GameFolder {
    std::string path;

    explicit GameFolder(const char* fixture = SABLE_FIXTURE_DIR)
    {
        char t[] = "/tmp/sable-e2eXXXXXX";
        path = mkdtemp(t);
        for (const char* name : {"sablewick.ini", "scene.ini", "picture.ini"})
            WriteFile(File(name), ReadFile(std::string(fixture) + "/" + name));
        // The fixture's script, when it has one: a script that does not compile ends the run, so
        // a test that brings no script of its own plays the fixture's (which only waits).
        const std::string script = std::string(fixture) + "/script/main.txt";
        if (Exists(script)) Put("script/main.txt", ReadFile(script));
    }
    ~GameFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string File(const std::string& name) const { return path + "/" + name; }

    // Writes a file of the game (slashes in name make its folders).
    void Put(const std::string& name, const std::string& bytes) const
    {
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
            mkdir((path + "/" + name.substr(0, slash)).c_str(), 0755);
        WriteFile(File(name), bytes);
    }

    // Replaces the line "key=..." inside [section] of a file of the folder (or removes it).
    void Edit(const std::string& file, const std::string& section, const std::string& key, const char* value)
    {
        WriteFile(File(file), testfiles::EditIniKey(ReadFile(File(file)), section, key, value));
    }

    // A started program: its process and where its output goes.
    struct Running {
        pid_t pid = -1;
        std::string outPath, errPath;
    };

    // The program started by a sanitizer build's test keeps the GL driver loaded from its start
    // (kGlDriver, above).
    static void KeepGlDriverLoaded(std::map<std::string, std::string>& vars)
    {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
        if (access(kGlDriver, R_OK) != 0 || vars.count("LD_PRELOAD") || getenv("LD_PRELOAD")) return;
        vars["LD_PRELOAD"] = std::string(kGlDriver) + " " + kMesaEgl;
        const char* asan = getenv("ASAN_OPTIONS");
        if (!vars.count("ASAN_OPTIONS")) vars["ASAN_OPTIONS"] = asan ? asan : "";
        vars["ASAN_OPTIONS"] += (vars["ASAN_OPTIONS"].empty() ? "" : ":") + std::string("verify_asan_link_order=0");
#endif
#endif
        (void)vars;
    }

    // Starts build/sablewick in this folder; Wait collects its result.
    Running Start(const std::map<std::string, std::string>& settings, const Launch& launch = Launch()) const
    {
        std::map<std::string, std::string> vars = launch.env;
        for (const auto& [k, v] : settings) vars[k] = v;
        if (launch.headless) vars["SABLE_HEADLESS"] = "1";
        KeepGlDriverLoaded(vars);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string name = std::string(*e).substr(0, std::string(*e).find('='));
            const bool dropped = name.rfind("SABLE_", 0) == 0 || vars.count(name) ||
                                 std::find(launch.unset.begin(), launch.unset.end(), name) != launch.unset.end();
            if (!dropped) env.push_back(*e);
        }
        for (const auto& [k, v] : vars) env.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (std::string& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);

        Running run;
        run.outPath = path + "/.stdout";
        run.errPath = path + "/.stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, run.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, run.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, path.c_str());
        // A group of its own, so that a run that hangs goes with every process it made (the
        // message boxes of SDL's X11 driver are child processes).
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        // The program keeps the current folder in headless mode: start it in the game folder.
        const std::string program = SABLE_BUILD_DIR "/sablewick";
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        pid_t pid = 0;
        // A limit is inherited: set for the spawn only, and put back at once.
        rlimit before {};
        getrlimit(RLIMIT_FSIZE, &before);
        if (launch.fileSizeLimit >= 0) {
            rlimit limited = before;
            limited.rlim_cur = rlim_t(launch.fileSizeLimit);
            setrlimit(RLIMIT_FSIZE, &limited);
        }
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
        if (launch.fileSizeLimit >= 0) setrlimit(RLIMIT_FSIZE, &before);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned == 0) run.pid = pid;
        return run;
    }

    // Waits for the program, killing it after timeoutSeconds.
    static Result Wait(const Running& run, int timeoutSeconds = 120)
    {
        Result r;
        if (run.pid <= 0) return r;
        int status = 0;
        for (int waited = 0;; waited += 10) {
            if (waitpid(run.pid, &status, WNOHANG) == run.pid) break;
            if (waited > timeoutSeconds * 1000) {
                kill(-run.pid, SIGKILL);
                waitpid(run.pid, &status, 0);
                break;
            }
            usleep(10000);
        }
        kill(-run.pid, SIGKILL); // whatever of its group is left
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = ReadFile(run.outPath);
        r.err = ReadFile(run.errPath);
        unlink(run.outPath.c_str());
        unlink(run.errPath.c_str());
        return r;
    }

    // Runs build/sablewick in this folder with SABLE_HEADLESS=1 and the given settings.
    Result Run(const std::map<std::string, std::string>& settings, int timeoutSeconds = 120,
               const Launch& launch = Launch()) const
    {
        return Wait(Start(settings, launch), timeoutSeconds);
    }
};

// An uncompressed 24-bit TGA, top row first, whose pixel (x, y) is colour(x, y) as 0xRRGGBB.
template <typename Colour>
std::string Tga(int w, int h, Colour colour)
{
    std::string b(18, '\0');
    b[2] = 2;
    b[12] = char(w & 0xFF);
    b[13] = char(w >> 8);
    b[14] = char(h & 0xFF);
    b[15] = char(h >> 8);
    b[16] = 24;
    b[17] = 0x20; // top-down
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = colour(x, y);
            b += char(c & 0xFF);
            b += char((c >> 8) & 0xFF);
            b += char((c >> 16) & 0xFF);
        }
    return b;
}

// The same of one colour.
inline std::string SolidTga(int w, int h, uint32_t rgb)
{
    return Tga(w, h, [rgb](int, int) { return rgb; });
}

// A captured frame or any 24-bit BMP, bottom-up or top-down.
struct Bmp {
    int width = 0, height = 0;
    std::string bytes;
    bool Load(const std::string& path)
    {
        bytes = ReadFile(path);
        if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0) return false;
        uint32_t offset = 0;
        uint16_t bits = 0;
        memcpy(&offset, bytes.data() + 10, 4);
        memcpy(&width, bytes.data() + 18, 4);
        memcpy(&height, bytes.data() + 22, 4);
        memcpy(&bits, bytes.data() + 28, 2);
        pixels = offset;
        stride = (size_t(width) * 3 + 3) & ~size_t(3);
        return bits == 24 && width > 0 && height != 0 && bytes.size() >= offset + stride * size_t(std::abs(height));
    }
    // Pixel (x, y), top row 0, as 0xRRGGBB.
    uint32_t At(int x, int y) const
    {
        const int row = height > 0 ? height - 1 - y : y;
        const size_t at = pixels + size_t(row) * stride + size_t(x) * 3;
        return uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8 | uint32_t(uint8_t(bytes[at + 2])) << 16;
    }
    int Grey(int x, int y) const
    {
        const uint32_t c = At(x, y);
        return int((c & 0xFF) + ((c >> 8) & 0xFF) + (c >> 16)) / 3;
    }
    size_t pixels = 54, stride = 0;
};

// Ink of a captured frame: the pixels brighter than a grey level inside a rectangle, and their box
// (right and bottom inclusive).
struct Ink {
    int pixels = 0;
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
};

// A captured frame of the 640 x 480 screen, and the ink inside a rectangle of it.
struct Capture : Bmp {
    bool Load(const std::string& path) { return Bmp::Load(path) && width == 640 && std::abs(height) == 480; }
    Ink InkIn(int x0, int y0, int x1, int y1, int threshold = 128) const
    {
        Ink ink;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (Grey(x, y) > threshold) {
                    ++ink.pixels;
                    ink.left = std::min(ink.left, x);
                    ink.right = std::max(ink.right, x);
                    ink.top = std::min(ink.top, y);
                    ink.bottom = std::max(ink.bottom, y);
                }
        return ink;
    }
    int InkPixels(int x0, int y0, int x1, int y1, int threshold = 128) const { return InkIn(x0, y0, x1, y1, threshold).pixels; }
};

// The pixel (x, y) of a captured 640 x 480 24-bit BMP as 0xRRGGBB, or 0xFFFFFFFF when it is missing.
inline uint32_t PixelAt(const std::string& bmp, int x, int y)
{
    if (bmp.size() < 54 + 640 * 480 * 3) return 0xFFFFFFFFu;
    int32_t height = 0;
    memcpy(&height, bmp.data() + 22, 4);
    const int row = height > 0 ? 479 - y : y;
    const auto* p = reinterpret_cast<const uint8_t*>(bmp.data() + 54 + (row * 640 + x) * 3);
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

} // namespace e2e
