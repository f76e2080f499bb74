// Key-frame tracks and ease curves. The track table comes from the memory pool once; each track's
// keys, coefficients and scratch space come from it in one block per track.
#include "runtime/KilnAnimation.h"

#include <cmath>
#include <cstring>

#include "platform/KilnLog.h"
#include "platform/KilnMemory.h"
#include "platform/ShiftJis.h"

namespace KilnAnimation {

namespace {

constexpr uint32_t kMemoryTag = 0x414E; // "AN"

// Non-null exactly while the module is initialized; a slot number is an index below gCount into
// this table.
AnimationTrack* gTracks = nullptr;
int gCount = 0;

AnimationTrack* TrackOf(int slot)
{
    if (!gTracks || slot < 0 || slot >= gCount || !gTracks[slot].inUse) return nullptr;
    return &gTracks[slot];
}

// Each tangent is the slope across the neighbouring keys, scaled to this segment because u runs
// from 0 to 1. With keys (0, 0), (10, 5) and (30, 30) as time and value, the segment from 10 has
// t0 = 20 / 30 * 30 = 20. An end key lacks an outer neighbour and uses the plain value difference.
float Hermite(const AnimationKey* keys, const AnimationKey& p, const AnimationKey& q, float u)
{
    const float span = q.time - p.time;
    const float t0 = p.previous >= 0 ? span / (q.time - keys[p.previous].time) * (q.value - keys[p.previous].value)
                                     : q.value - p.value;
    const float t1 = q.next >= 0 ? span / (keys[q.next].time - p.time) * (keys[q.next].value - p.value)
                                 : q.value - p.value;
    const HermiteWeights h = HermiteBasis(u);
    return t1 * h.h11 + t0 * h.h10 + h.h00 * p.value + h.h01 * q.value;
}

// Evaluates the Newton form from the inside out; for three keys, c0 + (t - t0) * (c1 + (t - t1) *
// c2). It needs Prepare's coefficients for the current keys.
float Polynomial(const AnimationTrack& track, float t)
{
    float r = track.coefficients[track.n - 1];
    for (int i = track.n - 2; i >= 0; --i) r = r * (t - track.keys[i].time) + track.coefficients[i];
    return r;
}

// Sums 1 to k in 64 bits, because k * (k + 1) already passes 32 bits at k = 65536.
int64_t Triangle(int64_t k) { return k * (k + 1) / 2; }

} // namespace

bool Initialize(int count)
{
    if (gTracks) return true;
    KilnLog::Heading("%s", SJ("KilnAnimationクラスの初期化"));
    KilnLog::Line("%s", SJ("アニメーション用メモリ確保"));
    KilnLog::Line(SJ("　　　最大アニメーション数 [ %u ]"), static_cast<unsigned>(count));
    // The sign test comes first, since a negative count would turn into a huge size_t.
    if (count > 0) gTracks = static_cast<AnimationTrack*>(KILN_ALLOC(sizeof(AnimationTrack) * size_t(count), kMemoryTag));
    if (!gTracks) {
        KilnLog::Error("%s", SJ("　　　アニメーション用メモリの確保に失敗"));
        return false;
    }
    gCount = count;
    return true;
}

void Finalize()
{
    if (!gTracks) return;
    KilnLog::Heading("%s", SJ("KilnAnimationクラスの解放"));
    // The tracks go before the table, which holds the only pointers to their blocks.
    for (int i = 0; i < gCount; ++i) Release(i);
    KilnMemory::QuickFree(gTracks);
    gTracks = nullptr;
    gCount = 0;
}

int Create(int n)
{
    if (!gTracks || n < 1) return -1;
    for (int slot = 0; slot < gCount; ++slot) {
        AnimationTrack& t = gTracks[slot];
        if (t.inUse) continue;
        // Keys first (16-byte aligned), then the coefficients and the scratch space.
        const size_t bytes = size_t(n) * (sizeof(AnimationKey) + 2 * sizeof(float));
        // The slot is untouched until this succeeds, so a failed allocation leaves it free.
        auto* block = static_cast<uint8_t*>(KILN_ALLOC(bytes, kMemoryTag));
        if (!block) return -1;
        t.keys = reinterpret_cast<AnimationKey*>(block);
        t.coefficients = reinterpret_cast<float*>(block + size_t(n) * sizeof(AnimationKey));
        t.work = t.coefficients + n;
        // Links the keys in index order; for n = 3 the previous/next pairs are -1/1, 0/2 and 1/-1.
        for (int i = 0; i < n; ++i) t.keys[i] = {0.0f, 0.0f, i - 1, i + 1 < n ? i + 1 : -1};
        t.n = n;
        t.firstTime = t.lastTime = 0.0f;
        t.inUse = 1;
        return slot;
    }
    return -1;
}

bool Release(int slot)
{
    AnimationTrack* t = TrackOf(slot);
    if (!t) return false;
    // The keys start the track's single block, so this frees the coefficients and scratch space
    // too.
    KilnMemory::QuickFree(t->keys);
    *t = AnimationTrack{};
    return true;
}

void SetKey(int slot, unsigned index, float time, float value)
{
    AnimationTrack* t = TrackOf(slot);
    if (!t) return;
    AnimationKey& k = t->keys[index % unsigned(t->n)];
    k.time = time;
    k.value = value;
    t->firstTime = t->keys[0].time;
    t->lastTime = t->keys[t->n - 1].time;
}

void Prepare(int slot)
{
    AnimationTrack* t = TrackOf(slot);
    if (!t) return;
    // After pass j, work[i] holds the divided difference over keys i to j, so work[0] is
    // coefficient j. Times 0, 1, 3 with values 0, 1, 9 give coefficients 0, 1, 1. Key times must
    // be distinct, as each step divides by a difference of two.
    for (int j = 0; j < t->n; ++j) {
        t->work[j] = t->keys[j].value;
        for (int i = j - 1; i >= 0; --i)
            t->work[i] = (t->work[i + 1] - t->work[i]) / (t->keys[j].time - t->keys[i].time);
        t->coefficients[j] = t->work[0];
    }
}

int FindSegment(const AnimationKey* keys, float time, int n)
{
    int lo = 0, hi = n - 1;
    // mid stays below hi, so mid + 1 is a key; each probe narrows [lo, hi], so the search ends.
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (time < keys[mid].time)
            hi = mid;
        else if (time > keys[mid + 1].time)
            lo = mid + 1;
        else
            return mid;
    }
    return lo < 0 ? 0 : lo;
}

float GetValue(int slot, float time, int kind, bool wrap)
{
    const AnimationTrack* track = TrackOf(slot);
    if (!track) return 0.0f;
    float t = time;
    if (wrap) {
        // With a last time of 30, time 70 reads 10. A negative time keeps its sign in fmod and is
        // raised to the first key's time below.
        t = track->lastTime > 0.0f ? std::fmod(t, track->lastTime) : 0.0f;
    } else if (t >= track->lastTime) {
        // A motion that ends on its last key's time stands there; it does not read the start.
        return track->keys[track->n - 1].value;
    }
    if (!(t >= track->firstTime)) t = track->firstTime; // before the first key (or not a number)

    const AnimationKey* keys = track->keys;
    const AnimationKey& p = keys[FindSegment(keys, t, track->n)];
    // The last key starts no segment, so its value is returned for any kind.
    if (p.next < 0) return p.value;
    const AnimationKey& q = keys[p.next];
    // Equal values skip the division, and u = 0 then holds a flat segment at p.value, even for
    // Hermite.
    const float u = q.value == p.value ? 0.0f : (t - p.time) / (q.time - p.time);
    switch (kind) {
    case AnimationStep: return p.value;
    case AnimationLinear: return p.value + u * (q.value - p.value);
    case AnimationPolynomial: return Polynomial(*track, t);
    // Repeating an end value as the middle point shapes the ease. From 0 to 1, this one reaches 1
    // at u = 0.5 and overshoots to 1.125 at 0.75, while BezierOut stays within the range.
    case AnimationLagrangeOut: return Lagrange(p.value, q.value, q.value, u);
    case AnimationLagrangeIn: return Lagrange(p.value, p.value, q.value, u);
    case AnimationBezierOut: return Bezier(p.value, q.value, q.value, u);
    case AnimationBezierIn: return Bezier(p.value, p.value, q.value, u);
    case AnimationHermite: return Hermite(keys, p, q, u);
    default: return 0.0f;
    }
}

int CountInUse()
{
    int used = 0;
    for (int i = 0; i < gCount; ++i) used += gTracks[i].inUse ? 1 : 0;
    return used;
}

float Linear(float a, float b, int n, int i) { return a + (b - a) * float(i) / float(n); }

// Steps grow linearly: n = 4 covers 0.1, 0.3, 0.6 and 1 of the way. n must not be 0.
float Accelerate(float a, float b, int n, int i) { return a + (b - a) * float(Triangle(i)) / float(Triangle(n)); }

float Decelerate(float a, float b, int n, int i)
{
    // Sums the i largest steps, n + (n - 1) + ..., so n = 4 gives 4, 7, 9, 10 out of 10.
    const int64_t part = int64_t{i} * (2 * int64_t{n} - i + 1) / 2;
    return a + (b - a) * float(part) / float(Triangle(n));
}

float Bezier(float a, float b, float c, float t) { return (1 - t) * (1 - t) * a + 2 * t * (1 - t) * b + t * t * c; }

// The parabola passes through a, b and c at t = 0, 0.5 and 1, built by blending the lines through
// a, b and through b, c.
float Lagrange(float a, float b, float c, float t)
{
    const float s = 2 * t;
    const float p = b + (b - a) * (s - 1);
    const float q = c + (c - b) * (s - 2);
    return q + (s - 2) * (q - p) / 2;
}

HermiteWeights HermiteBasis(float u)
{
    const float u2 = u * u, u3 = u2 * u;
    const float h01 = 3 * u2 - 2 * u3;
    return {1 - h01, h01, u3 - 2 * u2 + u, u3 - u2};
}

} // namespace KilnAnimation
