// MpegSynth: the polyphase synthesis filter bank (full, half and quarter rate), the equaliser
// and the PCM writers (channel interleaving, 16-bit and 8-bit samples).
//
// Per time slot the N subband samples go through a fast N-point DCT-II; the 2N values of the
// standard's V vector follow from its N outputs by symmetry. Each ring keeps, for the last 16
// slots, the two halves of V that the window reads (the first half of slots of even age, the
// second half of slots of odd age), so that output j is one dot product of 16 taps:
// out[j] = sum over t of D[32 t + j * 32 / N] * half(t)[j].
#include "mpegaudio/MpegLanes.h"
#include "mpegaudio/MpegState.h"
#include "mpegaudio/MpegTables.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define MPEG_HAVE_AVX2_PATH 1
#endif

namespace MpegAudio {

namespace {

struct Ring {
    alignas(32) float first[16][32];   // V[0..N-1] of each slot
    alignas(32) float second[16][32];  // V[N..2N-1] of each slot
    int pos;
};

Ring g_rings[2];

// Window coefficients for the three widths: [width index][tap 0-15][output], scaled so that
// the standard's full scale of 1.0 gives 32768.
alignas(32) float g_window[3][16][32];

// Set at start-up when the processor has AVX2 with FMA: the full-rate window then runs
// eight outputs a vector.
bool g_avx2 = false;

#if MPEG_HAVE_AVX2_PATH
__attribute__((target("avx2,fma"))) void WindowFullAvx2(const Ring& ring, int pos, int16_t* pcm)
{
    __m256 acc0 = _mm256_setzero_ps(), acc1 = acc0, acc2 = acc0, acc3 = acc0;
    for (int t = 0; t < 16; t++) {
        const float* src = (t & 1) ? ring.second[(pos + t) & 15] : ring.first[(pos + t) & 15];
        const float* c = g_window[0][t];
        acc0 = _mm256_fmadd_ps(_mm256_load_ps(c), _mm256_load_ps(src), acc0);
        acc1 = _mm256_fmadd_ps(_mm256_load_ps(c + 8), _mm256_load_ps(src + 8), acc1);
        acc2 = _mm256_fmadd_ps(_mm256_load_ps(c + 16), _mm256_load_ps(src + 16), acc2);
        acc3 = _mm256_fmadd_ps(_mm256_load_ps(c + 24), _mm256_load_ps(src + 24), acc3);
    }
    // Round to nearest, saturate to 16 bits; the pack works per 128-bit half, so the
    // quarters are put back in order.
    __m256i lo = _mm256_packs_epi32(_mm256_cvtps_epi32(acc0), _mm256_cvtps_epi32(acc1));
    __m256i hi = _mm256_packs_epi32(_mm256_cvtps_epi32(acc2), _mm256_cvtps_epi32(acc3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pcm), _mm256_permute4x64_epi64(lo, 0xD8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pcm + 16), _mm256_permute4x64_epi64(hi, 0xD8));
}
#endif


Lanes g_dct4[4];      // column k of the 4-point DCT-II: cos(pi m (2k + 1) / 8), m = 0..3
Lanes g_split[3][4];  // butterfly factors of the 32-, 16- and 8-point stages, four a vector

inline Lanes Reverse(Lanes v) { return MPEG_SHUFFLE(v, v, 3, 2, 1, 0); }

__attribute__((always_inline)) inline Lanes Dct4(Lanes v)
{
    return MPEG_SHUFFLE(v, v, 0, 0, 0, 0) * g_dct4[0] + MPEG_SHUFFLE(v, v, 1, 1, 1, 1) * g_dct4[1] +
           MPEG_SHUFFLE(v, v, 2, 2, 2, 2) * g_dct4[2] + MPEG_SHUFFLE(v, v, 3, 3, 3, 3) * g_dct4[3];
}

// Unscaled DCT-II of 4 L values held in L vectors:
// out[m] = sum over k of in[k] cos(pi m (2k + 1) / (8 L)). Each stage splits the block into
// the sums and the scaled differences of mirrored inputs, transforms both halves and
// interleaves them again: out[2j] = even[j], out[2j + 1] = odd[j] + odd[j + 1].
template <int L>
__attribute__((always_inline)) inline void DctLanes(const Lanes* in, Lanes* out)
{
    if constexpr (L == 1) {
        out[0] = Dct4(in[0]);
    } else {
        constexpr int H = L / 2;
        const Lanes* f = g_split[L == 8 ? 0 : L == 4 ? 1 : 2];
        Lanes even[H], odd[H], e[H], o[H];
        for (int i = 0; i < H; i++) {
            Lanes r = Reverse(in[L - 1 - i]);
            even[i] = in[i] + r;
            odd[i] = (in[i] - r) * f[i];
        }
        DctLanes<H>(even, e);
        DctLanes<H>(odd, o);
        const Lanes zero = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int i = 0; i < H; i++) {
            Lanes following = i + 1 < H ? o[i + 1] : zero;
            Lanes next = MPEG_SHUFFLE(o[i], following, 1, 2, 3, 4);
            Lanes s = o[i] + next;
            out[2 * i] = MPEG_SHUFFLE(e[i], s, 0, 4, 1, 5);
            out[2 * i + 1] = MPEG_SHUFFLE(e[i], s, 2, 6, 3, 7);
        }
    }
}

template <int N>
void SynthesizeSlots(Ring& ring, const float (*window)[32], const float* subbands, int slots, int16_t* pcm)
{
    // The equaliser acts on the full-rate synthesis only, and not where Layers I and II mix
    // two channels into one (Layer III mixes its spectra before, and is equalised).
    const bool eq = g_mpeg.equalizerOn != 0 && N == 32 &&
                    (g_mpeg.form != FormMix || g_mpeg.layerDecoder == DecodeLayer3Frame);
    for (int slot = 0; slot < slots; slot++, subbands += 32, pcm += N) {
        constexpr int L = N / 4;
        constexpr int H = N / 2;
        Lanes in[L], xv[L];
        std::memcpy(in, subbands, sizeof in);
        if (eq) {
            Lanes gains[L];
            std::memcpy(gains, g_mpeg.gains, sizeof gains);
            for (int i = 0; i < L; i++)
                in[i] *= gains[i];
        }
        DctLanes<L>(in, xv);

        // The two halves of V: first = (x[H..N-1], 0, -x[N-1..H+1]), second = (-x[H..1], -x[0..H-1]).
        alignas(16) float x[N + 4];
        std::memcpy(x, xv, sizeof xv);
        x[N] = 0.0f;
        int pos = ring.pos = (ring.pos - 1) & 15;
        float* a = ring.first[pos];
        float* b = ring.second[pos];
        for (int i = 0; i < H / 4; i++) {
            Lanes hi, lo, low, high;
            std::memcpy(&hi, x + H + 4 * i, sizeof hi);
            std::memcpy(&lo, x + 4 * i, sizeof lo);
            std::memcpy(&low, x + H - 3 - 4 * i, sizeof low);    // x[H-3-4i .. H-4i]
            std::memcpy(&high, x + N - 3 - 4 * i, sizeof high);  // x[N-3-4i .. N-4i]
            low = -Reverse(low);
            high = -Reverse(high);
            lo = -lo;
            std::memcpy(a + 4 * i, &hi, sizeof hi);
            std::memcpy(a + H + 4 * i, &high, sizeof high);
            std::memcpy(b + 4 * i, &low, sizeof low);
            std::memcpy(b + H + 4 * i, &lo, sizeof lo);
        }
        a[H] = 0.0f;

#if MPEG_HAVE_AVX2_PATH
        if constexpr (N == 32) {
            if (g_avx2) {
                WindowFullAvx2(ring, pos, pcm);
                continue;
            }
        }
#endif
#if defined(__SSE2__)
        // The accumulators stay in registers: 8, 4 or 2 vectors of four outputs.
        __m128 acc0 = _mm_setzero_ps(), acc1 = acc0, acc2 = acc0, acc3 = acc0;
        __m128 acc4 = acc0, acc5 = acc0, acc6 = acc0, acc7 = acc0;
        for (int t = 0; t < 16; t++) {
            const float* src = (t & 1) ? ring.second[(pos + t) & 15] : ring.first[(pos + t) & 15];
            const float* c = window[t];
            acc0 = _mm_add_ps(acc0, _mm_mul_ps(_mm_load_ps(c), _mm_load_ps(src)));
            acc1 = _mm_add_ps(acc1, _mm_mul_ps(_mm_load_ps(c + 4), _mm_load_ps(src + 4)));
            if constexpr (N >= 16) {
                acc2 = _mm_add_ps(acc2, _mm_mul_ps(_mm_load_ps(c + 8), _mm_load_ps(src + 8)));
                acc3 = _mm_add_ps(acc3, _mm_mul_ps(_mm_load_ps(c + 12), _mm_load_ps(src + 12)));
            }
            if constexpr (N >= 32) {
                acc4 = _mm_add_ps(acc4, _mm_mul_ps(_mm_load_ps(c + 16), _mm_load_ps(src + 16)));
                acc5 = _mm_add_ps(acc5, _mm_mul_ps(_mm_load_ps(c + 20), _mm_load_ps(src + 20)));
                acc6 = _mm_add_ps(acc6, _mm_mul_ps(_mm_load_ps(c + 24), _mm_load_ps(src + 24)));
                acc7 = _mm_add_ps(acc7, _mm_mul_ps(_mm_load_ps(c + 28), _mm_load_ps(src + 28)));
            }
        }
        // Round to nearest, then saturate to 16 bits.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm), _mm_packs_epi32(_mm_cvtps_epi32(acc0), _mm_cvtps_epi32(acc1)));
        if constexpr (N >= 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + 8), _mm_packs_epi32(_mm_cvtps_epi32(acc2), _mm_cvtps_epi32(acc3)));
        if constexpr (N >= 32) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + 16), _mm_packs_epi32(_mm_cvtps_epi32(acc4), _mm_cvtps_epi32(acc5)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + 24), _mm_packs_epi32(_mm_cvtps_epi32(acc6), _mm_cvtps_epi32(acc7)));
        }
#else
        float acc[N] = {};
        for (int t = 0; t < 16; t++) {
            const float* src = (t & 1) ? ring.second[(pos + t) & 15] : ring.first[(pos + t) & 15];
            for (int j = 0; j < N; j++)
                acc[j] += window[t][j] * src[j];
        }
        for (int j = 0; j < N; j++) {
            float r = std::nearbyint(acc[j]);
            pcm[j] = int16_t(r > 32767.0f ? 32767 : r < -32768.0f ? -32768 : int(r));
        }
#endif
    }
}

}  // namespace

void BuildSynthesisTables()
{
#if MPEG_HAVE_AVX2_PATH
    g_avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#endif
    for (int k = 0; k < 4; k++)
        for (int m = 0; m < 4; m++)
            g_dct4[k][m] = float(std::cos(M_PI * m * (2 * k + 1) / 8.0));
    for (int level = 0; level < 3; level++) {
        int n = 32 >> level;
        for (int k = 0; k < n / 2; k++)
            g_split[level][k / 4][k % 4] = float(0.5 / std::cos(M_PI * (2 * k + 1) / (2.0 * n)));
    }
    for (int w = 0; w < 3; w++) {
        int n = 32 >> w;
        for (int t = 0; t < 16; t++) {
            for (int j = 0; j < 32; j++) {
                float value = 0.0f;
                if (j < n) {
                    int i = 32 * t + j * (32 / n);
                    int h = WindowPrototype[i <= 256 ? i : 512 - i];
                    if ((i / 64) & 1)
                        h = -h;
                    value = float(h * (32768.0 / 65536.0));
                }
                g_window[w][t][j] = value;
            }
        }
    }
}

void ResetSynthesis()
{
    std::memset(g_rings, 0, sizeof g_rings);
}

void SynthesizeChannel(int ring, const float* subbands, int slots, int16_t* pcm)
{
    Ring& r = g_rings[ring & 1];
    switch (g_mpeg.synthWidth) {
    case 32: SynthesizeSlots<32>(r, g_window[0], subbands, slots, pcm); break;
    case 16: SynthesizeSlots<16>(r, g_window[1], subbands, slots, pcm); break;
    default: SynthesizeSlots<8>(r, g_window[2], subbands, slots, pcm); break;
    }
}

int WritePcm(const int16_t* left, const int16_t* right, int count, uint8_t* out)
{
    if (g_mpeg.eightBit) {
        // 8-bit output is the top byte of the 16-bit sample, offset to unsigned.
        if (right) {
            for (int i = 0; i < count; i++) {
                out[2 * i] = uint8_t((left[i] >> 8) ^ 0x80);
                out[2 * i + 1] = uint8_t((right[i] >> 8) ^ 0x80);
            }
            return count * 2;
        }
        for (int i = 0; i < count; i++)
            out[i] = uint8_t((left[i] >> 8) ^ 0x80);
        return count;
    }
    if (right) {
        int i = 0;
#if defined(__SSE2__)
        for (; i + 8 <= count; i += 8) {
            __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
            __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_unpacklo_epi16(l, r));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 16), _mm_unpackhi_epi16(l, r));
        }
#endif
        for (; i < count; i++) {
            std::memcpy(out + 4 * i, &left[i], 2);
            std::memcpy(out + 4 * i + 2, &right[i], 2);
        }
        return count * 4;
    }
    std::memcpy(out, left, size_t(count) * 2);
    return count * 2;
}

}  // namespace MpegAudio

namespace MpegAudio {

int OutputSubbands(float* ch0, float* ch1, int slots, uint8_t* out)
{
    alignas(16) int16_t pcm[2][36 * 32];
    int count = slots * g_mpeg.synthWidth;
    switch (g_mpeg.form) {
    case FormDual:
        SynthesizeChannel(0, ch0, slots, pcm[0]);
        SynthesizeChannel(1, ch1, slots, pcm[1]);
        return WritePcm(pcm[0], pcm[1], count, out);
    case FormMix:
        for (int i = 0; i < slots * 32; i++)
            ch0[i] = 0.5f * (ch0[i] + ch1[i]);
        SynthesizeChannel(0, ch0, slots, pcm[0]);
        break;
    case FormRight:
        SynthesizeChannel(0, ch1, slots, pcm[0]);
        break;
    default:
        SynthesizeChannel(0, ch0, slots, pcm[0]);
        break;
    }
    return WritePcm(pcm[0], nullptr, count, out);
}

}  // namespace MpegAudio
