// KilnQuadQueue: the draw queue that a 2D or 3D sprite of the game library keeps: quads added
// in order during a frame, closed by UpdateBuffer (commit) and drawn by Draw, emptied by
// ResetBuffer. The queue grows on demand up to its capacity (at least 4096 quads); a quad
// beyond it is dropped, and the first drop of a queue is logged. KilnQuadTable is the slot
// table of queues that both sprite kinds hand out.
#pragma once
#include <vector>

#include "platform/Kiln3D.h"
#include "platform/SlotTable.h"

struct KilnQuadQueue {
    static constexpr int kMinCapacity = 4096;

    std::vector<KilnVertex> vertices; // 4 per quad
    int capacity = kMinCapacity;
    int count = 0;
    int committed = 0;
    int textures[4] = {-1, -1, -1, -1};
    bool fullLogged = false;

    // Room for one more quad: its four vertices, or null when the queue is full.
    KilnVertex* Add(const char* owner, int slot);
    void Reset() { count = committed = 0; }
    void Commit() { committed = count; }
    // Draws the committed quads with the stage-0 texture (untextured without one).
    void Draw() const;
    // Sets a stage's texture, holding a reference to it; stages outside 0-3 do nothing.
    void SetTexture(int stage, int texture);
    // Drops the textures' references and the quads.
    void Clear();
};

// The sprite operations that the 2D and 3D sprites share, over one table of queues. Slot rules
// are SlotTable's: -1, out of range or a free slot does nothing (and reads as no queue).
struct KilnQuadTable {
    static constexpr int kSlots = 1024;

    const char* owner; // names the sprite kind in the log
    SlotTable<KilnQuadQueue, kSlots> queues;

    explicit KilnQuadTable(const char* ownerName) : owner(ownerName) {}

    // A new queue holding at least vertexCount quads; -1 when the table is full.
    int Create(int vertexCount);
    void Release(int slot);
    void ReleaseAll();
    // Room for one more quad of a queue, or null (bad slot or full queue).
    KilnVertex* Add(int slot);
    void SetTexture(int slot, int stage, int texture);
    int GetTexture(int slot, int stage) const;
    void Reset(int slot);
    void Commit(int slot);
    void Draw(int slot) const;
    int QueuedCount(int slot) const;
};
