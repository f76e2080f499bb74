// The text suites' world: the software render path (whose font sprites need no file: every
// two-byte glyph is 1 + 22 + 1 pixels wide in a 24-pixel cell), the settings the text reads, and
// an empty message window.
#pragma once
#include "platform/Kiln.h"
#include "platform/KilnInput.h"
#include "runtime/CMessageWindow.h"
#include "runtime/CRendererText.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"

#include <cstring>
#include <string>

namespace textworld {

inline void SetSpeed(int speed)
{
    gSettings.Effect.Speed = speed;
    Kiln::SetEffectSpeed(speed);
}

inline void Enter()
{
    SystemManager::UseDirect3D = 0;
    SystemManager::SavePageOpen = SystemManager::LoadPageOpen = 0;
    SystemManager::EmergencyShown = SystemManager::WindowHidden = SystemManager::SkipMode = 0;
    SystemManager::WheelBaseline = 0;
    CRenderer::ResetText();
    gSettings = SystemSettings{};
    gSettings.Screen.Width = 640;
    gSettings.Screen.Height = 480;
    gSettings.TextWindow.X = 0;
    gSettings.TextWindow.Y = 336;
    gSettings.Effect.Switch = true;
    gSettings.Automode.Speed = 50;
    gSettings.Voice.MaxVoices = 4;
    for (int i = 0; i < 4; ++i) gSettings.Voice.CharaVoice[i] = true;
    const int button[8] = {560, 8, 60, 20, 0, 0, 0, 0};
    memcpy(gSettings.Backlog.TextWindow, button, sizeof button);
    SetSpeed(1);
    memset(&gGameState, 0, sizeof gGameState);
    gGameState.windowX = 0;
    gGameState.windowY = 336;
    gGameState.autoSpeed = 50;
    KilnInput::Reset();
    CMessageWindow::Release();
    CMessageWindow::Reset();
    CMessageWindow::Init(0, "sablewick");
}

// The characters of a text's nodes, in layout order, as "x,y" pairs.
inline std::string Positions(const FontFx& fx)
{
    std::string s;
    for (const CListNode* n = fx.Chars().First(); n; n = n->Next()) {
        const auto* c = static_cast<const CFontFxChar*>(n);
        if (!s.empty()) s += " ";
        s += std::to_string(c->x) + "," + std::to_string(c->y);
    }
    return s;
}

} // namespace textworld
