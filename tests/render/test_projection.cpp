// 3D quads against a camera-matrix oracle: the start-up camera's matrices, the library's
// projection of 3D sprite quads, their anchoring and turning, and the software path's
// projection through the same camera.
#include <cmath>

#include "RenderFixture.h"
#include "platform/Kiln3D.h"
#include "platform/KilnCamera.h"
#include "platform/KilnSprite3D.h"
#include "platform/KilnTexture.h"
#include "runtime/CLayerManager.h"
#include "runtime/CRenderer.h"

namespace {

// The oracle, written from the camera's definition rather than from matrices: eye (0, 0, 400)
// looking at the origin with up (0, -1, 0) sees world x to the right and world y downwards,
// at distance 400 - z; a 60-degree vertical field over 480 lines and aspect 4:3 over 640.
struct ScreenPoint {
    double x, y;
};

ScreenPoint Oracle(double x, double y, double z)
{
    const double distance = 400.0 - z;
    const double focal = 240.0 / std::tan(30.0 * 3.14159265358979 / 180.0); // pixels per unit at distance 1
    const double aspectFix = (640.0 / 480.0) / (4.0 / 3.0);
    return {320.0 + x * focal * aspectFix / distance, 240.0 + y * focal / distance};
}

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1; // right/bottom inclusive
    bool empty() const { return right < left; }
};

Box LitBox(const Picture& f)
{
    Box b;
    for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x)
            if (f.at(x, y) & 0xFFFFFF) {
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
    return b;
}

// The oracle's pixel box of a centred w x h quad at (x, y, z): pixels whose centres fall inside.
Box OracleBox(double x, double y, double z, double w, double h)
{
    const ScreenPoint a = Oracle(x - w / 2, y - h / 2, z);
    const ScreenPoint b = Oracle(x + w / 2, y + h / 2, z);
    Box r;
    r.left = static_cast<int>(std::ceil(a.x - 0.5));
    r.right = static_cast<int>(std::ceil(b.x - 0.5)) - 1;
    r.top = static_cast<int>(std::ceil(a.y - 0.5));
    r.bottom = static_cast<int>(std::ceil(b.y - 0.5)) - 1;
    return r;
}

void ExpectBoxNear(const Box& got, const Box& want, int tolerance, const std::string& what)
{
    ASSERT_FALSE(got.empty()) << what;
    EXPECT_LE(std::abs(got.left - want.left), tolerance) << what << " left " << got.left << " vs " << want.left;
    EXPECT_LE(std::abs(got.right - want.right), tolerance) << what << " right " << got.right << " vs " << want.right;
    EXPECT_LE(std::abs(got.top - want.top), tolerance) << what << " top " << got.top << " vs " << want.top;
    EXPECT_LE(std::abs(got.bottom - want.bottom), tolerance) << what << " bottom " << got.bottom << " vs " << want.bottom;
}

struct Placement {
    float x, y, z, w, h;
};

// Rain, snow and crowd-like places: near, at the origin plane, far, off centre.
const Placement kPlacements[] = {
    {0, 0, 0, 64, 64},       {100, -50, 0, 32, 48},   {-200, 120, -500, 64, 32},
    {150, 100, 160, 16, 64}, {-300, -300, -1000, 128, 128}, {40, 30, 300, 8, 8},
};

class ProjectionTest : public RenderTest {};

} // namespace

TEST_F(ProjectionTest, StartupCameraMatchesTheOracle)
{
    for (const Placement& p : kPlacements) {
        float sx = 0, sy = 0, depth = 0;
        ASSERT_TRUE(Kiln3D::ProjectPoint(p.x, p.y, p.z, &sx, &sy, &depth));
        const ScreenPoint o = Oracle(p.x, p.y, p.z);
        EXPECT_NEAR(sx, o.x, 1e-2) << p.x << "," << p.y << "," << p.z;
        EXPECT_NEAR(sy, o.y, 1e-2);
        EXPECT_NEAR(depth, 400.0f - p.z, 1e-2);
    }
}

TEST_F(ProjectionTest, ACameraBuiltAsTheSystemBuildsItIsTheStartupCamera)
{
    const int camera = KilnCamera::Create();
    ASSERT_GE(camera, 0);
    KilnCamera::SetProjection(camera, 1.0471976f, 1.0f, 10000.0f, 1.3333334f);
    KilnCamera::Reset(camera);
    KilnCamera::LookAt(camera, {0, 0, 400}, {0, 0, 0}, {0, -1, 0});
    KilnCamera::Update(camera);
    const KilnMatrix& m = KilnCamera::GetViewProjection(camera);
    const KilnMatrix& d = KilnCamera::Default();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(m.m[i][j], d.m[i][j]);
    // Depth runs 0 at the near plane to 1 at the far plane.
    float clip[4];
    KilnCamera::Transform(m, 0, 0, 399, clip);
    EXPECT_NEAR(clip[2] / clip[3], 0.0f, 1e-5);
    KilnCamera::Transform(m, 0, 0, 400 - 10000, clip);
    EXPECT_NEAR(clip[2] / clip[3], 1.0f, 1e-5);
    KilnCamera::Release(camera);
}

TEST_F(ProjectionTest, PointsBehindTheCameraDoNotProject)
{
    EXPECT_FALSE(Kiln3D::ProjectPoint(0, 0, 400, nullptr, nullptr, nullptr));
    EXPECT_FALSE(Kiln3D::ProjectPoint(0, 0, 900, nullptr, nullptr, nullptr));
}

// The library draws each quad where the oracle puts it.
TEST_F(ProjectionTest, LibraryQuadsCoverTheOracleBox)
{
    for (const Placement& p : kPlacements) {
        StartPath(true);
        const int s = KilnSprite3D::Create(1024, 1);
        const RectF src{0, 0, 0, 0};
        KilnSprite3D::DrawSquare(s, KilnOrientation{}, p.x, p.y, p.z, p.w, p.h, &src, 0xFFFFFFFF, 1);
        KilnSprite3D::UpdateBuffer(s);
        KilnSprite3D::Draw(s);
        ExpectBoxNear(LitBox(ReadFrame()), OracleBox(p.x, p.y, p.z, p.w, p.h), 1,
                      "library at z " + std::to_string(p.z));
        KilnSprite3D::Release(s);
    }
}

// The software path projects through the same camera: far quads are smaller, never negative.
TEST_F(ProjectionTest, SoftwareQuadsCoverTheOracleBox)
{
    WriteResource("img\\white.tga", EncodeTga(SolidPicture(16, 16, 0xFFFFFFFF), false));
    for (const Placement& p : kPlacements) {
        StartPath(false);
        const int image = CLayerManager::LoadTexture("img\\white.tga");
        ASSERT_GE(image, 0);
        const int s = CRenderer::CreateSprite3D(1024, 1);
        CRenderer::SetSprite3DTexture(s, 0, image);
        const RectF src{0, 0, 16, 16};
        CRenderer::SetBlendMode(2);
        ASSERT_TRUE(CRenderer::DrawSprite3D(s, KilnOrientation{}, p.x, p.y, p.z, p.w, p.h, &src, 0xFFFFFFFF, 1));
        CRenderer::RenderSprite3D(s);
        ExpectBoxNear(LitBox(ReadFrame()), OracleBox(p.x, p.y, p.z, p.w, p.h), 1,
                      "software at z " + std::to_string(p.z));
        CRenderer::ReleaseSprite3D(s);
    }
}

TEST_F(ProjectionTest, SoftwareDropsQuadsAtOrBehindTheCamera)
{
    StartPath(false);
    const int s = CRenderer::CreateSprite3D(1024, 1);
    const RectF src{0, 0, 8, 8};
    EXPECT_FALSE(CRenderer::DrawSprite3D(s, KilnOrientation{}, 0, 0, 400, 8, 8, &src, 0xFFFFFFFF, 1));
    EXPECT_FALSE(CRenderer::DrawSprite3D(s, KilnOrientation{}, 0, 0, 1000, 8, 8, &src, 0xFFFFFFFF, 1));
    EXPECT_TRUE(CRenderer::DrawSprite3D(s, KilnOrientation{}, 0, 0, -1000, 8, 8, &src, 0xFFFFFFFF, 1));
    EXPECT_EQ(CRenderer::CountQueuedQuads(s), 1);
}

// Anchoring and orientation: centred, laid out as the screen is (upright under the start-up
// camera, whose world y runs down the screen), a negative height or a half turn shows the
// picture upside down, and a quarter turn swaps the quad's extent.
TEST_F(ProjectionTest, LibraryQuadLayoutAndTurns)
{
    Picture p = SolidPicture(4, 4, 0xFFFF0000); // top half red
    for (int y = 2; y < 4; ++y)
        for (int x = 0; x < 4; ++x) p.at(x, y) = 0xFF0000FF; // bottom half blue
    struct Case {
        float height;
        int angle;
        bool redOnTop;
    };
    const Case cases[] = {{100, 0, true}, {-100, 0, false}, {100, 32768, false}, {-100, 32768, true}};
    for (const Case& c : cases) {
        StartPath(true);
        const int t = KilnTexture::CreateFromPixels(p.px.data(), 4, 4, 4);
        const int s = KilnSprite3D::Create(1024, 1);
        KilnSprite3D::SetTexture(s, 0, t);
        KilnOrientation o;
        o.Rotate(c.angle);
        const RectF src{0, 0, 4, 4};
        KilnSprite3D::DrawSquare(s, o, 0, 0, 0, 100, c.height, &src, 0xFFFFFFFF, 1);
        KilnSprite3D::UpdateBuffer(s);
        KilnSprite3D::Draw(s);
        const Picture f = ReadFrame();
        const uint32_t top = f.at(320, 240 - 30) & 0xFFFFFF;
        const uint32_t bottom = f.at(320, 240 + 30) & 0xFFFFFF;
        EXPECT_EQ(top, c.redOnTop ? 0xFF0000u : 0x0000FFu) << c.height << " " << c.angle;
        EXPECT_EQ(bottom, c.redOnTop ? 0x0000FFu : 0xFF0000u) << c.height << " " << c.angle;
    }
    StartPath(true);
    const int s = KilnSprite3D::Create(1024, 1);
    KilnOrientation quarter;
    quarter.Rotate(16384);
    const RectF src{0, 0, 0, 0};
    KilnSprite3D::DrawSquare(s, quarter, 0, 0, 0, 200, 50, &src, 0xFFFFFFFF, 1);
    KilnSprite3D::UpdateBuffer(s);
    KilnSprite3D::Draw(s);
    ExpectBoxNear(LitBox(ReadFrame()), OracleBox(0, 0, 0, 50, 200), 1, "quarter turn");
}

TEST_F(ProjectionTest, OrientationTurnsVectors)
{
    KilnOrientation o;
    o.Rotate(16384); // +x towards +y
    float x = 1, y = 0, z = 0;
    o.Apply(x, y, z);
    EXPECT_NEAR(x, 0.0f, 1e-4);
    EXPECT_NEAR(y, 1.0f, 1e-4);
    o.Rotate(16384);
    x = 1, y = 0, z = 0;
    o.Apply(x, y, z);
    EXPECT_NEAR(x, -1.0f, 1e-4);
    EXPECT_NEAR(y, 0.0f, 1e-4);
    o.Reset();
    o.RotateAxis(1, 0, 0, 16384); // +y towards +z
    x = 0, y = 1, z = 0;
    o.Apply(x, y, z);
    EXPECT_NEAR(y, 0.0f, 1e-4);
    EXPECT_NEAR(z, 1.0f, 1e-4);
}
