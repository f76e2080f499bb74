// The software kit's blend kernels built for AVX2 (eight pixels a step); this file alone is
// compiled with AVX2 enabled, and its kernels are used only where the processor reports it.
#include "platform/SoftBlitKernels.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace {

// Supplies the AVX2 operations from which KernelsOf builds a table of blend kernels, and decides
// at run time whether that table is offered. SoftBlitAvx2Kernels returns the table while the flag
// in UseAvx2 is set, else null; the flag starts as the processor check's result and
// SoftBlitUseAvx2 changes it. Built without AVX2, the same two functions answer null and false, so
// callers need no conditional code.
struct Avx2Vec {
    using T = __m256i;
    static constexpr size_t kPixels = 8;
    static constexpr int kAllClear = 0, kAllOpaque = 1, kMixed = 2;
    static T Load(const uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void Store(uint32_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    // Unpacking works within each 128-bit half, so Lo widens pixels 0, 1, 4, 5 and Hi 2, 3, 6, 7.
    // Pack works by halves too and restores the order, so the three must be used together.
    static T Lo(T v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
    static T Hi(T v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
    static T Pack(T lo, T hi) { return _mm256_packus_epi16(lo, hi); }
    // 0xFF selects word 3 of each group of four, copying a pixel's alpha over all its channels.
    static T SpreadAlpha(T v16) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v16, 0xFF), 0xFF); }
    static T Add16(T a, T b) { return _mm256_add_epi16(a, b); }
    static T Sub16(T a, T b) { return _mm256_sub_epi16(a, b); }
    static T Mul16(T a, T b) { return _mm256_mullo_epi16(a, b); }
    static T MulHiU16(T a, T b) { return _mm256_mulhi_epu16(a, b); }
    static T Srli8(T a) { return _mm256_srli_epi16(a, 8); }
    static T Srli7(T a) { return _mm256_srli_epi16(a, 7); }
    template <int N> static T Srli32(T a) { return _mm256_srli_epi32(a, N); }
    template <int N> static T Slli32(T a) { return _mm256_slli_epi32(a, N); }
    static T Set16(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
    static T Set32(int v) { return _mm256_set1_epi32(v); }
    static T Eq32(T a, T b) { return _mm256_cmpeq_epi32(a, b); }
    static T And(T a, T b) { return _mm256_and_si256(a, b); }
    static T AndNot(T a, T b) { return _mm256_andnot_si256(a, b); }
    static T Or(T a, T b) { return _mm256_or_si256(a, b); }
    static T AddSatU8(T a, T b) { return _mm256_adds_epu8(a, b); }
    static int AlphaState(T v)
    {
        const T alpha = _mm256_and_si256(v, _mm256_set1_epi32(int(0xFF000000u)));
        // A mask of -1 means all 32 bytes matched, that is, all eight pixels; a single differing
        // pixel gives kMixed.
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, _mm256_setzero_si256())) == -1) return kAllClear;
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, _mm256_set1_epi32(int(0xFF000000u)))) == -1) return kAllOpaque;
        return kMixed;
    }
};

constexpr SoftBlitKernels kAvx2 = KernelsOf<Avx2Vec>();

bool HasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool& UseAvx2()
{
    // The processor is asked on the first call; the returned reference lets SoftBlitUseAvx2
    // overwrite the answer.
    static bool use = HasAvx2();
    return use;
}

} // namespace

const SoftBlitKernels* SoftBlitAvx2Kernels() { return UseAvx2() ? &kAvx2 : nullptr; }

bool SoftBlitUseAvx2(bool on)
{
    // Asking for AVX2 on a processor without it leaves it off, so the result can differ from on.
    UseAvx2() = on && HasAvx2();
    return UseAvx2();
}

#else

const SoftBlitKernels* SoftBlitAvx2Kernels() { return nullptr; }
bool SoftBlitUseAvx2(bool) { return false; }

#endif
