// The screen effects: particle pools, their motion and queuing once a frame, and their drawing
// between the picture stage's layers.
#include "runtime/CEffectManager.h"

#include "platform/KilnMath.h"
#include "platform/KilnOrientation.h"
#include "platform/KilnRect.h"
#include "runtime/CPictureStage.h"
#include "runtime/CRenderer.h"
#include "runtime/CSpriteManager.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"

#include <cmath>

namespace CEffectManager {

namespace {

// --- Data ---------------------------------------------------------------------------------------

enum Pool { PoolRain, PoolSnow, PoolLeaf, PoolWing, PoolCrowd, PoolCrowdShadow, PoolCount };

EffectParticle gRain[kRainCount];
EffectParticle gSnow[kSnowCount];
EffectParticle gLeaf[kLeafCount];
EffectParticle gWing[kWingCount];
EffectParticle gCrowd[kCrowdCount];
EffectParticle gCrowdShadow[kCrowdShadowCount];

struct PoolEntry {
    EffectParticle* particles;
    int count;
};
// Indexed by the Pool values, so the rows must keep the enum's order; Pool and PoolSize look
// effects up here by number.
const PoolEntry kPools[PoolCount] = {
    {gRain, kRainCount}, {gSnow, kSnowCount}, {gLeaf, kLeafCount},
    {gWing, kWingCount}, {gCrowd, kCrowdCount}, {gCrowdShadow, kCrowdShadowCount},
};

// One pulsing light: its grey level and the signed amount added to it each frame, multiplied by
// the effect speed. The sign turns at 20 and at 200.
struct Flare {
    int level;
    int step;
};
Flare gFlares[2];

// Counts DrawLayer calls (64 a frame). It wraps at a multiple of 3 so that the film's dimming on
// every third frame keeps its rhythm across the wrap, and never overflows.
constexpr uint32_t kCounterWrap = 3u * (1u << 30);
// It also serves as the wings' clock, so both the film's rhythm and the wings' beat depend on how
// many times DrawLayer is called in a frame.
uint32_t gLayerDraws = 0;

// One sprite means one queue: the three effects are reset, committed and rendered together, and
// all of them appear at rainLayer.
int gShared = -1;      // rain, snow and wings: "effects\effect01.tga"
int gCrowdSprite = -1;
int gShadowSprite = -1;
int gLeafSprite = -1;
int gSunSprite = -1;   // a 2D sprite

// The picture stage's camera offset, read once a frame: the particles move against it.
int gViewX = 0, gViewY = 0, gViewZ = 0;

// --- Helpers ------------------------------------------------------------------------------------

EffectState& Effects() { return gGameState.effects; }


// A float in [a, b] and an integer in [a, b].
float RandIn(float a, float b) { return a + KilnMath::RandFloat(b - a); }
int RandIn(int a, int b) { return a + KilnMath::Rand(b - a + 1); }

// The effects' sizes and turns are those of a world whose y runs up, as 3D models are (the crowd
// stands upright through its negative height, a wing through its half turn); a 3D quad is laid
// out the way the screen is, y down, so each height is turned over here.
void Queue(int sprite, const KilnOrientation& turn, const EffectParticle& p, float w, float h, RectF source,
           uint32_t colour)
{
    CRenderer::DrawSprite3D(sprite, turn, p.x, p.y, p.z, w, -h, &source, colour, 1);
}

// --- Seeding ------------------------------------------------------------------------------------

void SeedRain()
{
    const float s = float(SystemManager::EffectSpeed());
    for (EffectParticle& p : gRain)
        p = {RandIn(-320.0f, 320.0f), RandIn(-320.0f, 320.0f), RandIn(-500.0f, 160.0f), 0.0f, 56.0f * s, 0.0f};
}

void SeedSnow()
{
    const float s = float(SystemManager::EffectSpeed());
    for (EffectParticle& p : gSnow)
        p = {RandIn(-320.0f, 320.0f), RandIn(-320.0f, 320.0f), RandIn(-600.0f, 0.0f), 0.0f, 2.0f * s, 0.0f};
}

// The speeds are stored without the effect speed because MoveLeaves multiplies each step by it;
// putting it in here as well would count it twice. The wings are seeded the same way.
void SeedLeaf()
{
    for (EffectParticle& p : gLeaf)
        p = {RandIn(-640.0f, 640.0f), RandIn(-640.0f, 640.0f), RandIn(-1000.0f, -200.0f), 4.0f, 4.0f, 0.0f};
}

void SeedWing()
{
    for (EffectParticle& p : gWing)
        p = {RandIn(-640.0f, 640.0f), RandIn(-640.0f, 640.0f), RandIn(-511.0f, 255.0f), 2.0f, 2.0f, 0.0f};
}

void SeedCrowd()
{
    // Here the effect speed goes into the stored velocity, since MoveDrifting does not apply it. A
    // figure therefore keeps the pace of the moment it was seeded until the pool is seeded again.
    const float s = float(SystemManager::EffectSpeed());
    for (EffectParticle& p : gCrowd)
        p = {RandIn(-800.0f, 800.0f), RandIn(-320.0f, 320.0f), RandIn(-500.0f, -100.0f), 0.2f * s, 0.0f, 0.0f};
}

void SeedCrowdShadow()
{
    const float s = float(SystemManager::EffectSpeed());
    for (EffectParticle& p : gCrowdShadow)
        p = {RandIn(-2000.0f, 2000.0f), 400.0f, RandIn(-1000.0f, -100.0f), 2.0f * s, 0.0f, 0.0f};
}

// --- Motion, one effect each --------------------------------------------------------------------

void MoveRain()
{
    // The fall takes the effect speed of this frame, not the one the drops were seeded at, so a
    // change of Effect/Speed while it rains keeps the rain's pace in seconds.
    const float fall = 56.0f * float(SystemManager::EffectSpeed());
    const KilnOrientation flat;
    for (EffectParticle& p : gRain) {
        p.x += p.vx;
        p.y += fall;
        p.z += p.vz;
        Queue(gShared, flat, p, 8.0f, 64.0f, {0, 0, 8, 32}, 0xFF808080);
        // The test follows the queuing, so a drop is drawn once past the edge before it moves back
        // up. At speed 1 a drop restarted at -360 falls 56 a frame and reaches 368 on its 13th
        // step, which sends it up again at a new x and depth.
        if (p.y > 360.0f) {
            p.y = -360.0f;
            p.x = RandIn(-320.0f, 320.0f);
            p.z = RandIn(-1000.0f, 0.0f);
        }
    }
}

void MoveSnow()
{
    const float fall = 2.0f * float(SystemManager::EffectSpeed());
    const KilnOrientation flat;
    for (EffectParticle& p : gSnow) {
        // The three lines feed each other: x sways by the old y, y by the new x, and z by the new
        // y, so reordering them changes the path. At speed 1 the fall varies between 1 and 3 units
        // a frame, which means a flake never rises.
        p.x += std::sin(0.05f * p.y) + p.vx;
        p.y += std::sin(0.01f * p.x) + fall;
        p.z += std::sin(0.02f * p.y) + p.vz;
        Queue(gShared, flat, p, 8.0f, 8.0f, {8, 0, 8, 8}, 0xFFC0C0C0);
        if (p.y > 440.0f) {
            p.y = -440.0f;
            p.x = RandIn(-1000.0f, 1000.0f);
            p.z = RandIn(-1500.0f, 160.0f);
        }
    }
}

void MoveLeaves()
{
    const float s = float(SystemManager::EffectSpeed());
    for (EffectParticle& p : gLeaf) {
        // Both steps are worked out from the position before the move. They stay unscaled so that
        // the turn below depends on the heading alone; the effect speed is applied when they are
        // added to x and y.
        const float dx = 2.0f * std::sin(0.01f * p.y) + p.vx - 0.01f * float(gViewX);
        const float dy = 2.0f * std::sin(0.01f * p.x) + p.vy - 0.01f * float(gViewY);
        p.x += dx * s;
        p.y += dy * s;
        p.z += std::sin(0.02f * p.y) + p.vz - 0.01f * float(gViewZ);
        KilnOrientation turn;
        // A full turn is 65536 units, so 8192 adds an eighth of a turn, 45 degrees, to the
        // direction of travel.
        turn.Rotate(int(KilnMath::Atan(dx, dy)) + 8192);
        // The sign of the width flips the leaf as it drifts.
        Queue(gLeafSprite, turn, p, -32.0f * std::sin(0.01f * p.x), 32.0f, {0, 0, 32, 32}, 0xFFC0C0C0);
        if (p.y > 640.0f) {
            p.y = -640.0f;
            p.x = RandIn(-2000.0f, 2000.0f);
            p.z = RandIn(-1000.0f, -100.0f);
        }
    }
}

void MoveWings()
{
    const float s = float(SystemManager::EffectSpeed());
    const int width = gSettings.Screen.Width;
    const int height = gSettings.Screen.Height;
    for (int i = 0; i < kWingCount; ++i) {
        EffectParticle& p = gWing[i];
        // The counter can pass three thousand million, where a float would no longer tell
        // neighbouring values apart, hence the double. At 64 calls a frame the angle 0.001 * t
        // grows by 0.064, a full cycle in about 98 frames. The 500 per index puts each wing half a
        // radian ahead of the one before it, so they do not beat in step.
        const double t = double(gLayerDraws) + 500.0 * i;
        const float c1 = float(std::cos(0.001 * t));
        const float s1 = float(std::sin(0.001 * t));
        const float s2 = float(std::sin(0.002 * t));
        const float dx = 4.0f * c1 + p.vx - 0.01f * float(gViewX);
        const float dy = p.vy - 2.0f * s2 - 0.01f * float(gViewY);
        p.x += dx * s;
        p.y += dy * s;
        KilnOrientation turn;
        // 182.04445 is 65536 / 360, units per degree. The wing rocks between 150 and 210 degrees:
        // with s1 at 1 the angle is 150 degrees, or 27306 units.
        turn.Rotate(int((180.0f - 30.0f * s1) * 182.04445f));
        // Depth sets the alpha: z -255 gives 127, z just under 0 gives nearly 255, z 0 gives 0 and
        // z 511 gives 255. Nothing here moves z, so a wing keeps its alpha until it is placed
        // anew.
        const int alpha = p.z < 0.0f ? int(0.5f * p.z + 255.0f) : int(0.5f * p.z);
        const uint32_t a = uint32_t(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha);
        // The height follows the size of s1, so the wing folds flat and opens again twice in each
        // cycle.
        Queue(gShared, turn, p, 111.0f, 76.0f * std::fabs(s1), {21, 0, 111, 79}, a << 24 | 0xFFFFFF);
        if (p.y > float(height) || p.x > float(width)) {
            // With a screen height of 480 the wing restarts at y -640, well above the screen, and
            // with a velocity of its own in place of the common one it was seeded with.
            p.y = float(-400 - height / 2);
            p.x = RandIn(-2000.0f, 2000.0f);
            p.z = RandIn(-511.0f, 511.0f);
            p.vx = RandIn(1.0f, 8.0f);
            p.vy = RandIn(1.0f, 8.0f);
        }
    }
}

// The crowd and its shadow wrap around their boxes; the shadow's left wrap lands at 2240, not at
// the 2320 edge, which keeps its figures from reappearing in step.
void Wrap(EffectParticle& p, float yEdge, float xEdge, float xFromLeft)
{
    // The comparisons must stay strict. A figure leaving at the bottom is put at exactly -yEdge,
    // and a test that included the edge would send it straight back two lines further down.
    if (p.y > yEdge) p.y = -yEdge;
    if (p.x > xEdge) p.x = -xEdge;
    if (p.y < -yEdge) p.y = yEdge;
    if (p.x < -xEdge) p.x = xFromLeft;
}

// A drifting figure: it moves by its velocity against a share of the camera's offset, is queued
// as one large unturned quad and wraps around its box.
struct Drift {
    // The part of the camera offset taken off the position each frame. An offset of 100 moves the
    // crowd by 0.25 and the shadows by 1, so the shadows answer the camera four times as strongly.
    float viewShare;
    float width, height;
    uint32_t colour;
    float xEdge, xFromLeft;
};
constexpr Drift kCrowdDrift{0.0025f, -512.0f, -256.0f, 0xFF808080, 720.0f, 720.0f};
constexpr Drift kShadowDrift{0.01f, -3048.0f, -512.0f, 0x40404040, 2320.0f, 2240.0f};

void MoveDrifting(EffectParticle* pool, int count, int sprite, const Drift& d)
{
    const KilnOrientation flat;
    for (int i = 0; i < count; ++i) {
        EffectParticle& p = pool[i];
        p.x += p.vx - d.viewShare * float(gViewX);
        p.y += p.vy - d.viewShare * float(gViewY);
        p.z += p.vz - d.viewShare * float(gViewZ);
        // Queued before wrapping, so a figure that has just crossed an edge is still drawn there
        // for this frame.
        Queue(sprite, flat, p, d.width, d.height, {0, 0, 256, 256}, d.colour);
        Wrap(p, 440.0f, d.xEdge, d.xFromLeft);
    }
}

void MoveCrowd() { MoveDrifting(gCrowd, kCrowdCount, gCrowdSprite, kCrowdDrift); }
void MoveCrowdShadow() { MoveDrifting(gCrowdShadow, kCrowdShadowCount, gShadowSprite, kShadowDrift); }

// Draws both flares over the same 512 x 512 area, each from its own 128-pixel part of the sun
// picture, then steps their levels for the next frame. Multiplying by 0x010101 copies the level
// into red, green and blue: 200 becomes 0xFFC8C8C8.
void PulseFlares()
{
    const int s = SystemManager::EffectSpeed();
    for (int i = 0; i < 2; ++i) {
        Flare& f = gFlares[i];
        const RectF destination{512, 0, -512, 512};
        const RectF source{float(128 * i), 0, 128, 128};
        CRenderer::DrawSprite(gSunSprite, &destination, 32767.0f, &source,
                              0xFF000000u | uint32_t(f.level) * 0x010101u, 1);
        f.level += f.step * s;
        if (f.level > 200) {
            f.level = 200;
            f.step = -f.step;
        } else if (f.level < 20) {
            // The first flare starts at 0 with step 2, so it is lifted to 20 and its step turned
            // to -2; the next frame takes it below 20 again, which turns the step back to 2, and
            // from there it climbs.
            f.level = 20;
            f.step = -f.step;
        }
    }
}

// Lays three kinds of wear over the screen: a faint darkening, a full-height line and a short
// scratch at any angle. Line and scratch are drawn at random on each call and nothing of them is
// kept.
void DrawFilm()
{
    const int w = gSettings.Screen.Width;
    const int h = gSettings.Screen.Height;
    const auto fill = [](RectF r, int angle, uint32_t colour) { CRenderer::FillRect(&r, angle, nullptr, colour, nullptr, 0); };
    // The film's layer comes round every 64 calls, and 64 leaves 1 when divided by 3, so the
    // remainder steps through 0, 1, 2 from frame to frame. With a number of layers divisible by 3
    // the dimming would fall on every frame or on none.
    if (gLayerDraws % 3 == 0) fill({0, 0, float(w), float(h)}, 0, 0x08000000);
    {
        const float x = float(RandIn(0, w));
        const float width = float(RandIn(1, 2));
        fill({x, 0, width, float(h)}, 0, uint32_t(RandIn(16, 64)) << 24);
    }
    {
        const float x = float(RandIn(0, w));
        const float y = float(RandIn(0, h));
        const float width = float(RandIn(1, 2));
        const float height = float(RandIn(1, 32));
        // Degrees to turn units: 90 becomes 16384.
        const int angle = RandIn(0, 360) * 65536 / 360;
        fill({x, y, width, height}, angle, uint32_t(RandIn(32, 128)) << 24);
    }
}

} // namespace

// --- Life cycle ---------------------------------------------------------------------------------

void Init()
{
    EffectState& e = Effects();
    // Clears every switch and layer number first, so the default layers must be set after it.
    e = EffectState{};
    e.rainLayer = 30;
    e.snowLayer = 30;
    e.crowdLayer = 1;
    e.crowdShadowLayer = 4;
    e.sunLayer = 32;
    e.leafLayer = 5;
    e.filmLayer = 32;
    e.reservedLayer = 32;
    gLayerDraws = 0;
    // Different starting levels keep the two flares from pulsing together.
    gFlares[0] = {0, 2};
    gFlares[1] = {64, 2};
    gViewX = gViewY = gViewZ = 0;
    gShared = CSpriteManager::CreateSprite3D(("effects\\effect01.tga"));
    gCrowdSprite = CSpriteManager::CreateSprite3D(("effects\\crowd.tga"));
    gShadowSprite = CSpriteManager::CreateSprite3D(("effects\\crowdshadow.tga"));
    gLeafSprite = CSpriteManager::CreateSprite3D(("effects\\etcparts.tga"));
    gSunSprite = CSpriteManager::CreateSprite(("effects\\sun.tga"));
}

// Starting an effect that is already running scatters its particles afresh. The sun and the film
// have no pool, so their start functions just set the switch, and the flares go on from the level
// they had.
void StartRain() { SeedRain(); Effects().rainOn = 1; }
void StartSnow() { SeedSnow(); Effects().snowOn = 1; }
void StartLeaf() { SeedLeaf(); Effects().leafOn = 1; }
void StartWing() { SeedWing(); Effects().wingOn = 1; }
void StartCrowd() { SeedCrowd(); Effects().crowdOn = 1; }
void StartCrowdShadow() { SeedCrowdShadow(); Effects().crowdShadowOn = 1; }
void StartSun() { Effects().sunOn = 1; }
void StartFilm() { Effects().filmOn = 1; }

// Clears the switches alone; the layer numbers, the particles and the flare levels stay as they
// are.
void StopAll()
{
    EffectState& e = Effects();
    e.rainOn = e.snowOn = e.leafOn = e.wingOn = e.crowdOn = e.crowdShadowOn = e.sunOn = e.filmOn = 0;
}

// The switches live in the game state but the particles live in this file's pools, so a state put
// in place from elsewhere says which effects run without placing their particles. This fills the
// pools of those that are on.
void Reseed()
{
    const EffectState& e = Effects();
    if (e.rainOn) SeedRain();
    if (e.snowOn) SeedSnow();
    if (e.leafOn) SeedLeaf();
    if (e.crowdOn) SeedCrowd();
    if (e.crowdShadowOn) SeedCrowdShadow();
    if (e.wingOn) SeedWing();
}

// --- Frame --------------------------------------------------------------------------------------

void Update()
{
    const EffectState& e = Effects();
    const CPictureStage::Offset view = CPictureStage::CameraOffset();
    gViewX = view.x;
    gViewY = view.y;
    gViewZ = view.z;
    // Each queue goes through reset, filling by the movers and commit, in that order. The effect
    // switch in the settings is not asked here, so the particles keep moving while their drawing
    // is turned off.
    CRenderer::ResetSprite3D(gShared);
    CRenderer::ResetSprite3D(gCrowdSprite);
    CRenderer::ResetSprite3D(gShadowSprite);
    if (e.sunOn) CRenderer::ResetSprite(gSunSprite);
    if (e.leafOn) CRenderer::ResetSprite3D(gLeafSprite);

    if (e.rainOn) MoveRain();
    if (e.snowOn) MoveSnow();
    if (e.leafOn) MoveLeaves();
    if (e.wingOn) MoveWings();
    if (e.crowdOn) MoveCrowd();
    if (e.crowdShadowOn) MoveCrowdShadow();
    if (e.sunOn) PulseFlares();

    // Waits until rain, snow and wings have all queued, as they share this sprite.
    if (e.rainOn || e.snowOn || e.wingOn) CRenderer::CommitSprite3D(gShared);
    if (e.leafOn) CRenderer::CommitSprite3D(gLeafSprite);
    if (e.crowdOn) CRenderer::CommitSprite3D(gCrowdSprite);
    if (e.crowdShadowOn) CRenderer::CommitSprite3D(gShadowSprite);
    if (e.sunOn) CRenderer::CommitSprite(gSunSprite);
}

// Called once for each layer, in layer order. With effects switched on it changes the blend mode
// even where nothing is drawn, so code that draws afterwards has to set its own. Effects on the
// same layer are drawn in the order of the tests: sun and film both start on layer 32, which puts
// the film over the flares.
void DrawLayer(int layer)
{
    if (gSettings.Effect.Switch) {
        const EffectState& e = Effects();
        CRenderer::SetBlendMode(2);
        if (layer == e.rainLayer) {
            CRenderer::SetBlendMode(2);
            if (e.rainOn || e.snowOn || e.wingOn) CRenderer::RenderSprite3D(gShared);
        }
        if (layer == e.crowdLayer && e.crowdOn) {
            CRenderer::SetBlendMode(2);
            CRenderer::RenderSprite3D(gCrowdSprite);
        }
        if (layer == e.sunLayer && e.sunOn) {
            CRenderer::SetBlendMode(2);
            CRenderer::RenderSprite(gSunSprite);
        }
        if (layer == e.crowdShadowLayer && e.crowdShadowOn) {
            CRenderer::SetBlendMode(1);
            CRenderer::RenderSprite3D(gShadowSprite);
        }
        if (layer == e.leafLayer && e.leafOn) {
            CRenderer::SetBlendMode(1);
            CRenderer::RenderSprite3D(gLeafSprite);
        }
        if (layer == e.filmLayer && e.filmOn) {
            CRenderer::SetBlendMode(1);
            DrawFilm();
        }
    }
    // Stands outside the settings test so that the count goes on while effects are switched off.
    gLayerDraws = gLayerDraws + 1 >= kCounterWrap ? 0 : gLayerDraws + 1;
}

// --- Inspection ---------------------------------------------------------------------------------

EffectParticle* Pool(int effect) { return effect >= 0 && effect < PoolCount ? kPools[effect].particles : nullptr; }
int PoolSize(int effect) { return effect >= 0 && effect < PoolCount ? kPools[effect].count : 0; }
int FlareLevel(int flare) { return flare >= 0 && flare < 2 ? gFlares[flare].level : 0; }
int FlareStep(int flare) { return flare >= 0 && flare < 2 ? gFlares[flare].step : 0; }
uint32_t LayerDrawCount() { return gLayerDraws; }
int SharedSprite() { return gShared; }

} // namespace CEffectManager
