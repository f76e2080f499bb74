// KilnMath: the seedable random generator and trigonometry on 16-bit angles (65536 = a full turn).
#pragma once
#include <cstdint>

namespace KilnMath {

void Seed(uint32_t seed);
// A number in 0 .. max-1 (0 when max <= 0).
int Rand(int max);
// A float in [0, max).
float RandFloat(float max);

float Sin(uint16_t angle);
float Cos(uint16_t angle);
// The 16-bit angle of the vector (x, y), as atan2(y, x).
uint16_t Atan(float y, float x);

} // namespace KilnMath
