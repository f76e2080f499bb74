// The 2D sprite table: one quad queue per sprite.
#include "platform/KilnSprite.h"

#include <algorithm>

#include "platform/Kiln3D.h"
#include "platform/KilnQuadQueue.h"
#include "platform/SlotTable.h"

namespace {

SlotTable<KilnQuadQueue, KilnSprite::kMaxSprites> gSprites;

bool AddQuad(int sprite, const float xs[4], const float ys[4], const RectF* source, uint32_t colour)
{
    KilnQuadQueue* q = gSprites.Get(sprite);
    if (!q || !source) return false;
    KilnVertex* v = q->Add("KilnSprite", sprite);
    if (!v) return false;
    Kiln3D::MakeScreenQuad(v, xs, ys, source->x, source->y, source->x + source->w, source->y + source->h, colour);
    return true;
}

} // namespace

namespace KilnSprite {

int Create(int vertexCount, int vertexType, int sort)
{
    const int slot = gSprites.Alloc();
    if (slot >= 0) gSprites.Get(slot)->capacity = std::max(KilnQuadQueue::kMinCapacity, vertexCount);
    return slot;
}

void Release(int sprite)
{
    KilnQuadQueue* q = gSprites.Get(sprite);
    if (!q) return;
    q->Clear();
    gSprites.Free(sprite);
}

void ReleaseAll()
{
    for (int i = 0; i < kMaxSprites; ++i) Release(i);
}

bool IsValid(int sprite) { return gSprites.Get(sprite) != nullptr; }

void SetTexture(int sprite, int stage, int texture)
{
    if (KilnQuadQueue* q = gSprites.Get(sprite)) q->SetTexture(stage, texture);
}

int GetTexture(int sprite, int stage)
{
    const KilnQuadQueue* q = gSprites.Get(sprite);
    return q && stage >= 0 && stage < 4 ? q->textures[stage] : -1;
}

void ResetBuffer(int sprite)
{
    if (KilnQuadQueue* q = gSprites.Get(sprite)) q->Reset();
}

void UpdateBuffer(int sprite)
{
    if (KilnQuadQueue* q = gSprites.Get(sprite)) q->Commit();
}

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
    Kiln3D::TurnBox(d.x, d.y, d.w, d.h, angle, d.x + d.w * 0.5f, d.y + d.h * 0.5f, xs, ys);
    return AddQuad(sprite, xs, ys, source, colour);
}

void Draw(int sprite)
{
    if (const KilnQuadQueue* q = gSprites.Get(sprite)) q->Draw();
}

int GetQueuedCount(int sprite)
{
    const KilnQuadQueue* q = gSprites.Get(sprite);
    return q ? q->count : 0;
}

int GetCommittedCount(int sprite)
{
    const KilnQuadQueue* q = gSprites.Get(sprite);
    return q ? q->committed : 0;
}

} // namespace KilnSprite
