// The tooltip: a hover counter that rises while requests come and falls every frame, the picture
// of the last control asked for, and its grow-and-fade.
#include "runtime/CTooltip.h"

#include "platform/ShiftJis.h"
#include "runtime/CLayerManager.h"
#include "runtime/CPictureStage.h"
#include "runtime/CRenderer.h"
#include "runtime/KilnAnimation.h"
#include "runtime/SystemManager.h"

#include <cstring>

namespace CTooltip {

namespace {

int gCounter = 0; // 0-200
int gImage = -1;  // sheet image of the current tooltip
char gName[kNameBytes] = {};
float gX = 0.0f, gY = 0.0f;


void ReleaseImage()
{
    if (gImage != -1) CLayerManager::ReleaseSheet(gImage);
    gImage = -1;
}

} // namespace

void Reset()
{
    gImage = -1;
    gCounter = 0;
    gName[0] = 0;
    gX = gY = 0.0f;
}

void Release() { ReleaseImage(); }

void Request(const char* path, float pointerX, float pointerY)
{
    if (!path || !path[0]) return;
    gCounter += 8 * SystemManager::EffectSpeed();
    if (gCounter > 200) gCounter = 200;
    else if (gCounter < 100) return;
    if (strcmp(path, gName) == 0) return;
    // Another control's tooltip: its picture, placed above and to the left of the pointer, never
    // off the screen's top or left edge. A picture that does not load keeps its name, so it is
    // not tried again every frame.
    ReleaseImage();
    gImage = CPictureStage::LoadImage(path);
    Sjis::CopyBounded(gName, sizeof gName, path);
    gCounter = 0;
    if (gImage == -1) return;
    gX = pointerX - float(CLayerManager::GetSheetWidth(gImage)) - 16.0f;
    gY = pointerY - float(CLayerManager::GetSheetHeight(gImage)) - 16.0f;
    if (gX < 0.0f) gX = 0.0f;
    if (gY < 0.0f) gY = 0.0f;
}

void Draw()
{
    const int v = gCounter - 100;
    if (gCounter > 0) {
        gCounter -= 4 * SystemManager::EffectSpeed();
        if (gCounter < 0) {
            gCounter = 0;
            ReleaseImage();
            gName[0] = 0;
        }
    }
    if (gCounter < 100 || gImage == -1) return;
    const int alpha = int(KilnAnimation::Decelerate(0.0f, 255.0f, 100, v));
    const float scale = KilnAnimation::Bezier(0.1f, 1.5f, 1.0f, float(v) * 0.01f);
    CRenderer::DrawImageScaled(gImage, gX, gY, scale, uint32_t(alpha) << 24 | 0xFFFFFF);
}

int Counter() { return gCounter; }
int Image() { return gImage; }
const char* Name() { return gName; }
float X() { return gX; }
float Y() { return gY; }

} // namespace CTooltip
