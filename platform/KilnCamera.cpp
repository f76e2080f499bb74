// The camera table and the left-handed view and projection matrices.
#include "platform/KilnCamera.h"

#include <cmath>

#include "platform/SlotTable.h"

namespace {

// In radians. PerspectiveMatrix takes the tangent of half of it: tan(30 degrees) is about 0.577,
// so yScale comes out near 1.732 and, at 4:3, xScale near 1.299.
constexpr float kStartFov = 1.0471976f;
constexpr float kStartNear = 1.0f;
constexpr float kStartFar = 10000.0f;
constexpr float kStartAspect = 1.3333334f;

// SetProjection, LookAt and Reset each change one factor and leave combined as it was, so a change
// shows in GetViewProjection only after Update.
struct Camera {
    KilnMatrix view;
    KilnMatrix projection;
    KilnMatrix combined;
};

SlotTable<Camera, KilnCamera::kMaxCameras> gCameras;

KilnMatrix Identity()
{
    KilnMatrix m;
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

KilnVec3 Sub(KilnVec3 a, KilnVec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(KilnVec3 a, KilnVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
KilnVec3 Cross(KilnVec3 a, KilnVec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
KilnVec3 Normalize(KilnVec3 v)
{
    const float len = std::sqrt(Dot(v, v));
    // A zero vector comes back unchanged instead of being divided by zero.
    if (len <= 0.0f) return v;
    return {v.x / len, v.y / len, v.z / len};
}

Camera StartupCamera()
{
    Camera c;
    c.projection = KilnCamera::PerspectiveMatrix(kStartFov, kStartNear, kStartFar, kStartAspect);
    // Works out to x axis (1, 0, 0), y axis (0, -1, 0) and z axis (0, 0, -1), with a z translation
    // of 400.
    c.view = KilnCamera::LookAtMatrix({0.0f, 0.0f, 400.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f});
    c.combined = KilnCamera::Multiply(c.view, c.projection);
    return c;
}

const Camera& Startup()
{
    // Built on the first call and then shared, so references handed out by Default stay valid.
    static const Camera camera = StartupCamera();
    return camera;
}

} // namespace

namespace KilnCamera {

KilnMatrix LookAtMatrix(KilnVec3 eye, KilnVec3 target, KilnVec3 up)
{
    const KilnVec3 zAxis = Normalize(Sub(target, eye));
    const KilnVec3 xAxis = Normalize(Cross(up, zAxis));
    // Already of unit length, as zAxis and xAxis are perpendicular unit vectors. That needs an up
    // that is not parallel to the line of sight, or the cross product for xAxis is zero.
    const KilnVec3 yAxis = Cross(zAxis, xAxis);
    KilnMatrix m = Identity();
    m.m[0][0] = xAxis.x; m.m[0][1] = yAxis.x; m.m[0][2] = zAxis.x;
    m.m[1][0] = xAxis.y; m.m[1][1] = yAxis.y; m.m[1][2] = zAxis.y;
    m.m[2][0] = xAxis.z; m.m[2][1] = yAxis.z; m.m[2][2] = zAxis.z;
    // The last row moves the eye to the origin, measured along the new axes.
    m.m[3][0] = -Dot(xAxis, eye);
    m.m[3][1] = -Dot(yAxis, eye);
    m.m[3][2] = -Dot(zAxis, eye);
    return m;
}

KilnMatrix PerspectiveMatrix(float fovY, float nearZ, float farZ, float aspect)
{
    KilnMatrix m;
    const float yScale = 1.0f / std::tan(fovY * 0.5f);
    const float xScale = aspect != 0.0f ? yScale / aspect : yScale;
    const float range = farZ != nearZ ? farZ / (farZ - nearZ) : 1.0f;
    m.m[0][0] = xScale;
    m.m[1][1] = yScale;
    m.m[2][2] = range;
    // Copies view z into w, so the later divide by w shrinks things with distance. With the next
    // line, z = near gives 0 and z = far gives far / far = 1.
    m.m[2][3] = 1.0f;
    m.m[3][2] = -nearZ * range;
    return m;
}

KilnMatrix Multiply(const KilnMatrix& a, const KilnMatrix& b)
{
    KilnMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            // With row vectors the left factor applies first, hence view * projection.
            for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

void Transform(const KilnMatrix& m, float x, float y, float z, float out[4])
{
    // out[3] is w; the divide by it is left to the caller.
    for (int j = 0; j < 4; ++j) out[j] = x * m.m[0][j] + y * m.m[1][j] + z * m.m[2][j] + m.m[3][j];
}

int Create()
{
    const int slot = gCameras.Alloc();
    // Copies combined too, so a new camera is usable before its first Update.
    if (slot >= 0) *gCameras.Get(slot) = Startup();
    return slot;
}

void Release(int camera) { gCameras.Free(camera); }

void SetProjection(int camera, float fovY, float nearZ, float farZ, float aspect)
{
    if (Camera* c = gCameras.Get(camera)) c->projection = PerspectiveMatrix(fovY, nearZ, farZ, aspect);
}

void Reset(int camera)
{
    if (Camera* c = gCameras.Get(camera)) c->view = Identity();
}

void LookAt(int camera, KilnVec3 eye, KilnVec3 target, KilnVec3 up)
{
    if (Camera* c = gCameras.Get(camera)) c->view = LookAtMatrix(eye, target, up);
}

void Update(int camera)
{
    if (Camera* c = gCameras.Get(camera)) c->combined = Multiply(c->view, c->projection);
}

const KilnMatrix& GetViewProjection(int camera)
{
    if (const Camera* c = gCameras.Get(camera)) return c->combined;
    return Startup().combined;
}

const KilnMatrix& Default() { return Startup().combined; }

} // namespace KilnCamera
