// The 2D sprite table: one quad queue per sprite.
#include "platform/KilnSprite.h"

#include "platform/Kiln3D.h"
#include "platform/KilnQuadQueue.h"

namespace {

// Turns destination rectangles into screen corners and stores them as quads in the queue of their
// sprite. Adding only fills the queue; the device gets the quads at Draw, after UpdateBuffer has
// closed them. ResetBuffer comes before the first quad of a new frame.
KilnQuadTable gSprites("KilnSprite");
// The public limit and the shared table's capacity must change together, or the build stops here.
static_assert(KilnQuadTable::kSlots == KilnSprite::kMaxSprites);

bool AddQuad(int sprite, const float xs[4], const float ys[4], const RectF* source, uint32_t colour)
{
    // Tested before Add, so that a refused quad does not take a place in the queue that would then
    // hold unset vertices.
    if (!source) return false;
    KilnVertex* v = gSprites.Add(sprite);
    if (!v) return false;
    Kiln3D::MakeScreenQuad(v, xs, ys, source->x, source->y, source->x + source->w, source->y + source->h, colour);
    return true;
}

} // namespace

namespace KilnSprite {

int Create(int vertexCount, int vertexType, int sort) { return gSprites.Create(vertexCount); }
void Release(int sprite) { gSprites.Release(sprite); }
void ReleaseAll() { gSprites.ReleaseAll(); }
bool IsValid(int sprite) { return gSprites.queues.IsUsed(sprite); }

void SetTexture(int sprite, int stage, int texture) { gSprites.SetTexture(sprite, stage, texture); }
int GetTexture(int sprite, int stage) { return gSprites.GetTexture(sprite, stage); }

void ResetBuffer(int sprite) { gSprites.Reset(sprite); }
void UpdateBuffer(int sprite) { gSprites.Commit(sprite); }

bool DrawSquare(int sprite, const RectF* destination, float depth, const RectF* source, uint32_t colour,
                int stages)
{
    if (!destination) return false;
    const RectF& d = *destination;
    const float xs[4] = {d.x, d.x + d.w, d.x, d.x + d.w};
    const float ys[4] = {d.y, d.y, d.y + d.h, d.y + d.h};
    return AddQuad(sprite, xs, ys, source, colour);
}

bool DrawRotate(int sprite, const RectF* destination, float depth, const RectF* source, uint32_t colour,
                int angle)
{
    if (!destination) return false;
    const RectF& d = *destination;
    float xs[4], ys[4];
    // The pivot is the middle for negative sizes too: x = 100 and w = -40 give 80, halfway along
    // the span from 60 to 100.
    Kiln3D::TurnBox(d.x, d.y, d.w, d.h, angle, d.x + d.w * 0.5f, d.y + d.h * 0.5f, xs, ys);
    return AddQuad(sprite, xs, ys, source, colour);
}

void Draw(int sprite) { gSprites.Draw(sprite); }

int GetQueuedCount(int sprite) { return gSprites.QueuedCount(sprite); }

} // namespace KilnSprite
