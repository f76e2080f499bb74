// The 3D sprite table: quads placed in the world, turned to clip space through the camera
// when they are added.
#include "platform/KilnSprite3D.h"

#include "platform/Kiln3D.h"
#include "platform/KilnQuadQueue.h"

namespace {

// Places quads in the world, turns their corners to clip space and queues the result per sprite.
// The camera is applied while a quad is added, so it must be set before DrawSquare; changing it
// later does not move quads already queued. Reset, add, commit and draw follow one another as for
// the 2D sprites.
KilnQuadTable gSprites("KilnSprite3D");
static_assert(KilnQuadTable::kSlots == KilnSprite3D::kMaxSprites);

} // namespace

namespace KilnSprite3D {

void QuadCorners(const KilnOrientation& orientation, float x, float y, float z, float width, float height,
                 float corners[4][3])
{
    const float hw = width * 0.5f;
    const float hh = height * 0.5f;
    // The corners are laid out around the origin so that the orientation turns them about the
    // quad's centre; the position is added afterwards. Unturned, width 4 at x = 10 spans 8 to 12.
    const float local[4][2] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}, {hw, hh}};
    for (int i = 0; i < 4; ++i) {
        float vx = local[i][0], vy = local[i][1], vz = 0.0f;
        orientation.Apply(vx, vy, vz);
        corners[i][0] = x + vx;
        corners[i][1] = y + vy;
        corners[i][2] = z + vz;
    }
}

int Create(int vertexCount, int vertexType) { return gSprites.Create(vertexCount); }
void Release(int sprite) { gSprites.Release(sprite); }
void ReleaseAll() { gSprites.ReleaseAll(); }
bool IsValid(int sprite) { return gSprites.queues.IsUsed(sprite); }

void SetTexture(int sprite, int stage, int texture) { gSprites.SetTexture(sprite, stage, texture); }
int GetTexture(int sprite, int stage) { return gSprites.GetTexture(sprite, stage); }

void ResetBuffer(int sprite) { gSprites.Reset(sprite); }
void UpdateBuffer(int sprite) { gSprites.Commit(sprite); }

bool DrawSquare(int sprite, const KilnOrientation& orientation, float x, float y, float z, float width,
                float height, const RectF* source, uint32_t colour, int flag)
{
    if (!source) return false;
    KilnVertex* v = gSprites.Add(sprite);
    if (!v) return false;
    float corners[4][3];
    QuadCorners(orientation, x, y, z, width, height, corners);
    // The texels follow the corner order of QuadCorners. A negative width swaps left and right
    // corners but not these, which is what mirrors the picture.
    const float us[4] = {source->x, source->x + source->w, source->x, source->x + source->w};
    const float vs[4] = {source->y, source->y, source->y + source->h, source->y + source->h};
    for (int i = 0; i < 4; ++i) {
        float clip[4];
        // The point keeps its w instead of being divided by it. For the depth below, z = 0 becomes
        // -w, z = w / 2 becomes 0 and z = w stays w.
        Kiln3D::TransformPoint(corners[i][0], corners[i][1], corners[i][2], clip);
        // The camera's depth runs 0-1 over -w..w in GL's clip space: z_gl = 2 z - w.
        v[i] = {clip[0], clip[1], 2.0f * clip[2] - clip[3], clip[3], us[i], vs[i], colour};
    }
    return true;
}

void Draw(int sprite) { gSprites.Draw(sprite); }

int GetQueuedCount(int sprite) { return gSprites.QueuedCount(sprite); }

} // namespace KilnSprite3D
