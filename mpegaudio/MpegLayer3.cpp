// MpegLayer3: Layer III frames: the bit reservoir, side information, scale factors (MPEG-1
// and MPEG-2 forms), Huffman decoding, requantisation with short-block reordering, and
// middle/side and intensity stereo; the hybrid filter bank and synthesis follow.
#include "mpegaudio/MpegBits.h"
#include "mpegaudio/MpegHuffman.h"
#include "mpegaudio/MpegHybrid.h"
#include "mpegaudio/MpegState.h"
#include "mpegaudio/MpegTables.h"

#include <cmath>
#include <cstring>

namespace MpegAudio {

namespace {

// Side information of one granule and channel, filled by ReadSideInfo. DecodeGranule works on a
// copy, because for MPEG-2 the preflag comes out of the scale-factor step instead.
struct GranuleInfo {
    // Length in bits of the scale factors and Huffman codes together; DecodeGranule steps from one
    // channel to the next by this length, whatever was really read.
    int part23;
    int bigValues;
    int globalGain;
    int scalefacCompress;
    int blockType;
    int mixed;        // mixed block: long bands below the switch point, short bands above
    int mixedFlag;    // as sent: with any switched block the two lowest subbands use the normal window
    int table[3];
    int subblockGain[3];
    // Both region fields hold a count of long bands less one: 7 and 13 put the region boundaries
    // at bands 8 and 22.
    int region0;
    int region1;
    int preflag;
    int scalefacScale;
    int count1Table;
};

struct SideInfo {
    int mainDataBegin;
    int scfsi[2];
    GranuleInfo gr[2][2];
};

const int8_t kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
const int8_t kSlen[2][16] = {{0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
                             {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3}};
// MPEG-2 scale-factor bands per part, [set][long, short, mixed][part]; short counts are per
// window, and the mixed rows give 6 long bands first, then short bands from band 3.
const int8_t kLsfBands[6][3][4] = {
    {{6, 5, 5, 5}, {3, 3, 3, 3}, {6, 3, 3, 3}},
    {{6, 5, 7, 3}, {3, 3, 4, 2}, {6, 3, 4, 2}},
    {{11, 10, 0, 0}, {6, 6, 0, 0}, {6, 3, 6, 0}},
    {{7, 7, 7, 0}, {4, 4, 4, 0}, {6, 5, 4, 0}},
    {{6, 6, 6, 3}, {4, 3, 3, 2}, {6, 4, 3, 2}},
    {{8, 8, 5, 0}, {5, 4, 3, 0}, {6, 6, 3, 0}},
};

constexpr int kReservoirSize = 8192;
constexpr int kReservoirKeep = 512;  // main_data_begin reaches back at most 511 bytes
// Main data of past frames followed by that of the current one, without headers or side
// information, so that a frame's bits can be read straight across frame borders.
uint8_t g_reservoir[kReservoirSize];
int g_reservoirSize = 0;

constexpr int kGainBias = 512;
float g_gainPow[kGainBias + 64];  // 2^(q / 4) for q = -512 .. 63
// 8206 is the largest direct value, 15, plus 13 escape bits, 8191. Indexing by q + kPowBias lets
// Requantise handle the sign without a branch.
constexpr int kPowBias = 8206;    // the largest magnitude the codes can carry
float g_pow43[2 * kPowBias + 1];  // sign(q) |q|^(4/3) at q + kPowBias
float g_ratio1[7][2];             // MPEG-1 intensity (kl, kr) per position 0-6
float g_ratio2[2][32][2];         // MPEG-2 intensity (kl, kr) per scale and position

// Stream parameters from here to g_short are set by StartLayer3 and stay fixed while frames are
// decoded.
int g_lsf = 0;
int g_bandTable = 0;
int g_switchBand = 8;
int g_lineLimit = 576;
const int16_t* g_long = LongBands[0];
const int16_t* g_short = ShortBands[0];

// Scale factors outlive a granule on purpose: granule 1 of MPEG-1 may reuse groups left here by
// granule 0.
int g_scaleLong[2][22];
int g_scaleShort[2][13][3];
// Both channels write these two arrays. The right channel is read last, so Stereo finds the limits
// that belong to the right channel's positions.
int g_isMaxLong[22];      // MPEG-2: the illegal intensity position of each band
int g_isMaxShort[13];
int g_intensityScale = 0;

// The 8 spare entries take the overshoot of ReadCount1, which may write up to 3 values past the
// 576 lines.
alignas(16) int g_quant[2][576 + 8];
alignas(16) float g_xr[2][576];
// Per channel, the line count from which the rest of g_xr is zero; later stages use it to skip
// work, so a stage that spreads energy upwards must raise it.
int g_nonzero[2];
HybridChannel g_hybrid[2];
alignas(16) float g_time[2][18][32];

// Reads the fields in stream order, so the order of the reads is the format. The total must match
// sideBytes in DecodeLayer3: an MPEG-1 channel takes 59 bits per granule, so stereo needs 9 + 3 +
// 8 + 4 * 59 = 256 bits, or 32 bytes.
void ReadSideInfo(MpegBits& bits, const MpegHeader& h, SideInfo& si)
{
    int channels = g_mpeg.streamChannels;
    int granules = g_lsf ? 1 : 2;
    if (!g_lsf) {
        si.mainDataBegin = int(bits.Read(9));
        // Private bits, read just to step over them.
        bits.Read(channels == 1 ? 5 : 3);
        for (int c = 0; c < channels; c++)
            si.scfsi[c] = int(bits.Read(4));
    } else {
        si.mainDataBegin = int(bits.Read(8));
        bits.Read(channels == 1 ? 1 : 2);
        si.scfsi[0] = si.scfsi[1] = 0;
    }
    for (int gr = 0; gr < granules; gr++) {
        for (int c = 0; c < channels; c++) {
            GranuleInfo& gi = si.gr[gr][c];
            gi.part23 = int(bits.Read(12));
            gi.bigValues = int(bits.Read(9));
            // Nine bits can say 511 pairs, but 288 pairs already fill the 576 lines of g_quant.
            if (gi.bigValues > 288)
                gi.bigValues = 288;
            gi.globalGain = int(bits.Read(8));
            gi.scalefacCompress = int(bits.Read(g_lsf ? 9 : 4));
            int windowSwitching = int(bits.Read(1));
            // Both branches consume 22 bits, so the fields after them sit at the same place either
            // way.
            if (windowSwitching) {
                gi.blockType = int(bits.Read(2));
                gi.mixed = gi.mixedFlag = int(bits.Read(1));
                gi.table[0] = int(bits.Read(5));
                gi.table[1] = int(bits.Read(5));
                // Only two tables are sent for switched blocks. The implied regions end at band 22
                // (7 + 13 + 2 or 5 + 15 + 2), which leaves the third region empty.
                gi.table[2] = 0;
                for (int w = 0; w < 3; w++)
                    gi.subblockGain[w] = int(bits.Read(3));
                // Types 1 and 3 have no short bands, so mixed is cleared for them; mixedFlag keeps
                // the sent bit, which HybridChannelOut still needs to choose windows.
                if (gi.blockType != 2)
                    gi.mixed = 0;
                if (g_lsf && gi.blockType == 2) {
                    gi.region0 = 5;
                    gi.region1 = 15;
                } else {
                    gi.region0 = 7;
                    gi.region1 = 13;
                }
            } else {
                gi.blockType = 0;
                gi.mixed = gi.mixedFlag = 0;
                for (int t = 0; t < 3; t++)
                    gi.table[t] = int(bits.Read(5));
                gi.subblockGain[0] = gi.subblockGain[1] = gi.subblockGain[2] = 0;
                gi.region0 = int(bits.Read(4));
                gi.region1 = int(bits.Read(3));
            }
            // MPEG-2 does not send this bit; ReadScaleFactors2 derives it from scalefacCompress.
            gi.preflag = g_lsf ? 0 : int(bits.Read(1));
            gi.scalefacScale = int(bits.Read(1));
            gi.count1Table = int(bits.Read(1));
        }
    }
}

// Fills g_scaleLong[c] or g_scaleShort[c] for an MPEG-1 granule. One 4-bit code picks two widths:
// code 11 gives 3 and 1 bits, so a long block without sharing reads 11 * 3 + 10 * 1 = 43 bits. A
// width of 0 means the factors are 0.
void ReadScaleFactors1(MpegBits& bits, const GranuleInfo& gi, int gr, int c, int scfsi)
{
    int slen1 = kSlen[0][gi.scalefacCompress], slen2 = kSlen[1][gi.scalefacCompress];
    int* sl = g_scaleLong[c];
    if (gi.blockType == 2) {
        int sfb = 0;
        // Eight long bands stand in for short bands 0 to 2 at the bottom of the spectrum, so the
        // short ones resume at band 3.
        if (gi.mixed) {
            for (int b = 0; b < 8; b++)
                sl[b] = int(bits.Read(slen1));
            sfb = 3;
        }
        for (; sfb < 12; sfb++)
            for (int w = 0; w < 3; w++)
                g_scaleShort[c][sfb][w] = int(bits.Read(sfb < 6 ? slen1 : slen2));
        // Band 12 has no transmitted factor; it is zeroed so that Dequantise can treat it like the
        // others.
        for (int w = 0; w < 3; w++)
            g_scaleShort[c][12][w] = 0;
        return;
    }
    static const int kGroupStart[5] = {0, 6, 11, 16, 21};
    for (int g = 0; g < 4; g++) {
        // The top bit of scfsi belongs to group 0: a value of 10 (binary 1010) keeps groups 0 and
        // 2 as granule 0 left them and reads groups 1 and 3.
        if (gr == 1 && (scfsi & (8 >> g)))
            continue;  // shared with granule 0
        int width = g < 2 ? slen1 : slen2;
        for (int b = kGroupStart[g]; b < kGroupStart[g + 1]; b++)
            sl[b] = int(bits.Read(width));
    }
    sl[21] = 0;
}

// MPEG-2 form: the 9-bit code packs up to four field widths in mixed radix, and its range selects
// the row set of kLsfBands. Returns the preflag. For the right channel under intensity stereo the
// code is split differently, because the factors then serve as stereo positions.
int ReadScaleFactors2(MpegBits& bits, const GranuleInfo& gi, int c, bool intensityChannel)
{
    int sfc = gi.scalefacCompress;
    int slen[4] = {0, 0, 0, 0};
    int set = 0;
    int preflag = 0;
    if (!intensityChannel) {
        if (sfc < 400) {
            // Example: code 250 gives 250 >> 4 = 15, hence widths 3 and 0, and 250 & 15 = 10,
            // hence widths 2 and 2. A long block then reads 6 * 3 + 5 * 0 + 5 * 2 + 5 * 2 = 38
            // bits.
            slen[0] = (sfc >> 4) / 5;
            slen[1] = (sfc >> 4) % 5;
            slen[2] = (sfc & 15) >> 2;
            slen[3] = sfc & 3;
            set = 0;
        } else if (sfc < 500) {
            int d = sfc - 400;
            slen[0] = (d >> 2) / 5;
            slen[1] = (d >> 2) % 5;
            slen[2] = d & 3;
            set = 1;
        } else {
            int d = sfc - 500;
            slen[0] = d / 3;
            slen[1] = d % 3;
            set = 2;
            preflag = 1;
        }
    } else {
        // The lowest bit chooses the ratio table for Stereo; the remaining eight bits carry the
        // widths.
        g_intensityScale = sfc & 1;
        int e = sfc >> 1;
        if (e < 180) {
            slen[0] = e / 36;
            slen[1] = (e % 36) / 6;
            slen[2] = (e % 36) % 6;
            set = 3;
        } else if (e < 244) {
            int d = e - 180;
            slen[0] = d >> 4;
            slen[1] = (d >> 2) & 3;
            slen[2] = d & 3;
            set = 4;
        } else {
            int d = e - 244;
            slen[0] = d / 3;
            slen[1] = d % 3;
            set = 5;
        }
    }
    int kind = gi.blockType == 2 ? (gi.mixed ? 2 : 1) : 0;
    // In this set the first part of a mixed block covers long and short bands alike, but the table
    // row lists them as two parts. The first width is therefore used twice, and slen[2] must be
    // copied before slen[1] is overwritten.
    if (set == 2 && kind == 2) {
        slen[2] = slen[1];
        slen[1] = slen[0];
    }
    const int8_t* counts = kLsfBands[set][kind];
    int band = 0, sband = kind == 2 ? 3 : 0;
    for (int p = 0; p < 4; p++) {
        int width = slen[p];
        // The all-ones value of a field means "no intensity here": 7 for a 3-bit field. For a
        // width of 0 it is 0, which equals the factor read, so such a band is not intensity-coded.
        int illegal = (1 << width) - 1;
        for (int i = 0; i < counts[p]; i++) {
            if (kind == 0 || (kind == 2 && p == 0)) {
                if (band < 22) {
                    g_scaleLong[c][band] = int(bits.Read(width));
                    g_isMaxLong[band] = illegal;
                    band++;
                }
            } else if (sband < 13) {
                for (int w = 0; w < 3; w++)
                    g_scaleShort[c][sband][w] = int(bits.Read(width));
                g_isMaxShort[sband] = illegal;
                sband++;
            }
        }
    }
    // The top bands carry no scale factor: they decode with 0.
    for (; band < 22; band++) {
        g_scaleLong[c][band] = 0;
        g_isMaxLong[band] = 0;
    }
    for (; sband < 13; sband++) {
        for (int w = 0; w < 3; w++)
            g_scaleShort[c][sband][w] = 0;
        g_isMaxShort[sband] = 0;
    }
    return preflag;
}

// Huffman-decodes one channel's spectrum into g_quant[c]; result the non-zero line count.
// Short blocks are decoded whole: their lines lie window by window, so a limit only has a
// meaning once the windows are interleaved (Dequantise drops the lines above it).
int ReadSpectrum(MpegBits& bits, const GranuleInfo& gi, int c, size_t end)
{
    int* q = g_quant[c];
    const int limit = gi.blockType == 2 ? 576 : g_lineLimit;
    int lines = gi.bigValues * 2;
    if (lines > limit)
        lines = limit;
    // The sent fields can reach 15 + 7 + 2 = 24, past the last boundary, so both lookups are
    // capped at 22.
    int r1 = gi.region0 + 1;
    int r2 = gi.region0 + gi.region1 + 2;
    int region1 = g_long[r1 < 22 ? r1 : 22];
    int region2 = g_long[r2 < 22 ? r2 : 22];
    // Clamping to the big-value lines makes the later regions empty rather than negative when the
    // big values end early.
    if (region1 > lines)
        region1 = lines;
    if (region2 > lines)
        region2 = lines;
    // Each region is read only if the one before it was complete. A short count means the
    // channel's bits ran out, and going on would decode the next channel's data.
    int done = ReadBigValues(bits, q, region1 / 2, gi.table[0], end) * 2;
    if (done == region1)
        done += ReadBigValues(bits, q + region1, (region2 - region1) / 2, gi.table[1], end) * 2;
    if (done == region2)
        done += ReadBigValues(bits, q + region2, (lines - region2) / 2, gi.table[2], end) * 2;
    // ReadBigValues zeroes the rest of its own region, but regions that were not started still
    // hold old values. Short blocks are cleared up to 576 because Dequantise reads their bands
    // whole.
    if (done < lines) {
        std::memset(q + done, 0, sizeof(int) * size_t((gi.blockType == 2 ? 576 : lines) - done));
        return lines;
    }
    int count1 = ReadCount1(bits, q + lines, limit - lines, gi.count1Table, end);
    int nonzero = lines + count1 < limit ? lines + count1 : limit;
    // Short blocks requantise whole bands, reaching past the last non-zero line.
    if (gi.blockType == 2)
        std::memset(q + nonzero, 0, sizeof(int) * size_t(576 - nonzero));
    return nonzero;
}

// Precondition: v lies within -kPowBias to kPowBias, as there is no range check on the table
// index.
inline float Requantise(int v, float gain)
{
    return g_pow43[v + kPowBias] * gain;
}

float Gain(int quarterSteps)
{
    // The argument is an exponent in quarter steps, so -18 yields 2^-4.5, about 0.044. Below the
    // table the gain becomes 0, above it the last entry is used.
    int i = quarterSteps + kGainBias;
    if (i < 0)
        return 0.0f;
    return g_gainPow[i < kGainBias + 64 ? i : kGainBias + 63];
}

// Requantises g_quant[c] into g_xr[c] (short blocks reordered window by window); result the
// line count that may be non-zero.
int Dequantise(const GranuleInfo& gi, int c, int nonzero)
{
    const int* q = g_quant[c];
    float* xr = g_xr[c];
    // A global gain of 210 means unity. Each scale-factor unit costs 2 or 4 quarter steps: gain
    // 200, scalefacScale 0, factor 3 and pretab 1 give -10 - 2 * 4 = -18.
    int base = gi.globalGain - 210;
    int shift = (gi.scalefacScale + 1) * 2;
    // Long bands come first: all 22 for a long block, those below the switch point for a mixed
    // one, none for a pure short one.
    int longBands = gi.blockType != 2 ? 22 : gi.mixed ? g_switchBand : 0;
    int line = 0;
    for (int sfb = 0; sfb < longBands && line < nonzero; sfb++) {
        int pre = gi.preflag ? kPretab[sfb] : 0;
        float gain = Gain(base - shift * (g_scaleLong[c][sfb] + pre));
        int to = g_long[sfb + 1] < nonzero ? g_long[sfb + 1] : nonzero;
        for (; line < to; line++)
            xr[line] = Requantise(q[line], gain);
    }
    if (gi.blockType != 2) {
        std::memset(xr + line, 0, sizeof(float) * size_t(576 - line));
        return line;
    }
    // Short bands: every line of the bands they cover is written; clear the rest.
    int longEnd = gi.mixed ? g_long[g_switchBand] : 0;
    // The long part of a mixed block may have ended early; the short loop starts at longEnd or
    // above and would leave this gap with the previous granule's values.
    if (line < longEnd)
        std::memset(xr + line, 0, sizeof(float) * size_t(longEnd - line));
    // From here line tracks the end of the short bands written; 0 means there were none.
    line = 0;
    for (int sfb = gi.mixed ? 3 : 0; sfb < 13; sfb++) {
        // g_short counts lines of one window, and a band stores three windows one after the other,
        // hence the factor 3.
        int start = 3 * g_short[sfb];
        if (start >= nonzero)
            break;
        int width = g_short[sfb + 1] - g_short[sfb];
        for (int w = 0; w < 3; w++) {
            // One unit of subblock gain is 8 quarter steps, a factor of 1/4, applied to one window
            // alone.
            float gain = Gain(base - 8 * gi.subblockGain[w] - shift * g_scaleShort[c][sfb][w]);
            const int* src = q + start + w * width;
            float* dst = xr + start + w;
            for (int l = 0; l < width; l++)
                dst[3 * l] = Requantise(src[l], gain);
        }
        line = start + 3 * width;
    }
    int end = line > longEnd ? line : longEnd;
    std::memset(xr + end, 0, sizeof(float) * size_t(576 - end));
    // Interleaving moves non-zero values anywhere within their band, so the result is the band's
    // end and not the decoded count.
    return line > longEnd ? line : (nonzero < longEnd ? nonzero : longEnd);
}

// Once the short windows are interleaved (and the stereo bands found on the whole spectrum),
// the lines above the decoded-line limit are those of the subbands that are not synthesised.
void DropAboveLimit(int c)
{
    if (g_nonzero[c] <= g_lineLimit)
        return;
    std::memset(g_xr[c] + g_lineLimit, 0, sizeof(float) * size_t(576 - g_lineLimit));
    g_nonzero[c] = g_lineLimit;
}

// Turns mid and side into left and right in place. The factor 1/sqrt(2) keeps the energy: m = s =
// 1 becomes about 1.414 and 0.
void MidSide(float* l, float* r, int from, int to)
{
    const float k = float(M_SQRT1_2);
    for (int i = from; i < to; i++) {
        float m = l[i], s = r[i];
        l[i] = (m + s) * k;
        r[i] = (m - s) * k;
    }
}

// With stride 3 and from offset by the window number, this tests a single window of an interleaved
// short band.
bool AnyNonZero(const float* x, int from, int to, int stride)
{
    for (int i = from; i < to; i += stride)
        if (x[i] != 0.0f)
            return true;
    return false;
}

// Intensity and middle/side stereo of one granule. Lines whose band is intensity-coded take
// the left channel scaled by the position's ratios; every other line is middle/side when
// that is on, else left as decoded.
void Stereo(const GranuleInfo& right, bool ms, bool intensity)
{
    float* L = g_xr[0];
    float* R = g_xr[1];
    int n = g_nonzero[0] > g_nonzero[1] ? g_nonzero[0] : g_nonzero[1];
    if (!intensity) {
        if (ms) {
            MidSide(L, R, 0, n);
            // The sum and difference may be non-zero wherever either input was, so both channels
            // take the larger count.
            g_nonzero[0] = g_nonzero[1] = n;
        }
        return;
    }
    // Per line: 0 not intensity, else 1 + index into the frame's ratio list.
    uint8_t mark[576];
    // Bands are marked first and all lines converted afterwards in one pass, since finding the
    // intensity bands needs the right channel as decoded.
    std::memset(mark, 0, sizeof mark);
    // At most 39 entries are used (13 short bands in 3 windows), so the capacity check below is a
    // guard and an index fits the bytes of mark.
    float ratios[64][2];
    int ratioCount = 0;
    auto position = [&](int pos, int illegal, int from, int to, int stride) {
        // MPEG-1 has positions 0 to 6 and g_ratio1 has just those rows, while a 4-bit factor can
        // reach 15; the test therefore also bounds the lookup.
        if (g_lsf ? pos == illegal : pos >= 7)
            return;  // illegal position: no intensity in this band
        if (ratioCount >= 64)
            return;
        const float* k = g_lsf ? g_ratio2[g_intensityScale][pos & 31] : g_ratio1[pos];
        ratios[ratioCount][0] = k[0];
        ratios[ratioCount][1] = k[1];
        ratioCount++;
        for (int i = from; i < to; i += stride)
            mark[i] = uint8_t(ratioCount);
    };
    const int* sl = g_scaleLong[1];
    if (right.blockType != 2) {
        int last = -1;
        for (int i = g_nonzero[1] - 1; i >= 0; i--)
            if (R[i] != 0.0f) {
                last = i;
                break;
            }
        // Intensity starts in the band after the right channel's last non-zero line; an
        // all-zero right channel is intensity-coded from band 0.
        int sfb = 0;
        if (last >= 0) {
            while (sfb < 22 && g_long[sfb + 1] <= last)
                sfb++;
            sfb++;
        }
        for (; sfb < 22; sfb++) {
            int b = sfb < 21 ? sfb : 20;  // band 21 carries no position: it takes band 20's
            position(sl[b], g_isMaxLong[b], g_long[sfb], g_long[sfb + 1], 1);
        }
    } else {
        int firstShort = right.mixed ? 3 : 0;
        int highest = firstShort;
        // Each window has its own start of intensity, found by searching downwards for its last
        // band with a non-zero right channel.
        for (int w = 0; w < 3; w++) {
            int lastBand = firstShort - 1;
            for (int sfb = 12; sfb >= firstShort; sfb--) {
                int start = 3 * g_short[sfb] + w, end = 3 * g_short[sfb + 1];
                if (AnyNonZero(R, start, end, 3)) {
                    lastBand = sfb;
                    break;
                }
            }
            // Over the three windows this keeps the highest first intensity band; it stays at
            // firstShort when the right channel is zero in all short bands.
            if (lastBand + 1 > highest)
                highest = lastBand + 1;
            for (int sfb = lastBand + 1; sfb < 13; sfb++) {
                int b = sfb;
                if (sfb == 12) {
                    if (g_lsf)
                        break;  // MPEG-2 short band 12 is not intensity-coded
                    b = 11;     // MPEG-1 band 12 takes band 11's position
                }
                position(g_scaleShort[1][b][w], g_isMaxShort[b], 3 * g_short[sfb] + w, 3 * g_short[sfb + 1], 3);
            }
        }
        // The long bands of a mixed block can be intensity-coded only if nothing non-zero lies
        // above them in the right channel, that is, in no window of the short bands.
        if (right.mixed && highest <= 3) {
            int longEnd = g_long[g_switchBand];
            int last = -1;
            for (int i = longEnd - 1; i >= 0; i--)
                if (R[i] != 0.0f) {
                    last = i;
                    break;
                }
            int sfb = 0;
            // Stops at the first band starting above the last non-zero line; with last at -1 that
            // is band 0.
            while (sfb < g_switchBand && g_long[sfb] <= last)
                sfb++;
            for (; sfb < g_switchBand; sfb++)
                position(sl[sfb], g_isMaxLong[sfb], g_long[sfb], g_long[sfb + 1], 1);
        }
    }
    const float k = float(M_SQRT1_2);
    for (int i = 0; i < 576; i++) {
        if (mark[i]) {
            const float* r = ratios[mark[i] - 1];
            // The left value is saved because both outputs are scaled from it and L[i] is
            // overwritten first.
            float v = L[i];
            L[i] = v * r[0];
            R[i] = v * r[1];
        } else if (ms && i < n) {
            float m = L[i], s = R[i];
            L[i] = (m + s) * k;
            R[i] = (m - s) * k;
        }
    }
    int last = 0;
    for (int i = 575; i >= 0; i--)
        if (L[i] != 0.0f || R[i] != 0.0f) {
            last = i + 1;
            break;
        }
    if (last > n)
        n = last;
    g_nonzero[0] = g_nonzero[1] = n;
}

// Alias reduction and the hybrid filter bank of one channel into g_time[c].
void HybridChannelOut(const GranuleInfo& gi, int c)
{
    int nonzero = g_nonzero[c];
    int longEnd = gi.blockType != 2 ? 576 : gi.mixed ? g_long[g_switchBand] : 0;
    if (longEnd > 0) {
        // A butterfly reaches 8 lines to each side, so a boundary matters once a line among the 8
        // below it may be non-zero: 10 lines need no boundary, 11 need one. A mixed block is
        // treated only between its long subbands.
        int boundaries = gi.blockType != 2 ? (nonzero + 7) / 18 : longEnd / 18 - 1;
        if (boundaries > 31)
            boundaries = 31;
        if (boundaries > 0) {
            Antialias(g_xr[c], boundaries);
            // Energy has leaked 8 lines past the last boundary treated, so 11 lines become 26;
            // without this Hybrid would skip that subband.
            if (nonzero < 18 * boundaries + 8)
                nonzero = 18 * boundaries + 8;
        }
    }
    // Subbands beyond the synthesis width need no IMDCT, even where alias reduction has just
    // spread into them.
    int limit = g_mpeg.synthWidth * 18;
    if (nonzero > limit)
        nonzero = limit;
    int longType = gi.blockType == 2 ? 0 : gi.blockType;
    int longSubbands = gi.blockType != 2 ? 32 : longEnd / 18;
    // Uses mixedFlag rather than mixed, so blocks of types 1 and 3 also get the normal window in
    // their lowest subbands when the bit was sent.
    int normalSubbands = gi.mixedFlag ? g_long[g_switchBand] / 18 : 0;
    Hybrid(g_xr[c], g_hybrid[c], g_time[c], longType, longSubbands, normalSubbands, nonzero);
}

// Takes one granule from reservoir bits to output: each channel is read and requantised, then both
// are combined in Stereo, then filtered and synthesised. Granules must be decoded in order, since
// bitpos, the scale factors and the overlap carry over.
int DecodeGranule(const SideInfo& si, int gr, size_t& bitpos, bool ms, bool intensity, uint8_t* out)
{
    int channels = g_mpeg.streamChannels;
    size_t available = size_t(g_reservoirSize) * 8;
    for (int c = 0; c < channels; c++) {
        const GranuleInfo& gi = si.gr[gr][c];
        size_t start = bitpos;
        size_t end = start + size_t(gi.part23);
        // Advanced before any check or read, so a channel that is missing or stops early does not
        // shift the start of the next.
        bitpos = end;
        if (end > available) {
            // The channel's data is not all in the reservoir: silence it.
            std::memset(g_xr[c], 0, sizeof g_xr[c]);
            // The silent spectrum still passes through the filter bank, which lets the previous
            // granule's overlap sound out.
            g_nonzero[c] = 0;
            continue;
        }
        MpegBits bits;
        bits.Start(g_reservoir, size_t(g_reservoirSize), start);
        GranuleInfo use = gi;
        if (g_lsf)
            use.preflag = ReadScaleFactors2(bits, gi, c, intensity && c == 1);
        else
            ReadScaleFactors1(bits, gi, gr, c, si.scfsi[c]);
        int nonzero = 0;
        // If the scale factors already ran past the channel's end, no spectrum is read and
        // Dequantise clears g_xr[c] for a count of 0.
        if (bits.Position() <= end)
            nonzero = ReadSpectrum(bits, use, c, end);
        g_nonzero[c] = Dequantise(use, c, nonzero);
    }
    if (channels == 2)
        Stereo(si.gr[gr][1], ms, intensity);
    for (int c = 0; c < channels; c++)
        DropAboveLimit(c);

    // Stereo has to come before this choice: with middle/side coding even a single output side
    // needs both spectra.
    ChannelForm form = g_mpeg.form;
    if (form != FormRight)
        HybridChannelOut(si.gr[gr][0], 0);
    if (channels == 2 && form != FormLeft && form != FormMono)
        HybridChannelOut(si.gr[gr][1], 1);
    return OutputSubbands(&g_time[0][0][0], &g_time[1][0][0], 18, out);
}

}  // namespace

// Fills the tables of this layer and those of the Huffman and hybrid stages; it must run before
// the first granule is decoded.
void BuildLayer3Tables()
{
    for (int i = 0; i < kGainBias + 64; i++)
        g_gainPow[i] = float(std::pow(2.0, (i - kGainBias) / 4.0));
    for (int i = 0; i <= kPowBias; i++) {
        float v = float(std::pow(double(i), 4.0 / 3.0));
        g_pow43[kPowBias + i] = v;
        g_pow43[kPowBias - i] = -v;
    }
    for (int p = 0; p < 7; p++) {
        double s = std::sin(p * M_PI / 12), c = std::cos(p * M_PI / 12);
        // The two ratios add up to 1: position 0 puts all on the right, 3 splits evenly and 6 puts
        // all on the left.
        g_ratio1[p][0] = float(s / (s + c));
        g_ratio1[p][1] = float(c / (s + c));
    }
    for (int scale = 0; scale < 2; scale++) {
        double io = std::pow(2.0, -(scale + 1) / 4.0);
        for (int p = 0; p < 32; p++) {
            // One side keeps full level and the other is attenuated, odd positions on the left and
            // even ones on the right. With scale 0, position 3 gives kl = 2^(-2/4), about 0.707,
            // and kr = 1.
            double kl = 1.0, kr = 1.0;
            if (p & 1)
                kl = std::pow(io, (p + 1) / 2);
            else if (p)
                kr = std::pow(io, p / 2);
            g_ratio2[scale][p][0] = float(kl);
            g_ratio2[scale][p][1] = float(kr);
        }
    }
    BuildHuffmanTrees();
    BuildHybridTables();
}

// After this, frames whose main data begins in earlier frames yield 0 until enough bytes have been
// gathered again.
void ResetReservoir()
{
    g_reservoirSize = 0;
}

// Prepares a new stream. g_mpeg.subbands must be set beforehand, because the line limit is taken
// from it.
int StartLayer3(const MpegHeader& h)
{
    g_lsf = h.version != 1;
    // Three sampling rates per version: version 2 with sampling index 1 selects row 4.
    g_bandTable = (h.version - 1) * 3 + h.samplingIndex;
    g_long = LongBands[g_bandTable];
    g_short = ShortBands[g_bandTable];
    g_switchBand = g_lsf ? 6 : 8;
    g_lineLimit = g_mpeg.subbands * 18;
    ResetReservoir();
    // Clears the overlap too, so that the end of an earlier stream does not sound in the first
    // granule.
    std::memset(g_hybrid, 0, sizeof g_hybrid);
    std::memset(g_time, 0, sizeof g_time);
    std::memset(g_scaleLong, 0, sizeof g_scaleLong);
    std::memset(g_scaleShort, 0, sizeof g_scaleShort);
    return 1;
}

// Result: -1 if the frame is too short for its header and side information, 0 if its main data
// reaches back too far, else the sum of what DecodeGranule returned.
int DecodeLayer3(const MpegHeader& h, const uint8_t* frame, int frameSize, uint8_t* out)
{
    int channels = g_mpeg.streamChannels;
    int header = 4 + (h.protection ? 2 : 0);
    int sideBytes = g_lsf ? (channels == 1 ? 9 : 17) : (channels == 1 ? 17 : 32);
    int mainBytes = frameSize - header - sideBytes;
    if (mainBytes < 0)
        return -1;
    SideInfo si;
    MpegBits bits;
    bits.Start(frame + header, size_t(sideBytes));
    ReadSideInfo(bits, h, si);

    // Makes room by moving the newest bytes to the front; 512 of them cover the furthest reach of
    // main_data_begin.
    if (g_reservoirSize + mainBytes > kReservoirSize) {
        int keep = g_reservoirSize < kReservoirKeep ? g_reservoirSize : kReservoirKeep;
        std::memmove(g_reservoir, g_reservoir + g_reservoirSize - keep, size_t(keep));
        g_reservoirSize = keep;
    }
    // Taken before the append, because main_data_begin counts back from where this frame's own
    // main data starts.
    int held = g_reservoirSize;
    std::memcpy(g_reservoir + g_reservoirSize, frame + header + sideBytes, size_t(mainBytes));
    g_reservoirSize += mainBytes;
    // This test follows the append on purpose: a frame that cannot be decoded still supplies bytes
    // that later frames refer to.
    if (si.mainDataBegin > held)
        return 0;  // the frame's main data begins before what the reservoir holds

    bool ms = h.mode == 1 && (h.modeExtension & 2);
    bool intensity = h.mode == 1 && (h.modeExtension & 1);
    // Example: 700 bytes held and a main_data_begin of 200 start the first granule at byte 500,
    // bit 4000.
    size_t bitpos = size_t(held - si.mainDataBegin) * 8;
    int written = DecodeGranule(si, 0, bitpos, ms, intensity, out);
    // MPEG-1 has a second granule, which goes on at the bit position the first one left and writes
    // behind its output.
    if (!g_lsf)
        written += DecodeGranule(si, 1, bitpos, ms, intensity, out + written);
    return written;
}

}  // namespace MpegAudio
