// Kiln's boot, window, message pump, frame timing and the headless automation mode.
//
// Headless mode (SABLE_HEADLESS=1) runs with SDL's offscreen video and dummy audio drivers, on a
// virtual clock that never waits, feeds per-frame input from a text file and quits after a given
// number of frames; the README's "Automation" section documents the settings and the file.
#include "platform/Kiln.h"

#include "files/KilnFile.h"
#include "files/KilnFontSprite.h"
#include "platform/Kiln3D.h"
#include "platform/KilnFont.h"
#include "platform/KilnSheet.h"
#include "platform/KilnSound.h"
#include "platform/KilnSprite.h"
#include "platform/KilnSprite3D.h"
#include "platform/KilnTexture.h"
#include "platform/KilnInput.h"
#include "platform/KilnLog.h"
#include "platform/KilnMedia.h"
#include "platform/KilnMemory.h"
#include "platform/ShiftJis.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace Kiln {

namespace {

// --- Start-up parameters (handed over by the init callback) --------------------------------
struct BootParameters {
    uint32_t workMemory = 64u << 20;
    std::string logName;
    std::string title = "sablewick";
    int width = 640;
    int height = 480;
    uint32_t services = 0;
    bool keepCursor = false;
};

constexpr uint32_t kServiceDirect3D = 0x0001;

// --- Automation -------------------------------------------------------------------------------
enum class InputKind { Move, Press, Release, Key, KeyUp, Wheel, JoyDown, JoyUp, Quit };

struct InputEvent {
    uint32_t frame;
    InputKind kind;
    int a;
    int b;
};

struct Capture {
    uint32_t frame;
    std::string path;
};

// Exit codes of Run beyond 0 (a normal run): start-up failed, an automation setting or input
// line could not be read, an automation output (a capture) could not be made, the player's
// settings could not be written back at exit.
constexpr int kExitStartFailed = 1;
constexpr int kExitAutomationUnreadable = 2;
constexpr int kExitAutomationOutput = 3;
constexpr int kExitWriteBackFailed = 4;

struct Automation {
    bool headless = false;
    long frames = -1; // -1: until the quit message
    std::vector<InputEvent> events;
    size_t nextEvent = 0;
    std::vector<Capture> captures;
    // SABLE_FRAME_TIMES: each frame's wall-clock time (from one pass of the pump to the next),
    // written to the file at exit for the benches.
    std::string frameTimesPath;
    std::vector<float> frameMilliseconds;
    std::chrono::steady_clock::time_point lastPump{};
};

constexpr size_t kMaxFrameTimes = size_t(1) << 22;

// --- Run state --------------------------------------------------------------------------------
BootParameters gBoot;
Automation gAuto;
MessageHookCallback gHook = nullptr;
SDL_Window* gWindow = nullptr;
SDL_GLContext gGL = nullptr;
std::string gGameFolder;
int gInstanceLock = -1;
bool gSdlStarted = false;
bool gFileStarted = false;
bool gFinalized = false;
bool gStartFailed = false;
bool gOutputFailed = false;
bool gWriteBackFailed = false;
bool gQuit = false;
bool gWindowed = true;
uint32_t gFrame = 0;
int gEffectSpeed = 1;
double gVirtualClock = 0;
uint64_t gLastSync = 0;

std::string AbsoluteFrom(const std::string& folder, const std::string& path)
{
    if (path.empty() || path[0] == '/') return path;
    return folder + "/" + path;
}

std::string CurrentFolder()
{
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
}

std::string ProgramFolder()
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return CurrentFolder();
    buffer[n] = 0;
    std::string path(buffer);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? CurrentFolder() : path.substr(0, slash == 0 ? 1 : slash);
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The game's folder: SABLE_GAME_DIR when given; in headless mode the current folder; else the
// current folder when it holds the settings file, else the program's own folder.
std::string ChooseGameFolder()
{
    if (const char* dir = getenv("SABLE_GAME_DIR"); dir && *dir) return dir;
    const std::string here = CurrentFolder();
    if (gAuto.headless || FileExists(here + "/sablewick.ini")) return here;
    return ProgramFolder();
}

// A whole decimal number within [low, high]; false for anything else ("12x", "", overflow).
bool ParseInt(const char* text, long low, long high, long* out)
{
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const long v = strtol(text, &end, 10);
    if (errno != 0 || *end != 0 || v < low || v > high) return false;
    *out = v;
    return true;
}

// A key name of the input file: a DirectInput code (decimal or 0x hex) or an SDL key name
// with '_' for blanks ("Return", "Escape", "F1", "D", "Left_Ctrl").
int ParseKey(const char* text)
{
    char* end = nullptr;
    const long code = strtol(text, &end, 0);
    if (end && *end == 0 && end != text) return code > 0 && code < 256 ? static_cast<int>(code) : 0;
    std::string name(text);
    for (char& c : name)
        if (c == '_') c = ' ';
    return KilnInput::KeyFromScancode(SDL_GetScancodeFromName(name.c_str()));
}

int ParseButton(const std::string& text)
{
    if (text == "left") return 0;
    if (text == "right") return 1;
    if (text == "middle") return 2;
    return -1;
}

void AddEvent(uint32_t frame, InputKind kind, int a = 0, int b = 0) { gAuto.events.push_back({frame, kind, a, b}); }

// The words of a line, split at blanks and tabs.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    size_t at = 0;
    while ((at = line.find_first_not_of(" \t", at)) != std::string::npos) {
        const size_t end = line.find_first_of(" \t", at);
        words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    return words;
}

// A frame number: decimal digits only, 1 to 2^31-1 (no sign, no blanks, no wrap-around).
bool ParseFrame(const std::string& text, uint32_t* frame)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long long v = std::stoull(text);
    if (v < 1 || v > INT32_MAX) return false;
    *frame = static_cast<uint32_t>(v);
    return true;
}

// One line of the input file, comment and line end already cut: "<frame> <command>
// [arguments]", each command with exactly its arguments. Returns the reason it cannot be read,
// or null when it was taken (blank lines are taken as nothing).
const char* ParseInputLine(const std::string& line)
{
    const std::vector<std::string> w = Words(line);
    if (w.empty()) return nullptr;
    uint32_t f = 0;
    if (!ParseFrame(w[0], &f)) return "the frame must be a number from 1 to 2147483647";
    if (w.size() < 2) return "a command must follow the frame";
    const std::string& c = w[1];
    const size_t args = w.size() - 2;
    const auto arg = [&w](size_t i) { return w[2 + i].c_str(); };
    // Numbers are checked whole: a pointer far off screen or a wheel of a million notches is
    // a mistake in the file, not an input.
    long a = 0, b = 0;
    const auto within = [](const char* text, long limit, long* out) { return ParseInt(text, -limit, limit, out); };
    if (c == "move") {
        if (args != 2) return "move takes X and Y";
        if (!within(arg(0), 1000000, &a) || !within(arg(1), 1000000, &b)) return "X and Y must be numbers";
        AddEvent(f, InputKind::Move, static_cast<int>(a), static_cast<int>(b));
    } else if (c == "press" || c == "release" || c == "click") {
        if (args != 1) return "a mouse command takes one button";
        const int button = ParseButton(w[2]);
        if (button < 0) return "the button must be left, right or middle";
        if (c != "release") AddEvent(f, InputKind::Press, button);
        if (c != "press") AddEvent(c == "click" ? f + 1 : f, InputKind::Release, button);
    } else if (c == "keydown" || c == "keyup" || c == "key") {
        if (args != 1) return "a key command takes one key";
        const int k = ParseKey(arg(0));
        if (k == 0) return "unknown key";
        if (c != "keyup") AddEvent(f, InputKind::Key, k);
        if (c != "keydown") AddEvent(c == "key" ? f + 1 : f, InputKind::KeyUp, k);
    } else if (c == "wheel") {
        if (args != 1 || !within(arg(0), 10000, &a)) return "wheel takes one number of notches";
        AddEvent(f, InputKind::Wheel, static_cast<int>(a));
    } else if (c == "joydown" || c == "joyup") {
        if (args < 1 || args > 2 || !ParseInt(arg(0), 0, 255, &a) || (args == 2 && !ParseInt(arg(1), 0, 15, &b)))
            return "a joystick command takes a button 0-255 and a pad 0-15";
        AddEvent(f, c == "joydown" ? InputKind::JoyDown : InputKind::JoyUp, static_cast<int>(a), static_cast<int>(b));
    } else if (c == "quit") {
        if (args != 0) return "quit takes no arguments";
        AddEvent(f, InputKind::Quit);
    } else {
        return "unknown command";
    }
    return nullptr;
}

// Reads every line whole, however long; any line that cannot be read stops the run.
bool LoadInputFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fprintf(stderr, "sablewick: cannot open the input file %s\n", path.c_str());
        return false;
    }
    std::string line;
    int number = 0;
    bool ok = true;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string text = line.substr(0, line.find('#'));
        if (const char* reason = ParseInputLine(text)) {
            fprintf(stderr, "sablewick: %s:%d: cannot read \"%s\" (%s)\n", path.c_str(), number, line.c_str(), reason);
            ok = false;
        }
    }
    if (in.bad()) {
        fprintf(stderr, "sablewick: cannot read the input file %s\n", path.c_str());
        ok = false;
    }
    // Events of one frame keep their file order; frames go in order.
    std::stable_sort(gAuto.events.begin(), gAuto.events.end(),
                     [](const InputEvent& x, const InputEvent& y) { return x.frame < y.frame; });
    return ok;
}

// SABLE_CAPTURE: "K:path", several separated by ';'. False when an item cannot be read.
bool ParseCaptures(const char* text, const std::string& base)
{
    bool ok = true;
    std::string all(text);
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(';', start);
        if (end == std::string::npos) end = all.size();
        const std::string item = all.substr(start, end - start);
        const size_t colon = item.find(':');
        uint32_t frame = 0;
        if (colon == std::string::npos || colon + 1 >= item.size() || !ParseFrame(item.substr(0, colon), &frame)) {
            fprintf(stderr, "sablewick: SABLE_CAPTURE item \"%s\" is not K:path\n", item.c_str());
            ok = false;
        } else {
            gAuto.captures.push_back({frame, AbsoluteFrom(base, item.substr(colon + 1))});
        }
        start = end + 1;
    }
    return ok;
}

// A setting that must be one of two words, when it is given at all.
bool IsOneOf(const char* name, const char* a, const char* b)
{
    const char* v = getenv(name);
    if (!v || !*v || strcmp(v, a) == 0 || strcmp(v, b) == 0) return true;
    fprintf(stderr, "sablewick: %s must be %s or %s, not \"%s\"\n", name, a, b, v);
    return false;
}

// The time of the frame that just ended, when SABLE_FRAME_TIMES asks for it.
void RecordFrameTime()
{
    if (gAuto.frameTimesPath.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    if (gFrame > 0 && gAuto.frameMilliseconds.size() < kMaxFrameTimes)
        gAuto.frameMilliseconds.push_back(std::chrono::duration<float, std::milli>(now - gAuto.lastPump).count());
    gAuto.lastPump = now;
}

void WriteFrameTimes()
{
    if (gAuto.frameTimesPath.empty() || gStartFailed) return;
    FILE* f = fopen(gAuto.frameTimesPath.c_str(), "w");
    bool ok = f != nullptr;
    for (size_t i = 0; ok && i < gAuto.frameMilliseconds.size(); ++i)
        ok = fprintf(f, "%zu %.3f\n", i + 1, double(gAuto.frameMilliseconds[i])) > 0;
    if (f && fclose(f) != 0) ok = false;
    if (!ok) {
        fprintf(stderr, "sablewick: the frame times could not be written to %s\n", gAuto.frameTimesPath.c_str());
        gOutputFailed = true;
    }
}

// Reads the automation settings; paths are taken from the folder the program was started in.
bool ReadAutomation()
{
    gAuto = Automation{};
    gAuto.headless = IsHeadless();
    const std::string base = CurrentFolder();
    bool ok = IsOneOf("SABLE_RENDERER", "d3d", "soft") && IsOneOf("SABLE_ANSWER", "yes", "no");
    if (const char* frames = getenv("SABLE_FRAMES"); frames && *frames) {
        long n = 0;
        if (ParseInt(frames, 0, INT32_MAX, &n)) {
            gAuto.frames = n;
        } else {
            fprintf(stderr, "sablewick: SABLE_FRAMES must be a number of frames, not \"%s\"\n", frames);
            ok = false;
        }
    }
    if (const char* capture = getenv("SABLE_CAPTURE"); capture && *capture) ok = ParseCaptures(capture, base) && ok;
    if (const char* times = getenv("SABLE_FRAME_TIMES"); times && *times) gAuto.frameTimesPath = AbsoluteFrom(base, times);
    if (const char* input = getenv("SABLE_INPUT"); input && *input) ok = LoadInputFile(AbsoluteFrom(base, input)) && ok;
    return ok;
}

void SendKeyMessage(int key)
{
    const uint32_t vk = KilnInput::VirtualKeyFromKey(key);
    if (gHook && vk) gHook(WM_KEYDOWN, vk, 0);
}

// The scripted input of the frame about to run.
void ApplyAutomation(uint32_t frame)
{
    while (gAuto.nextEvent < gAuto.events.size() && gAuto.events[gAuto.nextEvent].frame <= frame) {
        const InputEvent& e = gAuto.events[gAuto.nextEvent++];
        switch (e.kind) {
        case InputKind::Move: KilnInput::SetMousePosition(e.a, e.b); break;
        case InputKind::Press: KilnInput::SetMouseButton(e.a, true); break;
        case InputKind::Release: KilnInput::SetMouseButton(e.a, false); break;
        case InputKind::Key:
            KilnInput::SetKey(e.a, true);
            SendKeyMessage(e.a);
            break;
        case InputKind::KeyUp: KilnInput::SetKey(e.a, false); break;
        case InputKind::Wheel: KilnInput::AddMouseWheel(120 * e.a); break;
        case InputKind::JoyDown: KilnInput::SetJoyButton(e.b, e.a, true); break;
        case InputKind::JoyUp: KilnInput::SetJoyButton(e.b, e.a, false); break;
        case InputKind::Quit: gQuit = true; break;
        }
    }
}

// The pointer in screen pixels when the window (full screen) is larger than the screen: both
// render paths stretch the finished frame over the whole window.
void ScaleMouse(SDL_Event& e)
{
    if (!gWindow) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(gWindow, &w, &h);
    if (w <= 0 || h <= 0 || (w == gBoot.width && h == gBoot.height)) return;
    auto scale = [&](int& x, int& y) {
        x = static_cast<int>(static_cast<int64_t>(x) * gBoot.width / w);
        y = static_cast<int>(static_cast<int64_t>(y) * gBoot.height / h);
    };
    if (e.type == SDL_MOUSEMOTION) scale(e.motion.x, e.motion.y);
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) scale(e.button.x, e.button.y);
}

void HandleSdlEvent(SDL_Event& e)
{
    if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
        gQuit = true;
        return;
    }
    ScaleMouse(e);
    KilnInput::HandleEvent(e);
    if (e.type == SDL_KEYDOWN && !e.key.repeat) SendKeyMessage(KilnInput::KeyFromScancode(e.key.keysym.scancode));
}

// One running copy per game title: a lock on a file named after the title. Headless runs are
// exempt, so that tests can run side by side.
bool TakeInstanceLock()
{
    if (gAuto.headless) return true;
    uint32_t hash = 2166136261u; // FNV-1a of the title
    for (unsigned char c : gBoot.title) hash = (hash ^ c) * 16777619u;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    char path[PATH_MAX];
    snprintf(path, sizeof path, "%s/sablewick-%08x.lock", runtime && *runtime ? runtime : "/tmp", hash);
    gInstanceLock = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (gInstanceLock < 0) return true; // no lock to be had: do not stand in the way
    if (flock(gInstanceLock, LOCK_EX | LOCK_NB) == 0) return true;
    close(gInstanceLock);
    gInstanceLock = -1;
    MessageBox(MB_OK | MB_ICONERROR, "ERROR", SJ("%sは既に起動しています"), gBoot.title.c_str());
    return false;
}

bool CreateWindow()
{
    const bool gl = UsesDirect3D();
    if (gl) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    }
    uint32_t flags = SDL_WINDOW_SHOWN | (gl ? SDL_WINDOW_OPENGL : 0);
    if (!gWindowed && !gAuto.headless) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    const std::string title = Sjis::ToUtf8(gBoot.title);
    gWindow = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, gBoot.width,
                               gBoot.height, flags);
    if (!gWindow) {
        KilnLog::Error("Kiln: SDL_CreateWindow: %s", SDL_GetError());
        MessageBox(MB_OK | MB_ICONERROR, "ERROR", SJ("ウィンドウの作成に失敗しました (%s)"), SDL_GetError());
        return false;
    }
    return true;
}

// True when the comma-separated driver list the user gave names driver.
bool ListNames(const char* list, const char* driver)
{
    const std::string all = list;
    size_t at = 0;
    while (at <= all.size()) {
        const size_t comma = std::min(all.find(',', at), all.size());
        if (SDL_strcasecmp(all.substr(at, comma - at).c_str(), driver) == 0) return true;
        at = comma + 1;
    }
    return false;
}

// Starts SDL's video. Outside headless mode a display is required: without one SDL falls back
// to a driver that shows nothing (offscreen, dummy), and the game would run unseen, answering
// its own start-up question. Such a driver is taken only when SDL_VIDEODRIVER asks for it.
bool StartVideo()
{
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        if (gAuto.headless) fprintf(stderr, "sablewick: SDL_Init: %s\n", SDL_GetError());
        else fprintf(stderr, "sablewick: no display found (%s); to run without one, set SABLE_HEADLESS=1\n", SDL_GetError());
        return false;
    }
    gSdlStarted = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = getenv("SDL_VIDEODRIVER");
    const bool shows = driver && strcmp(driver, "offscreen") != 0 && strcmp(driver, "dummy") != 0;
    if (gAuto.headless || shows || (driver && asked && ListNames(asked, driver))) return true;
    fprintf(stderr,
            "sablewick: no display found (SDL chose its \"%s\" video driver, which shows nothing); "
            "start the game on a desktop, or set SABLE_HEADLESS=1 to run it without one\n",
            driver ? driver : "none");
    SDL_Quit();
    gSdlStarted = false;
    return false;
}

} // namespace

// --- Boot ---------------------------------------------------------------------------------------

int Run(InitCallback init, MainCallback main, MessageHookCallback hook)
{
    gBoot = BootParameters{};
    gFinalized = false;
    gStartFailed = false;
    gOutputFailed = false;
    gWriteBackFailed = false;
    gQuit = false;
    gFrame = 0;
    gVirtualClock = 0;
    gLastSync = 0;
    // A file-size limit (ulimit -f) makes a write that passes it fail with EFBIG instead of
    // killing the program half-way: the writers then keep the old file and say so, as they do
    // on a full disk.
    signal(SIGXFSZ, SIG_IGN);
    if (!ReadAutomation()) return kExitAutomationUnreadable;
    if (gAuto.headless) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // A driver asked for by name is kept: the disk driver (which writes what would be heard
        // to a file) for the tests, alsa to see what a machine without a sound card says.
        const char* audio = getenv("SDL_AUDIODRIVER");
        if (!audio || !*audio) setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    KilnLog::EchoToStandardError(gAuto.headless);
    gGameFolder = ChooseGameFolder();
    if (chdir(gGameFolder.c_str()) != 0) {
        fprintf(stderr, "sablewick: cannot enter %s (%s)\n", gGameFolder.c_str(), strerror(errno));
        return kExitStartFailed;
    }
    // Video first: the start-up question is a box, and it must not be answered by itself
    // when there is no display to show it on.
    if (!StartVideo()) return kExitStartFailed;
    gHook = hook;
    gFileStarted = true;
    if (!KilnFile::Init("data", "data.bin")) KilnLog::Error("Kiln: the file layer refused data/data.bin");

    if (!init()) {
        MessageBox(MB_OK | MB_ICONERROR, "ERROR", "%s", SJ("ユーザー初期化に失敗"));
        KilnFile::Shutdown();
        gFileStarted = false;
        SDL_Quit();
        gSdlStarted = false;
        return kExitStartFailed;
    }
    if (!gBoot.logName.empty() && !KilnLog::Open(gBoot.logName.c_str()))
        fprintf(stderr, "sablewick: cannot create %s.html\n", gBoot.logName.c_str());
    KilnLog::Heading("%s", gBoot.title.c_str());

    if (!TakeInstanceLock() || !CreateWindow()) {
        Finalize();
        return kExitStartFailed;
    }
    if (!KilnMemory::Start(gBoot.workMemory)) {
        KilnLog::Error("Kiln: cannot make a pool of %u bytes", gBoot.workMemory);
        MessageBox(MB_OK | MB_ICONERROR, "ERROR", SJ("作業メモリ%uバイトを確保できません"), gBoot.workMemory);
        Finalize();
        return kExitStartFailed;
    }

    main();
    Finalize();
    if (gStartFailed) return kExitStartFailed;
    if (gOutputFailed) return kExitAutomationOutput;
    return gWriteBackFailed ? kExitWriteBackFailed : 0;
}

void SetWorkMemory(uint32_t bytes, uint32_t reserved) { gBoot.workMemory = bytes; }
void SetLogFileName(const char* name) { gBoot.logName = name ? name : ""; }
void SetApplicationName(const char* title) { gBoot.title = title ? title : ""; }

void SetScreenInfo(int width, int height, bool windowed)
{
    gBoot.width = width > 0 ? width : 640;
    gBoot.height = height > 0 ? height : 480;
    gWindowed = windowed;
}

void SetDrawBootMessage(int on) {}
void SetOption(uint32_t services) { gBoot.services = services; }
void KeepCursorVisible() { gBoot.keepCursor = true; }

bool StartSystems()
{
    if (!gWindow) {
        gStartFailed = true;
        return false;
    }
    if (UsesDirect3D()) {
        gGL = SDL_GL_CreateContext(gWindow);
        if (!gGL) {
            gStartFailed = true;
            KilnLog::Error("Kiln: SDL_GL_CreateContext: %s", SDL_GetError());
            MessageBox(MB_OK | MB_ICONERROR, "ERROR", SJ("Direct3Dの初期化に失敗しました (%s)"), SDL_GetError());
            return false;
        }
        SDL_GL_MakeCurrent(gWindow, gGL);
    }
    KilnLog::Line(UsesDirect3D() ? "Kiln: drawing with the 3D device (OpenGL 3.3)" : "Kiln: drawing in software");
    // Sound and controllers are not required: the game still runs without them.
    KilnSound::Start();
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) KilnLog::Error("Kiln: no game controllers (%s)", SDL_GetError());
    SDL_ShowCursor(gBoot.keepCursor ? SDL_ENABLE : SDL_DISABLE);
    return true;
}

void Finalize()
{
    if (gFinalized) return;
    gFinalized = true;
    if (gAuto.headless)
        printf("sablewick: %u frames, %.3f s on the virtual clock\n", gFrame, gVirtualClock);
    WriteFrameTimes();
    for (const Capture& c : gAuto.captures) {
        if (c.frame <= gFrame || gStartFailed) continue;
        fprintf(stderr, "sablewick: SABLE_CAPTURE frame %u never ran (the run ended after frame %u): %s was not written\n",
                c.frame, gFrame, c.path.c_str());
        gOutputFailed = true;
    }
    // The library owns every object it handed out: fonts, font sprites, sprites, sheets and
    // textures go before the device and the pool they live in.
    KilnMedia::ReleaseAll();
    KilnSound::Shutdown();
    KilnFontSprite::Finalize();
    KilnFont::ReleaseAll();
    KilnSprite3D::ReleaseAll();
    KilnSprite::ReleaseAll();
    KilnSheet::ReleaseAll();
    KilnTexture::ReleaseAll();
    Kiln3D::Shutdown();
    if (gGL) {
        SDL_GL_DeleteContext(gGL);
        gGL = nullptr;
    }
    if (gWindow) {
        // Leaving full screen restores the display mode.
        SDL_SetWindowFullscreen(gWindow, 0);
        SDL_DestroyWindow(gWindow);
        gWindow = nullptr;
    }
    if (gFileStarted) {
        KilnFile::Shutdown();
        gFileStarted = false;
    }
    KilnMemory::Stop();
    KilnLog::Close();
    if (gInstanceLock >= 0) {
        close(gInstanceLock);
        gInstanceLock = -1;
    }
    if (gSdlStarted) {
        SDL_Quit();
        gSdlStarted = false;
    }
    fflush(stdout);
}

// --- The pump and the frame ----------------------------------------------------------------------

bool PumpMessages()
{
    RecordFrameTime();
    if (gQuit) return false;
    if (gAuto.frames >= 0 && gFrame >= static_cast<uint64_t>(gAuto.frames)) return false;
    KilnInput::BeginPass();
    KilnSound::Update();
    SDL_Event e;
    while (SDL_PollEvent(&e)) HandleSdlEvent(e);
    if (!gAuto.events.empty()) ApplyAutomation(gFrame + 1);
    if (gQuit) return false;
    ++gFrame;
    return true;
}

void Exit() { gQuit = true; }

void ChangeScreenMode()
{
    gWindowed = !gWindowed;
    if (gWindow && !gAuto.headless) SDL_SetWindowFullscreen(gWindow, gWindowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void ChangeScreenSize(int width, int height, bool windowed)
{
    if (gWindow && !gAuto.headless && windowed && width > 0 && height > 0) SDL_SetWindowSize(gWindow, width, height);
    if (windowed != gWindowed) ChangeScreenMode();
}

void SyncFrame(int fps)
{
    if (gAuto.headless || IsHeadless()) {
        if (fps > 0) gVirtualClock += 1.0 / fps;
        return;
    }
    if (fps <= 0) {
        SDL_Delay(0);
        return;
    }
    const uint64_t frequency = SDL_GetPerformanceFrequency();
    const uint64_t period = frequency / static_cast<uint64_t>(fps);
    uint64_t now = SDL_GetPerformanceCounter();
    if (gLastSync != 0 && now - gLastSync < period) {
        const uint64_t target = gLastSync + period;
        // Sleep most of the wait, then spin the last millisecond.
        while ((now = SDL_GetPerformanceCounter()) < target) {
            const uint64_t left = (target - now) * 1000 / frequency;
            SDL_Delay(left > 1 ? static_cast<uint32_t>(left - 1) : 0);
        }
        // Keep the cadence unless the frame ran long.
        gLastSync = now - gLastSync > 2 * period ? now : target;
    } else {
        gLastSync = now;
    }
    gVirtualClock += 1.0 / fps;
}

float GetFrameTime() { return static_cast<float>(gEffectSpeed) / 60.0f; }

void SetEffectSpeed(int speed) { gEffectSpeed = speed < 1 ? 1 : speed > 3 ? 3 : speed; }

uint32_t GetFrameCount() { return gFrame; }

double GetClock() { return gVirtualClock; }

void ReportCaptureFailure(const char* path)
{
    fprintf(stderr, "sablewick: the picture of frame %u could not be saved to %s\n", gFrame, path ? path : "");
    gOutputFailed = true;
}

void FailStart() { gStartFailed = true; }
void FailWriteBack() { gWriteBackFailed = true; }

const char* CapturePath()
{
    for (const Capture& c : gAuto.captures)
        if (c.frame == gFrame) return c.path.c_str();
    return nullptr;
}

SDL_Window* GetWindowHandle() { return gWindow; }
int GetScreenWidth() { return gBoot.width; }
int GetScreenHeight() { return gBoot.height; }
bool IsWindowed() { return gWindowed; }
bool UsesDirect3D() { return (gBoot.services & kServiceDirect3D) != 0; }

} // namespace Kiln
