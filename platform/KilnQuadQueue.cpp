// The quad queue and the table of queues shared by the 2D and 3D sprites.
#include "platform/KilnQuadQueue.h"

#include <algorithm>

#include "platform/KilnLog.h"
#include "platform/KilnTexture.h"

KilnVertex* KilnQuadQueue::Add(const char* owner, int slot)
{
    if (count >= capacity) {
        if (!fullLogged) {
            KilnLog::Error("%s [ No.%d ] : the quad queue is full (%d quads); further quads are dropped", owner,
                           slot, capacity);
            fullLogged = true;
        }
        return nullptr;
    }
    const size_t need = static_cast<size_t>(count + 1) * 4;
    if (vertices.size() < need) vertices.resize(std::max(need, vertices.size() * 2));
    return &vertices[static_cast<size_t>(count++) * 4];
}

void KilnQuadQueue::Draw() const
{
    if (committed <= 0) return;
    const int texture = textures[0];
    Kiln3D::DrawQuads(vertices.data(), committed, KilnTexture::GetGLName(texture), KilnTexture::GetWidth(texture),
                      KilnTexture::GetHeight(texture));
}

void KilnQuadQueue::SetTexture(int stage, int texture)
{
    if (stage < 0 || stage > 3) return;
    if (texture == textures[stage]) return;
    KilnTexture::AddRef(texture);
    KilnTexture::Release(textures[stage]);
    textures[stage] = KilnTexture::IsValid(texture) ? texture : -1;
}

void KilnQuadQueue::Clear()
{
    for (int& t : textures) {
        KilnTexture::Release(t);
        t = -1;
    }
    vertices.clear();
    vertices.shrink_to_fit();
    Reset();
    fullLogged = false;
}

int KilnQuadTable::Create(int vertexCount)
{
    const int slot = queues.Alloc();
    if (slot >= 0) queues.Get(slot)->capacity = std::max(KilnQuadQueue::kMinCapacity, vertexCount);
    return slot;
}

void KilnQuadTable::Release(int slot)
{
    KilnQuadQueue* q = queues.Get(slot);
    if (!q) return;
    q->Clear();
    queues.Free(slot);
}

void KilnQuadTable::ReleaseAll()
{
    for (int i = 0; i < kSlots; ++i) Release(i);
}

KilnVertex* KilnQuadTable::Add(int slot)
{
    KilnQuadQueue* q = queues.Get(slot);
    return q ? q->Add(owner, slot) : nullptr;
}

void KilnQuadTable::SetTexture(int slot, int stage, int texture)
{
    if (KilnQuadQueue* q = queues.Get(slot)) q->SetTexture(stage, texture);
}

int KilnQuadTable::GetTexture(int slot, int stage) const
{
    const KilnQuadQueue* q = queues.Get(slot);
    return q && stage >= 0 && stage < 4 ? q->textures[stage] : -1;
}

void KilnQuadTable::Reset(int slot)
{
    if (KilnQuadQueue* q = queues.Get(slot)) q->Reset();
}

void KilnQuadTable::Commit(int slot)
{
    if (KilnQuadQueue* q = queues.Get(slot)) q->Commit();
}

void KilnQuadTable::Draw(int slot) const
{
    if (const KilnQuadQueue* q = queues.Get(slot)) q->Draw();
}

int KilnQuadTable::QueuedCount(int slot) const
{
    const KilnQuadQueue* q = queues.Get(slot);
    return q ? q->count : 0;
}

