// MpegHybrid: alias reduction, IMDCT (18-point through a fast DCT-IV, 6-point directly),
// block windows, overlap-add and frequency inversion of Layer III.
//
// The 36-point IMDCT x[i] = sum X[k] cos(pi / 72 (2i + 19)(2k + 1)) is the 18-point DCT-IV
// Y[m] = sum X[k] cos(pi / 72 (2m + 1)(2k + 1)) read out as x[0..8] = Y[9..17],
// x[9..26] = -Y[17..0], x[27..35] = -Y[0..8]; the 12-point one likewise from a 6-point
// DCT-IV. The DCT-IV goes through a DCT-II of premultiplied inputs (Y[m] = Z[m] - Y[m-1]),
// and the 18-point DCT-II splits into two 9-point ones, each folded by its symmetry.
// Long blocks run four subbands at a time in vector lanes; the code is written once over a
// value type that is either a float or a vector of four.
#include "mpegaudio/MpegHybrid.h"
#include "mpegaudio/MpegLanes.h"

#include <cmath>
#include <cstring>

namespace MpegAudio {

namespace {


float g_cs[8], g_ca[8];
float g_windows[4][36];      // block types 0, 1, 3 (36 taps) and 2 (12 taps in [2])
float g_pre18[18];           // 2 cos(pi (2k + 1) / 72)
float g_odd18[9];            // 0.5 / cos(pi (2k + 1) / 36)
float g_dct9[9][4];          // cos(pi j (2k + 1) / 18), k = 0..3
float g_dct4x6[6][6];        // cos(pi / 24 (2m + 1)(2k + 1))

template <typename T>
inline void Dct9(const T* g, T* out)
{
    T a0 = g[0] + g[8], a1 = g[1] + g[7], a2 = g[2] + g[6], a3 = g[3] + g[5], g4 = g[4];
    T b0 = g[0] - g[8], b1 = g[1] - g[7], b2 = g[2] - g[6], b3 = g[3] - g[5];
    out[0] = a0 + a1 + a2 + a3 + g4;
    for (int j = 2; j < 9; j += 2) {
        const float* c = g_dct9[j];
        T s = a0 * c[0] + a1 * c[1] + a2 * c[2] + a3 * c[3];
        out[j] = (j & 2) ? s - g4 : s + g4;
    }
    for (int j = 1; j < 9; j += 2) {
        const float* c = g_dct9[j];
        out[j] = b0 * c[0] + b1 * c[1] + b2 * c[2] + b3 * c[3];
    }
}

template <typename T>
inline void DctIv18(const T* x, T* y)
{
    T even[9], odd[9], e[9], o[9];
    for (int k = 0; k < 9; k++) {
        T lo = x[k] * g_pre18[k], hi = x[17 - k] * g_pre18[17 - k];
        even[k] = lo + hi;
        odd[k] = (lo - hi) * g_odd18[k];
    }
    Dct9(even, e);
    Dct9(odd, o);
    T prev = e[0] * 0.5f;
    y[0] = prev;
    for (int j = 0; j < 9; j++) {
        if (j) {
            prev = e[j] - prev;
            y[2 * j] = prev;
        }
        T z = j < 8 ? o[j] + o[j + 1] : o[j];
        prev = z - prev;
        y[2 * j + 1] = prev;
    }
}

// One long block from its DCT-IV: res[i] = the first half of the IMDCT windowed plus the
// stored overlap; the second half windowed becomes the new overlap.
template <typename T>
inline void LongWindow(const T* y, const float* w, T* ov, T* res)
{
    for (int i = 0; i < 9; i++) {
        res[i] = y[9 + i] * w[i] + ov[i];
        res[9 + i] = -y[17 - i] * w[9 + i] + ov[9 + i];
    }
    for (int i = 0; i < 9; i++) {
        ov[i] = -y[8 - i] * w[18 + i];
        ov[9 + i] = -y[i] * w[27 + i];
    }
}

void LongBlocks4(const float* x, HybridChannel& ch, float (*out)[32], int sb, const float* w)
{
    Lanes in[18], y[18], ov[18], res[18];
    // Four rows of 18 lines become 18 vectors of four subbands: 4 x 4 transposes, then the
    // last two lines one by one.
    for (int k = 0; k < 16; k += 4) {
        Lanes r0, r1, r2, r3;
        std::memcpy(&r0, x + k, sizeof r0);
        std::memcpy(&r1, x + 18 + k, sizeof r1);
        std::memcpy(&r2, x + 36 + k, sizeof r2);
        std::memcpy(&r3, x + 54 + k, sizeof r3);
        Lanes t0 = MPEG_SHUFFLE(r0, r1, 0, 4, 1, 5);
        Lanes t1 = MPEG_SHUFFLE(r2, r3, 0, 4, 1, 5);
        Lanes t2 = MPEG_SHUFFLE(r0, r1, 2, 6, 3, 7);
        Lanes t3 = MPEG_SHUFFLE(r2, r3, 2, 6, 3, 7);
        in[k] = MPEG_SHUFFLE(t0, t1, 0, 1, 4, 5);
        in[k + 1] = MPEG_SHUFFLE(t0, t1, 2, 3, 6, 7);
        in[k + 2] = MPEG_SHUFFLE(t2, t3, 0, 1, 4, 5);
        in[k + 3] = MPEG_SHUFFLE(t2, t3, 2, 3, 6, 7);
    }
    for (int k = 16; k < 18; k++)
        in[k] = Lanes{x[k], x[18 + k], x[36 + k], x[54 + k]};
    DctIv18(in, y);
    float (*store)[4] = ch.overlap[sb >> 2];
    for (int i = 0; i < 18; i++)
        std::memcpy(&ov[i], store[i], sizeof(Lanes));
    LongWindow(y, w, ov, res);
    for (int i = 0; i < 18; i++) {
        std::memcpy(store[i], &ov[i], sizeof(Lanes));
        std::memcpy(&out[i][sb], &res[i], sizeof(Lanes));
    }
}

void LongBlock(const float* x, HybridChannel& ch, float (*out)[32], int sb, const float* w)
{
    float y[18], ov[18], res[18];
    DctIv18(x, y);
    float (*store)[4] = ch.overlap[sb >> 2];
    int lane = sb & 3;
    for (int i = 0; i < 18; i++)
        ov[i] = store[i][lane];
    LongWindow(y, w, ov, res);
    for (int i = 0; i < 18; i++) {
        store[i][lane] = ov[i];
        out[i][sb] = res[i];
    }
}

void ShortBlocks(const float* x, HybridChannel& ch, float (*out)[32], int sb)
{
    float z[36] = {};
    const float* window = g_windows[2];
    for (int w = 0; w < 3; w++) {
        float y[6];
        for (int m = 0; m < 6; m++) {
            float s = 0.0f;
            for (int k = 0; k < 6; k++)
                s += x[3 * k + w] * g_dct4x6[m][k];
            y[m] = s;
        }
        float r[12] = {y[3], y[4], y[5], -y[5], -y[4], -y[3], -y[2], -y[1], -y[0], -y[0], -y[1], -y[2]};
        for (int i = 0; i < 12; i++)
            z[6 + 6 * w + i] += r[i] * window[i];
    }
    float (*store)[4] = ch.overlap[sb >> 2];
    int lane = sb & 3;
    for (int i = 0; i < 18; i++) {
        out[i][sb] = z[i] + store[i][lane];
        store[i][lane] = z[18 + i];
    }
}

}  // namespace

void BuildHybridTables()
{
    static const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (int i = 0; i < 8; i++) {
        double d = std::sqrt(1.0 + c[i] * c[i]);
        g_cs[i] = float(1.0 / d);
        g_ca[i] = float(c[i] / d);
    }
    for (int i = 0; i < 36; i++) {
        double longWindow = std::sin(M_PI / 36 * (i + 0.5));
        g_windows[0][i] = float(longWindow);
        g_windows[1][i] = float(i < 18 ? longWindow : i < 24 ? 1.0 : i < 30 ? std::sin(M_PI / 12 * (i - 18 + 0.5)) : 0.0);
        g_windows[3][i] = float(i < 6 ? 0.0 : i < 12 ? std::sin(M_PI / 12 * (i - 6 + 0.5)) : i < 18 ? 1.0 : longWindow);
        g_windows[2][i] = float(i < 12 ? std::sin(M_PI / 12 * (i + 0.5)) : 0.0);
    }
    for (int k = 0; k < 18; k++)
        g_pre18[k] = float(2.0 * std::cos(M_PI * (2 * k + 1) / 72.0));
    for (int k = 0; k < 9; k++)
        g_odd18[k] = float(0.5 / std::cos(M_PI * (2 * k + 1) / 36.0));
    for (int j = 0; j < 9; j++)
        for (int k = 0; k < 4; k++)
            g_dct9[j][k] = float(std::cos(M_PI * j * (2 * k + 1) / 18.0));
    for (int m = 0; m < 6; m++)
        for (int k = 0; k < 6; k++)
            g_dct4x6[m][k] = float(std::cos(M_PI / 24 * (2 * m + 1) * (2 * k + 1)));
}

void Antialias(float* x, int boundaries)
{
    for (int b = 0; b < boundaries; b++) {
        float* up = x + 18 * b + 17;
        float* down = x + 18 * (b + 1);
        for (int i = 0; i < 8; i++) {
            float u = up[-i], d = down[i];
            up[-i] = u * g_cs[i] - d * g_ca[i];
            down[i] = d * g_cs[i] + u * g_ca[i];
        }
    }
}

void Hybrid(const float* spectrum, HybridChannel& ch, float (*out)[32], int longType,
            int longSubbands, int normalSubbands, int lines)
{
    int subbands = (lines + 17) / 18;
    if (subbands > 32)
        subbands = 32;
    if (longSubbands > subbands)
        longSubbands = subbands;
    int used = subbands > ch.overlapSubbands ? subbands : ch.overlapSubbands;
    // Clear only what the loops below do not write.
    int cleared = (used + 3) & ~3;
    for (int i = 0; i < 18; i++)
        std::memset(&out[i][cleared], 0, sizeof(float) * size_t(32 - cleared));

    const float* window = g_windows[longType == 2 ? 0 : longType];
    int sb = 0;
    while (sb < longSubbands) {
        const float* w = sb < normalSubbands ? g_windows[0] : window;
        bool sameWindow = sb + 3 < normalSubbands || sb >= normalSubbands;
        if ((sb & 3) == 0 && sb + 4 <= longSubbands && sameWindow) {
            LongBlocks4(spectrum + 18 * sb, ch, out, sb, w);
            sb += 4;
        } else {
            LongBlock(spectrum + 18 * sb, ch, out, sb, w);
            sb++;
        }
    }
    for (; sb < subbands; sb++)
        ShortBlocks(spectrum + 18 * sb, ch, out, sb);
    // Subbands that are silent now still sound out the previous granule's overlap.
    for (; sb < cleared; sb++) {
        float (*store)[4] = ch.overlap[sb >> 2];
        int lane = sb & 3;
        for (int i = 0; i < 18; i++) {
            out[i][sb] = store[i][lane];
            store[i][lane] = 0.0f;
        }
    }
    ch.overlapSubbands = subbands;
    // Frequency inversion: odd time slots of odd subbands change sign.
    const Lanes flip = {1.0f, -1.0f, 1.0f, -1.0f};
    for (int i = 1; i < 18; i += 2) {
        for (int g = 0; g < cleared; g += 4) {
            Lanes v;
            std::memcpy(&v, &out[i][g], sizeof v);
            v *= flip;
            std::memcpy(&out[i][g], &v, sizeof v);
        }
    }
}

}  // namespace MpegAudio
