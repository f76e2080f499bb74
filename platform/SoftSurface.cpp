// SoftSurface: the software kit's 32-bit surface, its blits, fades and fills. Blits map every
// destination pixel to one source pixel (nearest, exact integer stepping) over the part of the
// destination whose source lies inside both the source box and the source surface.
#include "platform/SoftSurface.h"

#include "platform/SoftBlitKernels.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

int SoftTrunc(double v)
{
    if (!(v == v)) return 0;
    if (v >= kSoftCoordMax) return kSoftCoordMax;
    if (v <= -kSoftCoordMax) return -kSoftCoordMax;
    return static_cast<int>(v);
}

namespace {

// Largest image the kit makes (bytes), so that sizes never overflow.
constexpr uint64_t kMaxImageBytes = uint64_t(1) << 31;

// Pixel blocks start on a cache line, so that the vector kernels' loads and stores of rows
// whose width is a multiple of 16 pixels never straddle two lines. Freed with free().
uint32_t* AllocPixels(size_t bytes)
{
    constexpr size_t kLine = 64;
    return static_cast<uint32_t*>(aligned_alloc(kLine, (bytes + kLine - 1) / kLine * kLine));
}

// Smallest integer >= a / b for b > 0 (wide, so box and size products never overflow).
using Wide = __int128;
int64_t CeilDiv(Wide a, int64_t b)
{
    constexpr Wide kNarrow = Wide(1) << 62; // within this the 64-bit division gives the same (and is far quicker)
    if (a > -kNarrow && a < kNarrow && b < (int64_t(1) << 62)) {
        const int64_t n = static_cast<int64_t>(a);
        const int64_t q = n >= 0 ? (n + b - 1) / b : -((-n) / b);
        return std::clamp<int64_t>(q, -INT64_MAX / 2, INT64_MAX / 2);
    }
    const Wide q = a >= 0 ? (a + b - 1) / b : -((-a) / b);
    return q > INT64_MAX / 2 ? INT64_MAX / 2 : q < -INT64_MAX / 2 ? -INT64_MAX / 2 : static_cast<int64_t>(q);
}

// a / b and a % b for a >= 0 and b > 0 whose quotient fits (an offset into the source box).
void FloorDivMod(Wide a, int64_t b, int64_t* q, int64_t* r)
{
    if (a < (Wide(1) << 62)) {
        *q = static_cast<int64_t>(a) / b;
        *r = static_cast<int64_t>(a) % b;
        return;
    }
    *q = static_cast<int64_t>(a / b);
    *r = static_cast<int64_t>(a % b);
}

// One axis of a stretched blit: destination offsets [first, last) whose source offset
// floor(i * boxLen / len) lies in [validLo, validHi), intersected with the target.
struct Span {
    int64_t first = 0, last = 0;
};

Span MapAxis(int64_t pos, int64_t len, int64_t boxLen, int64_t validLo, int64_t validHi, int64_t targetLen)
{
    Span s;
    if (validLo >= validHi) return s;
    s.first = std::max<int64_t>(CeilDiv(Wide(validLo) * len, boxLen), -pos);
    s.last = std::min<int64_t>(CeilDiv(Wide(validHi) * len, boxLen), targetLen - pos);
    s.first = std::max<int64_t>(s.first, 0);
    s.last = std::min<int64_t>(s.last, len);
    return s;
}

// Clips a box (null: everything) to the surface; false when nothing is left.
bool ClipBox(const SoftRect* box, int width, int height, SoftRect* out)
{
    SoftRect r{0, 0, width, height};
    if (box) {
        r.left = std::max(box->left, 0);
        r.top = std::max(box->top, 0);
        r.right = std::min(box->right, width);
        r.bottom = std::min(box->bottom, height);
    }
    *out = r;
    return r.left < r.right && r.top < r.bottom;
}

// (s x w + d x (256 - w)) >> 8 on all four bytes, w in 0..256.
inline uint32_t Lerp(uint32_t d, uint32_t s, uint32_t w)
{
    const uint32_t iw = 256 - w;
    const uint32_t rb = (((s & 0x00FF00FF) * w + (d & 0x00FF00FF) * iw) >> 8) & 0x00FF00FF;
    const uint32_t ag = (((s >> 8) & 0x00FF00FF) * w + ((d >> 8) & 0x00FF00FF) * iw) & 0xFF00FF00;
    return rb | ag;
}

// round(x / 255) for x in 0..65535.
inline uint32_t Div255(uint32_t x) { return ((x + 128) * 257) >> 16; }
// A 0..255 opacity as a 0..256 weight (255 gives 256, an exact copy).
inline uint32_t Weight(uint32_t a8) { return a8 + (a8 >> 7); }

// Each colour byte d + s saturated at 255, d's alpha kept: one add for the three bytes, the
// carries out of each byte taken back and turned into 0xFF for that byte.
inline uint32_t AddSat(uint32_t d, uint32_t s)
{
    const uint32_t a = d & 0x00FFFFFF, b = s & 0x00FFFFFF;
    const uint32_t sum = a + b;
    const uint32_t carries = (sum ^ a ^ b) & 0x01010100; // bit 8 (i + 1): byte i overflowed
    const uint32_t overflowed = (carries >> 8) * 0xFF;
    return (d & 0xFF000000) | (((sum - carries) | overflowed) & 0x00FFFFFF);
}

// Colour scaled by a 0..256 weight.
inline uint32_t Scale(uint32_t s, uint32_t w)
{
    const uint32_t rb = (((s & 0x00FF00FF) * w) >> 8) & 0x00FF00FF;
    const uint32_t g = (((s & 0x0000FF00) * w) >> 8) & 0x0000FF00;
    return rb | g;
}

// g[c] = srow[col[c]], four at a time so the loads overlap.
void GatherRow(uint32_t* g, const uint32_t* srow, const int32_t* col, size_t n)
{
    size_t c = 0;
    for (; c + 4 <= n; c += 4) {
        const uint32_t a = srow[col[c]], b = srow[col[c + 1]], d = srow[col[c + 2]], e = srow[col[c + 3]];
        g[c] = a;
        g[c + 1] = b;
        g[c + 2] = d;
        g[c + 3] = e;
    }
    for (; c < n; ++c) g[c] = srow[col[c]];
}

// g[c] = last[-c]: a row read backwards from its last pixel.
void ReverseRow(uint32_t* g, const uint32_t* last, size_t n)
{
    size_t c = 0;
#if defined(__SSE2__)
    for (; c + 4 <= n; c += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last - c - 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(g + c), _mm_shuffle_epi32(v, 0x1B));
    }
#endif
    for (; c < n; ++c) g[c] = last[-static_cast<ptrdiff_t>(c)];
}

// The pixels a blit reads: a surface's own, or its additive copy of the same size.
struct SourceView {
    const uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    const uint32_t* Row(int y) const { return pixels + static_cast<size_t>(y) * width; }
};

SourceView ViewOf(const SoftSurface& s) { return {s.Pixels(), s.Width(), s.Height()}; }

// Walks the rows of a stretched blit and hands each to row(dst, src, count) as one run of
// destination pixels and the source pixels they show: unstretched rows straight from the
// source, others gathered through a column table made once a blit (nearest, exact integer
// stepping), so that every case blends whole runs.
template <typename Row>
void StretchWalk(SoftSurface& dst, const SourceView& src, const SoftRect& box, int x, int y, int w, int h,
                 bool mirror, Row row)
{
    if (!dst.HasImage() || !src.pixels || w <= 0 || h <= 0) return;
    const int64_t bw = int64_t(box.right) - box.left, bh = int64_t(box.bottom) - box.top;
    if (bw <= 0 || bh <= 0) return;
    const int64_t sw = src.width, sh = src.height;
    if (bw == w && bh == h && !mirror) {
        // Unstretched (every sprite quad drawn at its own size): offset i shows source offset i,
        // so clipping is a few comparisons, without the divisions of a stretch.
        const int64_t first = std::max<int64_t>({0, -int64_t(box.left), -int64_t(x)});
        const int64_t last = std::min<int64_t>({w, sw - box.left, int64_t(dst.Width()) - x});
        const int64_t top = std::max<int64_t>({0, -int64_t(box.top), -int64_t(y)});
        const int64_t bottom = std::min<int64_t>({h, sh - box.top, int64_t(dst.Height()) - y});
        if (first >= last || top >= bottom) return;
        uint32_t* d = dst.Pixels() + (y + top) * int64_t(dst.Width()) + x + first;
        const uint32_t* s = src.Row(static_cast<int>(box.top + top)) + box.left + first;
        for (int64_t i = top; i < bottom; ++i, d += dst.Width(), s += src.width) row(d, s, static_cast<size_t>(last - first));
        return;
    }
    // Source offsets j (0 .. bw-1) whose column lies inside the source surface.
    int64_t jlo, jhi;
    if (!mirror) {
        jlo = std::max<int64_t>(0, -int64_t(box.left));
        jhi = std::min<int64_t>(bw, sw - box.left);
    } else {
        jlo = std::max<int64_t>(0, int64_t(box.right) - sw);
        jhi = std::min<int64_t>(bw, box.right);
    }
    const int64_t klo = std::max<int64_t>(0, -int64_t(box.top));
    const int64_t khi = std::min<int64_t>(bh, sh - box.top);
    const Span cols = MapAxis(x, w, bw, jlo, jhi, dst.Width());
    const Span rows = MapAxis(y, h, bh, klo, khi, dst.Height());
    if (cols.first >= cols.last || rows.first >= rows.last) return;
    const size_t n = static_cast<size_t>(cols.last - cols.first);
    const bool straight = bw == w && !mirror;

    // Source column of every destination column in the run (each inside the source surface).
    static thread_local std::vector<int32_t> columns;
    static thread_local std::vector<uint32_t> gathered;
    if (!straight) {
        columns.resize(n);
        gathered.resize(n);
        const int64_t stepWhole = bw / w, stepRest = bw % w;
        int64_t j = 0, rest = 0;
        FloorDivMod(Wide(cols.first) * bw, w, &j, &rest);
        for (size_t c = 0; c < n; ++c) {
            columns[c] = static_cast<int32_t>(mirror ? box.right - 1 - j : box.left + j);
            j += stepWhole;
            rest += stepRest;
            if (rest >= w) {
                rest -= w;
                ++j;
            }
        }
    }
    // A mirrored row at the source's own width is the source row backwards.
    const bool reversed = !straight && bw == w;
    // Source rows stepped the same way; a source row shown on several destination rows (a
    // stretch upwards) is gathered once.
    const int64_t rowWhole = bh / h, rowRest = bh % h;
    int64_t k = 0, krest = 0;
    FloorDivMod(Wide(rows.first) * bh, h, &k, &krest);
    int64_t gatheredRow = -1;
    for (int64_t i = rows.first; i < rows.last; ++i) {
        const uint32_t* srow = src.Row(static_cast<int>(box.top + k));
        uint32_t* drow = dst.Row(static_cast<int>(y + i)) + x + cols.first;
        if (straight) {
            row(drow, srow + box.left + cols.first, n);
        } else {
            uint32_t* g = gathered.data();
            if (gatheredRow != k) {
                if (reversed) ReverseRow(g, srow + columns[0], n);
                else GatherRow(g, srow, columns.data(), n);
                gatheredRow = k;
            }
            row(drow, g, n);
        }
        k += rowWhole;
        krest += rowRest;
        if (krest >= h) {
            krest -= h;
            ++k;
        }
    }
}

#if defined(__SSE2__)
struct Sse2Vec {
    using T = __m128i;
    static constexpr size_t kPixels = 4;
    static constexpr int kAllClear = 0, kAllOpaque = 1, kMixed = 2;
    static T Load(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void Store(uint32_t* p, T v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static T Lo(T v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
    static T Hi(T v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
    static T Pack(T lo, T hi) { return _mm_packus_epi16(lo, hi); }
    static T SpreadAlpha(T v16) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v16, 0xFF), 0xFF); }
    static T Add16(T a, T b) { return _mm_add_epi16(a, b); }
    static T Sub16(T a, T b) { return _mm_sub_epi16(a, b); }
    static T Mul16(T a, T b) { return _mm_mullo_epi16(a, b); }
    static T MulHiU16(T a, T b) { return _mm_mulhi_epu16(a, b); }
    static T Srli8(T a) { return _mm_srli_epi16(a, 8); }
    static T Srli7(T a) { return _mm_srli_epi16(a, 7); }
    template <int N> static T Srli32(T a) { return _mm_srli_epi32(a, N); }
    template <int N> static T Slli32(T a) { return _mm_slli_epi32(a, N); }
    static T Set16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
    static T Set32(int v) { return _mm_set1_epi32(v); }
    static T Eq32(T a, T b) { return _mm_cmpeq_epi32(a, b); }
    static T And(T a, T b) { return _mm_and_si128(a, b); }
    static T AndNot(T a, T b) { return _mm_andnot_si128(a, b); }
    static T Or(T a, T b) { return _mm_or_si128(a, b); }
    static T AddSatU8(T a, T b) { return _mm_adds_epu8(a, b); }
    static int AlphaState(T v)
    {
        const T alpha = _mm_and_si128(v, _mm_set1_epi32(int(0xFF000000u)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_setzero_si128())) == 0xFFFF) return kAllClear;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_set1_epi32(int(0xFF000000u)))) == 0xFFFF) return kAllOpaque;
        return kMixed;
    }
};
constexpr SoftBlitKernels kBaseKernels = KernelsOf<Sse2Vec>();
#else
// No vectors: every pixel goes through the one-pixel form.
constexpr SoftBlitKernels kBaseKernels = {
    [](uint32_t*, const uint32_t*, size_t) -> size_t { return 0; },
    [](uint32_t*, const uint32_t*, size_t, uint32_t) -> size_t { return 0; },
    [](uint32_t*, const uint32_t*, size_t, bool, uint32_t, uint32_t) -> size_t { return 0; },
    [](uint32_t*, const uint32_t*, size_t) -> size_t { return 0; },
    [](uint32_t*, const uint32_t*, size_t, bool, uint32_t) -> size_t { return 0; },
};
#endif

// AVX2 where the processor has it, else the baseline.
const SoftBlitKernels& Kernels()
{
    const SoftBlitKernels* wide = SoftBlitAvx2Kernels();
    return wide ? *wide : kBaseKernels;
}

// Each run: the vectors through the kernels (after AVX2's, the baseline's four-pixel step takes
// what is left of four pixels or more, since quads and glyph rows are short), the tail one
// pixel at a time (the same arithmetic).
template <typename F, typename... A> size_t Vectors(F SoftBlitKernels::*kernel, uint32_t* d, const uint32_t* s, size_t n, A... args)
{
    const SoftBlitKernels& k = Kernels();
    size_t i = (k.*kernel)(d, s, n, args...);
    if (&k != &kBaseKernels) i += (kBaseKernels.*kernel)(d + i, s + i, n - i, args...);
    return i;
}

void BlendRunByAlpha(uint32_t* d, const uint32_t* s, size_t n)
{
    for (size_t i = Vectors(&SoftBlitKernels::byAlpha, d, s, n); i < n; ++i) d[i] = Lerp(d[i], s[i], Weight(s[i] >> 24));
}

// Per-pixel alpha under a constant opacity a8 (0..254); weight 0 keeps the destination exactly.
void BlendRunByAlphaTimes(uint32_t* d, const uint32_t* s, size_t n, uint32_t a8)
{
    for (size_t i = Vectors(&SoftBlitKernels::byAlphaTimes, d, s, n, a8); i < n; ++i) {
        const uint32_t k = Div255((s[i] >> 24) * a8);
        if (k != 0) d[i] = Lerp(d[i], s[i], Weight(k));
    }
}

// Opaque pixels at a constant weight (256 an exact copy), colour-keyed pixels left out.
void BlendRunKeyed(uint32_t* d, const uint32_t* s, size_t n, bool keyed, uint32_t key, uint32_t wgt)
{
    for (size_t i = Vectors(&SoftBlitKernels::keyed, d, s, n, keyed, key, wgt); i < n; ++i) {
        if (keyed && (s[i] & 0xFFFFFF) == key) continue;
        d[i] = wgt == 256 ? s[i] : Lerp(d[i], s[i], wgt);
    }
}

// Colour times its alpha added with saturation; the destination's alpha kept.
void AddRunByAlpha(uint32_t* d, const uint32_t* s, size_t n)
{
    for (size_t i = Vectors(&SoftBlitKernels::addByAlpha, d, s, n); i < n; ++i)
        d[i] = AddSat(d[i], Scale(s[i], Weight(s[i] >> 24)));
}

// Opaque colour added with saturation, colour-keyed pixels left out; the destination's alpha kept.
void AddRunKeyed(uint32_t* d, const uint32_t* s, size_t n, bool keyed, uint32_t key)
{
    for (size_t i = Vectors(&SoftBlitKernels::addKeyed, d, s, n, keyed, key); i < n; ++i) {
        if (keyed && (s[i] & 0xFFFFFF) == key) continue;
        d[i] = AddSat(d[i], s[i]);
    }
}

// Pixels of an additive copy (alpha bytes 0) added with saturation: the destination's alpha
// stays as it was. One saturated add a byte is bound by memory, not by the vector's width, so
// this stays inline with the baseline's vectors: sprite quads are short runs, and a call
// through the kernel table for each of their rows would cost more than the adds.
inline void AddRunPrepared(uint32_t* d, const uint32_t* s, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    const auto load = [](const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const auto store = [](uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_adds_epu8(load(d + i), load(s + i));
        const __m128i b = _mm_adds_epu8(load(d + i + 4), load(s + i + 4));
        const __m128i c = _mm_adds_epu8(load(d + i + 8), load(s + i + 8));
        const __m128i e = _mm_adds_epu8(load(d + i + 12), load(s + i + 12));
        store(d + i, a);
        store(d + i + 4, b);
        store(d + i + 8, c);
        store(d + i + 12, e);
    }
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_adds_epu8(load(d + i), load(s + i));
        const __m128i b = _mm_adds_epu8(load(d + i + 4), load(s + i + 4));
        store(d + i, a);
        store(d + i + 4, b);
    }
    if (i + 4 <= n) {
        store(d + i, _mm_adds_epu8(load(d + i), load(s + i)));
        i += 4;
    }
#endif
    for (; i < n; ++i) d[i] = AddSat(d[i], s[i]);
}

// What an additive blit from src adds for each pixel of a run: the run added onto zeros.
void AddedRun(const SoftSurface& src, uint32_t* out, const uint32_t* s, size_t n)
{
    std::fill(out, out + n, 0u);
    if (src.HasAlpha()) AddRunByAlpha(out, s, n);
    else AddRunKeyed(out, s, n, src.HasColorKey(), src.ColorKey());
}

} // namespace

void SoftSurface::FreeDeleter::operator()(uint32_t* p) const { free(p); }

SoftSurface::SoftSurface() = default;
SoftSurface::~SoftSurface() = default;

bool SoftSurface::CreateImage(int width, int height)
{
    FreeImage();
    if (width <= 0 || height <= 0) return false;
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4u;
    if (bytes > kMaxImageBytes) return false;
    pixels_.reset(AllocPixels(static_cast<size_t>(bytes)));
    if (!pixels_) return false;
    memset(pixels_.get(), 0, static_cast<size_t>(bytes));
    width_ = width;
    height_ = height;
    return true;
}

void SoftSurface::FreeImage()
{
    added_.reset();
    pixels_.reset();
    width_ = height_ = 0;
    alpha_ = false;
    loaded_ = false;
}

void SoftSurface::SetDibSectionMode(int on) { dibSection_ = on; }

bool SoftSurface::Create(int width, int height)
{
    if (!CreateImage(width, height)) return false;
    for (size_t i = 0, n = static_cast<size_t>(width_) * height_; i < n; ++i) pixels_.get()[i] = 0xFF000000u;
    return true;
}

void SoftSurface::SetColorKey(uint32_t rgb)
{
    DropAdditiveCopy();
    colorKey_ = rgb & 0xFFFFFF;
    hasColorKey_ = true;
}

void SoftSurface::SetColorKeyFromPixel(int x, int y)
{
    if (!pixels_ || x < 0 || y < 0 || x >= width_ || y >= height_) return;
    SetColorKey(Row(y)[x]);
}

void SoftSurface::ClearAlpha()
{
    DropAdditiveCopy();
    const size_t n = static_cast<size_t>(width_) * height_;
    for (size_t i = 0; i < n; ++i) pixels_.get()[i] &= 0x00FFFFFF;
}

void SoftSurface::BltConstAlpha(const SoftSurface& src, const SoftRect& box, int x, int y, int w, int h, int a)
{
    if (a <= 0) return;
    const uint32_t a8 = a >= 255 ? 255u : static_cast<uint32_t>(a);
    if (src.HasAlpha()) {
        if (a8 == 255) {
            // Weight 256 lands an opaque pixel exactly and weight 0 keeps the destination, so
            // the blend needs no branches.
            StretchWalk(*this, ViewOf(src), box, x, y, w, h, false, BlendRunByAlpha);
        } else {
            StretchWalk(*this, ViewOf(src), box, x, y, w, h, false,
                        [a8](uint32_t* d, const uint32_t* s, size_t n) { BlendRunByAlphaTimes(d, s, n, a8); });
        }
        return;
    }
    const bool keyed = src.HasColorKey();
    const uint32_t key = src.ColorKey();
    const uint32_t wgt = Weight(a8);
    StretchWalk(*this, ViewOf(src), box, x, y, w, h, false,
                [=](uint32_t* d, const uint32_t* s, size_t n) { BlendRunKeyed(d, s, n, keyed, key, wgt); });
}

const uint32_t* SoftSurface::AdditiveCopy() const
{
    if (added_ || !pixels_) return added_.get();
    const size_t n = static_cast<size_t>(width_) * height_;
    added_.reset(AllocPixels(n * sizeof(uint32_t)));
    if (added_) AddedRun(*this, added_.get(), pixels_.get(), n);
    return added_.get();
}

static void AddBlit(SoftSurface& dst, const SoftSurface& src, const SoftRect& box, int x, int y, int w, int h, bool mirror)
{
    if (const uint32_t* added = src.AdditiveCopy()) {
        StretchWalk(dst, SourceView{added, src.Width(), src.Height()}, box, x, y, w, h, mirror, AddRunPrepared);
        return;
    }
    // No memory for the copy: each run is worked out from the picture's own pixels.
    if (src.HasAlpha()) {
        StretchWalk(dst, ViewOf(src), box, x, y, w, h, mirror, AddRunByAlpha);
        return;
    }
    const bool keyed = src.HasColorKey();
    const uint32_t key = src.ColorKey();
    StretchWalk(dst, ViewOf(src), box, x, y, w, h, mirror,
                [=](uint32_t* d, const uint32_t* s, size_t n) { AddRunKeyed(d, s, n, keyed, key); });
}

void SoftSurface::BltAdd(const SoftSurface& src, const SoftRect& box, int x, int y, int w, int h)
{
    AddBlit(*this, src, box, x, y, w, h, false);
}

void SoftSurface::BltAddMirror(const SoftSurface& src, const SoftRect& box, int x, int y, int w, int h)
{
    AddBlit(*this, src, box, x, y, w, h, true);
}

void SoftSurface::Fade(const SoftRect* box, int f)
{
    SoftRect r;
    if (!pixels_ || !ClipBox(box, width_, height_, &r)) return;
    const uint32_t k = static_cast<uint32_t>(std::clamp(f, 0, 256));
    for (int y = r.top; y < r.bottom; ++y) {
        uint32_t* p = Row(y);
        for (int x = r.left; x < r.right; ++x) p[x] = (p[x] & 0xFF000000) | Scale(p[x], k);
    }
}

void SoftSurface::AddColor(const SoftRect* box, int grey)
{
    SoftRect r;
    if (!pixels_ || grey <= 0 || !ClipBox(box, width_, height_, &r)) return;
    const uint32_t g = static_cast<uint32_t>(std::min(grey, 255));
    const uint32_t add = (g << 16) | (g << 8) | g;
    for (int y = r.top; y < r.bottom; ++y) {
        uint32_t* p = Row(y);
        for (int x = r.left; x < r.right; ++x) p[x] = AddSat(p[x], add);
    }
}

void SoftSurface::Fill(const SoftRect* box, uint32_t rgb)
{
    SoftRect r;
    if (!pixels_ || !ClipBox(box, width_, height_, &r)) return;
    rgb &= 0xFFFFFF;
    for (int y = r.top; y < r.bottom; ++y) {
        uint32_t* p = Row(y);
        int x = r.left;
#if defined(__SSE2__)
        const __m128i alpha = _mm_set1_epi32(int(0xFF000000u)), colour = _mm_set1_epi32(int(rgb));
        for (; x + 4 <= r.right; x += 4) {
            __m128i* at = reinterpret_cast<__m128i*>(p + x);
            _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(at), alpha), colour));
        }
#endif
        for (; x < r.right; ++x) p[x] = (p[x] & 0xFF000000) | rgb;
    }
}
