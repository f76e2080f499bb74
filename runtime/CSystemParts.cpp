// The system-parts overlay: cursor, click-wait mark and backlog voice icons, one sprite queue.
#include "runtime/CSystemParts.h"

#include "platform/KilnInput.h"
#include "platform/KilnRect.h"
#include "runtime/CBacklog.h"
#include "runtime/CMessageWindow.h"
#include "runtime/CRenderer.h"
#include "runtime/CSidebar.h"
#include "runtime/CSoundManager.h"
#include "runtime/CSpriteManager.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"

#include <cstdint>

namespace CSystemParts {

namespace {

SpriteHandle gSprite = -1;
int gCursorState = 0;
// The blink repeats every 64 passes at every effect speed (4 x S x 64 is a multiple of 256),
// so the counter is kept below 64 and never overflows.
int gBlink = 0;


void QueueCell(float x, float y, float cellX, float cellY, uint32_t colour)
{
    const RectF destination{x, y, float(kCell), float(kCell)};
    const RectF source{cellX, cellY, float(kCell), float(kCell)};
    CRenderer::DrawSprite(gSprite, &destination, 32767.0f, &source, colour, 1);
}

// The backlog's voice icons: queued beside each line that has a voice; a press on one replays
// that line's voice once (the replay happens on the press, in the update pass only, so holding
// the button neither restarts the voice every pass nor plays it twice a frame).
void VoiceIcons(bool replay)
{
    if (!CBacklog::BacklogOpen) return;
    const int scroll = CBacklog::ScrollPosition(), count = CBacklog::Count();
    const float slide = CBacklog::Slide();
    int first = 0, lines = 0;
    IconLines(scroll, count, &first, &lines);
    MouseData mouse;
    KilnInput::GetMouseData(&mouse);
    for (int k = 0; k < lines; ++k) {
        const BacklogLine* line = CBacklog::Line(first + k);
        const char* voice = line ? line->voice : "";
        if (!voice[0]) continue;
        const float y = 40.0f + 24.0f * float(k) + slide;
        QueueCell(32.0f, y, 0.0f, 48.0f, BlinkColour());
        const bool inside = mouse.x > 32 && mouse.x < 56 && float(mouse.y) > y && float(mouse.y) < y + 24.0f;
        if (!inside) continue;
        gCursorState = 1;
        if (replay && mouse.leftState == KilnInput::StatePressed) {
            CSoundManager::PlayVoice(voice);
        }
    }
}

void Cursor()
{
    if (gSettings.System.UseHardwareCursor) return;
    MouseData mouse;
    KilnInput::GetMouseData(&mouse);
    const int state = gCursorState < 0 || gCursorState > 3 ? 0 : gCursorState;
    QueueCell(float(mouse.x - 12), float(mouse.y - 12), float(kCell * state), float(kCell), 0xFFFFFFFF);
}

void ClickWaitMarks()
{
    const bool backlogOpen = CBacklog::BacklogOpen != 0;
    if (CSidebar::SidebarState == CSidebar::Open || SystemManager::SavePageOpen || SystemManager::LoadPageOpen ||
        backlogOpen || SystemManager::WindowHidden)
        return;
    const GameState& g = gGameState;
    if (g.autoMode) return;
    const float endX = float(CMessageWindow::EndX()), endY = float(CMessageWindow::EndY());
    if (g.clickWaitMark1) QueueCell(endX, endY, 0.0f, 0.0f, BlinkColour());
    if (g.clickWaitMark2) QueueCell(endX, endY, float(kCell), 0.0f, BlinkColour());
}

void Pass(bool replay)
{
    CRenderer::ResetSprite(gSprite);
    VoiceIcons(replay);
    Cursor();
    ClickWaitMarks();
    CRenderer::CommitSprite(gSprite);
    gBlink = (gBlink + 1) & 63;
}

} // namespace

void Load()
{
    gSprite = CSpriteManager::CreateSprite(gSettings.Adventure.SystemParts);
    gCursorState = 0;
    gBlink = 0;
    KilnInput::AddMouseWheel(0);
}

void SetCursorState(int state) { gCursorState = state; }
int CursorState() { return gCursorState; }

void Update() { Pass(true); }

void Draw()
{
    CRenderer::RenderSprite(gSprite);
    Pass(false);
}

int Sprite() { return gSprite; }

unsigned BlinkColour()
{
    const int alpha = (255 - 4 * SystemManager::EffectSpeed() * gBlink) & 0xFF;
    return uint32_t(alpha) << 24 | 0xFFFFFF;
}

void IconLines(int scroll, int count, int* first, int* lines)
{
    const int start = scroll - kIconLines;
    int n = count - start;
    if (n > kIconLines) n = kIconLines;
    const int from = start < 0 ? 0 : start;
    // None after line s.
    if (from + n > scroll + 1) n = scroll + 1 - from;
    if (n < 0) n = 0;
    *first = from;
    *lines = n;
}

} // namespace CSystemParts
