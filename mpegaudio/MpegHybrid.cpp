// MpegHybrid: alias reduction, IMDCT (18-point through a fast DCT-IV, 6-point directly),
// block windows, overlap-add and frequency inversion of Layer III.
//
// The 36-point IMDCT x[i] = sum X[k] cos(pi / 72 (2i + 19)(2k + 1)) is the 18-point DCT-IV
// Y[m] = sum X[k] cos(pi / 72 (2m + 1)(2k + 1)) read out as x[0..8] = Y[9..17],
// x[9..26] = -Y[17..0], x[27..35] = -Y[0..8]; the 12-point one likewise from a 6-point
// DCT-IV. The DCT-IV goes through a DCT-II of premultiplied inputs (Y[m] = Z[m] - Y[m-1]),
// and the 18-point DCT-II splits into two 9-point ones.
#include "mpegaudio/MpegHybrid.h"

#include <cmath>
#include <cstring>

namespace MpegAudio {

namespace {

float g_cs[8], g_ca[8];
float g_windows[4][36];      // block types 0, 1, 3 (36 taps) and 2 (12 taps in [2])
float g_pre18[18];           // 2 cos(pi (2k + 1) / 72)
float g_odd18[9];            // 0.5 / cos(pi (2k + 1) / 36)
float g_dct9[9][9];          // cos(pi j (2k + 1) / 18)
float g_dct4x6[6][6];        // cos(pi / 24 (2m + 1)(2k + 1))

void Dct9(const float* in, float* out)
{
    for (int j = 0; j < 9; j++) {
        float s = 0.0f;
        for (int k = 0; k < 9; k++)
            s += in[k] * g_dct9[j][k];
        out[j] = s;
    }
}

void DctIv18(const float* x, float* y)
{
    float z[18];
    for (int k = 0; k < 18; k++)
        z[k] = x[k] * g_pre18[k];
    float even[9], odd[9], e[9], o[9];
    for (int k = 0; k < 9; k++) {
        even[k] = z[k] + z[17 - k];
        odd[k] = (z[k] - z[17 - k]) * g_odd18[k];
    }
    Dct9(even, e);
    Dct9(odd, o);
    float Z[18];
    for (int j = 0; j < 9; j++) {
        Z[2 * j] = e[j];
        Z[2 * j + 1] = o[j] + (j < 8 ? o[j + 1] : 0.0f);
    }
    y[0] = 0.5f * Z[0];
    for (int m = 1; m < 18; m++)
        y[m] = Z[m] - y[m - 1];
}

void LongBlock(const float* x, float* overlap, float (*out)[32], int sb, const float* window)
{
    float y[18];
    DctIv18(x, y);
    float r[36];
    for (int i = 0; i < 9; i++)
        r[i] = y[9 + i];
    for (int i = 9; i < 27; i++)
        r[i] = -y[26 - i];
    for (int i = 27; i < 36; i++)
        r[i] = -y[i - 27];
    for (int i = 0; i < 18; i++) {
        out[i][sb] = r[i] * window[i] + overlap[i];
        overlap[i] = r[18 + i] * window[18 + i];
    }
}

void ShortBlocks(const float* x, float* overlap, float (*out)[32], int sb)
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
    for (int i = 0; i < 18; i++) {
        out[i][sb] = z[i] + overlap[i];
        overlap[i] = z[18 + i];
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
        for (int k = 0; k < 9; k++)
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
    std::memset(out, 0, sizeof(float) * 18 * 32);
    const float* window = g_windows[longType == 2 ? 0 : longType];
    for (int sb = 0; sb < longSubbands; sb++)
        LongBlock(spectrum + 18 * sb, ch.overlap[sb], out, sb, sb < normalSubbands ? g_windows[0] : window);
    for (int sb = longSubbands; sb < subbands; sb++)
        ShortBlocks(spectrum + 18 * sb, ch.overlap[sb], out, sb);
    // Subbands that are silent now still sound out the previous granule's overlap.
    for (int sb = subbands; sb < ch.overlapSubbands; sb++) {
        for (int i = 0; i < 18; i++) {
            out[i][sb] = ch.overlap[sb][i];
            ch.overlap[sb][i] = 0.0f;
        }
    }
    int used = subbands > ch.overlapSubbands ? subbands : ch.overlapSubbands;
    ch.overlapSubbands = subbands;
    for (int sb = 1; sb < used; sb += 2)
        for (int i = 1; i < 18; i += 2)
            out[i][sb] = -out[i][sb];
}

}  // namespace MpegAudio
