// Filled rectangles through the device's quad path.
#include "platform/KilnSimple.h"

#include "platform/Kiln3D.h"
#include "platform/KilnTexture.h"

namespace KilnSimple {

// Draws one rectangle at once as a single quad. The corners are turned about the rectangle's
// centre first and serve both the textured and the plain way.
bool DrawRect(const RectF* rect, int angle, const RectF* sources, uint32_t colour, const int* textures,
              int textureCount)
{
    if (!rect) return false;
    float xs[4], ys[4];
    Kiln3D::TurnBox(rect->x, rect->y, rect->w, rect->h, angle, rect->x + rect->w * 0.5f,
                    rect->y + rect->h * 0.5f, xs, ys);
    KilnVertex v[4];
    const int texture = textureCount > 0 && textures ? textures[0] : -1;
    // Without a texture slot in use and a source box the rectangle is drawn in flat colour, with
    // GL name 0 and no texture size, and the call still returns true.
    if (texture >= 0 && sources && KilnTexture::IsValid(texture)) {
        const RectF& s = sources[0];
        Kiln3D::MakeScreenQuad(v, xs, ys, s.x, s.y, s.x + s.w, s.y + s.h, colour);
        Kiln3D::DrawQuads(v, 1, KilnTexture::GetGLName(texture), KilnTexture::GetWidth(texture),
                          KilnTexture::GetHeight(texture));
    } else {
        Kiln3D::MakeScreenQuad(v, xs, ys, 0.0f, 0.0f, 0.0f, 0.0f, colour);
        Kiln3D::DrawQuads(v, 1, 0, 0, 0);
    }
    return true;
}

} // namespace KilnSimple
