// The render back end: the mode switch of every drawing operation, the software screen plane
// with its present path, the software sprite table and quad queue, and frame capture.
#include "runtime/CRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Kiln.h"
#include "platform/Kiln3D.h"
#include "platform/KilnLog.h"
#include "platform/KilnSheet.h"
#include "platform/KilnSimple.h"
#include "platform/KilnSprite.h"
#include "platform/KilnSprite3D.h"
#include "platform/KilnTexture.h"
#include "platform/SlotTable.h"
#include "platform/SoftSurface.h"
#include "runtime/CLayerManager.h"
#include "runtime/CRendererText.h"
#include "runtime/SoftRequestQueue.h"
#include "runtime/SystemManager.h"

namespace {

// --- Software state ---------------------------------------------------------------------------

struct SpriteSlot {
    ImageHandle image = -1;
};

// One queued quad. Everything is copied in when the quad is added, except the blend mode, which is
// taken when the sprite is rendered.
struct QuadRequest {
    bool inUse = false;
    int owner = -1;         // the sprite
    ImageHandle image = -1; // the sprite's texture when the quad was added
    RectF source;
    RectF destination;
    float depth = 0.0f;     // kept, not used
    uint32_t colour = 0;
};

// All the software path keeps between calls. 2D and 3D sprites share the one sprite table and the
// one quad queue, so here a handle number stands for one sprite whichever kind it was created as.
struct SoftState {
    SoftPlane screen;
    SoftTextDrawer text;
    int blendMode = BlendAlpha;
    SlotTable<SpriteSlot, CRenderer::kSoftSpriteCount> sprites;
    SoftRequestQueue<QuadRequest, CRenderer::kSoftQuadCount, CRenderer::kSoftSpriteCount> quads;
    bool presentFailed = false; // told once in the log
};

// Built at first use and never deleted, so no destructor runs on it at exit and a late caller
// still finds it whole.
SoftState& Soft()
{
    static SoftState* state = new SoftState; // lives until the process exits
    return *state;
}

// Asked again on every operation. A sprite handle made under one setting belongs to that back
// end's table and means nothing to the other.
bool UseLibrary() { return SystemManager::UseDirect3D != 0; }

SoftSurface& ScreenSurface() { return Soft().screen.Surface(); }

uint8_t Alpha(uint32_t colour) { return static_cast<uint8_t>(colour >> 24); }

// The integer box of a float rectangle: left and top truncated, right and bottom the truncated
// sums with the truncated corner.
SoftRect ToBox(float x, float y, float w, float h)
{
    SoftRect r;
    r.left = SoftTrunc(x);
    r.top = SoftTrunc(y);
    // Added to the truncated corner, not to x: x 10.7 with w 5.5 gives left 10 and right 15, where
    // the untruncated sum 16.2 would give 16. The sum is made in double because a float cannot
    // hold every int exactly.
    r.right = SoftTrunc(static_cast<double>(r.left) + w);
    r.bottom = SoftTrunc(static_cast<double>(r.top) + h);
    return r;
}

// --- Software blends the kit has no blit for -------------------------------------------------

enum class PixelOp { Multiply, Invert };

uint32_t Combine(uint32_t d, uint32_t s, PixelOp op)
{
    // The destination keeps its top byte, and the top byte of s is ignored.
    uint32_t out = d & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t dc = (d >> shift) & 0xFF;
        const uint32_t sc = (s >> shift) & 0xFF;
        const uint32_t base = op == PixelOp::Multiply ? dc : 255 - dc;
        // Adding 127 rounds to the nearest level instead of down. With d 100 and s 130, Multiply
        // gives (13000 + 127) / 255 = 51, where plain division gives 50; Invert starts from 155
        // and gives 79.
        out |= ((base * sc + 127) / 255) << shift;
    }
    return out;
}

// The source box stretched (nearest pixel) to w x h at (x, y), combined with the destination
// by op; colour-keyed pixels of a source without alpha are skipped, as in the kit's blits.
void BlendSurface(SoftSurface& dst, const SoftSurface& src, SoftRect box, int x, int y, int w, int h, PixelOp op)
{
    if (!dst.HasImage() || !src.HasImage() || w <= 0 || h <= 0) return;
    const int bw = box.right - box.left;
    const int bh = box.bottom - box.top;
    if (bw <= 0 || bh <= 0) return;
    const bool keyed = !src.HasAlpha() && src.HasColorKey();
    // The top byte is masked off here and in the comparison below, so a key matches on colour
    // alone.
    const uint32_t key = src.ColorKey() & 0xFFFFFF;
    // The loops are clipped to the destination, but the source position is still worked out from
    // the unclipped x and y, so a box partly off the screen shows its proper part and is not
    // squeezed. The far edge is summed in 64 bits and capped before the cast, since x + w may not
    // fit an int.
    const int x0 = std::max(0, x), x1 = std::min(dst.Width(), static_cast<int>(std::min<int64_t>(int64_t(x) + w, kSoftCoordMax)));
    const int y0 = std::max(0, y), y1 = std::min(dst.Height(), static_cast<int>(std::min<int64_t>(int64_t(y) + h, kSoftCoordMax)));
    for (int py = y0; py < y1; ++py) {
        // The product is made in 64 bits because offset times box height can outgrow an int. Ten
        // source rows drawn 4 high are sampled at rows 0, 2, 5 and 7.
        const int sy = box.top + static_cast<int>(int64_t(py - y) * bh / h);
        // A box reaching outside the source leaves those destination pixels as they were; edge
        // pixels are not repeated.
        if (sy < 0 || sy >= src.Height()) continue;
        const uint32_t* srow = src.Row(sy);
        uint32_t* drow = dst.Row(py);
        for (int px = x0; px < x1; ++px) {
            const int sx = box.left + static_cast<int>(int64_t(px - x) * bw / w);
            if (sx < 0 || sx >= src.Width()) continue;
            const uint32_t s = srow[sx];
            if (keyed && (s & 0xFFFFFF) == key) continue;
            drow[px] = Combine(drow[px], s, op);
        }
    }
}

// The box combined with one colour by op (fills in blend mode 4).
void BlendBox(SoftSurface& dst, SoftRect box, uint32_t rgb, PixelOp op)
{
    // An empty or reversed box, or one wholly off the surface, leaves the loops nothing to do, so
    // callers need not check it.
    const int x0 = std::max(0, box.left), x1 = std::min(dst.Width(), box.right);
    const int y0 = std::max(0, box.top), y1 = std::min(dst.Height(), box.bottom);
    for (int py = y0; py < y1; ++py) {
        uint32_t* row = dst.Row(py);
        for (int px = x0; px < x1; ++px) row[px] = Combine(row[px], rgb, op);
    }
}

// --- Software drawing -----------------------------------------------------------------------

const SoftSurface* PlaneSurface(ImageHandle image)
{
    // Null stands for both an unknown plane and a plane without an image. The software drawing
    // functions test for it and draw nothing. The surface still belongs to its plane, so the
    // pointer is for use at once and not for keeping.
    SoftPlane* plane = CLayerManager::GetPlane(image);
    if (!plane || !plane->Surface().HasImage()) return nullptr;
    return &plane->Surface();
}

void SoftFill(const RectF& rect, uint32_t colour)
{
    SoftSurface& screen = ScreenSurface();
    const SoftRect box = ToBox(rect.x, rect.y, rect.w, rect.h);
    const uint32_t rgb = colour & 0xFFFFFF;
    const int a = Alpha(colour);
    // Tested before the colour, because inversion works with any rgb while the branches below
    // choose by black or white. Moved after them, a black or white fill in this mode would fade or
    // brighten the box instead.
    if (Soft().blendMode == BlendInvert) {
        // As the library's INVDESTCOLOR / ZERO: each channel c becomes (255 - c) x rgb / 255;
        // white inverts the box whatever the alpha.
        BlendBox(screen, box, rgb, PixelOp::Invert);
        return;
    }
    if (rgb == 0) {
        // Black at alpha a keeps (256 - a) / 256 of each channel: alpha 0 changes nothing and
        // alpha 255 gives black, as alpha blending would.
        screen.Fade(&box, 256 - a);
    } else if (rgb == 0xFFFFFF) {
        screen.AddColor(&box, a);
    }
}

// Draws the whole image into the box at (x, y). The blend mode plays no part here: in the software
// path it steers fills and sprite quads, while images go by the alpha of their colour. Its red,
// green and blue are not used.
void SoftDrawWhole(ImageHandle image, int x, int y, int w, int h, uint32_t colour)
{
    const SoftSurface* src = PlaneSurface(image);
    const int a = Alpha(colour);
    if (!src || a == 0) return;
    const SoftRect box{0, 0, src->Width(), src->Height()};
    ScreenSurface().BltConstAlpha(*src, box, x, y, w, h, a);
}

void SoftDrawScaled(ImageHandle image, float x, float y, float scale, uint32_t colour)
{
    const SoftSurface* src = PlaneSurface(image);
    if (!src) return;
    const int w = src->Width();
    const int h = src->Height();
    const int sw = SoftTrunc(static_cast<double>(w) * scale);
    const int sh = SoftTrunc(static_cast<double>(h) * scale);
    // Half the growth is taken off each side, so the image scales about its centre. A width of 100
    // at scale 1.5 becomes 150 and starts 25 left of x; at scale 0.5 it becomes 50, the difference
    // is negative, and it starts 25 right of x.
    SoftDrawWhole(image, SoftTrunc(x - (sw - w) / 2), SoftTrunc(y - (sh - h) / 2), sw, sh, colour);
}

// --- Software sprites -------------------------------------------------------------------------

bool SoftSpriteExists(int sprite) { return Soft().sprites.IsUsed(sprite); }

int SoftCreateSprite() { return Soft().sprites.Alloc(); }

void SoftFreeQuads(int sprite) { Soft().quads.FreeOf(sprite); }

void SoftReleaseSprite(int sprite)
{
    if (!SoftSpriteExists(sprite)) return;
    // Quads are found by their sprite's number, so any left in the queue would be drawn by the
    // next sprite to be given that number.
    SoftFreeQuads(sprite);
    Soft().sprites.Free(sprite);
}

bool SoftQueueQuad(int sprite, const RectF& destination, float depth, const RectF& source, uint32_t colour)
{
    // Refusing a released handle here, together with the freeing of quads on release, keeps the
    // queue free of quads without a live sprite.
    if (!SoftSpriteExists(sprite)) return false;
    SoftState& s = Soft();
    QuadRequest* q = s.quads.Take(sprite);
    if (!q) {
        // The message is written for the first drop only, as a full queue could otherwise log once
        // for every further quad. The caller still gets false for each one.
        if (s.quads.FirstDrop())
            KilnLog::Error("CRenderer: the sprite quad queue is full (%d quads); further quads are dropped",
                           CRenderer::kSoftQuadCount);
        return false;
    }
    // Get needs no null check, since the sprite was found to exist above. Taking the image now
    // lets one sprite hold quads of several textures: setting a new one affects only the quads
    // added later.
    q->image = s.sprites.Get(sprite)->image;
    q->source = source;
    q->destination = destination;
    q->depth = depth;
    q->colour = colour;
    return true;
}

void SoftRenderQuad(const QuadRequest& q, int blendMode)
{
    // The handle is resolved when drawing, not when queuing, so a quad whose image has no plane by
    // now is skipped.
    const SoftSurface* src = PlaneSurface(q.image);
    if (!src) return;
    const SoftRect box = ToBox(q.source.x, q.source.y, q.source.w, q.source.h);
    int w = SoftTrunc(q.destination.w);
    // Only the width's sign carries a meaning. A negative height is taken as its size, with y
    // still the top edge.
    const int h = std::abs(SoftTrunc(q.destination.h));
    const bool mirrored = w < 0;
    int x = SoftTrunc(q.destination.x);
    // With a negative width x is the right edge. For x 100 and width -30 the box becomes 30 wide
    // from 70, so the blits below get a positive size and a left edge.
    if (mirrored) {
        w = -w;
        x -= w;
    }
    const int y = SoftTrunc(q.destination.y);
    SoftSurface& screen = ScreenSurface();
    // Only the additive blit has a mirrored form here; in the other modes a negative width just
    // moves the box. Only the default case reads the quad's colour, and of that only the alpha.
    switch (blendMode) {
    case BlendAdd:
        if (mirrored) screen.BltAddMirror(*src, box, x, y, w, h);
        else screen.BltAdd(*src, box, x, y, w, h);
        break;
    case BlendMultiply: BlendSurface(screen, *src, box, x, y, w, h, PixelOp::Multiply); break;
    case BlendInvert: BlendSurface(screen, *src, box, x, y, w, h, PixelOp::Invert); break;
    default: screen.BltConstAlpha(*src, box, x, y, w, h, Alpha(q.colour)); break;
    }
}

void SoftRenderSprite(int sprite)
{
    if (sprite < 0 || sprite >= CRenderer::kSoftSpriteCount) return;
    SoftState& s = Soft();
    // Every quad of the sprite is drawn in the blend mode set now, whatever it was when the quad
    // was queued. The mode must therefore be set before the sprite is rendered.
    s.quads.ForEachOf(sprite, [&s](const QuadRequest& q) { SoftRenderQuad(q, s.blendMode); });
}

// The 3D quad's centre and size projected through the camera the library uses; the 2D quad
// covers the same screen box. Quads reaching the camera's near plane are dropped.
bool SoftQueueQuad3D(int sprite, float x, float y, float z, float width, float height, const RectF& source,
                     uint32_t colour)
{
    const float hw = std::abs(width) * 0.5f;
    const float hh = std::abs(height) * 0.5f;
    float left = 0, top = 0, right = 0, bottom = 0;
    const float cx[2] = {x - hw, x + hw};
    const float cy[2] = {y - hh, y + hh};
    for (int i = 0; i < 4; ++i) {
        float sx = 0, sy = 0;
        // Bit 0 of i picks the left or right side and bit 1 the y side, which covers the four
        // corners. One corner that cannot be projected drops the whole quad, and nothing has been
        // queued by then.
        if (!Kiln3D::ProjectPoint(cx[i & 1], cy[i >> 1], z, &sx, &sy, nullptr)) return false;
        // The first corner seeds all four bounds. Starting from the zeros above would stretch
        // every box to the screen's origin. Taking the minimum and maximum of the corners also
        // makes the result independent of which way the projection turns the y axis.
        if (i == 0) {
            left = right = sx;
            top = bottom = sy;
        }
        left = std::min(left, sx);
        right = std::max(right, sx);
        top = std::min(top, sy);
        bottom = std::max(bottom, sy);
    }
    // The pixels whose centres the projected box covers, as the library's rasteriser takes them.
    const float l = std::ceil(left - 0.5f), r = std::ceil(right - 0.5f);
    // For a top of 10.3 and a bottom of 20.6 this gives 10 and 21: rows 10 to 20, whose centres
    // run from 10.5 to 20.5. Quads that share an edge so neither overlap nor leave a gap.
    const float t = std::ceil(top - 0.5f), b = std::ceil(bottom - 0.5f);
    RectF destination{l, t, r - l, b - t};
    if (width < 0) {
        // Negative width: the quad is placed from its right edge and mirrored (additive mode).
        destination.x = r;
        // SoftRenderQuad turns this back. With l 20 and r 50 the quad is queued at x 50 with width
        // -30, and is drawn 30 wide from 20.
        destination.w = -(r - l);
    }
    return SoftQueueQuad(sprite, destination, 32767.0f, source, colour);
}

// --- Present and capture ---------------------------------------------------------------------

// The screen plane shown with one copy into the window's surface.
void SoftPresent()
{
    SoftState& s = Soft();
    std::string error;
    if (ScreenSurface().PresentTo(Kiln::GetWindowHandle(), &error)) return;
    if (!s.presentFailed) KilnLog::Error("CRenderer: the frame could not be shown in the window: %s", error.c_str());
    // Stays set after a later success, so a window that fails on and off does not fill the log.
    // Shutdown clears it.
    s.presentFailed = true;
}

// Falls back to 640 x 480 while the platform layer reports no size, so the screen surface is not
// created empty.
int ScreenWidth() { return Kiln::GetScreenWidth() > 0 ? Kiln::GetScreenWidth() : 640; }
int ScreenHeight() { return Kiln::GetScreenHeight() > 0 ? Kiln::GetScreenHeight() : 480; }

} // namespace

namespace CRenderer {

void Init()
{
    SoftState& s = Soft();
    if (!UseLibrary()) {
        CLayerManager::Reset();
        s.screen.Surface().SetDibSectionMode(1);
        s.screen.Surface().Create(ScreenWidth(), ScreenHeight());
        s.text.SetQuality(4);
        ResetText();
        // Every software sprite handle from before this call is dead afterwards, and its quads are
        // gone with it. Callers have to create their sprites again after Init.
        s.quads.Clear();
        s.sprites.Clear();
    }
    // Outside the branch, because either back end has to start in alpha blending.
    SetBlendMode(BlendAlpha);
}

void Shutdown()
{
    SoftState& s = Soft();
    s.presentFailed = false;
    // Only the screen image is freed. The sprites and queued quads stay in their tables until the
    // next software Init clears them.
    s.screen.Surface().FreeImage();
}

void SetBlendMode(int mode)
{
    if (UseLibrary()) Kiln3D::SetBlendingType(mode);
    else Soft().blendMode = mode;
}

bool Clear(int flags, uint32_t colour, float depth, int stencil, const RectF* rect)
{
    if (UseLibrary()) return Kiln3D::Clear(flags, colour, depth, stencil, rect);
    SoftSurface& screen = ScreenSurface();
    // In software there is only a colour plane, so flags, depth and stencil have no effect, and
    // the colour's alpha is dropped. A null rect clears the whole screen.
    if (rect) {
        const SoftRect box = ToBox(rect->x, rect->y, rect->w, rect->h);
        screen.Fill(&box, colour & 0xFFFFFF);
    } else {
        screen.Fill(nullptr, colour & 0xFFFFFF);
    }
    return true;
}

bool FillRect(const RectF* rect, int angle, const RectF* sources, uint32_t colour, const int* textures,
              int textureCount)
{
    if (UseLibrary()) return KilnSimple::DrawRect(rect, angle, sources, colour, textures, textureCount);
    if (rect) SoftFill(*rect, colour);
    // The software path needs a rect and reports false without one; true means a rect was given,
    // not that pixels changed.
    return rect != nullptr;
}

void DrawImage(ImageHandle image, float x, float y, uint32_t colour)
{
    if (UseLibrary()) {
        KilnSheet::Draw(image, x, y, colour);
        return;
    }
    if (const SoftSurface* src = PlaneSurface(image))
        SoftDrawWhole(image, SoftTrunc(x), SoftTrunc(y), src->Width(), src->Height(), colour);
}

void DrawImageScaled(ImageHandle image, float x, float y, float scale, uint32_t colour)
{
    if (UseLibrary()) KilnSheet::DrawScale(image, x, y, scale, colour);
    else SoftDrawScaled(image, x, y, scale, colour);
}

void DrawImageRotated(ImageHandle image, float x, float y, int angle, float scale, float centreX, float centreY,
                      uint32_t colour)
{
    // The software path draws the image upright: angle and centre are not used, and scaling goes
    // about the image's own centre.
    if (UseLibrary()) KilnSheet::DrawRotate(image, x, y, angle, scale, centreX, centreY, colour);
    else SoftDrawScaled(image, x, y, scale, colour);
}

void DrawTexture(ImageHandle image, const RectF* destination, const RectF* source, uint32_t colour)
{
    if (UseLibrary()) {
        KilnTexture::SimpleDraw(image, destination, source, colour);
        return;
    }
    const SoftSurface* src = PlaneSurface(image);
    const int a = Alpha(colour);
    if (!src || !destination || !source || a == 0) return;
    const SoftRect box = ToBox(source->x, source->y, source->w, source->h);
    ScreenSurface().BltConstAlpha(*src, box, SoftTrunc(destination->x), SoftTrunc(destination->y),
                                  std::abs(SoftTrunc(source->w)), SoftTrunc(source->h), a);
}

void Present()
{
    // With the library on, this function shows nothing itself and only serves the capture below.
    // In software the capture reads the screen plane, not the window, so a frame that could not be
    // shown can still be saved.
    if (!UseLibrary()) SoftPresent();
    if (const char* path = Kiln::CapturePath()) {
        if (!SaveFrame(path)) {
            KilnLog::Error("CRenderer: the frame could not be saved to %s", path);
            Kiln::ReportCaptureFailure(path);
        }
    }
}

// --- Sprites -------------------------------------------------------------------------------

SpriteHandle CreateSprite(int vertexCount, int vertexType, int sort)
{
    if (UseLibrary()) return KilnSprite::Create(vertexCount, vertexType, sort);
    // The software table needs no vertex buffer, so the arguments are not used. Sprites made by
    // CreateSprite3D come from the same table.
    return SoftCreateSprite();
}

Sprite3DHandle CreateSprite3D(int vertexCount, int vertexType)
{
    if (UseLibrary()) return KilnSprite3D::Create(vertexCount, vertexType);
    return SoftCreateSprite();
}

void SetSpriteTexture(SpriteHandle sprite, int stage, ImageHandle image)
{
    // In software a sprite has one texture and the stage is ignored, so the last image set wins.
    // An unknown handle changes nothing.
    if (UseLibrary()) KilnSprite::SetTexture(sprite, stage, image);
    else if (SpriteSlot* slot = Soft().sprites.Get(sprite)) slot->image = image;
}

void SetSprite3DTexture(Sprite3DHandle sprite, int stage, ImageHandle image)
{
    if (UseLibrary()) KilnSprite3D::SetTexture(sprite, stage, image);
    else if (SpriteSlot* slot = Soft().sprites.Get(sprite)) slot->image = image;
}

void ReleaseSprite(SpriteHandle sprite)
{
    if (UseLibrary()) KilnSprite::Release(sprite);
    else SoftReleaseSprite(sprite);
}

void ReleaseSprite3D(Sprite3DHandle sprite)
{
    if (UseLibrary()) KilnSprite3D::Release(sprite);
    else SoftReleaseSprite(sprite);
}

void ResetSprite(SpriteHandle sprite)
{
    // The sprite keeps its slot and texture, so it can be filled again at once; only its queued
    // quads go.
    if (UseLibrary()) KilnSprite::ResetBuffer(sprite);
    else if (SoftSpriteExists(sprite)) SoftFreeQuads(sprite);
}

void ResetSprite3D(Sprite3DHandle sprite)
{
    if (UseLibrary()) KilnSprite3D::ResetBuffer(sprite);
    else if (SoftSpriteExists(sprite)) SoftFreeQuads(sprite);
}

void CommitSprite(SpriteHandle sprite)
{
    // Software quads can be drawn as soon as they are queued, so there is nothing to commit.
    if (UseLibrary()) KilnSprite::UpdateBuffer(sprite);
}

void CommitSprite3D(Sprite3DHandle sprite)
{
    if (UseLibrary()) KilnSprite3D::UpdateBuffer(sprite);
}

bool DrawSprite(SpriteHandle sprite, const RectF* destination, float depth, const RectF* source, uint32_t colour,
                int stages)
{
    if (UseLibrary()) return KilnSprite::DrawSquare(sprite, destination, depth, source, colour, stages);
    if (!destination || !source) return false;
    return SoftQueueQuad(sprite, *destination, depth, *source, colour);
}

bool DrawSpriteRotated(SpriteHandle sprite, const RectF* destination, float depth, const RectF* source,
                       uint32_t colour, int angle)
{
    if (UseLibrary()) return KilnSprite::DrawRotate(sprite, destination, depth, source, colour, angle);
    if (!destination || !source) return false;
    // The angle is not passed on: in software the quad is drawn upright in its destination box.
    return SoftQueueQuad(sprite, *destination, depth, *source, colour);
}

bool DrawSprite3D(Sprite3DHandle sprite, const KilnOrientation& orientation, float x, float y, float z,
                  float width, float height, const RectF* source, uint32_t colour, int flag)
{
    if (UseLibrary())
        return KilnSprite3D::DrawSquare(sprite, orientation, x, y, z, width, height, source, colour, flag);
    if (!source || !SoftSpriteExists(sprite)) return false;
    return SoftQueueQuad3D(sprite, x, y, z, width, height, *source, colour);
}

void RenderSprite(SpriteHandle sprite)
{
    if (UseLibrary()) KilnSprite::Draw(sprite);
    else SoftRenderSprite(sprite);
}

void RenderSprite3D(Sprite3DHandle sprite)
{
    if (UseLibrary()) KilnSprite3D::Draw(sprite);
    else SoftRenderSprite(sprite);
}

// --- Shared state ----------------------------------------------------------------------------

SoftPlane& ScreenPlane() { return Soft().screen; }
SoftTextDrawer& TextDrawer() { return Soft().text; }

int CountQueuedQuads(SpriteHandle sprite)
{
    if (UseLibrary()) {
        const int n = KilnSprite::GetQueuedCount(sprite);
        // The caller does not say which kind of sprite it holds, so the 3D count is asked when the
        // 2D one is zero. In software one queue serves both kinds.
        return n ? n : KilnSprite3D::GetQueuedCount(sprite);
    }
    return Soft().quads.CountOf(sprite);
}

bool ReadFrame(uint32_t* out, int width, int height)
{
    if (!out || width <= 0 || height <= 0) return false;
    if (UseLibrary()) return Kiln3D::ReadPixels(out, width, height);
    const SoftSurface& screen = ScreenSurface();
    if (!screen.HasImage()) return false;
    const int w = std::min(width, screen.Width());
    const int h = std::min(height, screen.Height());
    // Rows in out are width pixels apart even when the screen is narrower. With width 800 and a
    // 640-pixel screen, row 2 starts at 1600 and the last 160 pixels of each row are left as they
    // were, as are rows below the screen.
    for (int y = 0; y < h; ++y) std::copy(screen.Row(y), screen.Row(y) + w, out + static_cast<size_t>(y) * width);
    return true;
}

bool SaveFrame(const char* path)
{
    if (!path) return false;
    if (!UseLibrary()) return Soft().screen.Save(path);
    int w = 0, h = 0;
    Kiln3D::GetBackBufferSize(&w, &h);
    // The back buffer is read into a temporary plane so that both back ends save through the same
    // code. The plane has to be created at exactly the back buffer's size before ReadPixels fills
    // it.
    SoftPlane frame;
    if (w <= 0 || h <= 0 || !frame.Surface().CreateImage(w, h)) return false;
    if (!Kiln3D::ReadPixels(frame.Surface().Pixels(), w, h)) return false;
    return frame.Save(path);
}

} // namespace CRenderer
