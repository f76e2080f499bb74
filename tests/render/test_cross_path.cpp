// The same scene drawn through CRenderer in the library path and in the software path, read
// back and compared: pixel for pixel where the paths must agree (opaque pictures at integer
// places, unscaled texture boxes, clears, fills at alpha 255, every blend mode over a known
// background, mirrored additive quads), within a stated tolerance where they may differ
// (alpha blending: 2 levels; scaling: box edges within one pixel and at most 3 % of the
// pixels off by one texel; rotation: same area within 2 %; 3D: the same box within a pixel).
#include <cmath>
#include <functional>

#include "RenderFixture.h"
#include "runtime/CLayerManager.h"
#include "runtime/CRenderer.h"

namespace {

// Pictures every scene may use, written once.
void WritePictures()
{
    static bool written = false;
    if (written) return;
    written = true;
    WriteResource("cg\\back.tga", EncodeTga(PatternPicture(kScreenW, kScreenH, 9), false));
    WriteResource("cg\\opaque.tga", EncodeTga(PatternPicture(100, 50, 1), false));
    WriteResource("cg\\opaque.bmp", EncodeBmp24(PatternPicture(37, 23, 4)));
    WriteResource("cg\\alpha.tga", EncodeTga(AlphaPicture(64, 40), true));
    // Large flat blocks, so that a one-texel difference in stretching shows only at block edges.
    Picture blocks = PatternPicture(96, 64, 2);
    for (int y = 0; y < blocks.h; ++y)
        for (int x = 0; x < blocks.w; ++x) blocks.at(x, y) = PatternPicture(12, 8, 2).at(x / 8, y / 8);
    WriteResource("cg\\blocks.tga", EncodeTga(blocks, false));
}

using Scene = std::function<void()>;

// Draws the scene in one path and reads the finished frame.
Picture Draw(bool library, const Scene& scene)
{
    StartPath(library);
    scene();
    return ReadFrame();
}

FrameDiff DrawBoth(const Scene& scene, int tolerance)
{
    const Picture soft = Draw(false, scene);
    const Picture lib = Draw(true, scene);
    return Compare(soft, lib, tolerance);
}

void Background()
{
    const ImageHandle back = CLayerManager::LoadSheet("cg\\back.tga");
    ASSERT_GE(back, 0);
    CRenderer::DrawImage(back, 0, 0, 0xFFFFFFFF);
}

#define EXPECT_SAME(diff)                                                                             \
    do {                                                                                              \
        const FrameDiff d_ = (diff);                                                                  \
        EXPECT_EQ(d_.pixels, 0) << "first at " << d_.firstX << "," << d_.firstY << ", largest " << d_.largest; \
    } while (0)

class CrossPathTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        WritePictures();
    }
};

} // namespace

TEST_F(CrossPathTest, Clears)
{
    EXPECT_SAME(DrawBoth([] {
        CRenderer::Clear(1, 0xFF336699, 1.0f, 0, nullptr);
        const RectF box{100, 40, 50, 25};
        CRenderer::Clear(1, 0x00FFEE00, 1.0f, 0, &box);
    }, 0));
}

TEST_F(CrossPathTest, OpaquePicturesAtIntegerPlaces)
{
    EXPECT_SAME(DrawBoth([] {
        Background();
        const ImageHandle tga = CLayerManager::LoadSheet("cg\\opaque.tga");
        ASSERT_GE(tga, 0);
        CRenderer::DrawImage(tga, 10, 20, 0xFFFFFFFF);
        CRenderer::DrawImage(tga, -30, -10, 0xFFFFFFFF);   // partly off the screen
        CRenderer::DrawImage(tga, 600, 450, 0xFFFFFFFF);
        CRenderer::DrawImageScaled(tga, 200, 300, 1.0f, 0xFFFFFFFF); // scale 1 is DrawImage
    }, 0));
}

// BMP pictures: the software kit's loader takes the top-left pixel's colour as the colour key
// of a picture without alpha, so exactly the pixels of that colour (here only the corner) stay
// transparent in software mode; the library draws the whole picture.
TEST_F(CrossPathTest, BmpPicturesDifferOnlyInTheColourKey)
{
    const FrameDiff d = DrawBoth([] {
        const ImageHandle bmp = CLayerManager::LoadSheet("cg\\opaque.bmp");
        ASSERT_GE(bmp, 0);
        CRenderer::DrawImage(bmp, 300, 200, 0xFFFFFFFF);
    }, 0);
    EXPECT_EQ(d.pixels, 1);
    EXPECT_EQ(d.firstX, 300);
    EXPECT_EQ(d.firstY, 200);
}

TEST_F(CrossPathTest, UnscaledTextureBoxes)
{
    EXPECT_SAME(DrawBoth([] {
        Background();
        const ImageHandle t = CLayerManager::LoadTexture("cg\\opaque.tga");
        ASSERT_GE(t, 0);
        const RectF src{64, 0, 32, 36}, dst{150, 100, 32, 36};
        CRenderer::DrawTexture(t, &dst, &src, 0xFFFFFFFF);
        const RectF src2{0, 10, 17, 9}, dst2{0, 0, 17, 9};
        CRenderer::DrawTexture(t, &dst2, &src2, 0xFFFFFFFF);
    }, 0));
}

TEST_F(CrossPathTest, AlphaPicturesWithinOneLevel)
{
    const FrameDiff d = DrawBoth([] {
        Background();
        const ImageHandle a = CLayerManager::LoadSheet("cg\\alpha.tga");
        ASSERT_GE(a, 0);
        CRenderer::DrawImage(a, 50, 60, 0xFFFFFFFF);
        CRenderer::DrawImage(a, 200, 60, 0x80FFFFFF); // constant opacity on top of its own
    }, 2);
    EXPECT_EQ(d.pixels, 0) << d.firstX << "," << d.firstY << " largest " << d.largest;
}

TEST_F(CrossPathTest, FillsAtAlpha255AndBlackAtAlpha0)
{
    EXPECT_SAME(DrawBoth([] {
        Background();
        const RectF a{10, 10, 100, 50}, b{200, 10, 100, 50}, c{10, 200, 100, 50};
        CRenderer::FillRect(&a, 0, nullptr, 0xFF000000, nullptr, 0);
        CRenderer::FillRect(&b, 0, nullptr, 0xFFFFFFFF, nullptr, 0);
        CRenderer::FillRect(&c, 0, nullptr, 0x00000000, nullptr, 0); // changes nothing
    }, 0));
}

TEST_F(CrossPathTest, PartialBlackFillsWithinOneLevel)
{
    const FrameDiff d = DrawBoth([] {
        Background();
        const RectF a{0, 0, 640, 480};
        CRenderer::FillRect(&a, 0, nullptr, 0x80000000, nullptr, 0);
        CRenderer::FillRect(&a, 0, nullptr, 0x40000000, nullptr, 0);
    }, 1);
    EXPECT_EQ(d.pixels, 0) << d.firstX << "," << d.firstY << " largest " << d.largest;
}

// The reverse overlay: mode 4 and a white fill invert the screen in both paths.
TEST_F(CrossPathTest, InverseFillInvertsTheDestination)
{
    EXPECT_SAME(DrawBoth([] {
        Background();
        CRenderer::SetBlendMode(4);
        const RectF all{0, 0, 640, 480};
        CRenderer::FillRect(&all, 0, nullptr, 0x80FFFFFF, nullptr, 0);
        CRenderer::SetBlendMode(1);
    }, 0));
    const Picture soft = Draw(false, [] {
        CRenderer::Clear(1, 0xFF204060, 1.0f, 0, nullptr);
        CRenderer::SetBlendMode(4);
        const RectF all{0, 0, 640, 480};
        CRenderer::FillRect(&all, 0, nullptr, 0x10FFFFFF, nullptr, 0);
    });
    EXPECT_EQ(soft.at(5, 5) & 0xFFFFFF, 0xDFBF9Fu);
}

// Sprite quads in every blend mode over the pattern background.
TEST_F(CrossPathTest, EveryBlendModeOverAKnownBackground)
{
    for (int mode = 0; mode <= 4; ++mode) {
        const FrameDiff d = DrawBoth([mode] {
            Background();
            const ImageHandle t = CLayerManager::LoadTexture("cg\\opaque.tga");
            ASSERT_GE(t, 0);
            const SpriteHandle s = CRenderer::CreateSprite(1024, 1, 0);
            CRenderer::SetSpriteTexture(s, 0, t);
            CRenderer::ResetSprite(s);
            const RectF src{0, 0, 100, 50};
            for (int i = 0; i < 4; ++i) {
                const RectF dst{static_cast<float>(20 + 130 * i), static_cast<float>(40 + 60 * i), 100, 50};
                CRenderer::DrawSprite(s, &dst, 32767.0f, &src, 0xFFFFFFFF, 1);
            }
            CRenderer::CommitSprite(s);
            CRenderer::SetBlendMode(mode);
            CRenderer::RenderSprite(s);
            CRenderer::SetBlendMode(1);
        }, 0);
        EXPECT_EQ(d.pixels, 0) << "mode " << mode << " first at " << d.firstX << "," << d.firstY << " largest "
                               << d.largest;
    }
    // Alpha mode with a picture of its own alpha: within the alpha tolerance.
    const FrameDiff d = DrawBoth([] {
        Background();
        const ImageHandle t = CLayerManager::LoadTexture("cg\\alpha.tga");
        const SpriteHandle s = CRenderer::CreateSprite(1024, 1, 0);
        CRenderer::SetSpriteTexture(s, 0, t);
        const RectF src{0, 0, 64, 40}, dst{300, 300, 64, 40};
        CRenderer::DrawSprite(s, &dst, 32767.0f, &src, 0xFFFFFFFF, 1);
        CRenderer::CommitSprite(s);
        CRenderer::SetBlendMode(1);
        CRenderer::RenderSprite(s);
    }, 2);
    EXPECT_EQ(d.pixels, 0) << d.firstX << "," << d.firstY << " largest " << d.largest;
}

// The sun flare's quad: destination (512, 0, -512, 512) is drawn mirrored over x 0-511.
TEST_F(CrossPathTest, MirroredAdditiveQuads)
{
    const auto scene = [](const RectF& dst) {
        return [dst] {
            Background();
            const ImageHandle t = CLayerManager::LoadTexture("cg\\opaque.tga");
            const SpriteHandle s = CRenderer::CreateSprite(1024, 1, 0);
            CRenderer::SetSpriteTexture(s, 0, t);
            const RectF src{0, 0, 32, 50};
            CRenderer::DrawSprite(s, &dst, 32767.0f, &src, 0xFFFFFFFF, 1);
            CRenderer::CommitSprite(s);
            CRenderer::SetBlendMode(2);
            CRenderer::RenderSprite(s);
            CRenderer::SetBlendMode(1);
        };
    };
    EXPECT_SAME(DrawBoth(scene(RectF{100, 30, -32, 50}), 0));
    // Stretched 16 times: the same box, the picture mirrored in both, rows and columns of
    // texels may fall one pixel apart (the scaling tolerance).
    const Picture sunSoft = Draw(false, scene(RectF{512, 0, -512, 512}));
    const Picture sunLib = Draw(true, scene(RectF{512, 0, -512, 512}));
    EXPECT_LE(Compare(sunSoft, sunLib, 0).pixels, 512 * 512 / 16 + 2 * 512 * 2);
    const Picture back = Draw(false, [] { Background(); });
    for (const Picture* f : {&sunSoft, &sunLib}) {
        EXPECT_NE(f->at(0, 0), back.at(0, 0));
        EXPECT_NE(f->at(511, 479), back.at(511, 479));
        EXPECT_EQ(f->at(512, 100), back.at(512, 100));
    }

    // The mirrored quad covers x 68-99 and its rightmost column shows the texture's left column.
    const Picture plain = Draw(false, [] { Background(); });
    const Picture soft = Draw(false, scene(RectF{100, 30, -32, 50}));
    const Picture tex = PatternPicture(100, 50, 1);
    for (int y = 30; y < 80; ++y) {
        EXPECT_EQ(soft.at(67, y), plain.at(67, y));
        EXPECT_EQ(soft.at(100, y), plain.at(100, y));
    }
    const uint32_t base = plain.at(99, 30), texel = tex.at(0, 0);
    uint32_t sum = 0;
    for (int s = 0; s < 24; s += 8) sum |= std::min<uint32_t>(255, ((base >> s) & 0xFF) + ((texel >> s) & 0xFF)) << s;
    EXPECT_EQ(soft.at(99, 30) & 0xFFFFFF, sum);
}

TEST_F(CrossPathTest, ScaledPicturesWithinTolerance)
{
    for (float scale : {2.0f, 0.5f, 1.5f}) {
        const Scene scene = [scale] {
            CRenderer::Clear(1, 0xFF000000, 1.0f, 0, nullptr);
            const ImageHandle b = CLayerManager::LoadSheet("cg\\blocks.tga");
            CRenderer::DrawImageScaled(b, 200, 150, scale, 0xFFFFFFFF);
        };
        const Picture soft = Draw(false, scene);
        const Picture lib = Draw(true, scene);
        const FrameDiff d = Compare(soft, lib, 0);
        EXPECT_LE(d.pixels, 96 * 64 * scale * scale * 0.03 + 2 * (96 + 64) * scale) << "scale " << scale;
    }
}

TEST_F(CrossPathTest, RotationKeepsTheArea)
{
    const Scene scene = [] {
        CRenderer::Clear(1, 0xFF000000, 1.0f, 0, nullptr);
        const ImageHandle b = CLayerManager::LoadSheet("cg\\blocks.tga");
        CRenderer::DrawImageRotated(b, 200, 150, 16384, 1.0f, 48, 32, 0xFFFFFFFF);
    };
    const auto lit = [](const Picture& f) {
        int n = 0;
        for (uint32_t c : f.px) n += (c & 0xFFFFFF) ? 1 : 0;
        return n;
    };
    const int soft = lit(Draw(false, scene));
    const int lib = lit(Draw(true, scene));
    EXPECT_NEAR(lib, soft, soft * 0.02);
    // At angle 0 the library draws exactly what the software path draws.
    EXPECT_SAME(DrawBoth([] {
        Background();
        const ImageHandle b = CLayerManager::LoadSheet("cg\\blocks.tga");
        CRenderer::DrawImageRotated(b, 100, 100, 0, 1.0f, 48, 32, 0xFFFFFFFF);
    }, 0));
}

// Weather-like 3D quads of a picture whose top half is red and bottom half green: both paths
// light the same boxes, with the picture the same way up.
TEST_F(CrossPathTest, ThreeDQuadsCoverTheSameBoxes)
{
    Picture flake = SolidPicture(8, 8, 0xFFFF0000);
    for (int y = 4; y < 8; ++y)
        for (int x = 0; x < 8; ++x) flake.at(x, y) = 0xFF00FF00;
    WriteResource("cg\\flake.tga", EncodeTga(flake, false));
    const float places[][3] = {{-200, -100, 0}, {0, 0, -500}, {180, 120, 160}, {-250, 150, -1200}};
    for (const auto& p : places) {
        const Scene scene = [&p] {
            const ImageHandle t = CLayerManager::LoadTexture("cg\\flake.tga");
            const Sprite3DHandle s = CRenderer::CreateSprite3D(1024, 1);
            CRenderer::SetSprite3DTexture(s, 0, t);
            CRenderer::ResetSprite3D(s);
            const RectF src{0, 0, 8, 8};
            CRenderer::DrawSprite3D(s, KilnOrientation{}, p[0], p[1], p[2], 48, 32, &src, 0xFFFFFFFF, 1);
            CRenderer::CommitSprite3D(s);
            CRenderer::SetBlendMode(2);
            CRenderer::RenderSprite3D(s);
            CRenderer::SetBlendMode(1);
        };
        const Picture soft = Draw(false, scene);
        const Picture lib = Draw(true, scene);
        const FrameDiff d = Compare(soft, lib, 0);
        // Only the one-pixel rim of the box may differ.
        int area = 0;
        for (uint32_t c : lib.px) area += (c & 0xFFFFFF) ? 1 : 0;
        ASSERT_GT(area, 0);
        EXPECT_LE(d.pixels, 2 * static_cast<int>(std::sqrt(area) * 2.5) + 4) << p[2];
        // The lit box's top rows are red and its bottom rows green in both paths.
        for (const Picture* f : {&soft, &lib}) {
            int top = f->h, bottom = -1, left = f->w;
            for (int y = 0; y < f->h; ++y)
                for (int x = 0; x < f->w; ++x)
                    if (f->at(x, y) & 0xFFFFFF) {
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                        left = std::min(left, x);
                    }
            ASSERT_LT(top, bottom) << p[2];
            const int cx = left + 2;
            EXPECT_EQ(f->at(cx, top + 1) & 0xFFFFFF, 0xFF0000u) << (f == &soft ? "software " : "library ") << p[2];
            EXPECT_EQ(f->at(cx, bottom - 1) & 0xFFFFFF, 0x00FF00u) << (f == &soft ? "software " : "library ") << p[2];
        }
    }
}
