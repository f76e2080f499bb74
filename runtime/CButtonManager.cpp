// The script's buttons: the 32 records, their hover and press, and their slide-in and glow.
#include "runtime/CButtonManager.h"

#include "platform/Kiln.h"
#include "platform/KilnInput.h"
#include "platform/ShiftJis.h"
#include "runtime/CBacklog.h"
#include "runtime/CCgGallery.h"
#include "runtime/CLayerManager.h"
#include "runtime/CRenderer.h"
#include "runtime/CSidebar.h"
#include "runtime/CSoundManager.h"
#include "runtime/CSystemParts.h"
#include "runtime/SystemManager.h"
#include "script/ScriptCommands.h"
#include "script/ScriptDriver.h"

#include <string>

namespace CButtonManager {

uint8_t ButtonsShown = 0;
int ButtonResult = -1;
int HoveredButton = -1;

namespace {

ScriptButton gButtons[kButtons];


bool Valid(int n) { return n >= 0 && n < kButtons; }

void ReleasePictures(ScriptButton& b)
{
    if (b.first != -1) CLayerManager::ReleaseSheet(b.first);
    if (b.second != -1) CLayerManager::ReleaseSheet(b.second);
    b.first = b.second = -1;
}

// A picture that cannot be loaded is -1 (the loader traces it).
int LoadPicture(const char* path) { return path && path[0] ? CLayerManager::LoadSheet(path) : -1; }

// A button whose picture is missing would have no hit area and show nothing, and "getbutton"
// would wait on it for ever: it is not set, and the author is told which file and where.
bool Loaded(int picture, int n, const char* path)
{
    if (picture != -1) return true;
    const std::string place = ScriptDriver::CommandPlace();
    Kiln::MessageBox(Kiln::MB_OK | Kiln::MB_ICONERROR, SJ("スクリプトの警告"), SJ("%s%ssetbutton: %sが読み込めません。ボタン%dは設定されません"),
                     place.c_str(), place.empty() ? "" : ": ", path ? path : "", n);
    return false;
}

void Set(int n, int kind, int x, int y, int hidden, const char* firstPath, const char* secondPath)
{
    if (!Valid(n)) return;
    const int first = LoadPicture(firstPath);
    const int second = kind == 2 ? LoadPicture(secondPath) : -1;
    if (!Loaded(first, n, firstPath) || (kind == 2 && !Loaded(second, n, secondPath))) {
        if (first != -1) CLayerManager::ReleaseSheet(first);
        if (second != -1) CLayerManager::ReleaseSheet(second);
        return;
    }
    ScriptButton& b = gButtons[n];
    // Setting a number again lets go of the pictures it held, so a menu that sets its buttons
    // each time round never fills the image table.
    if (b.kind != 0) ReleasePictures(b);
    b.kind = kind;
    b.hidden = hidden;
    b.x = float(x);
    b.y = float(y);
    b.first = first;
    b.second = second;
    b.width = CLayerManager::GetSheetWidth(b.first);
    b.height = CLayerManager::GetSheetHeight(b.first);
    b.scale = 1.0f;
    b.glow = 255;
    b.slide = float(n * 640 / SystemManager::EffectSpeed() + gSettings.Screen.Width);
    ButtonsShown = 1;
    HoveredButton = -1;
    ButtonResult = -1;
}

// The save or load page, the backlog, a gallery's full view or the emergency picture covers the
// screen: the buttons beneath are out of the player's sight and take no pointer.
bool Covered()
{
    return SystemManager::SavePageOpen || SystemManager::LoadPageOpen || SystemManager::EmergencyShown ||
           CBacklog::BacklogOpen || CCgGallery::CgViewOpen;
}

} // namespace

void Reset()
{
    for (ScriptButton& b : gButtons) b = ScriptButton{0, 0, 0, 0, 1.0f, 0, 0, 0, 0, -1, -1};
    ButtonsShown = 0;
    ButtonResult = -1;
    HoveredButton = -1;
}

void SetButton(int number, int x, int y, int hidden, const char* path) { Set(number, 1, x, y, hidden, path, nullptr); }

void SetHoverButton(int number, int x, int y, int hidden, const char* firstPath, const char* secondPath)
{
    Set(number, 2, x, y, hidden, firstPath, secondPath);
}

void ClearButton(int number)
{
    if (!Valid(number) || gButtons[number].kind == 0) return;
    ScriptButton& b = gButtons[number];
    b.kind = 0;
    ReleasePictures(b);
    for (const ScriptButton& other : gButtons)
        if (other.kind != 0) return;
    ButtonsShown = 0;
}

void Update()
{
    if (Covered()) return;
    MouseData mouse;
    KilnInput::GetMouseData(&mouse);
    // The side bar is open only while the pointer is on it, drawn over the buttons: the pointer is
    // on the bar, not on a button beneath (as for the choices).
    if (CSidebar::SidebarState == CSidebar::Open) {
        HoveredButton = -1;
        return;
    }
    bool anyHit = false;
    for (int i = 0; i < kButtons; ++i) {
        const ScriptButton& b = gButtons[i];
        if (b.kind == 0) continue;
        const bool hit = b.x < float(mouse.x) && float(mouse.x) < b.x + float(b.width) && b.y < float(mouse.y) &&
                         float(mouse.y) < b.y + float(b.height);
        if (!hit) continue;
        anyHit = true;
        if (mouse.leftState == KilnInput::StatePressed) {
            ButtonResult = i;
            CSoundManager::PlaySystemSound(4); // the press is heard when it sets the result
        }
        if (i != HoveredButton) CSoundManager::PlaySystemSound(3);
        HoveredButton = i;
    }
    if (anyHit) CSystemParts::SetCursorState(1);
    else HoveredButton = -1;
}

void Draw()
{
    const float s = float(SystemManager::EffectSpeed());
    for (int i = 0; i < kButtons; ++i) {
        ScriptButton& b = gButtons[i];
        if (b.kind == 0 || b.hidden) continue;
        if (i == HoveredButton) {
            b.glow = 192;
            b.scale = 1.0f + 0.1f * s;
            b.slide = b.slide / ((1.0f + 0.003f * s) * (1.0f + 0.05f * s));
            CRenderer::DrawImageScaled(b.first, b.x - b.slide, b.y, b.scale, 0xC0FFFFFF);
            continue;
        }
        b.glow = b.glow - 4 * int(s) < 0 ? 0 : b.glow - 4 * int(s);
        b.scale = b.scale - 0.003f * s < 1.0f ? 1.0f : b.scale - 0.003f * s;
        b.slide = b.slide / (1.0f + 0.05f * s);
        const int rest = b.kind == 2 ? b.second : b.first;
        CRenderer::DrawImageScaled(rest, b.x - b.slide, b.y, 1.0f, uint32_t(255 - b.glow) << 24 | 0xFFFFFF);
        CRenderer::DrawImageScaled(b.first, b.x - b.slide, b.y, b.scale, uint32_t(b.glow) << 24 | 0xFFFFFF);
    }
}

int GetResult() { return ButtonResult; }
void ResetResult() { ButtonResult = -1; }

void Release()
{
    for (ScriptButton& b : gButtons) {
        ReleasePictures(b);
        b.kind = 0;
    }
    ButtonsShown = 0;
}

const ScriptButton& Button(int number) { return gButtons[Valid(number) ? number : 0]; }

} // namespace CButtonManager
