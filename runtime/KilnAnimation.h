// KilnAnimation: one-dimensional motion. A fixed table of key-frame tracks (slot numbers, -1
// none), each read at any time with one of eight curve kinds, and five stateless ease formulas
// that the text windows, galleries, tooltips and save-page labels call directly.
#pragma once
#include <cstdint>

namespace KilnAnimation {

enum AnimationKind : int32_t {
    AnimationStep = 0,
    AnimationLinear = 1,
    AnimationPolynomial = 2,
    AnimationLagrangeOut = 3,
    AnimationLagrangeIn = 4,
    AnimationBezierOut = 5,
    AnimationBezierIn = 6,
    AnimationHermite = 7,
};

// One key; the links are key indices (-1 none), set when the track is made.
struct AnimationKey {
    float time;
    float value;
    int32_t previous;
    int32_t next;
};
static_assert(sizeof(AnimationKey) == 16);

struct AnimationTrack {
    uint8_t inUse;
    float* coefficients; // Newton divided differences, from Prepare
    float* work;         // Prepare's scratch space
    AnimationKey* keys;
    int n;
    float firstTime;
    float lastTime;
};

constexpr int kTrackCount = 16384;

// Start-up: the table of count tracks from the memory pool, zeroed. False (logged) when the pool
// has no room. A second call keeps the table it has.
bool Initialize(int count = kTrackCount);
// Shutdown: releases every track in use and frees the table.
void Finalize();

// The first free slot with n keys, all at time 0 with value 0. -1 when n is below 1, the table
// is full or missing, or the pool cannot hold the keys.
int Create(int n);
// Frees the track's keys and clears its record; false for -1 or a slot not in use.
bool Release(int slot);
// Key (index mod n) takes the time and value; the track's first and last times follow keys 0
// and n-1.
void SetKey(int slot, unsigned index, float time, float value);
// Computes the polynomial's coefficients; call after the last SetKey.
void Prepare(int slot);
// The value at a time with the given kind; 0 for -1 or a slot not in use. A wrapping read (the
// default) takes the time modulo the last key's time, so the last time reads the start again; a
// read that does not wrap holds the last key's value from the last time on. Either way a time
// before the first key reads the first key.
float GetValue(int slot, float time, int kind, bool wrap = true);
// Index of the key that starts the segment holding the time (binary search). It never looks
// past key n-1 and always ends, also for keys out of order; a time before key 0 gives key 0,
// one at or after key n-1 gives n-1.
int FindSegment(const AnimationKey* keys, float time, int n);

// Tracks in use (tests, the debug window).
int CountInUse();

// --- Ease formulas ----------------------------------------------------------------------------
float Linear(float a, float b, int n, int i);
float Accelerate(float a, float b, int n, int i);
float Decelerate(float a, float b, int n, int i);
float Bezier(float a, float b, float c, float t);
float Lagrange(float a, float b, float c, float t);

// The four cubic Hermite basis values of u.
struct HermiteWeights {
    float h00, h01, h10, h11;
};
HermiteWeights HermiteBasis(float u);

} // namespace KilnAnimation
