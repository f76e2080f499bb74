// The OpenGL device behind the library's Direct3D mode: the context itself, clears, the five
// blend states, texture sizes and sampling, sprite queues and slot rules.
#include <epoxy/gl.h>

#include <cstring>

#include "RenderFixture.h"
#include "platform/Kiln3D.h"
#include "platform/KilnSimple.h"
#include "platform/KilnSprite.h"
#include "platform/KilnSprite3D.h"
#include "platform/KilnTexture.h"
#include "runtime/CRenderer.h"

namespace {

// Drives the OpenGL device directly through Kiln3D, KilnTexture, KilnSimple and the sprite
// classes, then checks return values or pixels read back with ReadFrame. SetUp starts the library
// path for every test. The blend mode is state shared by the whole device, so tests that change it
// set it back to 1 at the end. Sprite tests follow a fixed order: create, set a texture if one is
// needed, queue quads, commit with UpdateBuffer, then Draw.
class KilnDeviceTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        StartPath(true);
    }
};

// Picks one 8-bit channel out of a colour: shift 0 is blue, 8 green, 16 red.
int Channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }

void ExpectNear(uint32_t got, uint32_t want, int tolerance, const char* what)
{
    // Compares blue, green and red separately and leaves alpha out, so a small rounding difference
    // in one channel cannot carry into the next.
    for (int s = 0; s < 24; s += 8)
        EXPECT_LE(std::abs(Channel(got, s) - Channel(want, s)), tolerance)
            << what << ": got " << std::hex << got << " want " << want;
}

} // namespace

TEST_F(KilnDeviceTest, ContextIsCoreProfileOfAtLeast33)
{
    // epoxy gives the version as ten times the major number plus the minor, so 33 means 3.3.
    EXPECT_GE(epoxy_gl_version(), 33);
    EXPECT_TRUE(Kiln3D::IsReady());
    int w = 0, h = 0;
    Kiln3D::GetBackBufferSize(&w, &h);
    EXPECT_EQ(w, kScreenW);
    EXPECT_EQ(h, kScreenH);
}

TEST_F(KilnDeviceTest, ClearOfARectangleLeavesTheRest)
{
    Kiln3D::Clear(Kiln3D::kClearTarget, 0xFF102030, 1.0f, 0, nullptr);
    const RectF box{100, 50, 20, 10};
    Kiln3D::Clear(Kiln3D::kClearTarget, 0xFFFF8000, 1.0f, 0, &box);
    const Picture f = ReadFrame();
    // The box covers x 100-119 and y 50-59. Two opposite corners must have the new colour, and the
    // pixels just right of, below and left of the box must keep the old one.
    EXPECT_EQ(f.at(100, 50) & 0xFFFFFF, 0xFF8000u);
    EXPECT_EQ(f.at(119, 59) & 0xFFFFFF, 0xFF8000u);
    EXPECT_EQ(f.at(120, 59) & 0xFFFFFF, 0x102030u);
    EXPECT_EQ(f.at(119, 60) & 0xFFFFFF, 0x102030u);
    EXPECT_EQ(f.at(99, 50) & 0xFFFFFF, 0x102030u);
}

// Each blend mode as Direct3D's render states give it, a colour over a known background.
TEST_F(KilnDeviceTest, BlendModesFollowTheDirect3DStates)
{
    struct Case {
        int mode;
        uint32_t colour;
        uint32_t want; // over the background 0x40C080
    };
    // Worked example for mode 1: alpha 0x80 is about 0.502, so red is 255 x 0.502 + 64 x 0.498 =
    // 160 (0xA0), green 192 x 0.498 = 96 (0x60) and blue 128 x 0.498 = 64 (0x40). In the last case
    // red is (255 - 64) x 0.502 = 96 (0x60).
    const Case cases[] = {
        {0, 0x80FF0000, 0xFF0000},                           // ONE / ZERO
        {1, 0x80FF0000, 0xA06040},                           // SRCALPHA / INVSRCALPHA
        {2, 0x80FF0000, 0xC0C080},                           // SRCALPHA / ONE, saturating
        {3, 0xFF808080, 0x206040},                           // ZERO / SRCCOLOR
        {4, 0x20FFFFFF, 0xBF3F7F},                           // INVDESTCOLOR / ZERO: inverts
        {4, 0xFF808080, 0x602040},                           // (1 - dst) x src
    };
    for (const Case& c : cases) {
        // Each case starts from mode 1 and a fresh background, so neither the mode nor the pixels
        // of the previous case can affect it.
        Kiln3D::SetBlendingType(1);
        Kiln3D::Clear(Kiln3D::kClearTarget, 0xFF40C080, 1.0f, 0, nullptr);
        Kiln3D::SetBlendingType(c.mode);
        const RectF r{10, 10, 30, 30};
        KilnSimple::DrawRect(&r, 0, nullptr, c.colour, nullptr, 0);
        const Picture f = ReadFrame();
        // One level of tolerance allows for rounding in the blend. The pixel at (5, 5) lies
        // outside the rectangle and must match exactly.
        ExpectNear(f.at(20, 20), c.want, 1, ("mode " + std::to_string(c.mode)).c_str());
        EXPECT_EQ(f.at(5, 5) & 0xFFFFFF, 0x40C080u);
    }
    Kiln3D::SetBlendingType(1);
}

TEST_F(KilnDeviceTest, AnUnknownBlendModeChangesNothing)
{
    // Starting from 2 instead of the usual 1 shows that an unknown mode keeps the current one and
    // does not fall back to the default.
    Kiln3D::SetBlendingType(2);
    Kiln3D::SetBlendingType(7);
    EXPECT_EQ(Kiln3D::GetBlendingType(), 2);
    Kiln3D::SetBlendingType(-1);
    EXPECT_EQ(Kiln3D::GetBlendingType(), 2);
    Kiln3D::SetBlendingType(1);
}

TEST_F(KilnDeviceTest, TexturesKeepThePicturesOwnSize)
{
    const std::vector<uint8_t> dds = EncodeDds(PatternPicture(100, 60, 1));
    const int t = KilnTexture::CreateFromMemory(dds.data(), dds.size(), 3, 0);
    ASSERT_GE(t, 0);
    // The texture's size and the original picture's size agree: 100 x 60 is not rounded up to
    // powers of two.
    EXPECT_EQ(KilnTexture::GetWidth(t), 100);
    EXPECT_EQ(KilnTexture::GetHeight(t), 60);
    EXPECT_EQ(KilnTexture::GetOriginalWidth(t), 100);
    EXPECT_EQ(KilnTexture::GetOriginalHeight(t), 60);
}

TEST_F(KilnDeviceTest, RefusedPicturesGiveMinusOne)
{
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(KilnTexture::CreateFromMemory(junk, sizeof junk, 3, 0), -1);
    EXPECT_EQ(KilnTexture::CreateFromMemory(nullptr, 0, 3, 0), -1);
    // A DDS header that claims more pixels than the block holds.
    std::vector<uint8_t> dds = EncodeDds(PatternPicture(8, 8, 1));
    // Keeps the 128 header bytes and 32 pixels of four bytes, half of what the 8 x 8 header
    // promises.
    dds.resize(128 + 8 * 4 * 4);
    EXPECT_EQ(KilnTexture::CreateFromMemory(dds.data(), dds.size(), 3, 0), -1);
    // A DDS header with absurd sizes.
    dds = EncodeDds(PatternPicture(2, 2, 1));
    // Bytes 12 to 15 of a DDS file hold the height, which now reads 4294967295.
    dds[12] = dds[13] = dds[14] = dds[15] = 0xFF;
    EXPECT_EQ(KilnTexture::CreateFromMemory(dds.data(), dds.size(), 3, 0), -1);
}

TEST_F(KilnDeviceTest, ColourKeyMakesPixelsTransparent)
{
    Picture p = SolidPicture(4, 4, 0xFF00FF00);
    p.at(1, 1) = 0xFFFF00FF;
    const std::vector<uint8_t> dds = EncodeDds(p);
    // The last argument is the colour key, given with its alpha byte, and it matches the single
    // magenta pixel exactly.
    const int t = KilnTexture::CreateFromMemory(dds.data(), dds.size(), 3, 0xFFFF00FF);
    ASSERT_GE(t, 0);
    Kiln3D::Clear(Kiln3D::kClearTarget, 0xFF000080, 1.0f, 0, nullptr);
    const RectF dst{0, 0, 4, 4}, src{0, 0, 4, 4};
    KilnTexture::SimpleDraw(t, &dst, &src, 0xFFFFFFFF);
    const Picture f = ReadFrame();
    EXPECT_EQ(f.at(0, 0) & 0xFFFFFF, 0x00FF00u);
    // The quad is drawn at its own size, so screen (1, 1) is the keyed texel and the cleared blue
    // shows through it.
    EXPECT_EQ(f.at(1, 1) & 0xFFFFFF, 0x000080u);
}

TEST_F(KilnDeviceTest, PointFilteringRepeatsTexelsExactly)
{
    const Picture p = PatternPicture(8, 8, 5);
    const int t = KilnTexture::CreateFromPixels(p.px.data(), 8, 8, 8);
    ASSERT_GE(t, 0);
    const RectF dst{0, 0, 24, 24}, src{0, 0, 8, 8};
    KilnTexture::SimpleDraw(t, &dst, &src, 0xFFFFFFFF);
    const Picture f = ReadFrame();
    // Eight texels stretched over 24 pixels give each texel a 3 x 3 block; pixel x 5, for example,
    // must show texel 1. Any smoothing between texels would break the exact match.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(f.at(x, y) & 0xFFFFFF, p.at(x / 3, y / 3) & 0xFFFFFF) << x << "," << y;
}

TEST_F(KilnDeviceTest, TexturesAreSharedByReference)
{
    const Picture p = SolidPicture(2, 2, 0xFFFFFFFF);
    const int t = KilnTexture::CreateFromPixels(p.px.data(), 2, 2, 2);
    KilnTexture::SetName(t, "a.lag:b");
    EXPECT_EQ(KilnTexture::FindByName("a.lag:b"), t);
    KilnTexture::AddRef(t);
    // Creating the texture counts as the first reference and AddRef as the second, so it takes two
    // releases to free the slot. The name goes with it.
    EXPECT_EQ(KilnTexture::GetRefCount(t), 2);
    KilnTexture::Release(t);
    EXPECT_TRUE(KilnTexture::IsValid(t));
    KilnTexture::Release(t);
    EXPECT_FALSE(KilnTexture::IsValid(t));
    EXPECT_EQ(KilnTexture::FindByName("a.lag:b"), -1);
}

TEST_F(KilnDeviceTest, SlotsOutsideTheTablesDoNothing)
{
    const RectF r{0, 0, 10, 10};
    // The same numbers go to the texture and both sprite tables. kMaxTextures is the first slot
    // past the texture table.
    for (int slot : {-1, -2, KilnTexture::kMaxTextures, 1 << 30}) {
        EXPECT_EQ(KilnTexture::GetWidth(slot), 0);
        EXPECT_EQ(KilnTexture::GetHeight(slot), 0);
        KilnTexture::Release(slot);
        KilnTexture::AddRef(slot);
        KilnTexture::SimpleDraw(slot, &r, &r, 0xFFFFFFFF);
        EXPECT_FALSE(KilnSprite::DrawSquare(slot, &r, 32767.0f, &r, 0xFFFFFFFF, 1));
        EXPECT_FALSE(KilnSprite3D::DrawSquare(slot, KilnOrientation{}, 0, 0, 0, 8, 8, &r, 0xFFFFFFFF, 1));
        KilnSprite::SetTexture(slot, 0, 0);
        KilnSprite::ResetBuffer(slot);
        KilnSprite::UpdateBuffer(slot);
        KilnSprite::Draw(slot);
        KilnSprite::Release(slot);
        KilnSprite3D::Release(slot);
        EXPECT_EQ(KilnSprite::GetQueuedCount(slot), 0);
    }
    const Picture f = ReadFrame();
    EXPECT_EQ(f.at(5, 5) & 0xFFFFFF, 0u);
}

// Reset, add, commit, render: Draw shows the quads closed by the last commit.
TEST_F(KilnDeviceTest, SpriteDrawsWhatWasCommitted)
{
    const Picture p = SolidPicture(4, 4, 0xFFFFFFFF);
    const int t = KilnTexture::CreateFromPixels(p.px.data(), 4, 4, 4);
    const int s = KilnSprite::Create(1024, 1, 0);
    KilnSprite::SetTexture(s, 0, t);
    const RectF src{0, 0, 4, 4}, a{0, 0, 10, 10}, b{20, 0, 10, 10};
    KilnSprite::ResetBuffer(s);
    KilnSprite::DrawSquare(s, &a, 32767.0f, &src, 0xFFFFFFFF, 1);
    // This commit closes the queue with quad a only; b is added afterwards, so the first Draw must
    // leave (25, 5) black.
    KilnSprite::UpdateBuffer(s);
    KilnSprite::DrawSquare(s, &b, 32767.0f, &src, 0xFFFFFFFF, 1);
    KilnSprite::Draw(s);
    Picture f = ReadFrame();
    EXPECT_EQ(f.at(5, 5) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(f.at(25, 5) & 0xFFFFFF, 0u);
    // A second commit without a reset takes in b as well.
    KilnSprite::UpdateBuffer(s);
    KilnSprite::Draw(s);
    f = ReadFrame();
    EXPECT_EQ(f.at(25, 5) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(KilnDeviceTest, SpriteQueueHolds4096QuadsThenDrops)
{
    const int s = KilnSprite::Create(1024, 1, 0);
    const RectF r{0, 0, 1, 1};
    // The queue takes 4096 quads although Create was given 1024. Further quads are refused with
    // false and leave the count unchanged, until ResetBuffer makes room again.
    for (int i = 0; i < 4096; ++i) ASSERT_TRUE(KilnSprite::DrawSquare(s, &r, 32767.0f, &r, 0xFFFFFFFF, 1)) << i;
    EXPECT_FALSE(KilnSprite::DrawSquare(s, &r, 32767.0f, &r, 0xFFFFFFFF, 1));
    EXPECT_FALSE(KilnSprite::DrawSquare(s, &r, 32767.0f, &r, 0xFFFFFFFF, 1));
    EXPECT_EQ(KilnSprite::GetQueuedCount(s), 4096);
    KilnSprite::ResetBuffer(s);
    EXPECT_TRUE(KilnSprite::DrawSquare(s, &r, 32767.0f, &r, 0xFFFFFFFF, 1));
}

TEST_F(KilnDeviceTest, ReleasingASpriteDropsItsQueuedQuads)
{
    const Picture p = SolidPicture(4, 4, 0xFFFFFFFF);
    const int t = KilnTexture::CreateFromPixels(p.px.data(), 4, 4, 4);
    const int s = KilnSprite::Create(1024, 1, 0);
    KilnSprite::SetTexture(s, 0, t);
    const RectF src{0, 0, 4, 4}, a{0, 0, 10, 10};
    KilnSprite::DrawSquare(s, &a, 32767.0f, &src, 0xFFFFFFFF, 1);
    KilnSprite::UpdateBuffer(s);
    // The quad is committed but not yet drawn, so it is still waiting when the sprite is released.
    KilnSprite::Release(s);
    const int again = KilnSprite::Create(1024, 1, 0);
    // The new sprite must reuse the same slot, or the checks below would not show that the old
    // quads are gone.
    EXPECT_EQ(again, s);
    EXPECT_EQ(KilnSprite::GetQueuedCount(again), 0);
    KilnSprite::Draw(again);
    EXPECT_EQ(ReadFrame().at(5, 5) & 0xFFFFFF, 0u);
    // The sprite held the texture: releasing the sprite gave its reference back.
    EXPECT_EQ(KilnTexture::GetRefCount(t), 1);
}

TEST_F(KilnDeviceTest, RotatedSpriteTurnsAboutItsCentre)
{
    const int s = KilnSprite::Create(1024, 1, 0);
    const RectF src{0, 0, 0, 0}, d{100, 100, 40, 10};
    // 16384 is a quarter turn, so a full turn is 65536. The sprite has no texture and an empty
    // source box, and the quad comes out in its plain white colour.
    KilnSprite::DrawRotate(s, &d, 32767.0f, &src, 0xFFFFFFFF, 16384);
    KilnSprite::UpdateBuffer(s);
    KilnSprite::Draw(s);
    const Picture f = ReadFrame();
    // A quarter turn about (120, 105): the bar stands upright over x 115-124, y 85-124.
    EXPECT_EQ(f.at(120, 86) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(f.at(120, 123) & 0xFFFFFF, 0xFFFFFFu);
    // Both points lie inside the bar as it was before turning, so black here shows that it really
    // turned and was not also drawn flat.
    EXPECT_EQ(f.at(101, 105) & 0xFFFFFF, 0u);
    EXPECT_EQ(f.at(138, 105) & 0xFFFFFF, 0u);
}
