// The built-in command handlers of the script machine.
#include "script/ScriptCommands.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/ShiftJis.h"
#include "runtime/CPictureStage.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"
#include "script/ScriptDriver.h"

namespace ScriptDriver {

namespace {

bool SkipHeld()
{
    const Host& host = GetHost();
    return host.IsSkipHeld && host.IsSkipHeld();
}

} // namespace

int FrameFactor()
{
    const int speed = gSettings.Effect.Speed;
    return speed < 1 ? 1 : speed > 3 ? 3 : speed;
}

void CmdWait(const ScriptValue* first, int n)
{
    GameState& gs = LiveState();
    if (SkipHeld()) {
        gs.waitFrames = 1;
        return;
    }
    // A text or a reference in place of the count reads as no count: the wait lasts a second
    // rather than the thousands of frames its value word would give.
    const bool counted = n == 1 && first[0].type == ValueInt;
    gs.waitFrames = (counted ? first[0].value : 60) / FrameFactor();
}

// --- Pictures: the picture stage's commands -------------------------------------------------

namespace {

// The integers of a command by position (texts and references have none) and, for the
// four-position form, the joined text: texts in order, integers from position 4 on as digits.
struct PictureArgs {
    int32_t p[kGatherPositions] = {};
    char text[kGatherTextBytes + 1] = {};
};

PictureArgs ReadPictureArgs(const ScriptValue* first, int n, bool fourPositions)
{
    PictureArgs a;
    size_t length = 0;
    for (int i = 0; i < n; ++i) {
        const ScriptValue& v = first[i];
        const char* piece = nullptr;
        char digits[16];
        if (v.type == ValueInt) {
            if (i < (fourPositions ? 4 : kGatherPositions)) {
                a.p[i] = v.value;
                continue;
            }
            if (!fourPositions) continue;
            snprintf(digits, sizeof digits, "%d", v.value);
            piece = digits;
        } else if (fourPositions) {
            piece = TextOf(v);
        }
        if (piece) length += Sjis::CopyBounded(a.text + length, sizeof a.text - length, piece);
    }
    return a;
}

void ShowPicture(const ScriptValue* first, int n, bool (*show)(int, float, float, float, const char*))
{
    const PictureArgs a = ReadPictureArgs(first, n, true);
    SystemManager::AddPictureKey(a.text);
    if (n > 2)
        show(a.p[0], float(a.p[1]), float(a.p[2]), float(a.p[3]), a.text);
    else
        show(a.p[0], 0.0f, 0.0f, 0.0f, a.text);
}

PictureLayer* FadedLayer(int layer)
{
    return layer >= 0 && layer < CPictureStage::kLayerCount ? &LiveState().layers[layer] : nullptr;
}

// "fadein" (sign 1) and "fadeout" (sign -1).
void FadeLayer(const ScriptValue* first, int n, int sign)
{
    const PictureArgs a = ReadPictureArgs(first, n, false);
    PictureLayer* layer = FadedLayer(a.p[0]);
    if (!layer) return;
    const int64_t speed = n == 1 ? 8 : a.p[1];
    if (n == 1 || n == 2)
        layer->alphaStep = static_cast<int32_t>(std::clamp<int64_t>(sign * speed * FrameFactor(), INT32_MIN, INT32_MAX));
    if (SkipHeld() || !gSettings.Effect.Switch) {
        layer->alphaStep = 0;
        layer->alpha = sign > 0 ? 255 : 0;
    }
}

} // namespace

void CmdPicture(const ScriptValue* first, int n) { ShowPicture(first, n, CPictureStage::LoadPicture); }
void CmdOverlap(const ScriptValue* first, int n) { ShowPicture(first, n, CPictureStage::Overlap); }

void CmdMove(const ScriptValue* first, int n)
{
    const PictureArgs a = ReadPictureArgs(first, n, false);
    CPictureStage::Move(a.p[0], a.p[1], n == 4 || a.p[2] != 0);
}

void CmdSetKey(const ScriptValue* first, int n)
{
    const PictureArgs a = ReadPictureArgs(first, n, false);
    CPictureStage::SetKey(a.p[0], a.p[1], float(a.p[2]), float(a.p[3]), float(a.p[4]));
}

void CmdCamera(const ScriptValue* first, int n)
{
    const PictureArgs a = ReadPictureArgs(first, n, false);
    CPictureStage::MoveCamera(float(a.p[0]), a.p[1], a.p[2], a.p[3], a.p[4]);
}

void CmdFade(const ScriptValue* first, int n)
{
    const PictureArgs a = ReadPictureArgs(first, n, false);
    PictureLayer* layer = FadedLayer(a.p[0]);
    if (layer && (n == 1 || n == 2)) layer->alpha = n == 1 ? 0 : a.p[1];
}

void CmdFadeIn(const ScriptValue* first, int n) { FadeLayer(first, n, 1); }
void CmdFadeOut(const ScriptValue* first, int n) { FadeLayer(first, n, -1); }

} // namespace ScriptDriver
