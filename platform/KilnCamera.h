// KilnCamera: the cameras of the game library's 3D drawing, in Direct3D's left-handed
// conventions: a view from LookAt (the camera looks along +z of its own space) and a
// perspective projection with a vertical field of view, depth mapped to 0 at the near plane
// and 1 at the far plane. Points transform as row vectors: clip = (x, y, z, 1) * view * proj.
//
// The start-up camera the system sets (and the one used when none is set) looks from
// (0, 0, 400) at the origin with up (0, -1, 0), 60 degrees, near 1, far 10000, aspect 4:3:
// world x runs right on the screen, world y runs down, and a point at z 0 lies 400 units away.
#pragma once

struct KilnVec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// A 4 x 4 matrix, row-major, for row vectors.
struct KilnMatrix {
    float m[4][4]{};
};

namespace KilnCamera {

constexpr int kMaxCameras = 256;

// First free camera, with the start-up projection and view; -1 when the table is full.
int Create();
void Release(int camera);

void SetProjection(int camera, float fovY, float nearZ, float farZ, float aspect);
// The view becomes the identity.
void Reset(int camera);
void LookAt(int camera, KilnVec3 eye, KilnVec3 target, KilnVec3 up);
// Combines view and projection; Kiln3D uses the combined matrix from here on.
void Update(int camera);

// The combined matrix of a camera, or of the start-up camera for -1 or a free slot.
const KilnMatrix& GetViewProjection(int camera);
// The start-up camera's combined matrix.
const KilnMatrix& Default();

// The matrices themselves (also for tests).
KilnMatrix LookAtMatrix(KilnVec3 eye, KilnVec3 target, KilnVec3 up);
KilnMatrix PerspectiveMatrix(float fovY, float nearZ, float farZ, float aspect);
KilnMatrix Multiply(const KilnMatrix& a, const KilnMatrix& b);
// (x, y, z, 1) * m.
void Transform(const KilnMatrix& m, float x, float y, float z, float out[4]);

} // namespace KilnCamera
