// CPictureStage: the story's 64 picture layers, drawn back (0) to front (63), each one picture
// at a position and depth with an opacity, an optional key-frame motion and a crossfade from the
// picture it replaced; a camera that moves every layer (layers from 12 up faster, as if nearer),
// a quake and a colour filter. What a save restores lives in GameState (the PictureLayer
// records, the camera, quake and colour-filter fields); the images, the crossfades' outgoing
// pictures and the tracks live here and are rebuilt or dropped when a save is loaded.
//
// Layer numbers outside 0-63 are refused by every operation and change nothing.
#pragma once
#include <cstdint>

using ImageHandle = int;
struct PictureLayer;

namespace CPictureStage {

constexpr int kLayerCount = 64;
constexpr int kMaxKeys = 16;

// Start-up and shutdown.
void Init();
void Release();

// "picture": clears the layer, then shows the picture at (x, y) with depth z. False when the name
// holds ".jpg", does not fit the layer's record or cannot be loaded (the layer stays empty).
bool LoadPicture(int layer, float x, float y, float z, const char* name);
// "overlap": the new picture crossfades over the one the layer shows (fades in on an empty
// layer); at once while skipping or with effects off. False when it cannot be loaded.
bool Overlap(int layer, float x, float y, float z, const char* name);
// "clearpicture" and every caller that empties a layer.
void ClearLayer(int layer);
// "setkey": adds a motion key at time seconds (divided by Effect/Speed, keeping the fraction)
// with offsets x, y, z. Returns the key count; a 17th key is refused.
int SetKey(int layer, int time, float x, float y, float z);
// "move": runs the layer's keys as a motion of that AnimationKind, restarting at its end when
// loop is set. Nothing without keys.
void Move(int layer, int kind, bool loop);
// "camera": duration 0 jumps to (x, y, z); else the view glides there in duration seconds.
void MoveCamera(float duration, int kind, int x, int y, int z);
// "quake": shakes times in duration seconds, starting amplitude pixels wide and fading out.
void Quake(float duration, int shakes, float amplitude);
// "colorfilter": the RGB every layer picture is drawn with from the next frame.
void SetColorFilter(int red, int green, int blue);

// Once a frame: the camera, quake and film jolt, then every layer with its motion and fades.
void Draw();
// After a saved game was read into the live block: the pictures are loaded again by name, the
// saved track slots (which named tracks of the run that saved) are dropped and a saved motion is
// rebuilt from its keys at its saved time, counts and names from the file are made safe, and
// the camera stands at its saved position.
void ReloadLayers();
// A layer record read from a file made safe to use: its key count within the key table, its
// name ending inside its field on a whole character, its alpha within 0-255, no track slot (they
// named tracks of the run that saved) and a motion clock that is a number. The load of a saved
// game and ReloadLayers both use it.
void MakeLoadedLayerSafe(PictureLayer& rec);

// The general sheet-image loader (CLayerManager::LoadSheet).
ImageHandle LoadImage(const char* path);

// The camera offset of the last drawn frame, which the screen effects move with.
struct Offset {
    int x, y, z;
};
Offset CameraOffset();

// What the stage draws and loads through; tests put a recording one in its place.
struct Renderer {
    void (*SetBlendMode)(int mode);
    void (*DrawImage)(ImageHandle image, float x, float y, uint32_t colour);
    void (*DrawImageScaled)(ImageHandle image, float x, float y, float scale, uint32_t colour);
    ImageHandle (*LoadSheet)(const char* path);
    void (*ReleaseSheet)(ImageHandle image);
};
// CRenderer and CLayerManager.
Renderer DefaultRenderer();
void UseRenderer(const Renderer& renderer);

// Inspection (tests, the debug window).
ImageHandle PictureOf(int layer);
ImageHandle OutgoingOf(int layer);

} // namespace CPictureStage
