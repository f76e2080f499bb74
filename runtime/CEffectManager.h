// CEffectManager: the weather and screen effects the script switches on (rain, snow, falling
// leaves, wings, a drifting crowd and its shadow, sun flares, the old-film look). Particles live
// in small fixed pools in the world around the camera; once a frame Update moves them and queues
// their quads on 3D sprites, and the picture stage calls DrawLayer before each of its 64 layers so
// that each effect shows between the layers below it and its own layer's picture.
//
// Only the switches and layer numbers are saved (GameState::effects); particle positions are not,
// so a loaded game reseeds every pool whose effect is on.
#pragma once
#include <cstdint>

namespace CEffectManager {

struct EffectParticle {
    float x, y, z;
    float vx, vy, vz;
};

constexpr int kRainCount = 128;
constexpr int kSnowCount = 512;
constexpr int kLeafCount = 16;
constexpr int kWingCount = 128;
constexpr int kCrowdCount = 8;
constexpr int kCrowdShadowCount = 4;

// Start-up: every switch off, the layer numbers, the counter and the flares as they start, and the
// five sprites (a picture that does not load leaves its sprite at -1 and its effect draws nothing).
void Init();

// Seed the effect's whole pool and switch it on (an effect already on starts over).
void StartRain();
void StartSnow();
void StartLeaf();
void StartWing();
void StartCrowd();
void StartCrowdShadow();
// Switch on; nothing to seed.
void StartSun();
void StartFilm();
// Every effect off; the pools keep their last positions, which are never used again.
void StopAll();
// After a saved game's block was read: seed again each pool whose effect is on.
void Reseed();

// Once a frame while Effect/Switch is on and the emergency screen is not shown.
void Update();
// Before the picture stage draws layer k (0-63): renders the effects assigned to that layer.
void DrawLayer(int layer);

// --- Inspection (tests) ------------------------------------------------------------------------
EffectParticle* Pool(int effect); // 0 rain, 1 snow, 2 leaf, 3 wing, 4 crowd, 5 crowd shadow
int PoolSize(int effect);
int FlareLevel(int flare);
int FlareStep(int flare);
uint32_t LayerDrawCount();
int SharedSprite();

} // namespace CEffectManager
