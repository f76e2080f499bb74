// The system core's wiring seen from outside: the real program (the library's boot with the
// system's three callbacks) runs inside the test process in headless mode, on a small game whose
// every picture is one flat colour of its own, so that the image table and the finished frames
// tell which component loaded or drew what. Probes taken between frames (a probe key reaches the
// window-message hook before its frame runs) and at the end of the run show each component
// started, updated, drawn and released.
#include "platform/Kiln.h"
#include "platform/KilnInput.h"
#include "platform/KilnSound.h"
#include "platform/ShiftJis.h"
#include "platform/SoftSurface.h"
#include "runtime/CBacklog.h"
#include "runtime/CButtonManager.h"
#include "runtime/CLayerManager.h"
#include "runtime/CMessageWindow.h"
#include "runtime/CRenderer.h"
#include "runtime/CSidebar.h"
#include "runtime/CSoundManager.h"
#include "runtime/CSystemParts.h"
#include "runtime/CTooltip.h"
#include "runtime/SystemManager.h"
#include "script/ScriptMemory.h"
#include "tests/e2e/Headless.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The game's pictures, each of one colour (0xRRGGBB) that nothing else on screen has.
struct Picture {
    const char* path; // as the game names it, with slashes
    int width, height;
    uint32_t colour;
};

const Picture kPictures[] = {
    {"bg/back.tga", 640, 480, 0x204060},
    {"parts/btn.tga", 100, 30, 0xC02080},
    {"parts/btn_on.tga", 100, 30, 0xC08020},
    {"parts/sidebar.tga", 160, 480, 0x30A030},
    {"parts/sidebarparts.tga", 256, 480, 0x2020C0},
    {"parts/tips_skip.tga", 80, 24, 0xE0E020},
    {"parts/backlog.tga", 640, 480, 0x603010},
    {"parts/textwindow.tga", 640, 144, 0x08C0B0},
    {"parts/systemparts.tga", 96, 72, 0xF04040},
    {"parts/choice.tga", 400, 300, 0x406000},
    {"parts/choicebar.tga", 300, 30, 0x006040},
    {"parts/choicebar_over.tga", 300, 30, 0x004060},
    {"effects/effect01.tga", 132, 79, 0x808000},
    {"effects/crowd.tga", 256, 256, 0x800080},
    {"effects/crowdshadow.tga", 256, 256, 0x008080},
    {"effects/etcparts.tga", 32, 32, 0x505000},
    {"effects/sun.tga", 256, 128, 0x500050},
    {"parts/galleryparts.tga", 96, 36, 0x909090},
    {"parts/empty.tga", 100, 75, 0x703070},
    {"thumbnail/ev01.tga", 100, 75, 0x307070},
    {"event/ev01.tga", 640, 480, 0x707030},
};

const Picture* PictureOfColour(uint32_t rgb)
{
    for (const Picture& p : kPictures)
        if (p.colour == rgb) return &p;
    return nullptr;
}

uint32_t ColourOf(const char* path)
{
    for (const Picture& p : kPictures)
        if (std::string(p.path) == path) return p.colour;
    return 0;
}

// A short 16-bit mono WAVE file.
std::string Wave()
{
    const uint32_t samples = 2000, dataBytes = samples * 2;
    std::string b = "RIFF";
    auto u32 = [&b](uint32_t v) { for (int i = 0; i < 4; ++i) b += char(v >> (8 * i) & 0xFF); };
    auto u16 = [&b](uint16_t v) { b += char(v & 0xFF), b += char(v >> 8); };
    u32(36 + dataBytes);
    b += "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(22050), u32(44100), u16(2), u16(16);
    b += "data";
    u32(dataBytes);
    for (uint32_t i = 0; i < samples; ++i) u16(uint16_t((i % 50) * 200));
    return b;
}

const char* const kSystemSounds[] = {"twopen", "twclose", "nextline", "bover", "bpush",
                                     "switch", "volume", "mclick", "sdopen", "sdclose"};

// Within a few levels per channel (drawn blended, scaled, or by the 3D path).
bool NearColour(uint32_t a, uint32_t b)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 12) return false;
    return true;
}

// What a probe saw: the pictures in the image table (by name), the colours of the last finished
// frame (pixel counts) and the state of the components that tell what their update did.
struct Probe {
    uint32_t frame = 0;
    std::map<std::string, int> images;
    std::map<uint32_t, int> colours;
    std::vector<uint32_t> pixels;
    int sidebarState = -1;
    int tooltipImage = -1;
    int backlogOpen = -1;
    float messageClock = -1;
    int hoveredButton = -2;
    int cursorState = -1;
    bool scriptReady = false;

    int Count(const char* path) const
    {
        const uint32_t c = ColourOf(path);
        return colours.count(c) ? colours.at(c) : 0;
    }
    // Pixels near the picture's colour.
    int CountNear(const char* path) const
    {
        int n = 0;
        for (const auto& [rgb, count] : colours) n += NearColour(rgb, ColourOf(path)) ? count : 0;
        return n;
    }
    uint32_t At(int x, int y) const { return pixels.empty() ? 0xFFFFFFFF : pixels[size_t(y) * 640 + size_t(x)] & 0xFFFFFF; }
};

std::map<std::string, int> ImageTable()
{
    std::map<std::string, int> out;
    for (int slot = 0; slot < CLayerManager::kSlotCount; ++slot) {
        SoftPlane* plane = CLayerManager::GetPlane(slot);
        if (!plane) continue;
        const uint32_t* p = plane->Surface().Pixels();
        const Picture* known = p ? PictureOfColour(p[0] & 0xFFFFFF) : nullptr;
        ++out[known ? known->path : "(another picture)"];
    }
    return out;
}

// --- What the run records ---------------------------------------------------------------------
std::vector<Probe> gProbes;
std::vector<std::string> gBoxes;
std::set<int> gSoundsMade, gSoundsReleased;
std::vector<int> gSoundsPlayed;
std::set<int> gMusicMade;
std::map<int, uint32_t> gMusicReleasedAt; // music slot: the frame it was released in
std::map<std::string, int> gImagesAtLastSoundRelease; // the image table as the last owner lets go
CSoundManager::Platform gLibrarySound;

constexpr uint32_t kProbeKey = 0x74; // F5: nothing in the game answers it
bool gDirect3D = false;              // the answer to the renderer question

Probe TakeProbe()
{
    Probe p;
    p.frame = Kiln::GetFrameCount();
    p.images = ImageTable();
    p.pixels.resize(640 * 480);
    if (CRenderer::ReadFrame(p.pixels.data(), 640, 480))
        for (uint32_t px : p.pixels) ++p.colours[px & 0xFFFFFF];
    else p.pixels.clear();
    p.sidebarState = CSidebar::SidebarState;
    p.tooltipImage = CTooltip::Image();
    p.backlogOpen = CBacklog::BacklogOpen;
    p.messageClock = CMessageWindow::Clock();
    p.hoveredButton = CButtonManager::HoveredButton;
    p.cursorState = CSystemParts::CursorState();
    p.scriptReady = ScriptMemory::IsReady();
    return p;
}

bool MessageHook(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message == Kiln::WM_KEYDOWN && wParam == kProbeKey) {
        gProbes.push_back(TakeProbe());
        return true;
    }
    return SystemManager::MessageHook(message, wParam, lParam);
}

int RecordBox(uint32_t, const char* caption, const char* text)
{
    const std::string c = Sjis::ToUtf8(caption);
    if (c == "表示設定") return gDirect3D ? Kiln::IDYES : Kiln::IDNO;
    gBoxes.push_back(c + ": " + Sjis::ToUtf8(text));
    return Kiln::IDOK;
}

// The sound manager's library calls, recorded on their way to the library.
CSoundManager::Platform RecordingSound()
{
    gLibrarySound = CSoundManager::LibraryPlatform();
    CSoundManager::Platform p = gLibrarySound;
    p.CreateFromMemory = [](const void* data, size_t size) {
        const int slot = gLibrarySound.CreateFromMemory(data, size);
        if (slot != -1) gSoundsMade.insert(slot);
        return slot;
    };
    p.CreateOggVorbisStreamFromFile = [](const char* name) {
        const int slot = gLibrarySound.CreateOggVorbisStreamFromFile(name);
        if (slot != -1) gMusicMade.insert(slot);
        return slot;
    };
    p.Play = [](int slot) {
        gSoundsPlayed.push_back(slot);
        gLibrarySound.Play(slot);
    };
    p.Release = [](int slot) {
        if (slot != -1) gSoundsReleased.insert(slot);
        if (gMusicMade.count(slot) && !gMusicReleasedAt.count(slot)) gMusicReleasedAt[slot] = Kiln::GetFrameCount();
        gImagesAtLastSoundRelease = ImageTable();
        gLibrarySound.Release(slot);
    };
    return p;
}

// A game of those pictures and the system sounds, whose main function runs the given lines and
// then waits.
struct WiringGame : e2e::GameFolder {
    explicit WiringGame(const std::string& lines)
    {
        for (const Picture& p : kPictures) Put(p.path, e2e::SolidTga(p.width, p.height, p.colour));
        for (const char* s : kSystemSounds) Put(std::string("systemse/") + s + ".wav", Wave());
        fs::copy_file(SABLE_DEMO_DATA "/fonts.bin", File("fonts.bin"));
        Put("script/main.txt", "def main()\r\n  var r;\r\n" + lines + "  wait 100000;\r\nend\r\n");
        // Every side-bar control shows the one tooltip picture.
        std::string ini = e2e::ReadFile(File("sablewick.ini")), out;
        std::istringstream in(ini);
        for (std::string line; std::getline(in, line);) {
            const size_t tips = line.find("Tips=");
            if (tips != std::string::npos) line = line.substr(0, tips) + "Tips=parts\\tips_skip.tga\r";
            out += line + "\n";
        }
        e2e::WriteFile(File("sablewick.ini"), out);
    }
};

// A scene of a background, a button, rain and a message in its window.
const char* const kScene = "  picture 0, 0, 0, 0, \"bg\\\\back.tga\";\r\n"
                           "  setbutton 0, 20, 20, 0, \"parts\\\\btn_on.tga\", \"parts\\\\btn.tga\";\r\n"
                           "  rain;\r\n"
                           "  openwindow;\r\n"
                           "  print \"Wiring test\";\r\n";

// Runs the whole program in this process on the game, with the input lines; the exit code.
// In software (the image table's planes are then ours to read) unless direct3D.
int RunInProcess(const WiringGame& game, const std::string& input, int frames, bool direct3D = false)
{
    gDirect3D = direct3D;
    gProbes.clear();
    gBoxes.clear();
    gSoundsMade.clear();
    gSoundsReleased.clear();
    gSoundsPlayed.clear();
    gMusicMade.clear();
    gMusicReleasedAt.clear();
    gImagesAtLastSoundRelease.clear();
    game.Put("input.txt", input);
    const fs::path before = fs::current_path();
    fs::current_path(game.path);
    setenv("SABLE_HEADLESS", "1", 1);
    setenv("SABLE_INPUT", "input.txt", 1);
    setenv("SABLE_FRAMES", std::to_string(frames).c_str(), 1);
    unsetenv("SABLE_CAPTURE");
    // What an earlier run in this process left: the pointer, the wheel, the settings files read.
    KilnInput::Reset();
    SystemManager::SettingsIni = CIniFile();
    SystemManager::SceneIni = CIniFile();
    SystemManager::PictureIni = CIniFile();
    const CSoundManager::Platform sound = RecordingSound();
    CSoundManager::SetPlatform(&sound);
    Kiln::SetMessageBoxHook(RecordBox);
    const int code = Kiln::Run(SystemManager::Init, SystemManager::Main, MessageHook);
    Kiln::SetMessageBoxHook(nullptr);
    CSoundManager::SetPlatform(nullptr);
    fs::current_path(before);
    return code;
}

// The frames the probes of the run below are taken after.
enum ProbeAt { Started, Settled, JustMoved, Hovered, SidebarOut, TooltipUp, TooltipGone, BacklogUp, BacklogClosed, ProbeCount };

const char* const kInput =
    "1 move 300 250\n"
    "3 key F5\n"          // Started: after the first frame
    "140 key F5\n"        // Settled: the button has slid in, the window frame is open
    "141 move 60 35\n"    // onto the button
    "142 key F5\n"        // JustMoved: the frame the pointer moved in
    "150 key F5\n"        // Hovered
    "151 move 630 200\n"  // the right edge: the side bar comes out
    "190 move 487 345\n"  // over the bar's Skip control (12, 338 on the bar, whose edge is at 425)
    "191 key F5\n"        // SidebarOut
    "260 key F5\n"        // TooltipUp
    "261 move 300 250\n"  // away: the bar goes in, the tooltip fades
    "340 key F5\n"        // TooltipGone
    "341 wheel 1\n"       // the wheel over the message opens the backlog
    "370 key F5\n"        // BacklogUp
    "371 press right\n"   // a held right button closes it
    "380 release right\n"
    "390 key F5\n";       // BacklogClosed

} // namespace

// Plays the scene in one render path. The image table is read in software only: in the 3D path
// the pictures are the library's sheets and textures.
void PlayTheScene(bool direct3D)
{
    ASSERT_TRUE(fs::exists(SABLE_DEMO_DATA "/fonts.bin")) << "the demo_data target makes the message font";
    WiringGame game(kScene);
    const int code = RunInProcess(game, kInput, 400, direct3D);
    const bool soft = !direct3D;
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(gBoxes.empty()) << gBoxes.front();
    ASSERT_EQ(gProbes.size(), size_t(ProbeCount));
    const Probe& started = gProbes[Started];

    // Started: the renderer reads back a frame; every component's pictures are in the table.
    ASSERT_FALSE(started.pixels.empty()) << "no finished frame: the renderer was not started";
    const std::pair<const char*, const char*> loadedBy[] = {
        {"parts/sidebar.tga", "CSidebar::Init"},          {"parts/sidebarparts.tga", "CSidebar::Init"},
        {"parts/backlog.tga", "CBacklog::Init"},          {"parts/choice.tga", "CChoiceWindow::Init"},
        {"parts/choicebar.tga", "CChoiceWindow::Init"},   {"parts/choicebar_over.tga", "CChoiceWindow::Init"},
        {"parts/systemparts.tga", "CSystemParts::Load"},  {"effects/effect01.tga", "CEffectManager::Init"},
        {"effects/crowd.tga", "CEffectManager::Init"},    {"effects/sun.tga", "CEffectManager::Init"},
        {"bg/back.tga", "ScriptDriver::Start (picture)"}, {"parts/btn.tga", "ScriptDriver::Start (setbutton)"},
        {"parts/textwindow.tga", "ScriptDriver::UpdateWindow"},
    };
    for (const auto& [path, by] : loadedBy) {
        if (!soft) break;
        EXPECT_EQ(started.images.count(path), 1u) << path << " is not loaded after start-up: " << by << " did not run";
    }
    EXPECT_GE(gSoundsMade.size(), std::size(kSystemSounds)) << "CSoundManager::Init loads the system sounds";
    EXPECT_TRUE(started.scriptReady) << "ScriptDriver::Init: no script memory";

    // Drawn, once the button has slid in and the window has opened: the stage's background, the
    // button at rest, the message-window frame with the text over it, the rain over the stage,
    // and the cursor under the pointer, last of all.
    const Probe& settled = gProbes[Settled];
    EXPECT_GT(settled.CountNear("bg/back.tga"), 100000) << "CPictureStage::Draw";
    EXPECT_NEAR(settled.CountNear("parts/btn.tga"), 100 * 30, 200) << "CButtonManager::Draw";
    EXPECT_GT(settled.CountNear("parts/textwindow.tga"), 20000) << "ScriptDriver::DrawWindow";
    EXPECT_TRUE(NearColour(settled.At(300, 250), ColourOf("parts/systemparts.tga"))) << "CSystemParts::Draw: no cursor";
    EXPECT_EQ(settled.sidebarState, CSidebar::Closed);
    int text = 0; // pixels on the window that are neither its frame nor the cursor
    for (int y = 336; y < 480; ++y)
        for (int x = 0; x < 400; ++x) // left of the side bar's edge
            text += !NearColour(settled.At(x, y), ColourOf("parts/textwindow.tga")) &&
                    !NearColour(settled.At(x, y), ColourOf("parts/systemparts.tga"));
    EXPECT_GT(text, 50) << "CMessageWindow::Draw: no text on the window";

    // Updated: the message's clock and the rain move from frame to frame; the pointer over the
    // button hovers it, and the hover is heard.
    // The cursor is queued by the overlay's update and drawn in the same frame: it stands where
    // the pointer is in the frame the pointer moved in, not one frame behind.
    EXPECT_TRUE(NearColour(gProbes[JustMoved].At(60, 35), ColourOf("parts/systemparts.tga"))) << "CSystemParts::Update: the cursor lags";
    const Probe& hovered = gProbes[Hovered];
    EXPECT_GT(settled.messageClock, started.messageClock) << "CMessageWindow::Update";
    int rainMoved = 0; // over the stage, away from the button, the cursor and the side bar
    for (int y = 60; y < 330; ++y)
        for (int x = 350; x < 575; ++x) rainMoved += settled.At(x, y) != hovered.At(x, y);
    EXPECT_GT(rainMoved, 100) << "CEffectManager::Update: the rain stands still";
    EXPECT_EQ(hovered.hoveredButton, 0) << "CButtonManager::Update";
    EXPECT_EQ(hovered.cursorState, 1) << "the cursor over a button";
    EXPECT_FALSE(gSoundsPlayed.empty()) << "no system sound was played";

    // The side bar at the right edge: out (update) and on screen (draw); its tooltip comes over
    // a control and fades once the pointer leaves (its picture stays loaded for the next time).
    const Probe& out = gProbes[SidebarOut];
    EXPECT_EQ(out.sidebarState, CSidebar::Open) << "CSidebar::Update";
    EXPECT_GT(out.CountNear("parts/sidebar.tga") + out.CountNear("parts/sidebarparts.tga"), 10000) << "CSidebar::Draw";
    const Probe& tip = gProbes[TooltipUp];
    EXPECT_NE(tip.tooltipImage, -1) << "the side bar asked for no tooltip";
    EXPECT_GT(tip.CountNear("parts/tips_skip.tga"), 80 * 24 / 2) << "CTooltip::Draw";
    const Probe& gone = gProbes[TooltipGone];
    EXPECT_EQ(gone.CountNear("parts/tips_skip.tga"), 0) << "the tooltip did not fade";
    EXPECT_EQ(gone.sidebarState, CSidebar::Closed);

    // The backlog: opened by the wheel, drawn, and closed again by its own update.
    const Probe& backlog = gProbes[BacklogUp];
    EXPECT_EQ(backlog.backlogOpen, 1) << "ScriptDriver::UpdateWindow did not open the backlog";
    EXPECT_GT(backlog.CountNear("parts/backlog.tga"), 100000) << "CBacklog::Draw";
    EXPECT_EQ(gProbes[BacklogClosed].backlogOpen, 0) << "CBacklog::Update";

    // Released: when the sounds go (after every component and the sprite table), no picture is
    // left for the image table's sweep (in software, whose table the probe reads); every sound
    // made was released; the script memory is back.
    for (const auto& [path, count] : gImagesAtLastSoundRelease)
        ADD_FAILURE() << path << " (" << count << ") was not released by its owner";
    for (int slot : gSoundsMade) EXPECT_TRUE(gSoundsReleased.count(slot)) << "sound slot " << slot << " never released";
    EXPECT_FALSE(ScriptMemory::IsReady()) << "ScriptDriver::Release";
    EXPECT_EQ(CLayerManager::CountUsed(), 0);
    EXPECT_EQ(KilnSound::CountUsed(), 0);
}

// Each component's start-up loads its pictures and sounds, each frame updates and draws them, and
// at the end each owner gives its pictures back before the image table's final sweep.
TEST(DemoWiring, SystemManagerStartsUpdatesDrawsAndReleasesEveryComponent) { PlayTheScene(false); }

// The same in the 3D path, which shows each frame at the start of the next one.
TEST(DemoWiring, TheThreeDPathUpdatesAndDrawsEveryComponent) { PlayTheScene(true); }

// The choice window: it slides in with the first bar highlighted (drawn), the highlight follows
// the pointer (updated), a click on a bar answers the script's getselect, and its pictures go
// back at the end.
TEST(DemoWiring, TheChoiceWindowIsUpdatedDrawnAndReleased)
{
    WiringGame game("  select \"Left\", \"Right\";\r\n"
                    "  r = getselect;\r\n"
                    "  if r == 1 then picture 0, 0, 0, 0, \"bg\\\\back.tga\"; end\r\n");
    // The bars (300 x 30) stand at (170, 100) and (170, 200): the header's height in thirds.
    const char* input = "1 move 10 460\n"
                        "60 key F5\n"       // the window has slid in
                        "61 move 320 215\n" // over the second bar
                        "70 key F5\n"
                        "71 click left\n"
                        "90 key F5\n";
    ASSERT_EQ(RunInProcess(game, input, 100), 0);
    EXPECT_TRUE(gBoxes.empty()) << gBoxes.front();
    ASSERT_EQ(gProbes.size(), 3u);
    const Probe &shown = gProbes[0], &hover = gProbes[1], &answered = gProbes[2];
    EXPECT_GT(shown.Count("parts/choice.tga"), 50000) << "CChoiceWindow::Draw";
    EXPECT_EQ(shown.At(200, 115), ColourOf("parts/choicebar_over.tga")) << "the first bar is highlighted";
    EXPECT_EQ(hover.At(200, 215), ColourOf("parts/choicebar_over.tga")) << "the highlight did not follow the pointer";
    EXPECT_NE(hover.At(200, 115), ColourOf("parts/choicebar_over.tga")) << "the first bar's highlight did not fade";
    EXPECT_GT(answered.Count("bg/back.tga"), 100000) << "the click did not answer the second choice";
    EXPECT_EQ(answered.Count("parts/choice.tga"), 0) << "the window stayed up after the answer";
    for (const auto& [path, count] : gImagesAtLastSoundRelease)
        ADD_FAILURE() << path << " (" << count << ") was not released by its owner";
}

// The galleries: the grid of thumbnails (the seen entry's own picture, the empty slot's picture
// for the other) is built by the gallery's update and drawn; a click on the seen entry opens the
// CG view, or answers the script's getbutton with the scene's number; and at the end, still
// open, the gallery gives every picture back.
TEST(DemoWiring, TheGalleriesAreUpdatedDrawnAndReleased)
{
    struct Case {
        const char* gallery;
        const char* lines;
        const char* seenFile;
        const char* seenList;
        const char* afterClick; // the picture a click on the seen entry brings up
        int shownAtLeast;
    };
    const Case cases[] = {
        {"CCgGallery", "  cgmode \"ev01\", \"ev02\";\r\n", "picture.ini",
         "[Pictures]\r\nPicture=1\r\nMaxPicture=1000\r\nKey[000]=event\\ev01.tga\r\n", "event/ev01.tga", 200000},
        {"CSceneGallery",
         "  scenemode \"s01\", \"ev01\", \"s02\", \"ev02\";\r\n"
         "  r = getbutton;\r\n"
         "  if r == 100 then picture 0, 0, 0, 0, \"bg\\\\back.tga\"; end\r\n",
         "scene.ini", "[Scenes]\r\nScene=1\r\nMaxScene=200\r\nKey[000]=s01\r\n", "bg/back.tga", 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gallery);
        WiringGame game(c.lines);
        game.Put(c.seenFile, c.seenList);
        // The thumbnails stand at (150, 79) and (308, 79).
        const char* input = "1 move 10 460\n"
                            "30 key F5\n"
                            "31 move 200 110\n"
                            "32 click left\n"
                            "70 key F5\n";
        ASSERT_EQ(RunInProcess(game, input, 80), 0);
        EXPECT_TRUE(gBoxes.empty()) << gBoxes.front();
        ASSERT_EQ(gProbes.size(), 2u);
        const Probe &grid = gProbes[0], &clicked = gProbes[1];
        EXPECT_EQ(grid.images.count("thumbnail/ev01.tga"), 1u) << "the gallery's update did not build its grid";
        EXPECT_EQ(grid.images.count("parts/empty.tga"), 1u);
        EXPECT_EQ(grid.Count("thumbnail/ev01.tga"), 100 * 75) << "the gallery was not drawn";
        EXPECT_EQ(grid.Count("parts/empty.tga"), 100 * 75);
        EXPECT_GT(clicked.CountNear(c.afterClick), c.shownAtLeast) << "the click on the seen entry did nothing";
        for (const auto& [path, count] : gImagesAtLastSoundRelease)
            ADD_FAILURE() << path << " (" << count << ") was not released by its owner";
    }
}

// The music fades out over the frames after "stopbgm", and once silent its stream is released,
// long before the end of the run.
TEST(DemoWiring, StoppedMusicFadesOutAndIsReleased)
{
    WiringGame game("  bgm \"bgm\\\\title.ogg\";\r\n"
                    "  wait 60;\r\n"
                    "  stopbgm;\r\n");
    fs::copy_file(SABLE_DEMO_DATA "/bgm.bin", game.File("bgm.bin"));
    ASSERT_EQ(RunInProcess(game, "", 300), 0);
    EXPECT_TRUE(gBoxes.empty()) << gBoxes.front();
    ASSERT_EQ(gMusicMade.size(), 1u) << "the music did not start";
    const int music = *gMusicMade.begin();
    ASSERT_TRUE(gMusicReleasedAt.count(music)) << "the music was never released";
    EXPECT_LT(gMusicReleasedAt[music], 200u) << "CSoundManager::UpdateBgmFade: the stopped music was left to the shutdown";
    // Faded in for a second, the music takes a few more frames to fade out again.
    EXPECT_GT(gMusicReleasedAt[music], 66u) << "the music was cut, not faded";
}
