// The screen effects: seeding ranges, motion and wrapping, the effect speed of each frame, the
// sun's pulse, the film's dimming, the layer each effect is drawn in, the load path (switches
// from the block, pools seeded again), the shared sprite's room for all its quads, and frames of
// each effect drawn in both render paths (compared, and saved for a person to look at).
#include <cmath>
#include <functional>
#include <string>

#include "../render/RenderFixture.h"
#include "platform/KilnMath.h"
#include "runtime/CEffectManager.h"
#include "runtime/CLayerManager.h"
#include "runtime/CRenderer.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"

namespace {

using namespace CEffectManager;

enum { Rain, Snow, Leaf, Wing, Crowd, Shadow };

// Each effect picture a solid colour of its own, so the layer it lands in can be told by colour.
void WriteEffectPictures()
{
    static bool written = false;
    if (written) return;
    written = true;
    Picture shared = SolidPicture(132, 79, 0xFFFF0000);         // rain, snow, wings: red
    WriteResource("effects\\effect01.tga", EncodeTga(shared, true));
    WriteResource("effects\\crowd.tga", EncodeTga(SolidPicture(256, 256, 0xFF00FF00), true)); // green
    WriteResource("effects\\crowdshadow.tga", EncodeTga(SolidPicture(256, 256, 0xFF0000FF), true));
    WriteResource("effects\\etcparts.tga", EncodeTga(SolidPicture(32, 32, 0xFFFFFF00), true));
    WriteResource("effects\\sun.tga", EncodeTga(SolidPicture(256, 128, 0xFF00FFFF), true));
}

class EffectsTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        WriteEffectPictures();
        gSettings.Screen.Width = kScreenW;
        gSettings.Screen.Height = kScreenH;
        gSettings.Effect.Speed = 1;
        gSettings.Effect.Switch = true;
        KilnMath::Seed(7);
        StartPath(false);
        Init();
    }
};

void StartEffect(int effect)
{
    const std::function<void()> starts[] = {StartRain, StartSnow, StartLeaf, StartWing, StartCrowd, StartCrowdShadow};
    starts[effect]();
}

struct Range {
    float lo, hi;
};
bool In(float v, Range r) { return v >= r.lo && v <= r.hi; }

// Positions and velocities each effect is seeded with, at effect speed s.
TEST_F(EffectsTest, SeedingRanges)
{
    struct Row {
        int effect;
        Range x, y, z;
        float vx, vy, vz; // at speed 1; those that scale with speed are multiplied below
        bool scales;
    };
    const Row rows[] = {
        {Rain, {-320, 320}, {-320, 320}, {-500, 160}, 0, 56, 0, true},
        {Snow, {-320, 320}, {-320, 320}, {-600, 0}, 0, 2, 0, true},
        {Leaf, {-640, 640}, {-640, 640}, {-1000, -200}, 4, 4, 0, false},
        {Wing, {-640, 640}, {-640, 640}, {-511, 255}, 2, 2, 0, false},
        {Crowd, {-800, 800}, {-320, 320}, {-500, -100}, 0.2f, 0, 0, true},
        {Shadow, {-2000, 2000}, {400, 400}, {-1000, -100}, 2, 0, 0, true},
    };
    for (int speed = 1; speed <= 3; ++speed) {
        gSettings.Effect.Speed = speed;
        for (const Row& r : rows) {
            StartEffect(r.effect);
            const float k = r.scales ? float(speed) : 1.0f;
            float minX = 1e9f, maxX = -1e9f;
            for (int i = 0; i < PoolSize(r.effect); ++i) {
                const EffectParticle& p = Pool(r.effect)[i];
                EXPECT_TRUE(In(p.x, r.x) && In(p.y, r.y) && In(p.z, r.z)) << r.effect << " #" << i;
                EXPECT_FLOAT_EQ(p.vx, r.vx * k) << r.effect;
                EXPECT_FLOAT_EQ(p.vy, r.vy * k) << r.effect;
                EXPECT_FLOAT_EQ(p.vz, r.vz) << r.effect;
                minX = std::min(minX, p.x);
                maxX = std::max(maxX, p.x);
            }
            // The pool is spread over its box, not piled in one place.
            if (PoolSize(r.effect) >= 8) {
                EXPECT_GT(maxX - minX, (r.x.hi - r.x.lo) * 0.3f) << r.effect;
            }
        }
    }
    EXPECT_EQ(PoolSize(Rain), 128);
    EXPECT_EQ(PoolSize(Snow), 512);
    EXPECT_EQ(PoolSize(Leaf), 16);
    EXPECT_EQ(PoolSize(Wing), 128);
    EXPECT_EQ(PoolSize(Crowd), 8);
    EXPECT_EQ(PoolSize(Shadow), 4);
}

// A particle just inside its box's edge moves past it in one update and reappears where its
// effect wraps it; the others of its pool stay out of the way (parked in the middle, at rest).
TEST_F(EffectsTest, WrapTable)
{
    struct Row {
        const char* name;
        int effect;
        EffectParticle start;
        Range x, y, z; // where it lands after the update
    };
    const Row rows[] = {
        {"rain falls past 360", Rain, {0, 350, -100, 0, 56, 0}, {-320, 320}, {-360, -360}, {-1000, 0}},
        {"snow falls past 440", Snow, {0, 439, -100, 0, 2, 0}, {-1000, 1000}, {-440, -440}, {-1500, 160}},
        {"leaf falls past 640", Leaf, {0, 639, -500, 4, 4, 0}, {-2000, 2000}, {-640, -640}, {-1000, -100}},
        {"wing leaves the screen", Wing, {639, 0, 100, 2, 2, 0}, {-2000, 2000}, {-640, -640}, {-511, 511}},
        {"crowd passes x 720", Crowd, {719.9f, 0, -300, 0.2f, 0, 0}, {-720, -720}, {0, 0}, {-300, -300}},
        {"crowd passes x -720", Crowd, {-719.9f, 0, -300, -0.2f, 0, 0}, {720, 720}, {0, 0}, {-300, -300}},
        {"crowd passes y 440", Crowd, {0, 439.9f, -300, 0, 0.2f, 0}, {0.0f, 0.0f}, {-440, -440}, {-300, -300}},
        {"shadow passes x 2320", Shadow, {2319, 400, -300, 2, 0, 0}, {-2320, -2320}, {400, 400}, {-300, -300}},
        {"shadow passes x -2320", Shadow, {-2319, 400, -300, -2, 0, 0}, {2240, 2240}, {400, 400}, {-300, -300}},
    };
    for (const Row& r : rows) {
        StopAll();
        StartEffect(r.effect);
        EffectParticle* pool = Pool(r.effect);
        for (int i = 1; i < PoolSize(r.effect); ++i) pool[i] = {0, 0, -300, 0, 0, 0};
        pool[0] = r.start;
        Update();
        const EffectParticle& p = pool[0];
        EXPECT_TRUE(In(p.x, r.x)) << r.name << ": x " << p.x;
        EXPECT_TRUE(In(p.y, r.y)) << r.name << ": y " << p.y;
        EXPECT_TRUE(In(p.z, r.z)) << r.name << ": z " << p.z;
    }
}

// Rain and snow fall at the effect speed of the frame, not the one they were seeded at.
TEST_F(EffectsTest, RainAndSnowTakeTheSpeedOfEachFrame)
{
    gSettings.Effect.Speed = 1;
    StartRain();
    StartSnow();
    EffectParticle* rain = Pool(Rain);
    EffectParticle* snow = Pool(Snow);
    rain[0] = {0, -300, -100, 0, 56, 0};
    snow[0] = {0, 0, -100, 0, 2, 0}; // at y 0 and x 0 the sines add nothing
    gSettings.Effect.Speed = 3;
    Update();
    EXPECT_FLOAT_EQ(rain[0].y, -300 + 168.0f);
    EXPECT_FLOAT_EQ(snow[0].y, 6.0f);
}

// Flare 0 starts at 0 and reaches 20 on the first update; both pulse between 20 and 200.
TEST_F(EffectsTest, SunFlaresPulseBetween20And200)
{
    StartSun();
    Update();
    EXPECT_EQ(FlareLevel(0), 20);
    EXPECT_EQ(FlareLevel(1), 66);
    bool reachedTop = false;
    for (int i = 0; i < 400; ++i) {
        Update();
        for (int f = 0; f < 2; ++f) {
            EXPECT_GE(FlareLevel(f), 20);
            EXPECT_LE(FlareLevel(f), 200);
        }
        reachedTop = reachedTop || FlareLevel(0) == 200;
    }
    EXPECT_TRUE(reachedTop);
    gSettings.Effect.Speed = 3;
    const int before = FlareLevel(1);
    const int step = FlareStep(1);
    Update();
    const int expected = std::clamp(before + step * 3, 20, 200);
    EXPECT_EQ(FlareLevel(1), expected);
}

// Draws layer k alone on a black (or white) screen and says whether it changed.
bool LayerChanges(int layer, uint32_t background)
{
    CRenderer::Clear(1, background, 1.0f, 0, nullptr);
    DrawLayer(layer);
    const Picture f = ReadFrame();
    for (uint32_t c : f.px)
        if ((c & 0xFFFFFF) != (background & 0xFFFFFF)) return true;
    return false;
}

// Each effect shows in its own layer only; snow and wings ride in the rain layer.
TEST_F(EffectsTest, LayerRouting)
{
    struct Row {
        const char* name;
        std::function<void()> start;
        int layer;
        uint32_t background;
    };
    const Row rows[] = {
        {"rain", StartRain, 30, 0xFF000000},     {"snow", StartSnow, 30, 0xFF000000},
        {"wing", StartWing, 30, 0xFF000000},     {"crowd", StartCrowd, 1, 0xFF000000},
        {"shadow", StartCrowdShadow, 4, 0xFF000000}, {"leaf", StartLeaf, 5, 0xFF000000},
        {"sun", StartSun, 32, 0xFF000000},       {"film", StartFilm, 32, 0xFFFFFFFF},
    };
    for (const Row& r : rows) {
        StopAll();
        r.start();
        // Park the particles in front of the camera so that each is seen (a leaf's width follows
        // sin(0.01 x): at x 157 it is a whole leaf wide).
        for (int e = Rain; e <= Shadow; ++e)
            for (int i = 0; i < PoolSize(e); ++i) Pool(e)[i] = {157, 0, -100, 0, 0, 0};
        Update();
        for (int k = 0; k < 64; ++k) EXPECT_EQ(LayerChanges(k, r.background), k == r.layer) << r.name << " layer " << k;
    }
    // With rain, snow and wings off the shared sprite is not rendered in the rain layer.
    StopAll();
    Update();
    EXPECT_FALSE(LayerChanges(30, 0xFF000000));
}

// With Effect/Switch off nothing is drawn, and only the layer-draw counter moves.
TEST_F(EffectsTest, SwitchOffDrawsNothingAndCounts)
{
    StartRain();
    StartFilm();
    Update();
    gSettings.Effect.Switch = false;
    const uint32_t before = LayerDrawCount();
    for (int k = 0; k < 64; ++k) EXPECT_FALSE(LayerChanges(k, 0xFFFFFFFF)) << k;
    EXPECT_EQ(LayerDrawCount(), before + 64);
}

// The film dims the whole screen on every third frame (the counter grows by 64 a frame); its
// scratch and speck are drawn every frame.
TEST_F(EffectsTest, FilmDimsEveryThirdFrame)
{
    StartFilm();
    int dimmed = 0;
    for (int frame = 0; frame < 9; ++frame) {
        CRenderer::Clear(1, 0xFFFFFFFF, 1.0f, 0, nullptr);
        for (int k = 0; k < 64; ++k) {
            if (k == 32) {
                CRenderer::Clear(1, 0xFFFFFFFF, 1.0f, 0, nullptr);
                const bool dimFrame = LayerDrawCount() % 3 == 0;
                DrawLayer(k);
                const Picture f = ReadFrame();
                int dark = 0;
                for (uint32_t c : f.px) dark += (c & 0xFFFFFF) != 0xFFFFFF ? 1 : 0;
                EXPECT_GT(dark, 0) << "frame " << frame; // the scratch at least
                if (dimFrame) {
                    EXPECT_GT(dark, kScreenW * kScreenH * 9 / 10) << "frame " << frame;
                    ++dimmed;
                } else {
                    EXPECT_LT(dark, kScreenW * kScreenH / 10) << "frame " << frame;
                }
            } else {
                DrawLayer(k);
            }
        }
    }
    EXPECT_EQ(dimmed, 3);
}

// A load turns everything off, reads the switches from the block and seeds again only the
// pools whose effect is on; the layer numbers come from the block.
TEST_F(EffectsTest, LoadPathReseedsWhatIsOn)
{
    StartSnow();
    StartRain();
    Update();
    const EffectParticle rainBefore = Pool(Rain)[5];
    const EffectParticle snowBefore = Pool(Snow)[5];
    // The block read from a file: snow on, rain off, snow's layer moved.
    StopAll();
    GameState& g = gGameState;
    g.effects.snowOn = 1;
    g.effects.rainLayer = 12;
    Reseed();
    EXPECT_EQ(Pool(Rain)[5].y, rainBefore.y); // off: untouched
    EXPECT_NE(Pool(Snow)[5].x, snowBefore.x); // on: fresh positions
    EXPECT_FLOAT_EQ(Pool(Snow)[5].vy, 2.0f);
    Update();
    EXPECT_TRUE(LayerChanges(12, 0xFF000000));
    EXPECT_FALSE(LayerChanges(30, 0xFF000000));
}

// Rain, snow and wings together queue 768 quads on the shared sprite in either path: none is
// dropped, and quads queued later in the frame still fit.
TEST_F(EffectsTest, SharedSpriteHoldsEveryQuad)
{
    for (bool library : {false, true}) {
        StartPath(library);
        Init();
        StartRain();
        StartSnow();
        StartWing();
        for (int e : {Rain, Snow, Wing})
            for (int i = 0; i < PoolSize(e); ++i) Pool(e)[i].z = -100;
        Update();
        EXPECT_EQ(CRenderer::CountQueuedQuads(SharedSprite()), 768) << (library ? "library" : "software");
    }
}

// Each effect drawn over a grey background through all 64 layers in both paths, saved as
// pictures. Unturned effects (rain, snow, crowd, shadow, sun, film) light the same area within
// 3 % between the paths; leaves and wings are turned, which the software path does not do, so
// for them both paths must only show the effect.
TEST_F(EffectsTest, EachEffectInBothPaths)
{
    struct Row {
        const char* name;
        std::function<void()> start;
        bool turned;
    };
    const Row rows[] = {
        {"rain", StartRain, false}, {"snow", StartSnow, false}, {"crowd", StartCrowd, false},
        {"crowdshadow", StartCrowdShadow, false}, {"sun", StartSun, false}, {"film", StartFilm, false},
        {"leaf", StartLeaf, true}, {"wing", StartWing, true},
    };
    for (const Row& r : rows) {
        Picture frames[2];
        for (int path = 0; path < 2; ++path) {
            StartPath(path == 1);
            Init();
            KilnMath::Seed(99);
            r.start();
            for (int frame = 0; frame < 10; ++frame) {
                Update();
                CRenderer::Clear(1, 0xFF404040, 1.0f, 0, nullptr);
                for (int k = 0; k < 64; ++k) DrawLayer(k);
            }
            frames[path] = ReadFrame();
            const std::string file = std::string(SABLE_BUILD_DIR) + "/tests/effects_" + r.name +
                                     (path ? "_library.bmp" : "_software.bmp");
            CRenderer::SaveFrame(file.c_str());
        }
        int changed[2] = {0, 0};
        for (int path = 0; path < 2; ++path)
            for (uint32_t c : frames[path].px) changed[path] += (c & 0xFFFFFF) != 0x404040 ? 1 : 0;
        EXPECT_GT(changed[0], 0) << r.name;
        EXPECT_GT(changed[1], 0) << r.name;
        if (!r.turned) {
            EXPECT_NEAR(changed[1], changed[0], std::max(50.0, changed[0] * 0.03)) << r.name;
        }
    }
}

} // namespace

namespace {

// The effects' sizes are those of a y-up world (the crowd's negative height stands it upright):
// a crowd figure shows its picture's top at the top in both paths.
TEST_F(EffectsTest, TheCrowdStandsUprightInBothPaths)
{
    Picture crowd = SolidPicture(256, 256, 0xFFFF0000); // top half red
    for (int y = 128; y < 256; ++y)
        for (int x = 0; x < 256; ++x) crowd.at(x, y) = 0xFF00FF00; // bottom half green
    WriteResource("effects\\crowd.tga", EncodeTga(crowd, true));
    for (bool library : {false, true}) {
        StartPath(library);
        Init();
        StartCrowd();
        for (int i = 0; i < PoolSize(Crowd); ++i) Pool(Crowd)[i] = {0, 0, -100, 0, 0, 0};
        Update();
        CRenderer::Clear(1, 0xFF000000, 1.0f, 0, nullptr);
        DrawLayer(gGameState.effects.crowdLayer);
        const Picture f = ReadFrame();
        int top = f.h, bottom = -1;
        for (int y = 0; y < f.h; ++y)
            if (f.at(kScreenW / 2, y) & 0xFFFFFF) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        ASSERT_LT(top, bottom) << (library ? "library" : "software");
        EXPECT_EQ(f.at(kScreenW / 2, top + 2) & 0xFFFFFF, 0xFF0000u) << (library ? "library" : "software");
        EXPECT_EQ(f.at(kScreenW / 2, bottom - 2) & 0xFFFFFF, 0x00FF00u) << (library ? "library" : "software");
    }
    WriteResource("effects\\crowd.tga", EncodeTga(SolidPicture(256, 256, 0xFF00FF00), true));
}

} // namespace
