// xorshift32 random numbers and table-free trigonometry on 16-bit angles.
#include "platform/KilnMath.h"

#include <cmath>
#include <numbers>

namespace KilnMath {

namespace {
// Must never be zero: the shifts and xors map zero to zero, so every later number would be zero
// too.
uint32_t gState = 0x12345678u;

uint32_t NextRandom()
{
    uint32_t x = gState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    gState = x;
    return x;
}

constexpr float kToRadians = static_cast<float>(2.0 * std::numbers::pi / 65536.0);
} // namespace

// A zero seed falls back to the starting state, so Seed(0) gives the same sequence as
// Seed(0x12345678).
void Seed(uint32_t seed) { gState = seed ? seed : 0x12345678u; }

int Rand(int max)
{
    // Returns before drawing, so a call with an empty range does not advance the sequence.
    if (max <= 0) return 0;
    return static_cast<int>(NextRandom() % static_cast<uint32_t>(max));
}

float RandFloat(float max)
{
    // 24 bits fit a float exactly, so unit peaks at 16777215/16777216 and never rounds up to 1.
    const float unit = static_cast<float>(NextRandom() >> 8) / 16777216.0f;
    return unit * max;
}

float Sin(uint16_t angle) { return std::sin(static_cast<float>(angle) * kToRadians); }
float Cos(uint16_t angle) { return std::cos(static_cast<float>(angle) * kToRadians); }

uint16_t Atan(float y, float x)
{
    const double a = std::atan2(static_cast<double>(y), static_cast<double>(x));
    const double turns = a / (2.0 * std::numbers::pi);
    // The mask wraps negative angles: y = -1, x = 0 is -0.25 turns, -16384, which becomes 49152.
    return static_cast<uint16_t>(static_cast<int32_t>(std::lround(turns * 65536.0)) & 0xFFFF);
}

} // namespace KilnMath
