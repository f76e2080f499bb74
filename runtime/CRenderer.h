// CRenderer: the render back end. Every picture, fill and sprite the system draws goes through
// one of these operations, which test SystemManager::UseDirect3D and either hand their
// arguments to the game library (OpenGL here) or draw on the software screen plane, a
// screen-sized 32-bit SoftPlane that Present copies to the window through an SDL streaming
// texture. Callers pass the same arguments in both modes.
//
// Blend modes (BlendMode): 0 opaque, 1 alpha, 2 additive, 3 multiply, 4 inverse of the
// destination; any other value is ignored by the library and stored in software mode, where it
// acts like 1. In software mode the mode is read by sprite quads (2 additive, 3 multiply,
// 4 inverse, else constant alpha) and by fills (4 inverts the box weighted by the fill's RGB;
// otherwise black fades and white brightens by the fill's alpha, other colours draw nothing).
//
// The software sprite table (512 sprites, 2D and 3D numbered together) and its quad queue
// (4096 quads shared by all sprites, a full queue logged once) live here too. Fonts and text
// (the glyph queue) are drawn by runtime/CRendererText.cpp on top of the same state.
#pragma once
#include <cstdint>

#include "platform/KilnOrientation.h"
#include "platform/KilnRect.h"

class SoftPlane;
class SoftTextDrawer;

using ImageHandle = int;
using SpriteHandle = int;
using Sprite3DHandle = int;

enum BlendMode : int {
    BlendOpaque = 0,
    BlendAlpha = 1,
    BlendAdd = 2,
    BlendMultiply = 3,
    BlendInvert = 4,
};

namespace CRenderer {

constexpr int kSoftSpriteCount = 512;
constexpr int kSoftQuadCount = 4096;

// Start-up (after the library's systems): software mode builds the screen plane at the screen
// size and empties the image and sprite tables; both modes set blend mode 1.
void Init();
// Frees the software present path (SDL renderer and texture) and the screen plane.
void Shutdown();

void SetBlendMode(int mode);

bool Clear(int flags, uint32_t colour, float depth, int stencil, const RectF* rect);
bool FillRect(const RectF* rect, int angle, const RectF* sources, uint32_t colour, const int* textures,
              int textureCount);

void DrawImage(ImageHandle image, float x, float y, uint32_t colour);
void DrawImageScaled(ImageHandle image, float x, float y, float scale, uint32_t colour);
void DrawImageRotated(ImageHandle image, float x, float y, int angle, float scale, float centreX,
                      float centreY, uint32_t colour);
void DrawTexture(ImageHandle image, const RectF* destination, const RectF* source, uint32_t colour);

// Software mode: copies the screen plane to the window. Both modes: when the automation asks
// for a capture of this frame (Kiln::CapturePath), the finished frame is saved as a 24-bit BMP.
void Present();

// --- Sprites -----------------------------------------------------------------------------
SpriteHandle CreateSprite(int vertexCount, int vertexType, int sort);
Sprite3DHandle CreateSprite3D(int vertexCount, int vertexType);
void SetSpriteTexture(SpriteHandle sprite, int stage, ImageHandle image);
void SetSprite3DTexture(Sprite3DHandle sprite, int stage, ImageHandle image);
// Frees the sprite and every quad it still has queued; the image stays loaded.
void ReleaseSprite(SpriteHandle sprite);
void ReleaseSprite3D(Sprite3DHandle sprite);
void ResetSprite(SpriteHandle sprite);
void ResetSprite3D(Sprite3DHandle sprite);
void CommitSprite(SpriteHandle sprite);
void CommitSprite3D(Sprite3DHandle sprite);
bool DrawSprite(SpriteHandle sprite, const RectF* destination, float depth, const RectF* source, uint32_t colour,
                int stages);
// The angle is applied by the library only; software mode draws the quad unturned.
bool DrawSpriteRotated(SpriteHandle sprite, const RectF* destination, float depth, const RectF* source,
                       uint32_t colour, int angle);
// A quad in the world seen through the camera (see KilnSprite3D for anchoring and turning).
// Software mode projects its centre and size through the same camera and queues the
// unturned 2D quad (a negative width stays negative: mirrored in additive mode).
bool DrawSprite3D(Sprite3DHandle sprite, const KilnOrientation& orientation, float x, float y, float z,
                  float width, float height, const RectF* source, uint32_t colour, int flag);
void RenderSprite(SpriteHandle sprite);
void RenderSprite3D(Sprite3DHandle sprite);

// --- Software state shared with the image table and the text drawing ---------------------
SoftPlane& ScreenPlane();
SoftTextDrawer& TextDrawer();
// Software quads queued for a sprite (tests).
int CountQueuedQuads(SpriteHandle sprite);

// The finished frame of either path as width x height 32-bit pixels (bytes blue, green, red,
// alpha; rows top-down). False when there is nothing to read.
bool ReadFrame(uint32_t* out, int width, int height);
// Writes the finished frame as a 24-bit BMP file (OS path) through AtomicFile.
bool SaveFrame(const char* path);

} // namespace CRenderer
