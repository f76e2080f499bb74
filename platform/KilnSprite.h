// KilnSprite: the game library's 2D sprites, draw queues of textured quads in screen
// coordinates. Each frame the owner empties the queue (ResetBuffer), adds quads (DrawSquare,
// DrawRotate), closes it (UpdateBuffer) and draws it (Draw); quads appear in the order added,
// and Draw shows the quads closed by the last UpdateBuffer. A queue holds at least 4096 quads
// (more when the sprite is created with a larger vertex count); a full queue drops the quad and
// logs it once. Releasing a sprite drops its queued quads with it.
//
// A destination with a negative width or height is drawn from x (or y) towards smaller values,
// mirroring the picture on that axis.
//
// Slot numbers: first free slot, -1 none; every operation given -1 or a free slot does nothing.
#pragma once
#include <cstdint>

#include "platform/KilnRect.h"

namespace KilnSprite {

constexpr int kMaxSprites = 1024;

// vertexCount: quads the queue must hold (at least 4096 are held); vertexType and sort are the
// library's (1 and 0 from the system: quads in the order added).
int Create(int vertexCount, int vertexType, int sort);
void Release(int sprite);
void ReleaseAll();
bool IsValid(int sprite);

// The texture of a stage (0-3; stage 0 is drawn). The sprite holds a reference to it.
void SetTexture(int sprite, int stage, int texture);
int GetTexture(int sprite, int stage);

void ResetBuffer(int sprite);
void UpdateBuffer(int sprite);
// The source part (texels) of the stage-0 texture stretched onto the destination (screen
// coordinates), modulated by the ARGB colour. depth and stages are the library's (32767.0 and 1
// from the system). False when the quad is not queued.
bool DrawSquare(int sprite, const RectF* destination, float depth, const RectF* source, uint32_t colour,
                int stages);
// The same quad turned by angle (65536 a turn, clockwise on the screen) about its centre.
bool DrawRotate(int sprite, const RectF* destination, float depth, const RectF* source, uint32_t colour,
                int angle);
// Draws the closed quads with the current blend mode.
void Draw(int sprite);

// Quads queued (for tests and the debug window).
int GetQueuedCount(int sprite);

} // namespace KilnSprite
