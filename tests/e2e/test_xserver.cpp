// The program as a player starts it, under a real X server (Xvfb, with a window manager that
// knows full screen): the start-up question is answered by a click on its button, the window
// opens at the screen size of the settings and shows what the headless run captures, F1
// switches to full screen and back, and Esc quits with the settings written back. The test
// starts its own X server on a free display and leaves no process behind.
#include "Headless.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>

namespace {

using e2e::GameFolder;
using e2e::Launch;
using e2e::ReadFile;
using e2e::Result;

constexpr int kScreenWidth = 1024, kScreenHeight = 768; // the start-up box must fit it
constexpr int kWaitSeconds = 30;                          // for anything the X server or the game does

bool OnPath(const char* tool) { return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0; }

pid_t SpawnGroup(std::vector<std::string> args, const std::string& log, int displayFd = -1)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (displayFd >= 0) posix_spawn_file_actions_adddup2(&actions, displayFd, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Ends a process group: asked first, then forced.
void StopGroup(pid_t pid)
{
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            kill(-pid, SIGKILL);
            return;
        }
        usleep(10000);
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// An Xvfb of its own on the first free display, with openbox on it.
struct XServer {
    pid_t server = -1, manager = -1;
    int displayPipe = -1;
    std::string display, log;

    explicit XServer(const std::string& folder) : log(folder + "/x.log")
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string screen = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
        server = SpawnGroup({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, log, fds[1]);
        close(fds[1]);
        // Xvfb writes the display number it took, then a line feed, once it accepts clients. The
        // pipe stays open until the server stops: Xvfb gives up when that write fails.
        displayPipe = fds[0];
        std::string number;
        pollfd p{displayPipe, POLLIN, 0};
        char c = 0;
        while (server > 0 && number.find('\n') == std::string::npos && poll(&p, 1, kWaitSeconds * 1000) == 1 &&
               read(displayPipe, &c, 1) == 1)
            number += c;
        if (number.find('\n') == std::string::npos) return;
        display = ":" + std::to_string(atoi(number.c_str()));
        setenv("DISPLAY", display.c_str(), 1);
        manager = SpawnGroup({"openbox", "--sm-disable"}, log);
        for (int i = 0; i < kWaitSeconds * 10 && !Run("xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"); ++i)
            usleep(100000);
    }
    ~XServer()
    {
        StopGroup(manager);
        StopGroup(server);
        if (displayPipe >= 0) close(displayPipe);
        unsetenv("DISPLAY");
    }
    bool Ready() const { return !display.empty() && manager > 0; }

    // A command against this display, bounded in time.
    bool Run(const std::string& command) const
    {
        return std::system(("timeout 20 sh -c \"" + command + "\" >/dev/null 2>&1").c_str()) == 0;
    }
    std::string Output(const std::string& command) const
    {
        std::string out;
        if (FILE* p = popen(("timeout 20 " + command + " 2>/dev/null").c_str(), "r")) {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
            pclose(p);
        }
        return out;
    }
};

struct Window {
    std::string id;
    int x = 0, y = 0, width = 0, height = 0; // the client area, in root coordinates
};

// The window of that title, from the X server's tree.
bool FindWindow(const XServer& x, const std::string& title, Window* out)
{
    const std::string tree = x.Output("xwininfo -root -tree");
    const std::regex line("(0x[0-9a-f]+) \"" + title + "\":.* (\\d+)x(\\d+)[+-]-?\\d+[+-]-?\\d+ +\\+(-?\\d+)\\+(-?\\d+)");
    std::smatch m;
    std::istringstream lines(tree);
    for (std::string l; std::getline(lines, l);) {
        if (!std::regex_search(l, m, line)) continue;
        *out = {m[1], std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[2]), std::stoi(m[3])};
        return true;
    }
    return false;
}

// Waits until the window of that title exists and passes the test.
template <typename Test> bool WaitForWindow(const XServer& x, const std::string& title, Window* out, Test test)
{
    for (int i = 0; i < kWaitSeconds * 10; ++i) {
        if (FindWindow(x, title, out) && test(*out)) return true;
        usleep(100000);
    }
    return false;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(int px, int py) const { return &rgb[(static_cast<size_t>(py) * width + px) * 3]; }
};

// The whole X screen through ImageMagick.
Picture Screenshot(const XServer& x, const std::string& folder)
{
    Picture p;
    const std::string file = folder + "/screen.ppm";
    unlink(file.c_str());
    if (!x.Run("import -window root -depth 8 ppm:" + file)) return p;
    const std::string data = ReadFile(file);
    int w = 0, h = 0, max = 0, header = 0;
    if (sscanf(data.c_str(), "P6 %d %d %d%n", &w, &h, &max, &header) != 3 || max != 255) return p;
    ++header; // the one blank after the maximum
    if (data.size() < static_cast<size_t>(header) + size_t(w) * h * 3) return p;
    p.width = w;
    p.height = h;
    p.rgb.assign(data.begin() + header, data.begin() + header + size_t(w) * h * 3);
    return p;
}

// A 24-bit BMP as the headless capture writes it.
Picture ReadBmp(const std::string& path)
{
    Picture p;
    const std::string bmp = ReadFile(path);
    if (bmp.size() < 54 || bmp.compare(0, 2, "BM") != 0) return p;
    int32_t w = 0, h = 0;
    uint32_t offset = 0;
    memcpy(&offset, bmp.data() + 10, 4);
    memcpy(&w, bmp.data() + 18, 4);
    memcpy(&h, bmp.data() + 22, 4);
    const bool bottomUp = h > 0;
    h = std::abs(h);
    const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    if (bmp.size() < offset + stride * h) return p;
    p.width = w;
    p.height = h;
    p.rgb.resize(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        const char* row = bmp.data() + offset + stride * (bottomUp ? h - 1 - y : y);
        for (int x = 0; x < w; ++x) {
            uint8_t* dst = &p.rgb[(size_t(y) * w + x) * 3];
            dst[0] = uint8_t(row[x * 3 + 2]);
            dst[1] = uint8_t(row[x * 3 + 1]);
            dst[2] = uint8_t(row[x * 3]);
        }
    }
    return p;
}

// The share of pixels of the window's area on the screen that lie within 16 of the capture in
// every channel, and the mean difference of a channel.
struct Match {
    double within = 0, meanDifference = 255;
};
Match Compare(const Picture& screen, const Window& w, const Picture& capture)
{
    Match m;
    if (screen.rgb.empty() || capture.rgb.empty() || w.x < 0 || w.y < 0 || w.x + capture.width > screen.width ||
        w.y + capture.height > screen.height)
        return m;
    size_t close = 0, total = 0;
    double sum = 0;
    for (int y = 0; y < capture.height; ++y) {
        for (int x = 0; x < capture.width; ++x) {
            const uint8_t* a = screen.At(w.x + x, w.y + y);
            const uint8_t* b = capture.At(x, y);
            int worst = 0;
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(int(a[c]) - int(b[c]));
                worst = std::max(worst, d);
                sum += d;
            }
            close += worst <= 16;
            ++total;
        }
    }
    m.within = double(close) / double(total);
    m.meanDifference = sum / (3.0 * double(total));
    return m;
}

// The buttons of a box, left to right, as (centre x, centre y) on the screen: runs of pixels
// unlike the box's background in the row just above the lowest thing drawn in it.
std::vector<std::pair<int, int>> FindButtons(const Picture& screen, const Window& box)
{
    std::vector<std::pair<int, int>> buttons;
    if (screen.rgb.empty() || box.x < 0 || box.y < 0 || box.x + box.width > screen.width ||
        box.y + box.height > screen.height)
        return buttons;
    const uint8_t* background = screen.At(box.x + 2, box.y + 2);
    const auto unlike = [&](int x, int y) {
        const uint8_t* p = screen.At(x, y);
        return std::abs(p[0] - background[0]) + std::abs(p[1] - background[1]) + std::abs(p[2] - background[2]) > 24;
    };
    int bottom = -1;
    for (int y = box.y + box.height - 1; y > box.y + box.height / 2 && bottom < 0; --y)
        for (int x = box.x; x < box.x + box.width; ++x)
            if (unlike(x, y)) {
                bottom = y;
                break;
            }
    if (bottom < 0) return buttons;
    const int row = bottom - 6;
    for (int x = box.x; x < box.x + box.width;) {
        if (!unlike(x, row)) {
            ++x;
            continue;
        }
        const int start = x;
        while (x < box.x + box.width && unlike(x, row)) ++x;
        if (x - start >= 20) buttons.push_back({(start + x) / 2, row - 4});
    }
    return buttons;
}

TEST(XServer, ThePlayersWindowBoxesKeysAndSettings)
{
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "import"}) {
        if (OnPath(tool)) continue;
        if (getenv("CI")) FAIL() << tool << " is missing: scripts/deps.sh installs it";
        GTEST_SKIP() << tool << " is not installed (scripts/deps.sh installs it)";
    }
    const struct {
        const char* renderer;
        size_t button; // of the start-up question, left to right: "はい" (3D device), "いいえ" (software)
        int width, height; // Screen/Width and Screen/Height
    } table[] = {{"d3d", 0, 640, 480}, {"soft", 1, 800, 600}};

    char t[] = "/tmp/sable-xXXXXXX";
    const std::string xFolder = mkdtemp(t);
    XServer x(xFolder);
    ASSERT_TRUE(x.Ready()) << ReadFile(x.log);
    for (const auto& row : table) {
        SCOPED_TRACE(row.renderer);
        GameFolder game;
        // Half-inverted black: a frame that is neither the clear colour nor left undrawn.
        game.Put("script/main.txt", "def main()\n reverse 128;\n wait 100000;\nend\n");
        game.Edit("sablewick.ini", "Screen", "Width", std::to_string(row.width).c_str());
        game.Edit("sablewick.ini", "Screen", "Height", std::to_string(row.height).c_str());
        const Result headless = game.Run({{"SABLE_FRAMES", "10"}, {"SABLE_RENDERER", row.renderer},
                                          {"SABLE_CAPTURE", "8:headless.bmp"}});
        ASSERT_EQ(headless.code, 0) << headless.err;
        const Picture capture = ReadBmp(game.File("headless.bmp"));
        ASSERT_EQ(capture.width, row.width);
        ASSERT_EQ(capture.height, row.height);

        Launch launch;
        launch.headless = false;
        launch.unset = {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"};
        launch.env["DISPLAY"] = x.display;
        launch.env["XDG_RUNTIME_DIR"] = game.path;
        const GameFolder::Running run = game.Start({}, launch);
        ASSERT_GT(run.pid, 0);
        struct Reaper {
            const GameFolder::Running& run;
            ~Reaper() { GameFolder::Wait(run, 0); } // kills the group when the test fails early
        } reaper{run};

        // The start-up question, answered by a click on its button.
        Window box;
        ASSERT_TRUE(WaitForWindow(x, "表示設定", &box, [](const Window& w) { return w.width > 0; })) << ReadFile(run.errPath);
        std::vector<std::pair<int, int>> buttons;
        // Looked up again each time: the window manager may still be placing the box.
        for (int i = 0; i < kWaitSeconds * 10 && buttons.size() != 2; ++i) {
            if (FindWindow(x, "表示設定", &box)) buttons = FindButtons(Screenshot(x, game.path), box);
            if (buttons.size() != 2) usleep(100000);
        }
        ASSERT_EQ(buttons.size(), 2u);
        // The box's text is laid out to fit the screen: the whole box stands on it.
        EXPECT_GE(box.x, 0);
        EXPECT_LE(box.x + box.width, kScreenWidth) << "the start-up box runs off the screen";
        const auto [bx, by] = buttons[row.button];
        ASSERT_TRUE(x.Run("xdotool mousemove " + std::to_string(bx) + " " + std::to_string(by) + " click 1"));

        // The window, at Screen/Width x Screen/Height, showing the frame the headless run saved.
        Window window;
        const auto windowed = [&row](const Window& w) { return w.width == row.width && w.height == row.height; };
        ASSERT_TRUE(WaitForWindow(x, "Sablewick Demo", &window, windowed)) << ReadFile(run.errPath);
        Match match;
        for (int i = 0; i < kWaitSeconds * 2 && (match.within < 0.99 || match.meanDifference > 4); ++i) {
            match = Compare(Screenshot(x, game.path), window, capture);
            if (match.within < 0.99) usleep(500000);
        }
        EXPECT_GE(match.within, 0.99);
        EXPECT_LE(match.meanDifference, 4.0);

        // F1: full screen, the window again, full screen; Esc quits from there.
        const auto full = [](const Window& w) { return w.width == kScreenWidth && w.height == kScreenHeight; };
        ASSERT_TRUE(x.Run("xdotool windowactivate --sync " + window.id + " key F1"));
        EXPECT_TRUE(WaitForWindow(x, "Sablewick Demo", &window, full));
        ASSERT_TRUE(x.Run("xdotool windowactivate --sync " + window.id + " key F1"));
        EXPECT_TRUE(WaitForWindow(x, "Sablewick Demo", &window, windowed));
        ASSERT_TRUE(x.Run("xdotool windowactivate --sync " + window.id + " key F1"));
        EXPECT_TRUE(WaitForWindow(x, "Sablewick Demo", &window, full));
        ASSERT_TRUE(x.Run("xdotool windowactivate --sync " + window.id + " key Escape"));
        const Result r = GameFolder::Wait(run, kWaitSeconds);
        EXPECT_EQ(r.code, 0) << r.err;
        // Without a sound card (as in CI) alsa-lib's own lines stay off the terminal.
        EXPECT_EQ(r.err.find("ALSA lib"), std::string::npos) << r.err;
        const std::string settings = ReadFile(game.File("sablewick.ini"));
        EXPECT_EQ(settings.rfind("//", 0), 0u) << settings; // written back
        const std::string screen = "[Screen]\r\nHeight=" + std::to_string(row.height) + "\r\nWidth=" + std::to_string(row.width) + "\r\nWindow=0\r\n";
        EXPECT_NE(settings.find(screen), std::string::npos) << settings;
        // The button clicked chose the renderer; every box could be shown.
        const std::string log = ReadFile(game.File("log.html"));
        EXPECT_NE(log.find(row.button == 0 ? "drawing with the 3D device" : "drawing in software"), std::string::npos) << log;
        EXPECT_EQ(log.find("SDL_ShowMessageBox"), std::string::npos) << log;
    }
    std::system(("rm -rf '" + xFolder + "'").c_str());
}

} // namespace
