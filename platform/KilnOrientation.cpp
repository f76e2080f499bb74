// Quaternion turns of 3D sprite quads.
#include "platform/KilnOrientation.h"

#include <cmath>

#include "platform/KilnMath.h"

void KilnOrientation::Rotate(int angle) { RotateAxis(0.0f, 0.0f, 1.0f, angle); }

void KilnOrientation::RotateAxis(float ax, float ay, float az, int angle)
{
    const float len = std::sqrt(ax * ax + ay * ay + az * az);
    if (len <= 0.0f) return;
    const uint16_t half = static_cast<uint16_t>(static_cast<uint16_t>(angle) / 2);
    // The half angle of a 16-bit angle a is a / 2 in [0, 32768): an angle a and a + 65536 give
    // the same quaternion up to sign, which turns vectors the same way.
    const float s = KilnMath::Sin(half) / len;
    const float c = KilnMath::Cos(half);
    const float rx = ax * s, ry = ay * s, rz = az * s, rw = c;
    // r * q: the new turn applied after the current one.
    const float nx = rw * x + rx * w + ry * z - rz * y;
    const float ny = rw * y - rx * z + ry * w + rz * x;
    const float nz = rw * z + rx * y - ry * x + rz * w;
    const float nw = rw * w - rx * x - ry * y - rz * z;
    x = nx;
    y = ny;
    z = nz;
    w = nw;
}

void KilnOrientation::Reset() { *this = KilnOrientation{}; }

void KilnOrientation::Apply(float& vx, float& vy, float& vz) const
{
    // v' = v + 2 w (q x v) + 2 q x (q x v), with q the vector part.
    const float tx = 2.0f * (y * vz - z * vy);
    const float ty = 2.0f * (z * vx - x * vz);
    const float tz = 2.0f * (x * vy - y * vx);
    const float ox = vx + w * tx + (y * tz - z * ty);
    const float oy = vy + w * ty + (z * tx - x * tz);
    const float oz = vz + w * tz + (x * ty - y * tx);
    vx = ox;
    vy = oy;
    vz = oz;
}
