// KilnSprite3D: the game library's 3D sprites, draw queues of textured quads placed in the
// world and seen through the current camera (Kiln3D::SetCamera; the start-up camera when none
// is set). Same queue rules as KilnSprite: reset, add, commit (UpdateBuffer), draw.
//
// Anchoring and orientation of DrawSquare: the quad is centred on (x, y, z) in the plane of
// constant z facing the camera's axis, laid out the way the screen is: before any turn its
// picture's left edge lies at x - width / 2 and its top edge at y - height / 2. Under the
// start-up camera (up (0, -1, 0)) world y runs down the screen, so an unturned quad with a
// positive height shows its picture upright, as the software path draws it. The orientation
// then turns the quad about its centre. A negative width or height mirrors the picture on that
// axis (the quad covers the same place).
// Points on or behind the camera's near plane are clipped by the device.
//
// Slot numbers: first free slot, -1 none; every operation given -1 or a free slot does nothing.
#pragma once
#include <cstdint>

#include "platform/KilnOrientation.h"
#include "platform/KilnRect.h"

namespace KilnSprite3D {

constexpr int kMaxSprites = 1024;

int Create(int vertexCount, int vertexType);
void Release(int sprite);
void ReleaseAll();
bool IsValid(int sprite);

void SetTexture(int sprite, int stage, int texture);
int GetTexture(int sprite, int stage);

void ResetBuffer(int sprite);
void UpdateBuffer(int sprite);
// A quad of width x height world units at (x, y, z) as told above, showing the source part
// (texels) of the stage-0 texture modulated by the ARGB colour. flag is the library's (1 from
// the system). False when the quad is not queued.
bool DrawSquare(int sprite, const KilnOrientation& orientation, float x, float y, float z, float width,
                float height, const RectF* source, uint32_t colour, int flag);
void Draw(int sprite);

int GetQueuedCount(int sprite);

// The world positions of the four corners of such a quad (picture top-left, top-right,
// bottom-left, bottom-right), as xyz triples (also used by the software path and the tests).
void QuadCorners(const KilnOrientation& orientation, float x, float y, float z, float width, float height,
                 float corners[4][3]);

} // namespace KilnSprite3D
