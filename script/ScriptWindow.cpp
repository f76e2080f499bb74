// The message-window frame of the script machine (its image, opening and closing animation and
// log button), the pad's key bindings and the advance and skip tests.
#include "script/ScriptWindow.h"

#include "platform/Kiln.h"
#include "platform/KilnInput.h"
#include "runtime/CBacklog.h"
#include "runtime/CCgGallery.h"
#include "runtime/CLayerManager.h"
#include "runtime/CMessageWindow.h"
#include "runtime/CPictureStage.h"
#include "runtime/CRenderer.h"
#include "runtime/CSceneGallery.h"
#include "runtime/CSidebar.h"
#include "runtime/CSystemParts.h"
#include "runtime/CTooltip.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"
#include "script/ScriptDriver.h"

namespace ScriptDriver {

namespace {

constexpr int kStateClosed = 0, kStateOpen = 1, kStateOpening = 2, kStateClosing = 3;
constexpr float kDegreesToTurn = 182.04445f; // the library's 65536 units a turn

int gFrameImage = -1;
int gScriptAutoDelay = kStartAutoDelay;
int gUserAutoDelay = kStartAutoDelay;
uint32_t (*gFrameClock)() = Kiln::GetFrameCount;
// The frame in which the auto delays were last counted down, once one was.
uint32_t gCountedFrame = 0;
bool gCounted = false;

uint32_t Colour(int alpha) { return uint32_t(alpha) << 24 | 0xFFFFFF; }

bool VoicePlaying()
{
    const Host& h = GetHost();
    return h.IsVoicePlaying && h.IsVoicePlaying();
}

// Counts the delay down when the message is shown, at most once per frame; true when it has run
// down and no voice plays.
bool AutoDelayDone(int* delay)
{
    if (!CMessageWindow::IsShown()) return false;
    const uint32_t frame = gFrameClock();
    if (!gCounted || frame != gCountedFrame) {
        gCounted = true;
        gCountedFrame = frame;
        --*delay;
    }
    return *delay <= 0 && !VoicePlaying();
}

// The player's input may advance the text: nothing covers the window, the pointer is left of the
// right-hand 64 pixels (the side bar's edge), the side bar is not open and the backlog is closed.
bool InputReachesText(const MouseData& m)
{
    using namespace SystemManager;
    if (SavePageOpen || LoadPageOpen || EmergencyShown || WindowHidden) return false;
    if (m.x >= gSettings.Screen.Width - 64) return false;
    return CSidebar::SidebarState != CSidebar::Open && !CBacklog::BacklogOpen;
}

// The wheel, once a frame after the script's step. A turn away from the player opens the backlog
// where a click could advance shown text; what is left of any turn is used up here, so that it
// cannot act later on something the player no longer looks at. The backlog, the save and load
// pages and the galleries read the wheel themselves while they are open.
void TakeWheel(const MouseData& m)
{
    using namespace SystemManager;
    if (CBacklog::BacklogOpen || SavePageOpen || LoadPageOpen || CCgGallery::CgGalleryOpen ||
        CSceneGallery::SceneGalleryOpen)
        return;
    // Only where there is text to look back from: the window shown, or a novel page.
    const bool textShown = gGameState.windowAnim.state == kStateOpen || gGameState.novelMode;
    if (m.wheel > WheelBaseline && textShown && !gGameState.autoMode && InputReachesText(m)) CBacklog::Open();
    WheelBaseline = m.wheel;
}

void DrawFrameRotated(const WindowAnimation& a, int x, int y, float scale)
{
    const float cx = float(CLayerManager::GetSheetWidth(gFrameImage) / 2);
    const float cy = float(CLayerManager::GetSheetHeight(gFrameImage) / 2);
    CRenderer::DrawImageRotated(gFrameImage, float(x), float(y), int(a.turn * kDegreesToTurn), scale, cx, cy,
                                Colour(a.alpha));
}

} // namespace

void BindKeys()
{
    using namespace KilnInput;
    SetPadConfig(1, true, 30, 3);
    for (int i = 0; i < 4; ++i) SetPadButtonMap(0, 4 + i, i);
    const int keys[8][2] = {{4, DIK_RETURN}, {5, DIK_X}, {6, DIK_C}, {7, DIK_V},
                            {0, DIK_UP},     {1, DIK_DOWN}, {2, DIK_LEFT}, {3, DIK_RIGHT}};
    for (const auto& k : keys) SetPadKeyMap(0, k[0], k[1]);
}

void LoadWindowFrame()
{
    ReleaseWindowFrame();
    gFrameImage = CPictureStage::LoadImage(gSettings.TextWindow.Window);
}

void ReleaseWindowFrame()
{
    if (gFrameImage != -1) CLayerManager::ReleaseSheet(gFrameImage);
    gFrameImage = -1;
}

void CmdOpenWindow()
{
    GameState& g = gGameState;
    if (g.novelMode) return;
    WindowAnimation& a = g.windowAnim;
    a.reserved = 0;
    if (gSettings.Effect.Switch && !IsSkipHeld()) {
        a.lag = 1.0f;
        a.overshoot = 0.5f;
        a.turn = 90.0f;
        a.alpha = 0;
        a.state = kStateOpening;
    } else {
        a.lag = a.overshoot = a.turn = 0.0f;
        a.alpha = 255;
        a.state = kStateOpen;
    }
}

void CmdCloseWindow()
{
    GameState& g = gGameState;
    g.windowAnim.state = kStateClosing;
    if (!g.novelMode) CMessageWindow::ClearText();
    g.speakerShown = 0;
}

bool IsOnLogButton(const MouseData& m)
{
    const GameState& g = gGameState;
    if (g.windowAnim.state != kStateOpen) return false;
    const int* b = gSettings.Backlog.TextWindow;
    const int left = g.windowX + b[0], top = g.windowY + b[1];
    return m.x > left && m.x < left + b[2] && m.y > top && m.y < top + b[3];
}

void UpdateWindow()
{
    // While the backlog is open its page covers the frame: its scroll bar runs across the log
    // button, which must neither reopen it nor show its tooltip.
    if (CBacklog::BacklogOpen) return;
    MouseData m;
    KilnInput::GetMouseData(&m);
    TakeWheel(m);
    if (CBacklog::BacklogOpen || !IsOnLogButton(m)) return;
    CSystemParts::SetCursorState(1);
    CTooltip::Request(gSettings.Backlog.BacklogSwitchTips, float(m.x), float(m.y));
    if (m.leftState == KilnInput::StateHeld) {
        CBacklog::Open();
    }
}

void DrawWindow()
{
    GameState& g = gGameState;
    WindowAnimation& a = g.windowAnim;
    const int s = SystemManager::EffectSpeed();
    CRenderer::SetBlendMode(1);
    const bool backlogOpen = CBacklog::BacklogOpen != 0;
    if (backlogOpen) return;
    switch (a.state) {
    case kStateOpening: {
        a.alpha = a.alpha + 4 * s > 255 ? 255 : a.alpha + 4 * s;
        a.lag = a.lag / (float(s) * 0.2f + 1.0f);
        const float k = 1.0f / (float(s) * 0.1f + 1.0f);
        a.overshoot *= k;
        a.turn *= k;
        DrawFrameRotated(a, g.windowX, g.windowY, 1.0f - a.lag + a.overshoot);
        if (a.alpha == 255) a.state = kStateOpen;
        break;
    }
    case kStateClosing:
        a.alpha = a.alpha - 8 * s <= 0 ? 0 : a.alpha - 8 * s;
        a.lag = a.lag / (float(s) * 0.1f + 1.0f);
        DrawFrameRotated(a, g.windowX, g.windowY, a.lag + 1.0f);
        if (a.alpha == 0) a.state = kStateClosed;
        break;
    case kStateOpen:
        CRenderer::DrawImage(gFrameImage, float(g.windowX), float(g.windowY), Colour(a.alpha));
        break;
    default:
        break;
    }
}

bool IsAdvanceRequested()
{
    using namespace SystemManager;
    if (SavePageOpen || LoadPageOpen || EmergencyShown || WindowHidden) return false;
    if (gGameState.autoMode) return AutoDelayDone(&gScriptAutoDelay);
    if (gSettings.Automode.Switch && AutoDelayDone(&gUserAutoDelay)) return true;

    MouseData m;
    KilnInput::GetMouseData(&m);
    if (!InputReachesText(m)) return false;
    // A turn towards the player counts until the advance it asks for is taken.
    if (m.wheel < WheelBaseline) return true;
    // A press on the log button opens the backlog; it does not also pass the message.
    if (m.leftState == KilnInput::StatePressed && !IsOnLogButton(m)) return true;
    return KilnInput::GetPadData(0, KilnInput::PadRepeat, 4);
}

void TakeWheelAdvance()
{
    MouseData m;
    KilnInput::GetMouseData(&m);
    if (m.wheel < SystemManager::WheelBaseline) SystemManager::WheelBaseline = m.wheel;
}

void TakeAdvance()
{
    KilnInput::Refresh();
    TakeWheelAdvance();
}

bool IsSkipHeld()
{
    using namespace SystemManager;
    if (WindowHidden || EmergencyShown) return false;
    if (KilnInput::GetKeyData(KilnInput::DIK_LCONTROL) || KilnInput::GetKeyData(KilnInput::DIK_RCONTROL)) return true;
    MouseData m;
    KilnInput::GetMouseData(&m);
    return m.middleState == KilnInput::StateHeld || SkipMode == 1;
}

void SetAutoDelays(int scriptDelay, int userDelay)
{
    gScriptAutoDelay = scriptDelay;
    gUserAutoDelay = userDelay;
    gCounted = false; // a new message's delay counts from the first test that sees it shown
}

void ResetUserAutoDelay() { gUserAutoDelay = kStartAutoDelay; }
int ScriptAutoDelay() { return gScriptAutoDelay; }
int UserAutoDelay() { return gUserAutoDelay; }

void SetFrameClock(uint32_t (*clock)()) { gFrameClock = clock ? clock : Kiln::GetFrameCount; }

} // namespace ScriptDriver
