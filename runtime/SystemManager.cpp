// The system core: start-up (Init), the main callback with the components' start and release
// order and the settings write-back (Main), one frame of the whole system (Frame), the window-
// message hook and the failure sink (Trace).
//
// Components that are not in the tree yet stand as one-line comments naming their call; each
// component's owner replaces its lines when it lands.
#include "runtime/SystemManager.h"

#include "files/AtomicFile.h"
#include "files/KilnFile.h"
#include "platform/Kiln.h"
#include "platform/Kiln3D.h"
#include "platform/KilnCamera.h"
#include "platform/KilnDebugWindow.h"
#include "platform/KilnInput.h"
#include "platform/KilnLog.h"
#include "platform/KilnMovie.h"
#include "platform/ShiftJis.h"
#include "runtime/CBacklog.h"
#include "runtime/CButtonManager.h"
#include "runtime/CCgGallery.h"
#include "runtime/CChoiceWindow.h"
#include "runtime/CEffectManager.h"
#include "runtime/CLayerManager.h"
#include "runtime/CMessageWindow.h"
#include "runtime/CPictureStage.h"
#include "runtime/CRenderer.h"
#include "runtime/CSceneGallery.h"
#include "runtime/CSidebar.h"
#include "runtime/CSoundManager.h"
#include "runtime/CSpriteManager.h"
#include "runtime/CSystemParts.h"
#include "runtime/CTooltip.h"
#include "runtime/GameState.h"
#include "runtime/KilnAnimation.h"
#include "runtime/SaveFiles.h"
#include "script/ScriptDriver.h"
#include "script/ScriptMemory.h"
#include "script/ScriptWindow.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace SystemManager {

uint8_t UseDirect3D = 0;
uint8_t ScriptStarted = 0;
uint8_t SkipMode = 0;
uint8_t WindowHidden = 0;
uint8_t EmergencyShown = 0;
int EmergencyImage = -1;
uint8_t SavePageOpen = 0;
uint8_t LoadPageOpen = 0;
uint8_t ThumbnailCapture = 0;
int WheelBaseline = 0;
int TextureQuality = 3;

namespace {

// Start-up services asked of the library: input, sound, media and the socket service, plus
// the 3D device when chosen.
constexpr uint32_t kServices = 0x1096;
constexpr uint32_t kServiceDirect3D = 0x0001;

// The pool must hold the script memory, and beside it the library's animation tracks (some
// 640 KB) and the buffers of the files being read.
constexpr uint32_t kMinWorkMemory = ScriptMemory::kBlockBytes + (2u << 20);

// Said in a box of its own: the log is not open yet, and the library's box names no file.
bool LoadIni(CIniFile& ini, const char* name)
{
    if (ini.Load(KilnFile::ToOsPath(name))) return true;
    Kiln::MessageBox(Kiln::MB_OK, SJ("初期化エラー"), SJ("%sが読み込めません (%s)"), name, strerror(errno));
    return false;
}

// Settings that are present but cannot work, found before the window opens.
bool CheckStartUpSettings()
{
    if (int64_t{gSettings.System.WorkMemory} >= kMinWorkMemory) return true;
    Kiln::MessageBox(Kiln::MB_OK, SJ("初期化エラー"), SJ("System/WorkMemoryが足りません (%dバイト)\n%uバイト以上を設定してください"),
                     gSettings.System.WorkMemory, kMinWorkMemory);
    return false;
}

// One start-up step of the main callback: a failed one shows its box captioned like the
// settings' errors, and the run ends with exit code 1 before the frame loop. Written
// `started = started && StartStep(Component::Init(), "...")`, so the first failure is the one
// shown.
bool StartStep(bool ok, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool StartStep(bool ok, const char* format, ...)
{
    if (ok) return true;
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Kiln::MessageBox(Kiln::MB_OK, SJ("初期化エラー"), "%s", text);
    Kiln::FailStart();
    return false;
}

bool IsSettingsFileName(const char* name)
{
    return strcasecmp(name, "sablewick.ini") == 0 || strcasecmp(name, "scene.ini") == 0 || strcasecmp(name, "picture.ini") == 0;
}

// A write that was cut off (the program killed, the machine stopped) leaves its temporary file;
// the old file stands beside it, whole. They go before anything is written again.
void RemoveLeftovers()
{
    AtomicFile::RemoveTemporaries(".", IsSettingsFileName);
    SaveFiles::RemoveLeftovers();
}

// The write-back at exit. A file that cannot be written (read-only, a full disk, a file-size
// limit) keeps its old contents; the player is told which, and the run's exit code says so.
void SaveIni(CIniFile& ini)
{
    if (ini.Save(nullptr, SettingsComment)) return;
    Trace("SystemManager: cannot write %s", ini.Path().c_str());
    Kiln::MessageBox(Kiln::MB_OK | Kiln::MB_ICONERROR, SJ("設定の保存"), SJ("%sに書き込めませんでした (%s)\nファイルは前の内容のまま残っています。"),
                     ini.Path().c_str(), AtomicFile::LastError());
    Kiln::FailWriteBack();
}

void ResetRunState()
{
    GameState& g = gGameState;
    g.windowX = gSettings.TextWindow.X;
    g.windowY = gSettings.TextWindow.Y;
    g.textWindowX = gSettings.TextWindow.X;
    g.textWindowY = gSettings.TextWindow.Y;
    g.moviePlaying = 0;
    g.blackLevel = g.blackStep = 0;
    g.whiteLevel = g.whiteStep = 0;
    g.reverseLevel = 0;
    g.debugWindowOpen = 0;
    g.clickWaitMark1 = g.clickWaitMark2 = 0;
    g.sidebarEnabled = 1;
    g.novelMode = 0;
    g.newPage = 1;
    g.choiceActive = 0;
    g.unusedE0AC = 0;
    g.autoMode = 0;
    g.autoSpeed = 50;
    ScriptStarted = WindowHidden = SkipMode = EmergencyShown = 0;
    SavePageOpen = LoadPageOpen = ThumbnailCapture = 0;
    EmergencyImage = -1;
    WheelBaseline = 0;
    const unsigned quality = static_cast<unsigned>(gSettings.System.PictureQuality);
    TextureQuality = quality <= 3 ? static_cast<int>(quality) : 3;
}

// The frame's own input, read before the script steps: a click or the advance input leaves skip
// mode; otherwise a right click hides the message window and a left click brings it back.
void SkipAndHide(const MouseData& mouse)
{
    const bool backlogOpen = CBacklog::BacklogOpen != 0;
    // A right click in a gallery belongs to the gallery, not to hiding the window.
    const bool galleryOpen = CCgGallery::CgGalleryOpen || CSceneGallery::SceneGalleryOpen;
    if (SkipMode) {
        if (mouse.rightState == KilnInput::StatePressed || mouse.leftState == KilnInput::StatePressed) {
            SkipMode = 0;
        } else if (ScriptDriver::IsAdvanceRequested()) {
            SkipMode = 0;
            ScriptDriver::TakeWheelAdvance();
        }
        return;
    }
    if (EmergencyShown || SavePageOpen || LoadPageOpen || galleryOpen) return;
    if (mouse.rightState == KilnInput::StatePressed && !WindowHidden && !backlogOpen) {
        WindowHidden = 1;
    } else if (mouse.leftState == KilnInput::StatePressed && WindowHidden && !backlogOpen) {
        WindowHidden = 0;
        // The click that brings the window back only brings it back: spent here, it neither
        // answers a choice nor advances or completes the message now shown again, nor presses
        // anything else this frame.
        KilnInput::SpendMousePress(0);
    }
}

// The library's debug window toggles on each press of D.
void DebugWindowKey()
{
    if (!KilnInput::GetKeyPressed(KilnInput::DIK_D)) return;
    if (!gGameState.debugWindowOpen) {
        KilnDebugWindow::Open();
        gGameState.debugWindowOpen = 1;
    } else {
        KilnDebugWindow::Close();
        gGameState.debugWindowOpen = 0;
    }
}

void DrawOverlays()
{
    const GameState& g = gGameState;
    // Each fill covers (0, 0, Screen/Width, Screen/Height).
    const RectF screen{0.0f, 0.0f, float(gSettings.Screen.Width), float(gSettings.Screen.Height)};
    const auto fill = [&screen](uint32_t colour) { CRenderer::FillRect(&screen, 0, nullptr, colour, nullptr, 0); };
    if (g.reverseLevel) {
        CRenderer::SetBlendMode(4);
        fill(uint32_t(g.reverseLevel) << 24 | 0xFFFFFF);
        CRenderer::SetBlendMode(1);
    }
    if (g.blackLevel) fill(uint32_t(g.blackLevel) << 24);
    if (g.whiteLevel) fill(uint32_t(g.whiteLevel) << 24 | 0xFFFFFF);
    if (g.novelMode && !EmergencyShown && !WindowHidden) fill(0x40000000);
}

void DrawEmergency(const MouseData& mouse)
{
    if (EmergencyImage == -1) EmergencyImage = CPictureStage::LoadImage(gSettings.Adventure.Emergency);
    CRenderer::DrawImage(EmergencyImage, 0, 0, 0xFFFFFFFF);
    if (mouse.rightState == KilnInput::StateHeld) {
        EmergencyShown = 0;
        if (EmergencyImage != -1) CLayerManager::ReleaseSheet(EmergencyImage);
        EmergencyImage = -1;
    }
}

// Everything a frame shows, in order. While ThumbnailCapture is set (a save's thumbnail) the
// side bar and its page are left out and nothing reacts to the pointer.
void DrawScene(const MouseData& mouse)
{
    if (!EmergencyShown) CPictureStage::Draw();
    CRenderer::SetBlendMode(1);
    if (UseDirect3D && gGameState.moviePlaying == 1) KilnMedia::Refresh(gGameState.movieSlot, 1);
    if (!EmergencyShown && CButtonManager::ButtonsShown) CButtonManager::Draw();
    if (Visible()) CCgGallery::Draw();
    if (Visible()) CSceneGallery::Draw();

    DrawOverlays();

    if (Visible() && !SavePageOpen && !LoadPageOpen) CChoiceWindow::Draw();
    if (Visible() && ScriptStarted) ScriptDriver::DrawWindow();
    if (Visible()) CBacklog::Draw();
    if (Visible()) CMessageWindow::Draw();
    if (Visible()) CSidebar::Draw();
    if (Visible()) CTooltip::Draw();

    if (EmergencyShown && !ThumbnailCapture) DrawEmergency(mouse);

    // The overlay (the pointer, the click-wait mark) belongs to the screen, not to the scene a
    // save's thumbnail shows.
    if (!ThumbnailCapture) CSystemParts::Draw();
}

// The script's start, the 3D view, the frame loop and the settings written back.
void Play()
{
    // A script that does not compile ends the run once its boxes have been shown: there is no
    // game to play, and the exit code says the start failed. The settings are not written back.
    if (!ScriptDriver::Start(gSettings.Adventure.Script) || ScriptMemory::HasError()) {
        Kiln::FailStart();
        return;
    }
    ScriptStarted = 1;

    KilnInput::AddMouseWheel(0);

    if (UseDirect3D) {
        Kiln3D::SetFilterEnable(false);
        const int camera = KilnCamera::Create();
        KilnCamera::SetProjection(camera, 1.0471976f, 1.0f, 10000.0f, 1.3333334f);
        KilnCamera::Reset(camera);
        KilnCamera::LookAt(camera, {0, 0, 400}, {0, 0, 0}, {0, -1, 0});
        KilnCamera::Update(camera);
        Kiln3D::SetCamera(camera);
    }

    while (Kiln::PumpMessages()) Frame();

    ExchangeSettings(CIniFile::Write);
    SaveIni(SettingsIni);
    SaveIni(SceneIni);
    SaveIni(PictureIni);
}

} // namespace

bool Visible() { return WindowHidden == 0 && EmergencyShown == 0; }

bool CaptureScene(uint32_t* out, int width, int height)
{
    // Drawn between this frame's updates and its own drawing, read back and cleared away again:
    // the frame then draws as usual, so nothing steps, reads input or shows on screen twice.
    MouseData mouse;
    KilnInput::GetMouseData(&mouse);
    if (UseDirect3D && !Kiln3D::BeginScene()) return false;
    CRenderer::Clear(1, 0xFF000000, 1.0f, 0, nullptr);
    DrawScene(mouse);
    const bool read = CRenderer::ReadFrame(out, width, height);
    CRenderer::Clear(1, 0xFF000000, 1.0f, 0, nullptr);
    if (UseDirect3D) Kiln3D::EndScene();
    return read;
}

void Trace(const char* format, ...)
{
    // Composed in a larger buffer, then cut to 1023 bytes without splitting a two-byte character.
    char full[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(full, sizeof full, format, args);
    va_end(args);
    char text[1024];
    Sjis::CopyBounded(text, sizeof text, full);
    KilnLog::Error("%s", text);
}

bool Init()
{
    UseDirect3D = 0;
    ClearSeenLists();
    if (!LoadIni(SettingsIni, "sablewick.ini") || !LoadIni(SceneIni, "scene.ini") || !LoadIni(PictureIni, "picture.ini"))
        return false;
    if (!ExchangeSettings(CIniFile::Read) || !CheckStartUpSettings()) return false;

    const int answer = Kiln::MessageBox(
        Kiln::MB_YESNO, SJ("表示設定"),
        "%s", SJ("描画にDirect3Dを使いますか？\n【はい】/テクスチャとポリゴンを使い描画します。スペックの低いマシンでも対応グラ"
                 "フィックボードがあれば高速に描画できます。\n【いいえ】自力で描画します。マシンスペックに左右されますが、グ"
                 "ラフィックボードに依存しない描画をします。"));
    UseDirect3D = answer == Kiln::IDYES ? 1 : 0;

    Kiln::SetWorkMemory(static_cast<uint32_t>(gSettings.System.WorkMemory), 0);
    if (gSettings.System.RecordLog) Kiln::SetLogFileName("log");
    Kiln::SetApplicationName(gSettings.System.Title);
    Kiln::SetScreenInfo(gSettings.Screen.Width, gSettings.Screen.Height, gSettings.Screen.Window);
    Kiln::SetDrawBootMessage(0);
    Kiln::SetOption(UseDirect3D ? (kServices | kServiceDirect3D) : kServices);
    if (gSettings.System.UseHardwareCursor) Kiln::KeepCursorVisible();
    return true;
}

void Main()
{
    ResetRunState();
    if (UseDirect3D) {
        if (gSettings.System.EmulationMode) Kiln3D::EnableEmulationMode();
        if (gSettings.System.UseVSync) Kiln3D::EnableWaitVSync();
    }
    if (!Kiln::StartSystems()) {
        Kiln::Finalize();
        return;
    }
    // The track table belongs to the library's start-up: without it the library does not start.
    if (!KilnAnimation::Initialize()) {
        Kiln::MessageBox(Kiln::MB_OK | Kiln::MB_ICONERROR, "ERROR", "%s", SJ("アニメーション用メモリの確保に失敗"));
        Kiln::FailStart();
        Kiln::Finalize();
        return;
    }
    RemoveLeftovers();
    Kiln::SetEffectSpeed(gSettings.Effect.Speed);
    if (UseDirect3D) {
        Kiln3D::SetViewParameters(1, float(gSettings.Screen.Width), float(gSettings.Screen.Height), 100.0f);
    }

    bool started = true;
    CRenderer::Init();
    CSoundManager::Init();
    CSpriteManager::Clear();
    CPictureStage::Init();
    CEffectManager::Init();
    CMessageWindow::Reset();
    CSidebar::Init();
    CTooltip::Reset();
    CSystemParts::Load();
    CBacklog::Init();
    CCgGallery::Reset();
    CSceneGallery::Reset();
    CButtonManager::Reset();
    ScriptMemory::SetFrameHook(Frame); // a compile-error box keeps the window painted
    started = started && StartStep(ScriptDriver::Init(),
                                   SJ("スクリプトのメモリ%uバイトを確保できません\nSystem/WorkMemory (%dバイト) を増やしてください"),
                                   ScriptMemory::kBlockBytes, gSettings.System.WorkMemory);
    CMessageWindow::Init(0, "sablewick");
    CChoiceWindow::Init();
    CChoiceWindow::IsSidebarOpen = [] { return CSidebar::SidebarState == CSidebar::Open; };

    // After a failed start the settings are not written back.
    if (started) Play();

    if (EmergencyImage != -1) CLayerManager::ReleaseSheet(EmergencyImage);
    ScriptDriver::Release();
    CChoiceWindow::Release();
    CMessageWindow::Release();
    CBacklog::Release();
    CSceneGallery::Release();
    CButtonManager::Release();
    CCgGallery::Release();
    CTooltip::Release();
    CSidebar::Release();
    CPictureStage::Release();
    CSpriteManager::ReleaseAll();
    CSoundManager::ReleaseAll();
    CLayerManager::ReleaseAll();
    KilnMedia::ReleaseAll();
    CRenderer::Shutdown();

    KilnAnimation::Finalize();
    // The software path's full-screen mode is left by Kiln::Finalize with the window.
    Kiln::Finalize();
}

bool MessageHook(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message != Kiln::WM_KEYDOWN) return true;
    if (wParam == Kiln::VK_ESCAPE) {
        Kiln::Exit();
    } else if (wParam == Kiln::VK_F1) {
        Kiln::ChangeScreenMode();
        gSettings.Screen.Window = Kiln::IsWindowed();
    }
    return true;
}

void StepOverlayLevel(int* level, int* step, bool novelStop)
{
    if (*step == 0) return;
    const int before = *level;
    // A loaded block may hold any level and step: the sum is taken wide so it cannot wrap.
    const int64_t next = int64_t{*level} + *step;
    *level = next > 255 ? 256 : next < 0 ? -1 : static_cast<int>(next);
    if (*level > 255) {
        *level = 255;
        *step = 0;
    } else if (*level < 0) {
        *level = 0;
        *step = 0;
    }
    if (novelStop && before != 128) {
        const bool crossed = (before < 128 && *level >= 128) || (before > 128 && *level <= 128);
        if (crossed) {
            *level = 128;
            *step = 0;
        }
    }
}

void StepOverlays(GameState& state)
{
    StepOverlayLevel(&state.blackLevel, &state.blackStep, state.novelMode != 0);
    StepOverlayLevel(&state.whiteLevel, &state.whiteStep, false);
}

void Frame()
{
    MouseData mouse;
    KilnInput::Refresh();
    CSystemParts::SetCursorState(0);
    KilnInput::GetMouseData(&mouse);

    SkipAndHide(mouse);
    DebugWindowKey();

    const bool backlogOpen = CBacklog::BacklogOpen != 0;
    if (!backlogOpen && !(WindowHidden && EmergencyShown) && ScriptStarted) {
        ScriptDriver::Step();
    }

    const int speed = EffectSpeed();
    Kiln::SetEffectSpeed(speed);
    Kiln::SyncFrame(60 / speed);

    if (UseDirect3D) Kiln3D::Present();
    CRenderer::Clear(1, 0xFF000000, 1.0f, 0, nullptr);

    if (!EmergencyShown && gSettings.Effect.Switch) CEffectManager::Update();

    // The update chain; each call may hide the window or open the emergency screen.
    if (Visible() && ScriptStarted) ScriptDriver::UpdateWindow();
    if (Visible()) CButtonManager::Update();
    if (Visible()) CCgGallery::Update();
    if (Visible()) CSceneGallery::Update();
    if (Visible()) CBacklog::Update();
    if (Visible()) CMessageWindow::Update();
    if (Visible()) CSidebar::Update();
    // A wheel turned while the window is hidden or the emergency picture covers the screen is
    // spent: kept, it would pass a message or open the backlog once they are gone.
    if (!Visible()) WheelBaseline = mouse.wheel;

    CSystemParts::Update();
    CSoundManager::UpdateBgmFade();

    StepOverlays(gGameState);
    const bool sceneBegun = UseDirect3D ? Kiln3D::BeginScene() : true;
    if (sceneBegun) {
        DrawScene(mouse);
        if (UseDirect3D) Kiln3D::EndScene();
    }
    CRenderer::Present();
}

} // namespace SystemManager
