// The software kit's blend kernels, written once over a vector of V::kPixels pixels and built
// twice: with SSE2 (four pixels, the baseline) in SoftSurface.cpp and with AVX2 (eight pixels)
// in SoftBlitAvx2.cpp, which the kit picks at run time when the processor has it. Each kernel
// works the whole vectors of a run and returns how many pixels it did; the caller finishes the
// tail one pixel at a time with the same arithmetic, so every path gives the same bytes.
//
// A vector type V gives: T, kPixels, Load/Store, Lo/Hi (bytes widened to 16-bit lanes) and Pack
// (back, saturated), SpreadAlpha (a pixel's alpha lane into its four lanes), Add16, Sub16,
// Mul16 (low half), MulHiU16, Srli8, Srli7, Srli32<n>, Slli32<n>, Set16, Set32, Eq32, And, AndNot (~a & b), Or,
// AddSatU8, and AlphaState (kAllClear, kAllOpaque or another value). Each build's V lives in
// its file's anonymous namespace, so the two builds of a kernel never meet.
#pragma once
#include <cstddef>
#include <cstdint>

// The arithmetic, in 16-bit lanes (two lanes per colour byte pair after widening):
//   Lerp(d, s, w)  = (s w + d (256 - w)) >> 8 on all four bytes, w 0..256
//   Weight(a)      = a + (a >> 7)
//   Div255(x)      = ((x + 128) 257) >> 16
template <typename V> struct BlendOps {
    using T = typename V::T;
    static T Lerp16(T d, T s, T w) { return V::Srli8(V::Add16(V::Mul16(s, w), V::Mul16(d, V::Sub16(V::Set16(256), w)))); }
    static T Weight16(T a) { return V::Add16(a, V::Srli7(a)); }
    // Lerp of whole pixels by per-lane weights made from the widened source by weight(s16).
    template <typename W> static T LerpPixels(T dv, T sv, W weight)
    {
        const T slo = V::Lo(sv), shi = V::Hi(sv);
        return V::Pack(Lerp16(V::Lo(dv), slo, weight(slo)), Lerp16(V::Hi(dv), shi, weight(shi)));
    }
};

// Straight-alpha pixels by their alpha. Vectors wholly transparent are left alone and wholly
// opaque ones copied (weight 0 and 256 give exactly that), as most of a character sprite is.
template <typename V> size_t KernelByAlpha(uint32_t* d, const uint32_t* s, size_t n)
{
    using Ops = BlendOps<V>;
    size_t i = 0;
    for (; i + V::kPixels <= n; i += V::kPixels) {
        const typename V::T sv = V::Load(s + i);
        const int alpha = V::AlphaState(sv);
        if (alpha == V::kAllClear) continue;
        if (alpha == V::kAllOpaque) {
            V::Store(d + i, sv);
            continue;
        }
        V::Store(d + i, Ops::LerpPixels(V::Load(d + i), sv, [](typename V::T s16) { return Ops::Weight16(V::SpreadAlpha(s16)); }));
    }
    return i;
}

// The same under a constant opacity a8 (0..254): weight Weight(Div255(alpha a8)).
template <typename V> size_t KernelByAlphaTimes(uint32_t* d, const uint32_t* s, size_t n, uint32_t a8)
{
    using Ops = BlendOps<V>;
    const typename V::T opacity = V::Set16(static_cast<int>(a8)), round = V::Set16(128), by257 = V::Set16(257);
    auto weight = [&](typename V::T s16) {
        return Ops::Weight16(V::MulHiU16(V::Add16(V::Mul16(V::SpreadAlpha(s16), opacity), round), by257));
    };
    size_t i = 0;
    for (; i + V::kPixels <= n; i += V::kPixels) {
        const typename V::T sv = V::Load(s + i);
        if (V::AlphaState(sv) == V::kAllClear) continue;
        V::Store(d + i, Ops::LerpPixels(V::Load(d + i), sv, weight));
    }
    return i;
}

// Opaque pixels at a constant weight (256 a copy); pixels whose colour is the key left out.
template <typename V>
size_t KernelKeyed(uint32_t* d, const uint32_t* s, size_t n, bool keyed, uint32_t key, uint32_t wgt)
{
    using Ops = BlendOps<V>;
    const typename V::T rgb = V::Set32(0x00FFFFFF);
    const typename V::T keyv = V::Set32(keyed ? static_cast<int>(key) : -1); // -1: no masked pixel equals it
    const typename V::T w = V::Set16(static_cast<int>(wgt));
    size_t i = 0;
    for (; i + V::kPixels <= n; i += V::kPixels) {
        const typename V::T sv = V::Load(s + i), dv = V::Load(d + i);
        const typename V::T skip = V::Eq32(V::And(sv, rgb), keyv);
        const typename V::T out = wgt == 256 ? sv : Ops::LerpPixels(dv, sv, [&](typename V::T) { return w; });
        V::Store(d + i, V::Or(V::And(skip, dv), V::AndNot(skip, out)));
    }
    return i;
}

// Colour times its alpha added with saturation; the destination's alpha kept. No branches:
// the arithmetic gives nothing for alpha 0 and the colour itself for 255 anyway, and it is
// cheap enough that a test would cost more than it saves.
template <typename V> size_t KernelAddByAlpha(uint32_t* d, const uint32_t* s, size_t n)
{
    using Ops = BlendOps<V>;
    const typename V::T rbMask = V::Set32(0x00FF00FF), lowByte = V::Set32(0xFF), greenMask = V::Set32(0xFF00);
    size_t i = 0;
    for (; i + V::kPixels <= n; i += V::kPixels) {
        const typename V::T sv = V::Load(s + i);
        // Without widening: the weight in both 16-bit halves of each pixel, blue and red scaled
        // in place in their halves, green scaled in the low half (its product's high byte
        // lands where green belongs).
        const typename V::T a = V::template Srli32<24>(sv);
        const typename V::T w = Ops::Weight16(a);
        const typename V::T w2 = V::Or(w, V::template Slli32<16>(w));
        const typename V::T rb = V::Srli8(V::Mul16(V::And(sv, rbMask), w2));
        const typename V::T g = V::And(V::Mul16(V::And(V::template Srli32<8>(sv), lowByte), w2), greenMask);
        V::Store(d + i, V::AddSatU8(V::Load(d + i), V::Or(rb, g)));
    }
    return i;
}

// Opaque colour added with saturation, pixels whose colour is the key left out.
template <typename V> size_t KernelAddKeyed(uint32_t* d, const uint32_t* s, size_t n, bool keyed, uint32_t key)
{
    const typename V::T colour = V::Set32(0x00FFFFFF);
    const typename V::T keyv = V::Set32(keyed ? static_cast<int>(key) : -1);
    size_t i = 0;
    for (; i + V::kPixels <= n; i += V::kPixels) {
        const typename V::T sv = V::And(V::Load(s + i), colour);
        V::Store(d + i, V::AddSatU8(V::Load(d + i), V::AndNot(V::Eq32(sv, keyv), sv)));
    }
    return i;
}

// The kernels of one build, as the kit calls them.
struct SoftBlitKernels {
    size_t (*byAlpha)(uint32_t* d, const uint32_t* s, size_t n);
    size_t (*byAlphaTimes)(uint32_t* d, const uint32_t* s, size_t n, uint32_t a8);
    size_t (*keyed)(uint32_t* d, const uint32_t* s, size_t n, bool keyed, uint32_t key, uint32_t wgt);
    size_t (*addByAlpha)(uint32_t* d, const uint32_t* s, size_t n);
    size_t (*addKeyed)(uint32_t* d, const uint32_t* s, size_t n, bool keyed, uint32_t key);
};

template <typename V> constexpr SoftBlitKernels KernelsOf()
{
    return {KernelByAlpha<V>, KernelByAlphaTimes<V>, KernelKeyed<V>, KernelAddByAlpha<V>, KernelAddKeyed<V>};
}

// The AVX2 kernels when this processor has AVX2 and they are switched on, else null.
const SoftBlitKernels* SoftBlitAvx2Kernels();
// Switches the AVX2 kernels on (the default where the processor has them) or off, so that both
// builds can be checked on one machine; true when they are now in use.
bool SoftBlitUseAvx2(bool on);
