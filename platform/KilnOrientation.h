// KilnOrientation: the turn of a 3D sprite's quad, a unit quaternion. A fresh orientation
// leaves the quad unturned (lying in a plane of constant z, facing the camera's axis).
#pragma once

struct KilnOrientation {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    // Turns about the z axis by angle (65536 a turn), +x towards +y; under the start-up camera
    // (world y down the screen) a positive angle turns clockwise on the screen.
    void Rotate(int angle);
    // Turns about an axis (need not be unit length) by angle, after the current turn.
    void RotateAxis(float ax, float ay, float az, int angle);
    // Back to unturned.
    void Reset();
    // The vector (vx, vy, vz) turned by this orientation, in place.
    void Apply(float& vx, float& vy, float& vz) const;
};
