// MpegSynth: the polyphase synthesis filter bank (full, half and quarter rate), the equaliser
// and the PCM writers (channel interleaving, 16-bit and 8-bit samples).
//
// Per time slot the N subband samples go through a fast N-point DCT-II; the 2N values of the
// standard's V vector follow from its N outputs by symmetry. Each ring keeps, for the last 16
// slots, the two halves of V that the window reads (the first half of slots of even age, the
// second half of slots of odd age), so that output j is one dot product of 16 taps:
// out[j] = sum over t of D[32 t + j * 32 / N] * half(t)[j].
#include "mpegaudio/MpegState.h"
#include "mpegaudio/MpegTables.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace MpegAudio {

namespace {

struct Ring {
    alignas(16) float first[16][32];   // V[0..N-1] of each slot
    alignas(16) float second[16][32];  // V[N..2N-1] of each slot
    int pos;
};

Ring g_rings[2];

// Window coefficients for the three widths: [width index][tap 0-15][output], scaled so that
// the standard's full scale of 1.0 gives 32768.
alignas(16) float g_window[3][16][32];

// DCT butterfly factors 0.5 / cos(pi (2k + 1) / (2 n)) for the block sizes n = 32, 16, 8, 4, 2.
float g_dctFactors[6][16];

int FactorIndex(int n)
{
    switch (n) {
    case 32: return 0;
    case 16: return 1;
    case 8: return 2;
    case 4: return 3;
    default: return 4;
    }
}

// Unscaled DCT-II: out[m] = sum over k of in[k] cos(pi m (2k + 1) / (2 N)).
template <int N>
inline void Dct(const float* in, float* out)
{
    if constexpr (N == 1) {
        out[0] = in[0];
    } else {
        constexpr int H = N / 2;
        const float* f = g_dctFactors[FactorIndex(N)];
        float even[H], odd[H], evenOut[H], oddOut[H];
        for (int k = 0; k < H; k++) {
            even[k] = in[k] + in[N - 1 - k];
            odd[k] = (in[k] - in[N - 1 - k]) * f[k];
        }
        Dct<H>(even, evenOut);
        Dct<H>(odd, oddOut);
        for (int j = 0; j < H - 1; j++) {
            out[2 * j] = evenOut[j];
            out[2 * j + 1] = oddOut[j] + oddOut[j + 1];
        }
        out[N - 2] = evenOut[H - 1];
        out[N - 1] = oddOut[H - 1];
    }
}

template <int N>
void SynthesizeSlots(Ring& ring, const float (*window)[32], const float* subbands, int slots, int16_t* pcm)
{
    const bool eq = g_mpeg.equalizerOn != 0;
    for (int slot = 0; slot < slots; slot++, subbands += 32, pcm += N) {
        alignas(16) float in[N];
        alignas(16) float x[N];
        if (eq) {
            for (int k = 0; k < N; k++)
                in[k] = subbands[k] * g_mpeg.gains[k];
        } else {
            std::memcpy(in, subbands, sizeof in);
        }
        Dct<N>(in, x);

        int pos = ring.pos = (ring.pos - 1) & 15;
        float* a = ring.first[pos];
        float* b = ring.second[pos];
        constexpr int H = N / 2;
        for (int j = 0; j < H; j++)
            a[j] = x[H + j];
        a[H] = 0.0f;
        for (int j = H + 1; j < N; j++)
            a[j] = -x[3 * H - j];
        for (int j = 0; j <= H; j++)
            b[j] = -x[H - j];
        for (int j = H + 1; j < N; j++)
            b[j] = -x[j - H];

#if defined(__SSE2__)
        constexpr int V = N / 4;
        __m128 acc[V];
        for (int v = 0; v < V; v++)
            acc[v] = _mm_setzero_ps();
        for (int t = 0; t < 16; t++) {
            const float* src = (t & 1) ? ring.second[(pos + t) & 15] : ring.first[(pos + t) & 15];
            const float* c = window[t];
            for (int v = 0; v < V; v++)
                acc[v] = _mm_add_ps(acc[v], _mm_mul_ps(_mm_load_ps(c + 4 * v), _mm_load_ps(src + 4 * v)));
        }
        for (int v = 0; v < V; v += 2) {
            __m128i lo = _mm_cvtps_epi32(acc[v]);
            __m128i hi = _mm_cvtps_epi32(acc[v + 1]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + 4 * v), _mm_packs_epi32(lo, hi));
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
    for (int i = 0; i < 6; i++) {
        int n = 32 >> i;
        for (int k = 0; k < n / 2; k++)
            g_dctFactors[i][k] = float(0.5 / std::cos(M_PI * (2 * k + 1) / (2.0 * n)));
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
        int16_t* o = reinterpret_cast<int16_t*>(out);
        int i = 0;
#if defined(__SSE2__)
        for (; i + 8 <= count; i += 8) {
            __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
            __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * i), _mm_unpacklo_epi16(l, r));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * i + 8), _mm_unpackhi_epi16(l, r));
        }
#endif
        for (; i < count; i++) {
            o[2 * i] = left[i];
            o[2 * i + 1] = right[i];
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
