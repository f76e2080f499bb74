// MpegHybrid: the Layer III hybrid filter bank: alias reduction, the inverse MDCT with the
// four block windows, overlap-add and frequency inversion, giving 18 time slots of 32
// subband samples per granule and channel.
#pragma once

namespace MpegAudio {

void BuildHybridTables();

// Alias-reduction butterflies over `boundaries` subband boundaries (from boundary 0).
void Antialias(float* spectrum, int boundaries);

struct HybridChannel {
    // The second halves of the last IMDCT outputs, four subbands side by side:
    // overlap[sb / 4][i][sb % 4].
    alignas(16) float overlap[8][18][4];
    int overlapSubbands;   // subbands whose overlap may be non-zero
};

// Runs the IMDCT for subbands below (lines + 17) / 18: those below longSubbands as long
// blocks, with the normal window below normalSubbands and the window of `longType` (0, 1 or
// 3) above, and the rest as three short blocks; adds and keeps the overlap; writes
// out[18][32] for all 32 subbands (zeros where nothing sounds).
void Hybrid(const float* spectrum, HybridChannel& channel, float (*out)[32], int longType,
            int longSubbands, int normalSubbands, int lines);

}  // namespace MpegAudio
