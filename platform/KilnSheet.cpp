// The sheet table: each sheet is one texture drawn whole.
#include "platform/KilnSheet.h"

#include "platform/Kiln3D.h"
#include "platform/KilnTexture.h"
#include "platform/SlotTable.h"

namespace {

// Pairs slot numbers with whole textures and draws each picture as one quad, sent at once with no
// queue. Creation makes the texture first and takes a slot second; the drawing calls look the
// texture up, work out four screen corners and pass them to one shared helper. A sheet holds one
// reference to its texture, given back before its slot is freed.
struct Sheet {
    int texture = -1;
};

SlotTable<Sheet, KilnSheet::kMaxSheets> gSheets;

// Corners come in the order top-left, top-right, bottom-left, bottom-right. The source box is the
// texture's full size in texels, whatever area the corners span.
void DrawCorners(int texture, const float xs[4], const float ys[4], uint32_t colour)
{
    const int w = KilnTexture::GetWidth(texture);
    const int h = KilnTexture::GetHeight(texture);
    KilnVertex v[4];
    Kiln3D::MakeScreenQuad(v, xs, ys, 0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), colour);
    Kiln3D::DrawQuads(v, 1, KilnTexture::GetGLName(texture), w, h);
}

} // namespace

namespace KilnSheet {

int CreateFromMemory(const void* data, size_t size, int format, uint32_t colourKey)
{
    const int texture = KilnTexture::CreateFromMemory(data, size, format, colourKey);
    if (texture < 0) return -1;
    const int slot = gSheets.Alloc();
    if (slot < 0) {
        // No slot will hold this reference, so it is given back here; otherwise the texture would
        // stay in its table with no owner.
        KilnTexture::Release(texture);
        return -1;
    }
    gSheets.Get(slot)->texture = texture;
    return slot;
}

void Release(int sheet)
{
    Sheet* s = gSheets.Get(sheet);
    if (!s) return;
    KilnTexture::Release(s->texture);
    gSheets.Free(sheet);
}

void ReleaseAll()
{
    for (int i = 0; i < kMaxSheets; ++i) Release(i);
}

bool IsValid(int sheet) { return gSheets.Get(sheet) != nullptr; }

int GetTexture(int sheet)
{
    const Sheet* s = gSheets.Get(sheet);
    return s ? s->texture : -1;
}

int GetWidth(int sheet) { return KilnTexture::GetWidth(GetTexture(sheet)); }
int GetHeight(int sheet) { return KilnTexture::GetHeight(GetTexture(sheet)); }

void DrawScale(int sheet, float x, float y, float scale, uint32_t colour)
{
    const int texture = GetTexture(sheet);
    if (texture < 0) return;
    const float w = static_cast<float>(KilnTexture::GetWidth(texture));
    const float h = static_cast<float>(KilnTexture::GetHeight(texture));
    // Half of the size lost goes to each side, which keeps the centre still: w = 100 at scale 0.5
    // puts left at x + 25 with a width of 50. Above scale 1 the offset is negative.
    const float left = x + (w - w * scale) * 0.5f;
    const float top = y + (h - h * scale) * 0.5f;
    const float xs[4] = {left, left + w * scale, left, left + w * scale};
    const float ys[4] = {top, top, top + h * scale, top + h * scale};
    DrawCorners(texture, xs, ys, colour);
}

// Scale 1 leaves the box exactly at (x, y) with the picture's size.
void Draw(int sheet, float x, float y, uint32_t colour) { DrawScale(sheet, x, y, 1.0f, colour); }

void DrawRotate(int sheet, float x, float y, int angle, float scale, float centreX, float centreY,
                uint32_t colour)
{
    const int texture = GetTexture(sheet);
    if (texture < 0) return;
    const float w = static_cast<float>(KilnTexture::GetWidth(texture));
    const float h = static_cast<float>(KilnTexture::GetHeight(texture));
    // The pivot is measured from the unscaled corner, so it stays put at any scale. With x = 10,
    // centreX = 20 and scale 2, px is 30 and left becomes 30 - 20 * 2 = -10.
    const float px = x + centreX;
    const float py = y + centreY;
    // Scale about the pivot first, then turn about it.
    const float left = px + (x - px) * scale;
    const float top = py + (y - py) * scale;
    float xs[4], ys[4];
    Kiln3D::TurnBox(left, top, w * scale, h * scale, angle, px, py, xs, ys);
    DrawCorners(texture, xs, ys, colour);
}

} // namespace KilnSheet
