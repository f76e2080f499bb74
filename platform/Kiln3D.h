// Kiln3D: the device of the game library's Direct3D mode, drawn with OpenGL 3.3 core on the
// current GL context (made by Kiln::StartSystems): the scene brackets, presenting (swapping the
// window), clearing, the blend states of the five blend modes, texture filtering, the 2D view
// size, the camera used by 3D sprites, and reading the frame back.
//
// The device's GL objects (one shader, one vertex array, a streaming vertex buffer, a fixed
// quad index buffer) are made on first use, on whatever context is current then.
//
// Every drawing class of the library (sheets, textures, simple shapes, sprites, 3D sprites)
// turns its work into KilnVertex quads and hands them to Kiln3D::DrawQuads.
#pragma once
#include <cstdint>

#include "platform/KilnRect.h"

// One vertex: clip-space position (x, y, z, w, as a vertex shader would output it), texture
// coordinates in texels of the bound texture, and an ARGB colour that multiplies the texel.
struct KilnVertex {
    float x, y, z, w;
    float u, v;
    uint32_t colour;
};

namespace Kiln3D {

// Clear flags (Direct3D's values).
constexpr int kClearTarget = 1;
constexpr int kClearZBuffer = 2;
constexpr int kClearStencil = 4;

// Makes the GL objects on the current context. False (logged once) when no context is current
// or the shader does not build. Every other operation calls it and does nothing on false.
bool Init();
// Deletes the GL objects (the context must still be current) and forgets the device state.
void Shutdown();
bool IsReady();

// Start-up switches kept for the callers; this device has no emulation mode, and vertical
// sync is the swap interval.
void EnableEmulationMode();
void EnableWaitVSync();

// The size of the 2D view: screen coordinates (0, 0)-(width, height) cover the whole window.
// mode and depth are the library's (1 and 100.0 from the system); kept, not used.
void SetViewParameters(int mode, float width, float height, float depth);
float GetViewWidth();
float GetViewHeight();

bool BeginScene();
void EndScene();
// Swaps the window of the current context (shows the frame drawn since the last Present).
void Present();

// Clears the target (flag 1) to the ARGB colour; a rectangle in view coordinates limits it,
// null clears the whole target. Depth and stencil are kept for the callers: the device has
// neither buffer. False when the device is not ready.
bool Clear(int flags, uint32_t colour, float depth, int stencil, const RectF* rect);

// Blend modes: 0 opaque (ONE/ZERO), 1 alpha (SRCALPHA/INVSRCALPHA), 2 additive (SRCALPHA/ONE),
// 3 multiply (ZERO/SRCCOLOR), 4 inverse of the destination (INVDESTCOLOR/ZERO). Any other value
// changes nothing.
void SetBlendingType(int mode);
int GetBlendingType();

// Bilinear filtering on (true) or nearest texels (false). On until the system turns it off.
void SetFilterEnable(bool on);

// The camera of 3D sprites (a KilnCamera slot). -1, or a camera that does not exist, means
// the start-up camera (KilnCamera::Default).
void SetCamera(int camera);
// Clip-space position of a world point through the current camera.
void TransformPoint(float x, float y, float z, float out[4]);
// Screen position (view coordinates) of a world point and its distance along the view; false
// for a point on or behind the camera's near plane.
bool ProjectPoint(float x, float y, float z, float* sx, float* sy, float* depth);

// Clip coordinates of a view-space point (x, y) of the 2D view.
inline float ClipX(float x) { return x * 2.0f / GetViewWidth() - 1.0f; }
inline float ClipY(float y) { return 1.0f - y * 2.0f / GetViewHeight(); }

// Fills the four vertices of a screen-space quad: corner i at (xs[i], ys[i]) in view
// coordinates (top-left, top-right, bottom-left, bottom-right), texels from (u0, v0) at the
// top-left to (u1, v1) at the bottom-right.
void MakeScreenQuad(KilnVertex out[4], const float xs[4], const float ys[4], float u0, float v0,
                    float u1, float v1, uint32_t colour);
// The same for an unturned box (x, y, w, h).
void MakeScreenBox(KilnVertex out[4], float x, float y, float w, float h, float u0, float v0,
                   float u1, float v1, uint32_t colour);
// The corners of the box (x, y, w, h) turned by angle (65536 a turn; +x towards +y, clockwise
// on the screen) about (cx, cy), in the order above.
void TurnBox(float x, float y, float w, float h, int angle, float cx, float cy, float xs[4], float ys[4]);

// Draws quads (4 vertices each: top-left, top-right, bottom-left, bottom-right) with the
// current blend mode. texture is a GL texture name, 0 for untextured colour; textureWidth and
// textureHeight turn the texel coordinates into the sampler's range.
void DrawQuads(const KilnVertex* vertices, int quadCount, unsigned texture, int textureWidth,
               int textureHeight);

// The size of the window's drawable (the back buffer).
void GetBackBufferSize(int* width, int* height);
// Reads the back buffer (the frame drawn so far) into width x height 32-bit pixels, rows
// top-down, bytes blue, green, red, alpha (the SoftSurface layout). width and height are
// clipped to the back buffer; the rest of out stays as it was. False when not ready.
bool ReadPixels(uint32_t* out, int width, int height);

} // namespace Kiln3D
