// The side bar: its movement, its controls in the settings' places, the switch particles, and
// the drawing of the bar.
#include "runtime/CSidebar.h"

#include "platform/Kiln.h"
#include "platform/KilnInput.h"
#include "platform/KilnMath.h"
#include "platform/KilnRect.h"
#include "runtime/CBacklog.h"
#include "runtime/CLayerManager.h"
#include "runtime/CMessageWindow.h"
#include "runtime/CRenderer.h"
#include "runtime/CSoundManager.h"
#include "runtime/CSpriteManager.h"
#include "runtime/CSystemParts.h"
#include "runtime/CTooltip.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"
#include "script/ScriptDriver.h"

#include <cstdint>

namespace CSidebar {

int SidebarState = Closed;
int PageSlide = 640;
int BuiltPage = -1;

namespace {

// --- Data ---------------------------------------------------------------------------------------

ImageHandle gBackground = -1;
SpriteHandle gParts = -1;
float gPosition = 0.0f;      // 0 closed .. 158 fully open
float gOpening = 0.0f;       // distance still to travel while Open
float gEntryGlide = 80.0f;
int gCooldown = 0;
SwitchParticle gParticles[kParticles];

// The pointer of this frame, taken from the game state's copy of the mouse record.
struct Pointer {
    int x, y;
    int left; // KilnInput state: 2 pressed, 3 held
};

enum ParticleWidth { Wide, Narrow };


// The message text's character delay (the message window's text).
void SetMessageDelay(float seconds)
{
    if (FontFx* text = CMessageWindow::Text()) text->SetCharDelay(seconds);
}

// The delay the message text gets at an effect speed: none while fast text is lit.
float DelayForSpeed(int speed)
{
    if (gSettings.Text.FastText) return 0.0f;
    return speed == 1 ? 0.05f : speed == 2 ? (1.0f / 60.0f) / 2.0f * 3.0f : 1.0f / 60.0f;
}

// --- Controls -----------------------------------------------------------------------------------

bool Over(const SidebarButton& b, int barX, const Pointer& p)
{
    return barX + b.x < p.x && p.x < barX + b.x + b.width && b.y < p.y && p.y < b.y + b.height;
}

void QueuePicture(const SidebarButton& b, int barX, float widthScale = 1.0f)
{
    const RectF destination{float(barX + b.x), float(b.y), float(b.width) * widthScale, float(b.height)};
    const RectF source{float(b.partX), float(b.partY), float(b.partWidth) * widthScale, float(b.partHeight)};
    CRenderer::DrawSprite(gParts, &destination, 32767.0f, &source, 0xFFFFFFFF, 1);
}

// The pointer over the control: the cursor reacts and its tooltip is asked for. True when the
// left button is in the wanted state there, so the control acts.
bool Pointed(const SidebarButton& b, const char* tips, int barX, const Pointer& p)
{
    if (!Over(b, barX, p)) return false;
    CSystemParts::SetCursorState(1);
    CTooltip::Request(tips, float(p.x), float(p.y));
    return true;
}

// A press that a control acts on is spent there: the page a button opens, or anything updated
// after the bar in this frame, sees the button up.
bool Takes(const Pointer& p)
{
    if (p.left != KilnInput::StatePressed) return false;
    KilnInput::SpendMousePress(0);
    return true;
}

// A button: its picture while its setting is in the state it stands for (lit) and while pointed
// at; acts on a press.
bool Button(const SidebarButton& b, bool lit, int barX, const Pointer& p)
{
    if (lit) QueuePicture(b, barX);
    if (!Pointed(b, b.tips, barX, p)) return false;
    QueuePicture(b, barX);
    return Takes(p);
}

// A slider of a 0-100 setting: its picture shows the level; a press sets the level from where it
// falls inside the control.
bool Slider(const SidebarButton& b, int* value, int barX, const Pointer& p)
{
    QueuePicture(b, barX, float(*value) * 0.01f);
    if (!Pointed(b, b.tips, barX, p) || b.width <= 0 || !Takes(p)) return false;
    *value = static_cast<int>(float(p.x - b.x - barX) / float(b.width) * 100.0f);
    return true;
}

void StartParticle(const SidebarButton& b, int barX, ParticleWidth width, bool turnedOff)
{
    for (SwitchParticle& q : gParticles) {
        if (q.active) continue;
        const float spread = (width == Wide ? 4.0f : 2.0f) * float(SystemManager::EffectSpeed());
        q.x = float(barX + b.x);
        q.y = float(b.y);
        q.vx = -spread + KilnMath::RandFloat(2.0f * spread);
        q.vy = float(SystemManager::EffectSpeed());
        q.angle = 0.0f;
        q.alpha = 255;
        // The picture of the switch's other state, moved left of its own, kept within the sheet
        // (a switch near the sheet's left edge would otherwise cut from outside it).
        int x = b.partX - (turnedOff ? (width == Wide ? 35 : 16) : 0), y = b.partY;
        int w = b.partWidth, h = b.partHeight;
        const int sheetW = CSpriteManager::GetWidth(gParts), sheetH = CSpriteManager::GetHeight(gParts);
        if (x < 0) w += x, x = 0;
        if (y < 0) h += y, y = 0;
        if (x + w > sheetW) w = sheetW - x;
        if (y + h > sheetH) h = sheetH - y;
        if (w <= 0 || h <= 0) return; // nothing of it lies on the sheet: no particle
        q.active = true;
        q.sourceX = x;
        q.sourceY = y;
        q.sourceWidth = w;
        q.sourceHeight = h;
        return;
    }
}

// A switch: its picture while it is off; a press toggles it and throws a particle.
bool Switch(const SidebarButton& b, const char* tips, bool* value, ParticleWidth width, int barX, const Pointer& p,
            void (*sound)(), void (*after)())
{
    if (!*value) QueuePicture(b, barX);
    if (!Pointed(b, tips, barX, p) || !Takes(p)) return false;
    sound();
    *value = !*value;
    if (after) after();
    StartParticle(b, barX, width, !*value);
    return true;
}

void SwitchSound() { CSoundManager::PlaySystemSound(5); }
// The effect switch's click comes after the change, so switching effects off is heard as usual;
// the Se switch's click is heard at the new setting (silent when it was just turned off).
void NoSound() {}
void SeSwitchAfter()
{
    CSoundManager::UpdateVolumes();
    CSoundManager::PlaySystemSound(5);
}

void SetScreenMode(bool windowed)
{
    Kiln::ChangeScreenSize(gSettings.Screen.Width, gSettings.Screen.Height, windowed);
    gSettings.Screen.Window = Kiln::IsWindowed();
}

void SetEffectSpeed(int speed)
{
    gSettings.Effect.Speed = speed;
    SetMessageDelay(DelayForSpeed(speed));
}

// Rows 1-20: only while the bar is out.
void OuterControls(int barX, const Pointer& p)
{
    SystemSettings& s = gSettings;
    auto& bar = s.Sidebar;
    if (Button(bar.Title, false, barX, p)) {
        CSoundManager::PlaySystemSound(7);
        ScriptDriver::Restart();
        CBacklog::Close(); // the bar works over the backlog: its page goes with the game it shows
    }
    if (Button(bar.Quit, false, barX, p)) {
        CSoundManager::PlaySystemSound(7);
        Kiln::Exit();
    }
    if (Button(bar.Emergency, false, barX, p)) {
        CSoundManager::PlaySystemSound(7);
        SystemManager::EmergencyShown = 1;
    }
    if (Button(bar.MessageSpeedNormal, !s.Text.FastText, barX, p)) {
        s.Text.FastText = false;
        CSoundManager::PlaySystemSound(7);
        SetMessageDelay(0.05f);
    }
    if (Button(bar.MessageSpeedFast, s.Text.FastText, barX, p)) {
        s.Text.FastText = true;
        SetMessageDelay(0.0f);
        CSoundManager::PlaySystemSound(7);
    }
    if (Button(bar.ModeWindow, s.Screen.Window, barX, p)) {
        CSoundManager::PlaySystemSound(7);
        if (!s.Screen.Window) SetScreenMode(true);
    }
    if (Button(bar.ModeFull, !s.Screen.Window, barX, p)) {
        CSoundManager::PlaySystemSound(7);
        if (s.Screen.Window) SetScreenMode(false);
    }
    const int speeds[3] = {1, 2, 3};
    const SidebarButton* effectButtons[3] = {&bar.EffectHigh, &bar.EffectMid, &bar.EffectLow};
    for (int i = 0; i < 3; ++i) {
        if (Button(*effectButtons[i], s.Effect.Speed == speeds[i], barX, p)) {
            CSoundManager::PlaySystemSound(7);
            SetEffectSpeed(speeds[i]);
        }
    }
    if (Slider(bar.BgmVolume, &s.Bgm.Volume, barX, p)) {
        CSoundManager::UpdateVolumes();
        CSoundManager::PlaySystemSound(6);
    }
    Switch(bar.BgmSwitch, bar.BgmSwitch.tips, &s.Bgm.Switch, Wide, barX, p, SwitchSound, CSoundManager::UpdateVolumes);
    if (Slider(bar.VoiceVolume, &s.Voice.Volume, barX, p)) {
        CSoundManager::PlaySystemSound(6);
        CSoundManager::UpdateVolumes();
    }
    Switch(bar.VoiceSwitch, bar.VoiceSwitch.tips, &s.Voice.Switch, Wide, barX, p, SwitchSound, CSoundManager::UpdateVolumes);
    if (Slider(bar.SeVolume, &s.Se.Volume, barX, p)) {
        CSoundManager::UpdateVolumes();
        CSoundManager::PlaySystemSound(6);
    }
    Switch(bar.SeSwitch, bar.SeSwitch.tips, &s.Se.Switch, Wide, barX, p, NoSound, SeSwitchAfter);
    if (Slider(bar.AutoVolume, &s.Automode.Speed, barX, p)) CSoundManager::PlaySystemSound(6);
    Switch(bar.AutoSwitch, bar.AutoSwitch.tips, &s.Automode.Switch, Wide, barX, p, SwitchSound, nullptr);
    Switch(bar.EffectSwitch, bar.EffectSwitch.tips, &s.Effect.Switch, Wide, barX, p, SwitchSound, nullptr);
    const int voices = s.Voice.MaxVoices < 0 ? 0 : s.Voice.MaxVoices > 16 ? 16 : s.Voice.MaxVoices;
    for (int n = 0; n < voices; ++n)
        Switch(bar.CharaVoice[n], bar.CharaVoiceTips, &s.Voice.CharaVoice[n], Narrow, barX, p, SwitchSound, nullptr);
}

// Rows 21-27: usable whether the bar is out or not. False when a quick load replaced the game:
// the rest of the frame's bar logic must not act on the loaded state's mouse copy.
bool EdgeControls(int barX, const Pointer& p)
{
    SystemSettings& s = gSettings;
    auto& bar = s.Sidebar;
    const int cooldown = 10 / SystemManager::EffectSpeed();
    if (SystemManager::SkipMode) QueuePicture(bar.Skip, barX);
    if (Pointed(bar.Skip, bar.Skip.tips, barX, p)) {
        QueuePicture(bar.Skip, barX);
        if (p.left == KilnInput::StateHeld && gCooldown == 0) {
            gCooldown = cooldown;
            CSoundManager::PlaySystemSound(7);
            SystemManager::SkipMode = SystemManager::SkipMode ? 0 : 1;
            KilnInput::Refresh();
        }
    }
    if (Button(bar.Auto, s.Automode.Switch, barX, p) && gCooldown == 0) {
        gCooldown = cooldown;
        CSoundManager::PlaySystemSound(7);
        s.Automode.Switch = !s.Automode.Switch;
    }
    if (Button(bar.Save, false, barX, p) && gCooldown == 0) {
        gCooldown = cooldown;
        CSoundManager::PlaySystemSound(7);
        SystemManager::SavePageOpen = 1;
    }
    if (Button(bar.Load, false, barX, p)) {
        CSoundManager::PlaySystemSound(7);
        SystemManager::LoadPageOpen = 1;
        BuiltPage = -1;
    }
    if (Button(bar.QuickSave, false, barX, p)) {
        CSoundManager::PlaySystemSound(7);
        QuickSave();
    }
    if (Button(bar.QuickLoad, false, barX, p)) {
        CSoundManager::PlaySystemSound(7);
        if (QuickLoad()) return false;
    }
    if (Slider(bar.Volume, &s.Volume.Volume, barX, p)) {
        CSoundManager::PlaySystemSound(6);
        CSoundManager::UpdateVolumes();
    }
    return true;
}

void MoveParticles()
{
    for (SwitchParticle& q : gParticles) {
        if (!q.active) continue;
        const RectF destination{q.x, q.y, float(q.sourceWidth), float(q.sourceHeight)};
        const RectF source{float(q.sourceX), float(q.sourceY), float(q.sourceWidth), float(q.sourceHeight)};
        CRenderer::DrawSpriteRotated(gParts, &destination, 32767.0f, &source, uint32_t(q.alpha) << 24 | 0xFFFFFF,
                                     int(q.angle * 182.04444f));
        q.vy += 0.5f;
        q.alpha = q.alpha - 4 < 0 ? 0 : q.alpha - 4;
        q.x += q.vx;
        q.y += q.vy;
        q.angle += 2.0f * q.vx;
        if (q.y > 480.0f) q.active = false;
    }
}

void MoveBar(const Pointer& p)
{
    const float d = float(SystemManager::EffectSpeed()) * 0.4f + 1.0f;
    switch (SidebarState) {
    case Closed:
        if (p.x > 608 && p.x < 640 && p.y > 0 && p.y < 305) {
            SidebarState = Open;
            gOpening = kOpenTravel;
            CSoundManager::PlaySystemSound(10);
        } else {
            gPosition /= d;
        }
        break;
    case Open:
        gOpening /= d;
        gPosition = kOpenTravel - gOpening;
        if (p.x <= 425 || p.x >= 640) {
            SidebarState = Closing;
            CSoundManager::PlaySystemSound(11);
        }
        break;
    default:
        gPosition /= d;
        if (gPosition < 1.0f) SidebarState = Closed;
        break;
    }
}

} // namespace

void Init()
{
    gBackground = CLayerManager::LoadSheet("parts\\sidebar.tga");
    gParts = CSpriteManager::CreateSprite("parts\\sidebarparts.tga");
    CreateLabels();
    SidebarState = Closed;
    gPosition = gOpening = 0.0f;
    gEntryGlide = 80.0f;
    gCooldown = 0;
    for (SwitchParticle& q : gParticles) q = SwitchParticle{};
    PageSlide = 640;
    BuiltPage = -1;
}

void Update()
{
    GameState& g = gGameState;
    KilnInput::GetMouseData(&g.sidebarMouse);
    const Pointer p{g.sidebarMouse.x, g.sidebarMouse.y, g.sidebarMouse.leftState};
    const bool pageOpen = SystemManager::SavePageOpen || SystemManager::LoadPageOpen;
    if (SystemManager::WindowHidden && g.sidebarEnabled && !pageOpen) {
        gEntryGlide *= 1.0f / 1.1f;
        return;
    }
    if (g.sidebarEnabled && !pageOpen) {
        MoveBar(p);
        if (gCooldown > 0) --gCooldown;
        CRenderer::ResetSprite(gParts);
        const int barX = int(BarX());
        if (SidebarState != Closed) OuterControls(barX, p);
        if (!EdgeControls(barX, p)) return; // a quick load replaced the game this frame
        MoveParticles();
        CRenderer::CommitSprite(gParts);
    }
    if ((SystemManager::SavePageOpen || SystemManager::LoadPageOpen) && !SystemManager::ThumbnailCapture) UpdatePage();
    gEntryGlide *= 1.0f / 1.1f;
}

void Draw()
{
    CRenderer::SetBlendMode(1);
    if (gGameState.sidebarEnabled && !SystemManager::ThumbnailCapture) {
        CRenderer::DrawImage(gBackground, BarX(), 0.0f, 0xFFFFFFFF);
        CRenderer::RenderSprite(gParts);
    }
    if ((SystemManager::SavePageOpen || SystemManager::LoadPageOpen) && !SystemManager::ThumbnailCapture) DrawPage();
}

void Release()
{
    ClosePage();
    ReleaseLabels();
    if (gBackground != -1) CLayerManager::ReleaseSheet(gBackground);
    gBackground = -1;
    // The parts sprite goes with the sprite table.
}

void Close() { SidebarState = Closing; }

float Position() { return gPosition; }
float EntryGlide() { return gEntryGlide; }
float BarX() { return float(PageSlide - 57) + gEntryGlide - gPosition; }
const SwitchParticle* Particles() { return gParticles; }

} // namespace CSidebar
