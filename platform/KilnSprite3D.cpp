// The 3D sprite table: quads placed in the world, turned to clip space through the camera
// when they are added.
#include "platform/KilnSprite3D.h"

#include <algorithm>

#include "platform/Kiln3D.h"
#include "platform/KilnQuadQueue.h"
#include "platform/SlotTable.h"

namespace {

SlotTable<KilnQuadQueue, KilnSprite3D::kMaxSprites> gSprites;

} // namespace

namespace KilnSprite3D {

void QuadCorners(const KilnOrientation& orientation, float x, float y, float z, float width, float height,
                 float corners[4][3])
{
    const float hw = width * 0.5f;
    const float hh = height * 0.5f;
    const float local[4][2] = {{-hw, hh}, {hw, hh}, {-hw, -hh}, {hw, -hh}};
    for (int i = 0; i < 4; ++i) {
        float vx = local[i][0], vy = local[i][1], vz = 0.0f;
        orientation.Apply(vx, vy, vz);
        corners[i][0] = x + vx;
        corners[i][1] = y + vy;
        corners[i][2] = z + vz;
    }
}

int Create(int vertexCount, int vertexType)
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

bool DrawSquare(int sprite, const KilnOrientation& orientation, float x, float y, float z, float width,
                float height, const RectF* source, uint32_t colour, int flag)
{
    KilnQuadQueue* q = gSprites.Get(sprite);
    if (!q || !source) return false;
    KilnVertex* v = q->Add("KilnSprite3D", sprite);
    if (!v) return false;
    float corners[4][3];
    QuadCorners(orientation, x, y, z, width, height, corners);
    const float us[4] = {source->x, source->x + source->w, source->x, source->x + source->w};
    const float vs[4] = {source->y, source->y, source->y + source->h, source->y + source->h};
    for (int i = 0; i < 4; ++i) {
        float clip[4];
        Kiln3D::TransformPoint(corners[i][0], corners[i][1], corners[i][2], clip);
        // The camera's depth runs 0-1 over -w..w in GL's clip space: z_gl = 2 z - w.
        v[i] = {clip[0], clip[1], 2.0f * clip[2] - clip[3], clip[3], us[i], vs[i], colour};
    }
    return true;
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

} // namespace KilnSprite3D
