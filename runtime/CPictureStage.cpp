// The picture stage: the 64 layers of GameState with their images, crossfades and motion tracks
// kept here, the camera and the quake with their tracks, and the drawing of one frame.
#include "runtime/CPictureStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/KilnMath.h"
#include "platform/ShiftJis.h"
#include "runtime/CEffectManager.h"
#include "runtime/CLayerManager.h"
#include "runtime/CRenderer.h"
#include "runtime/GameState.h"
#include "runtime/KilnAnimation.h"
#include "runtime/SystemManager.h"
#include "script/ScriptCommands.h"
#include "script/ScriptDriver.h"

namespace CPictureStage {

namespace {

// One frame of the 60-frames-a-second clock the motions run on.
constexpr float kFrameSeconds = 1.0f / 60.0f;
constexpr float kParallaxStep = 0.04f;

// A layer's state outside GameState. The tracks are kept here as well as in the record: a loaded
// record holds the slots of the run that saved it, which must never be read or released.
struct LayerImages {
    ImageHandle picture = -1;
    ImageHandle outgoing = -1;
    int outgoingAlpha = 0;
    int outgoingStep = 0;
    int tracks[3] = {-1, -1, -1};
};

LayerImages gLayers[kLayerCount];
int gCameraTracks[3] = {-1, -1, -1};
int gQuakeTracks[2] = {-1, -1};
Offset gOffset{};
Renderer gRenderer = DefaultRenderer();

bool Refused(int layer) { return layer < 0 || layer >= kLayerCount; }
int Speed() { return ScriptDriver::FrameFactor(); }

bool Immediate()
{
    const ScriptDriver::Host& host = ScriptDriver::GetHost();
    const bool skipping = host.IsSkipHeld && host.IsSkipHeld();
    return skipping || !gSettings.Effect.Switch;
}

void ReleaseImage(ImageHandle& image)
{
    if (image != -1) gRenderer.ReleaseSheet(image);
    image = -1;
}

void ReleaseTracks(int* tracks, int count)
{
    for (int i = 0; i < count; ++i) {
        KilnAnimation::Release(tracks[i]);
        tracks[i] = -1;
    }
}

// The record names no track; the stage's own slots are in LayerImages.
void DropTrackSlots(PictureLayer& rec) { rec.trackX = rec.trackY = rec.trackZ = -1; }

// A track of two or more keys, prepared; -1 when the table is full.
int MakeTrack(int keyCount, const float* times, const float* values)
{
    const int track = KilnAnimation::Create(keyCount);
    for (int i = 0; i < keyCount; ++i) KilnAnimation::SetKey(track, unsigned(i), times[i], values[i]);
    KilnAnimation::Prepare(track);
    return track;
}

// The layer's three motion tracks from its keys; the record mirrors the slots.
void BuildMotion(int layer)
{
    PictureLayer& rec = gGameState.layers[layer];
    LayerImages& img = gLayers[layer];
    ReleaseTracks(img.tracks, 3);
    const int n = rec.keyCount;
    float times[kMaxKeys], values[3][kMaxKeys];
    for (int i = 0; i < n; ++i) {
        times[i] = rec.keys[i].time;
        values[0][i] = rec.keys[i].x;
        values[1][i] = rec.keys[i].y;
        values[2][i] = rec.keys[i].z;
    }
    for (int axis = 0; axis < 3; ++axis) img.tracks[axis] = MakeTrack(n, times, values[axis]);
    rec.trackX = img.tracks[0];
    rec.trackY = img.tracks[1];
    rec.trackZ = img.tracks[2];
}

// Float to int as the offsets need it: truncated, and a value no int holds kept in range.
int Truncate(float v)
{
    if (!(v == v)) return 0;
    return static_cast<int>(std::clamp(v, -1.0e9f, 1.0e9f));
}

// A level plus its step, summed wide; true when it left 0-255 (and was stopped at the edge).
bool StepLevel(int& level, int step)
{
    const int64_t next = int64_t{level} + step;
    level = static_cast<int>(std::clamp<int64_t>(next, -1, 256));
    return next < 0 || next > 255;
}

uint32_t Colour(int alpha, const ColorFilterState& filter)
{
    const uint32_t a = static_cast<uint32_t>(std::clamp(alpha, 0, 255));
    return a << 24 | (uint32_t(filter.red) & 0xFF) << 16 | (uint32_t(filter.green) & 0xFF) << 8 |
           (uint32_t(filter.blue) & 0xFF);
}

// The camera's glide, the quake and the film jolt of this frame.
void StepCamera(float& cx, float& cy, float& cz)
{
    GameState& g = gGameState;
    CameraState& cam = g.camera;
    cx = cy = cz = 0.0f;
    if (cam.moving) {
        cx = KilnAnimation::GetValue(gCameraTracks[0], cam.motionTime, cam.animationKind, false);
        cy = KilnAnimation::GetValue(gCameraTracks[1], cam.motionTime, cam.animationKind, false);
        cz = KilnAnimation::GetValue(gCameraTracks[2], cam.motionTime, cam.animationKind, false);
        cam.motionTime += kFrameSeconds;
        if (cam.motionTime > cam.motionEnd) cam.moving = 0;
    }
    QuakeState& quake = g.quake;
    if (quake.on) {
        quake.time += kFrameSeconds;
        if (!(quake.time < quake.endTime)) {
            quake.on = 0;
        } else {
            cx += KilnAnimation::GetValue(gQuakeTracks[0], quake.time, KilnAnimation::AnimationHermite, false);
            cy += KilnAnimation::GetValue(gQuakeTracks[1], quake.time, KilnAnimation::AnimationHermite, false);
        }
    }
    if (g.effects.filmOn && KilnMath::Rand(500 / Speed() + 1) == 0) {
        cx += float(KilnMath::Rand(129) - 64);
        cy += float(KilnMath::Rand(129) - 64);
    }
}

void DrawLayer(int layer, float parallax, float cx, float cy, float cz)
{
    GameState& g = gGameState;
    PictureLayer& rec = g.layers[layer];
    LayerImages& img = gLayers[layer];
    gRenderer.SetBlendMode(1);
    float x = rec.x - parallax * float(g.camera.x) + parallax * cx;
    float y = rec.y - parallax * float(g.camera.y) + parallax * cy;
    // The glide's offset is scaled as the camera's position is, on every axis: a glide starts
    // exactly where the view stood, whatever the layer's parallax.
    float z = rec.z - parallax * float(g.camera.z) + parallax * cz;
    if (rec.moving) {
        const bool wrap = rec.loop != 0;
        x += KilnAnimation::GetValue(img.tracks[0], rec.motionTime, rec.animationKind, wrap);
        y += KilnAnimation::GetValue(img.tracks[1], rec.motionTime, rec.animationKind, wrap);
        z += KilnAnimation::GetValue(img.tracks[2], rec.motionTime, rec.animationKind, wrap);
        rec.motionTime += kFrameSeconds;
        if (rec.motionTime > rec.lastKeyTime) {
            if (rec.loop)
                rec.motionTime = 0.0f;
            else
                rec.moving = 0;
        }
    }
    // The outgoing picture goes over the new one, tinted by the same filter, and fades out.
    const uint32_t colour = Colour(rec.alpha, g.colorFilter);
    const uint32_t outgoing = Colour(img.outgoingAlpha, g.colorFilter);
    if (z != 0.0f) {
        const float scale = 1.0f + z * 0.01f;
        gRenderer.DrawImageScaled(img.picture, x, y, scale, colour);
        if (img.outgoing != -1) gRenderer.DrawImageScaled(img.outgoing, x, y, scale, outgoing);
    } else {
        gRenderer.DrawImage(img.picture, x, y, colour);
        if (img.outgoing != -1) gRenderer.DrawImage(img.outgoing, x, y, outgoing);
    }

    if (img.outgoing != -1 && img.outgoingStep != 0) {
        img.outgoingAlpha += img.outgoingStep;
        if (img.outgoingAlpha < 0) {
            img.outgoingStep = 0;
            ReleaseImage(img.outgoing);
        }
    }
    if (rec.alphaStep != 0 && StepLevel(rec.alpha, rec.alphaStep)) {
        rec.alpha = std::clamp(rec.alpha, 0, 255);
        rec.alphaStep = 0;
    }
}

} // namespace

Renderer DefaultRenderer()
{
    return {CRenderer::SetBlendMode, CRenderer::DrawImage, CRenderer::DrawImageScaled, CLayerManager::LoadSheet,
            CLayerManager::ReleaseSheet};
}

void UseRenderer(const Renderer& renderer) { gRenderer = renderer; }

void MakeLoadedLayerSafe(PictureLayer& rec)
{
    rec.keyCount = std::clamp(rec.keyCount, 0, kMaxKeys);
    Sjis::TerminateField(rec.name, sizeof rec.name);
    rec.alpha = std::clamp(rec.alpha, 0, 255);
    DropTrackSlots(rec);
    // A motion whose clock is not a number would never reach its end.
    if (!std::isfinite(rec.motionTime) || rec.motionTime < 0.0f) rec.motionTime = 0.0f;
    if (!std::isfinite(rec.lastKeyTime)) rec.moving = 0;
}

void Init()
{
    GameState& g = gGameState;
    CameraState& cam = g.camera;
    cam.x = cam.y = cam.z = 0;
    cam.setX = cam.setY = cam.setZ = 0;
    cam.moving = 0;
    g.quake.on = 0;
    std::fill(std::begin(gCameraTracks), std::end(gCameraTracks), -1);
    std::fill(std::begin(gQuakeTracks), std::end(gQuakeTracks), -1);
    gOffset = {};
    g.colorFilter = {255, 255, 255};
    for (int k = 0; k < kLayerCount; ++k) {
        gLayers[k] = LayerImages{};
        ClearLayer(k);
    }
}

void Release()
{
    for (int k = 0; k < kLayerCount; ++k) ClearLayer(k);
    ReleaseTracks(gCameraTracks, 3);
    ReleaseTracks(gQuakeTracks, 2);
}

void ClearLayer(int layer)
{
    if (Refused(layer)) return;
    PictureLayer& rec = gGameState.layers[layer];
    LayerImages& img = gLayers[layer];
    rec.active = 0;
    ReleaseImage(img.picture);
    ReleaseImage(img.outgoing);
    ReleaseTracks(img.tracks, 3);
    DropTrackSlots(rec);
    rec.x = rec.y = rec.z = 0.0f;
    rec.keyCount = 0;
    rec.reserved276 = 0;
    rec.alphaStep = 0;
    rec.tintRedStep = rec.tintGreenStep = rec.tintBlueStep = 0;
    rec.moving = 0;
    rec.loop = 0;
    rec.reserved260 = 2;
    rec.reserved280 = 1.0f;
    rec.alpha = 255;
    rec.tintRed = rec.tintGreen = rec.tintBlue = 255;
}

bool LoadPicture(int layer, float x, float y, float z, const char* name)
{
    if (Refused(layer)) return false;
    ClearLayer(layer);
    PictureLayer& rec = gGameState.layers[layer];
    rec.x = x;
    rec.y = y;
    rec.z = z;
    // A name the record cannot hold whole would load another picture after a saved game.
    if (!name || strstr(name, ".jpg") || strlen(name) >= sizeof rec.name) return false;
    LayerImages& img = gLayers[layer];
    img.picture = gRenderer.LoadSheet(name);
    if (img.picture == -1) return false;
    memset(rec.name, 0, sizeof rec.name);
    memcpy(rec.name, name, strlen(name));
    rec.active = 1;
    return true;
}

bool Overlap(int layer, float x, float y, float z, const char* name)
{
    if (Refused(layer) || !name || strlen(name) >= sizeof(PictureLayer::name)) return false;
    PictureLayer& rec = gGameState.layers[layer];
    LayerImages& img = gLayers[layer];
    memset(rec.name, 0, sizeof rec.name);
    memcpy(rec.name, name, strlen(name));
    rec.x = x;
    rec.y = y;
    rec.z = z;
    if (Immediate()) {
        ReleaseImage(img.outgoing);
        ReleaseImage(img.picture);
        img.outgoingAlpha = 255;
        img.outgoingStep = 0;
        img.picture = gRenderer.LoadSheet(name);
        if (img.picture == -1) return false;
        rec.alpha = 255;
        rec.alphaStep = 0;
        rec.active = 1;
        return true;
    }
    if (img.outgoing != -1) {
        ReleaseImage(img.outgoing);
    } else if (img.picture != -1) {
        rec.alpha = 255;
        rec.alphaStep = 0;
    } else {
        rec.alpha = 0;
        rec.alphaStep = 8 * Speed();
    }
    img.outgoing = img.picture;
    img.outgoingAlpha = 255;
    img.outgoingStep = -8 * Speed();
    img.picture = gRenderer.LoadSheet(name);
    if (img.picture == -1) return false;
    rec.active = 1;
    return true;
}

int SetKey(int layer, int time, float x, float y, float z)
{
    if (Refused(layer)) return 0;
    PictureLayer& rec = gGameState.layers[layer];
    if (rec.keyCount < 0 || rec.keyCount >= kMaxKeys) return rec.keyCount;
    // Divided in floating point: a key at 1 s keeps its place at 30 and 20 frames a second.
    const float t = float(time) / float(Speed());
    rec.keys[rec.keyCount] = {t, x, y, z};
    rec.lastKeyTime = t;
    return ++rec.keyCount;
}

void Move(int layer, int kind, bool loop)
{
    if (Refused(layer)) return;
    PictureLayer& rec = gGameState.layers[layer];
    if (rec.keyCount <= 0 || rec.keyCount > kMaxKeys) return;
    BuildMotion(layer);
    rec.animationKind = kind;
    rec.motionTime = 0.0f;
    rec.moving = 1;
    rec.loop = loop ? 1 : 0;
}

void MoveCamera(float duration, int kind, int x, int y, int z)
{
    CameraState& cam = gGameState.camera;
    if (duration == 0.0f) {
        cam.x = cam.setX = x;
        cam.y = cam.setY = y;
        cam.z = cam.setZ = z;
        cam.moving = 0;
        gOffset = {};
        return;
    }
    float now[3] = {0.0f, 0.0f, 0.0f};
    if (cam.moving) {
        for (int axis = 0; axis < 3; ++axis)
            now[axis] = KilnAnimation::GetValue(gCameraTracks[axis], cam.motionTime, cam.animationKind, false);
    }
    ReleaseTracks(gCameraTracks, 3);
    const float end = duration / float(Speed());
    const float times[2] = {0.0f, end};
    const int target[3] = {x, y, z}, from[3] = {cam.x, cam.y, cam.z};
    for (int axis = 0; axis < 3; ++axis) {
        const float values[2] = {float(target[axis]) - float(from[axis]) + now[axis], 0.0f};
        gCameraTracks[axis] = MakeTrack(2, times, values);
    }
    cam.x = x;
    cam.y = y;
    cam.z = z;
    cam.animationKind = kind;
    cam.motionTime = 0.0f;
    cam.moving = 1;
    cam.motionEnd = end;
}

void Quake(float duration, int shakes, float amplitude)
{
    // Beyond a few hundred shakes the keys are closer than a frame; the count also bounds the
    // track's size.
    const int n = std::clamp(shakes, 0, 1000);
    const float f = float(n + 1);
    const float s = float(Speed());
    ReleaseTracks(gQuakeTracks, 2);
    gQuakeTracks[0] = KilnAnimation::Create(n + 2);
    gQuakeTracks[1] = KilnAnimation::Create(n + 2);
    for (int i = 0; float(i) < f; ++i) {
        const float a = (f - float(i)) * amplitude / f;
        const float t = duration / f * float(i) / s;
        KilnAnimation::SetKey(gQuakeTracks[0], unsigned(i), t, KilnMath::RandFloat(2 * a) - a);
        KilnAnimation::SetKey(gQuakeTracks[1], unsigned(i), t, KilnMath::RandFloat(a) - a / 2);
    }
    const float end = duration / f * f / s;
    KilnAnimation::SetKey(gQuakeTracks[0], unsigned(n + 1), end, 0.0f);
    KilnAnimation::SetKey(gQuakeTracks[1], unsigned(n + 1), end, 0.0f);
    KilnAnimation::Prepare(gQuakeTracks[0]);
    KilnAnimation::Prepare(gQuakeTracks[1]);
    QuakeState& quake = gGameState.quake;
    quake.on = 1;
    quake.time = 0.0f;
    quake.endTime = duration / s;
}

void SetColorFilter(int red, int green, int blue) { gGameState.colorFilter = {red, green, blue}; }

void Draw()
{
    float cx, cy, cz;
    StepCamera(cx, cy, cz);
    gOffset = {Truncate(cx), Truncate(cy), Truncate(cz)};
    float parallax = 1.0f;
    for (int k = 0; k < kLayerCount; ++k) {
        CEffectManager::DrawLayer(k);
        if (gLayers[k].picture != -1) DrawLayer(k, parallax, cx, cy, cz);
        if (k >= 11 && k <= 62) parallax += kParallaxStep;
    }
}

void ReloadLayers()
{
    GameState& g = gGameState;
    for (int k = 0; k < kLayerCount; ++k) {
        PictureLayer& rec = g.layers[k];
        LayerImages& img = gLayers[k];
        // This run's images and tracks of the layer, should the layers not have been cleared.
        ReleaseImage(img.picture);
        ReleaseImage(img.outgoing);
        ReleaseTracks(img.tracks, 3);
        MakeLoadedLayerSafe(rec);
        if (rec.active) img.picture = gRenderer.LoadSheet(rec.name);
        // A saved motion runs on from its saved time with tracks of this run.
        if (rec.moving && rec.keyCount > 0)
            BuildMotion(k);
        else
            rec.moving = 0;
    }
    g.camera.moving = 0;
    gOffset = {};
}

ImageHandle LoadImage(const char* path) { return CLayerManager::LoadSheet(path); }

Offset CameraOffset() { return gOffset; }

ImageHandle PictureOf(int layer) { return Refused(layer) ? -1 : gLayers[layer].picture; }
ImageHandle OutgoingOf(int layer) { return Refused(layer) ? -1 : gLayers[layer].outgoing; }

} // namespace CPictureStage
