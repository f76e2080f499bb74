// MpegLayer12: Layer I and Layer II frames: bit allocation, scale-factor selection, scale
// factors, sample requantisation (with the grouped codes of Layer II), joint-stereo bound.
#include "mpegaudio/MpegBits.h"
#include "mpegaudio/MpegState.h"
#include "mpegaudio/MpegTables.h"

#include <cmath>
#include <cstring>

namespace MpegAudio {

namespace {

// Quantisation classes of Layer II: levels per class (0: no samples).
const int kLevels[18] = {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};

struct AllocGroup {
    int subbands;
    int bits;
    int8_t classes[16];
};

struct AllocTable {
    int groupCount;
    AllocGroup groups[4];
};

// Layer II allocation tables: ISO/IEC 11172-3 B.2a-d and ISO/IEC 13818-3 B.1.
const AllocTable kAllocTables[5] = {
    {4, {{3, 4, {0, 1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
         {8, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17}},
         {12, 3, {0, 1, 2, 3, 4, 5, 6, 17}},
         {4, 2, {0, 1, 2, 17}}}},
    {4, {{3, 4, {0, 1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
         {8, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17}},
         {12, 3, {0, 1, 2, 3, 4, 5, 6, 17}},
         {7, 2, {0, 1, 2, 17}}}},
    {2, {{2, 4, {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
         {6, 3, {0, 1, 2, 4, 5, 6, 7, 8}}}},
    {2, {{2, 4, {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
         {10, 3, {0, 1, 2, 4, 5, 6, 7, 8}}}},
    {3, {{4, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
         {7, 3, {0, 1, 2, 4, 5, 6, 7, 8}},
         {19, 2, {0, 1, 2, 4}}}},
};

float g_scale[64];          // 2 * 2^(-i/3)
float g_layer1Step[16];     // 2 / (2^(a+1) - 1)
float g_layer2Step[18];     // 2 / levels
int8_t g_group3[32][3], g_group5[128][3], g_group9[1024][3];

// Layer II plan of the allocation table in use (g_l2Table): subband count, allocation bits and
// class table per subband. A stream may switch bitrates from frame to frame, and with them
// tables, so every frame checks that its own table is the one in use.
int g_l2Table = -1;
int g_l2Subbands = 0;
int8_t g_l2Bits[32];
const int8_t* g_l2Classes[32];

alignas(16) float g_subbands[2][36][32];

int JointBound(const MpegHeader& h, int limit)
{
    if (h.mode != 1)
        return limit;
    int bound = (h.modeExtension + 1) * 4;
    return bound < limit ? bound : limit;
}

// Table of ISO/IEC 11172-3 for an MPEG-1 stream, or -1 for a combination it does not allow.
int ChooseTable(const MpegHeader& h)
{
    if (h.version != 1)
        return 4;
    int kbps = BitrateTable[0][1][h.bitrateIndex];
    if (h.mode == 3) {
        if (kbps >= 224)
            return -1;
    } else {
        if (kbps == 32 || kbps == 48 || kbps == 56 || kbps == 80)
            return -1;
        kbps /= 2;
    }
    if (kbps <= 48)
        return h.samplingIndex == 2 ? 3 : 2;
    if (kbps <= 80 || h.samplingIndex == 1)
        return 0;
    return 1;
}

// Silences the subbands above the decoded limit of the stream.
void ClearAboveLimit(int slots, int channels)
{
    int from = g_mpeg.subbands;
    if (from >= 32)
        return;
    for (int c = 0; c < channels; c++)
        for (int s = 0; s < slots; s++)
            std::memset(&g_subbands[c][s][from], 0, sizeof(float) * size_t(32 - from));
}

int Output(int slots, uint8_t* out)
{
    int channels = g_mpeg.streamChannels;
    ClearAboveLimit(slots, channels);
    return OutputSubbands(&g_subbands[0][0][0], &g_subbands[1][0][0], slots, out);
}

// How the samples of one subband and channel are read: a grouped code of `bits` bits into
// three values through `group`, or three samples of `bits` bits each, offset by `middle`.
struct SamplePlan {
    int bits;
    const int8_t (*group)[3];
    float middle;
};

inline void ReadGranule(MpegBits& bits, const SamplePlan& p, float* v)
{
    if (bits.held < 48)
        bits.Fill();
    if (p.group) {
        const int8_t* d = p.group[bits.Take(p.bits)];
        v[0] = d[0];
        v[1] = d[1];
        v[2] = d[2];
        return;
    }
    v[0] = float(int(bits.Take(p.bits))) - p.middle;
    v[1] = float(int(bits.Take(p.bits))) - p.middle;
    v[2] = float(int(bits.Take(p.bits))) - p.middle;
}

SamplePlan PlanFor(int cls)
{
    if (cls == 1)
        return {5, g_group3, 0.0f};
    if (cls == 2)
        return {7, g_group5, 0.0f};
    if (cls == 4)
        return {10, g_group9, 0.0f};
    return {cls == 3 ? 3 : cls - 1, nullptr, float((kLevels[cls] - 1) / 2)};
}

}  // namespace

void BuildLayer12Tables()
{
    for (int i = 0; i < 64; i++)
        g_scale[i] = float(2.0 * std::pow(2.0, -i / 3.0));
    g_layer1Step[0] = 0.0f;
    for (int a = 1; a < 16; a++)
        g_layer1Step[a] = float(2.0 / ((1 << (a + 1)) - 1));
    g_layer2Step[0] = 0.0f;
    for (int c = 1; c < 18; c++)
        g_layer2Step[c] = float(2.0 / kLevels[c]);
    for (int code = 0; code < 1024; code++) {
        int a = code, b = code, c = code;
        for (int i = 0; i < 3; i++) {
            if (code < 32)
                g_group3[code][i] = int8_t(a % 3 - 1);
            if (code < 128)
                g_group5[code][i] = int8_t(b % 5 - 2);
            g_group9[code][i] = int8_t(c % 9 - 4);
            a /= 3;
            b /= 5;
            c /= 9;
        }
    }
}

int StartLayer1(const MpegHeader& header)
{
    std::memset(g_subbands, 0, sizeof g_subbands);
    return 1;
}

namespace {

// Makes the allocation table of the frame's header the one in use; false for a combination of
// bitrate and mode that has none.
bool UseTableOf(const MpegHeader& header)
{
    int table = ChooseTable(header);
    if (table < 0)
        return false;
    if (table == g_l2Table)
        return true;
    const AllocTable& t = kAllocTables[table];
    int sb = 0;
    for (int gi = 0; gi < t.groupCount; gi++) {
        for (int i = 0; i < t.groups[gi].subbands; i++, sb++) {
            g_l2Bits[sb] = int8_t(t.groups[gi].bits);
            g_l2Classes[sb] = t.groups[gi].classes;
        }
    }
    // Frames write only the table's subbands: those above it must hold silence, not what a
    // table with more subbands left there.
    for (int c = 0; c < 2; c++)
        for (int slot = 0; slot < 36; slot++)
            std::memset(&g_subbands[c][slot][sb], 0, sizeof(float) * size_t(32 - sb));
    g_l2Subbands = sb;
    g_l2Table = table;
    return true;
}

}  // namespace

int StartLayer2(const MpegHeader& header)
{
    if (!UseTableOf(header))
        return 0;
    std::memset(g_subbands, 0, sizeof g_subbands);
    return 1;
}

int DecodeLayer1(const MpegHeader& h, const uint8_t* frame, int frameSize, uint8_t* out)
{
    int start = 4 + (h.protection ? 2 : 0);
    MpegBits bits;
    bits.Start(frame + start, size_t(frameSize - start));
    int channels = g_mpeg.streamChannels;
    int bound = channels == 2 ? JointBound(h, 32) : 32;

    int alloc[2][32] = {};
    float mult[2][32] = {};
    for (int sb = 0; sb < 32; sb++) {
        for (int c = 0; c < channels; c++) {
            if (c == 1 && sb >= bound) {
                alloc[1][sb] = alloc[0][sb];
                continue;
            }
            alloc[c][sb] = int(bits.Read(4));
            // Allocation 15 is forbidden: such a frame is not decodable.
            if (alloc[c][sb] == 15)
                return -1;
        }
    }
    for (int sb = 0; sb < 32; sb++)
        for (int c = 0; c < channels; c++)
            if (alloc[c][sb])
                mult[c][sb] = g_layer1Step[alloc[c][sb]] * g_scale[bits.Read(6)];

    for (int s = 0; s < 12; s++) {
        for (int sb = 0; sb < 32; sb++) {
            if (sb < bound) {
                for (int c = 0; c < channels; c++) {
                    int a = alloc[c][sb];
                    float v = 0.0f;
                    if (a) {
                        int r = int(bits.Read(a + 1));
                        v = float(r - ((1 << a) - 1)) * mult[c][sb];
                    }
                    g_subbands[c][s][sb] = v;
                }
            } else {
                int a = alloc[0][sb];
                float q = 0.0f;
                if (a)
                    q = float(int(bits.Read(a + 1)) - ((1 << a) - 1));
                g_subbands[0][s][sb] = q * mult[0][sb];
                g_subbands[1][s][sb] = q * mult[1][sb];
            }
        }
    }
    return Output(12, out);
}

int DecodeLayer2(const MpegHeader& h, const uint8_t* frame, int frameSize, uint8_t* out)
{
    if (!UseTableOf(h))
        return -1;
    int start = 4 + (h.protection ? 2 : 0);
    MpegBits bits;
    bits.Start(frame + start, size_t(frameSize - start));
    int channels = g_mpeg.streamChannels;
    int limit = g_l2Subbands;
    int bound = channels == 2 ? JointBound(h, limit) : limit;

    int cls[2][32] = {};
    for (int sb = 0; sb < limit; sb++) {
        for (int c = 0; c < channels; c++) {
            if (c == 1 && sb >= bound) {
                cls[1][sb] = cls[0][sb];
                continue;
            }
            cls[c][sb] = g_l2Classes[sb][bits.Read(g_l2Bits[sb])];
        }
    }
    int scfsi[2][32] = {};
    for (int sb = 0; sb < limit; sb++)
        for (int c = 0; c < channels; c++)
            if (cls[c][sb])
                scfsi[c][sb] = int(bits.Read(2));
    float mult[2][32][3] = {};
    for (int sb = 0; sb < limit; sb++) {
        for (int c = 0; c < channels; c++) {
            if (!cls[c][sb])
                continue;
            int s0 = 0, s1 = 0, s2 = 0;
            switch (scfsi[c][sb]) {
            case 0: s0 = int(bits.Read(6)); s1 = int(bits.Read(6)); s2 = int(bits.Read(6)); break;
            case 1: s0 = s1 = int(bits.Read(6)); s2 = int(bits.Read(6)); break;
            case 2: s0 = s1 = s2 = int(bits.Read(6)); break;
            default: s0 = int(bits.Read(6)); s1 = s2 = int(bits.Read(6)); break;
            }
            float step = g_layer2Step[cls[c][sb]];
            mult[c][sb][0] = step * g_scale[s0];
            mult[c][sb][1] = step * g_scale[s1];
            mult[c][sb][2] = step * g_scale[s2];
        }
    }

    SamplePlan plan[2][32];
    for (int sb = 0; sb < limit; sb++)
        for (int c = 0; c < channels; c++)
            plan[c][sb] = cls[c][sb] ? PlanFor(cls[c][sb]) : SamplePlan{0, nullptr, 0.0f};

    for (int gr = 0; gr < 12; gr++) {
        int part = gr >> 2;
        int slot = gr * 3;
        for (int sb = 0; sb < limit; sb++) {
            float v[3];
            if (sb < bound) {
                for (int c = 0; c < channels; c++) {
                    float* dst = &g_subbands[c][slot][sb];
                    if (plan[c][sb].bits) {
                        ReadGranule(bits, plan[c][sb], v);
                        float m = mult[c][sb][part];
                        dst[0] = v[0] * m;
                        dst[32] = v[1] * m;
                        dst[64] = v[2] * m;
                    } else {
                        dst[0] = dst[32] = dst[64] = 0.0f;
                    }
                }
            } else {
                if (plan[0][sb].bits)
                    ReadGranule(bits, plan[0][sb], v);
                else
                    v[0] = v[1] = v[2] = 0.0f;
                for (int c = 0; c < 2; c++) {
                    float m = mult[c][sb][part];
                    float* dst = &g_subbands[c][slot][sb];
                    dst[0] = v[0] * m;
                    dst[32] = v[1] * m;
                    dst[64] = v[2] * m;
                }
            }
        }
    }
    return Output(36, out);
}

}  // namespace MpegAudio
