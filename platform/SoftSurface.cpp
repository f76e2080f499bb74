// SoftSurface: the software kit's 32-bit surface, its blits, fades and fills. Blits map every
// destination pixel to one source pixel (nearest, exact integer stepping) over the part of the
// destination whose source lies inside both the source box and the source surface.
#include "platform/SoftSurface.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

// Smallest integer >= a / b for b > 0 (wide, so box and size products never overflow).
using Wide = __int128;
int64_t CeilDiv(Wide a, int64_t b)
{
    const Wide q = a >= 0 ? (a + b - 1) / b : -((-a) / b);
    return q > INT64_MAX / 2 ? INT64_MAX / 2 : q < -INT64_MAX / 2 ? -INT64_MAX / 2 : static_cast<int64_t>(q);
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

inline uint32_t AddSat(uint32_t d, uint32_t s)
{
    uint32_t out = d & 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t c = ((d >> shift) & 255) + ((s >> shift) & 255);
        out |= (c > 255 ? 255u : c) << shift;
    }
    return out;
}

// Colour scaled by a 0..256 weight.
inline uint32_t Scale(uint32_t s, uint32_t w)
{
    const uint32_t rb = (((s & 0x00FF00FF) * w) >> 8) & 0x00FF00FF;
    const uint32_t g = (((s & 0x0000FF00) * w) >> 8) & 0x0000FF00;
    return rb | g;
}

// Walks the destination pixels of a stretched blit and hands each (dst, src) pair to op;
// unstretched runs go to row(dst, src, count) as a whole.
template <typename Op, typename Row>
void StretchWalk(SoftSurface& dst, const SoftSurface& src, const SoftRect& box, int x, int y, int w, int h,
                 bool mirror, Op op, Row row)
{
    if (!dst.HasImage() || !src.HasImage() || w <= 0 || h <= 0) return;
    const int64_t bw = int64_t(box.right) - box.left, bh = int64_t(box.bottom) - box.top;
    if (bw <= 0 || bh <= 0) return;
    const int64_t sw = src.Width(), sh = src.Height();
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

    const int64_t stepWhole = bw / w, stepRest = bw % w;
    for (int64_t i = rows.first; i < rows.last; ++i) {
        const int64_t sy = box.top + static_cast<int64_t>((Wide(i) * bh) / h);
        const uint32_t* srow = src.Row(static_cast<int>(sy));
        uint32_t* drow = dst.Row(static_cast<int>(y + i)) + x;
        if (bw == w && !mirror) { // unstretched: one straight run
            row(drow + cols.first, srow + box.left + cols.first, static_cast<size_t>(cols.last - cols.first));
            continue;
        }
        int64_t j = static_cast<int64_t>((Wide(cols.first) * bw) / w);
        int64_t rest = static_cast<int64_t>((Wide(cols.first) * bw) % w);
        for (int64_t c = cols.first; c < cols.last; ++c) {
            const int64_t sx = mirror ? box.right - 1 - j : box.left + j;
            op(drow[c], srow[sx]);
            j += stepWhole;
            rest += stepRest;
            if (rest >= w) {
                rest -= w;
                ++j;
            }
        }
    }
}

template <typename Op>
void StretchWalk(SoftSurface& dst, const SoftSurface& src, const SoftRect& box, int x, int y, int w, int h,
                 bool mirror, Op op)
{
    StretchWalk(dst, src, box, x, y, w, h, mirror, op, [op](uint32_t* d, const uint32_t* s, size_t n) {
        for (size_t i = 0; i < n; ++i) op(d[i], s[i]);
    });
}

// A run of straight-alpha pixels blended onto the destination: Lerp by Weight(alpha), four
// pixels at a time in 16-bit lanes where SSE2 is there (the same arithmetic, so the same
// result as the one-pixel form).
void BlendRunByAlpha(uint32_t* d, const uint32_t* s, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(256);
    auto half = [&](__m128i sp, __m128i dp) {
        __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sp, 0xFF), 0xFF); // alpha in every lane
        a = _mm_add_epi16(a, _mm_srli_epi16(a, 7));                           // 0..256
        const __m128i mix = _mm_add_epi16(_mm_mullo_epi16(sp, a), _mm_mullo_epi16(dp, _mm_sub_epi16(full, a)));
        return _mm_srli_epi16(mix, 8);
    };
    for (; i + 4 <= n; i += 4) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i lo = half(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero));
        const __m128i hi = half(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) d[i] = Lerp(d[i], s[i], Weight(s[i] >> 24));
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
    pixels_.reset(static_cast<uint32_t*>(calloc(1, static_cast<size_t>(bytes))));
    if (!pixels_) return false;
    width_ = width;
    height_ = height;
    return true;
}

void SoftSurface::FreeImage()
{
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

uint32_t SoftSurface::GetPixel(int x, int y) const
{
    if (!pixels_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return Row(y)[x];
}

void SoftSurface::SetColorKey(uint32_t rgb)
{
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
            StretchWalk(*this, src, box, x, y, w, h, false,
                        [](uint32_t& d, uint32_t s) { d = Lerp(d, s, Weight(s >> 24)); }, BlendRunByAlpha);
        } else {
            StretchWalk(*this, src, box, x, y, w, h, false, [a8](uint32_t& d, uint32_t s) {
                const uint32_t k = Div255((s >> 24) * a8);
                if (k != 0) d = Lerp(d, s, Weight(k));
            });
        }
        return;
    }
    const bool keyed = src.HasColorKey();
    const uint32_t key = src.ColorKey();
    const uint32_t wgt = Weight(a8);
    StretchWalk(*this, src, box, x, y, w, h, false, [=](uint32_t& d, uint32_t s) {
        if (keyed && (s & 0xFFFFFF) == key) return;
        d = wgt == 256 ? s : Lerp(d, s, wgt);
    });
}

static void AddBlit(SoftSurface& dst, const SoftSurface& src, const SoftRect& box, int x, int y, int w, int h, bool mirror)
{
    if (src.HasAlpha()) {
        StretchWalk(dst, src, box, x, y, w, h, mirror,
                    [](uint32_t& d, uint32_t s) { d = AddSat(d, Scale(s, Weight(s >> 24))); });
        return;
    }
    const bool keyed = src.HasColorKey();
    const uint32_t key = src.ColorKey();
    StretchWalk(dst, src, box, x, y, w, h, mirror, [=](uint32_t& d, uint32_t s) {
        if (keyed && (s & 0xFFFFFF) == key) return;
        d = AddSat(d, s);
    });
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
        for (int x = r.left; x < r.right; ++x) p[x] = (p[x] & 0xFF000000) | rgb;
    }
}
