// MpegAudio: the decoder's interface: options, equaliser gains, header parsing, sync search,
// stream information with the Xing/Info header, and the per-frame dispatch to the layers.
#include "mpegaudio/MpegAudio.h"

#include "mpegaudio/MpegState.h"
#include "mpegaudio/MpegTables.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace MpegAudio {

// Parses frame headers, works out frame and output sizes, and passes each frame to the decoder of
// its layer. Init sets the defaults and builds the tables, so it comes first; DecodeStart then
// turns the stored options and a first header into the running setup, and DecodeFrame holds later
// frames against that header. SkipOutput and ResumeOutput only switch the decoder field that
// DecodeFrame dispatches on. All of this lives in g_mpeg, so one stream can be decoded at a time.
DecoderState g_mpeg;

namespace {

const int kSideInfoBytes[2][2] = {{32, 17}, {17, 9}};  // [lower rates][single channel]

int SamplesPerFrame(const MpegHeader& h)
{
    if (h.layer == 1)
        return 384;
    // Below MPEG-1 a Layer III frame carries one granule of 576 samples instead of two.
    if (h.layer == 3 && h.version != 1)
        return 576;
    return 1152;
}

int SizeAtBitrate(const MpegHeader& h, int bitrate, int frequency, int padding)
{
    if (frequency <= 0)
        return 0;
    if (h.layer == 1)
        return (12 * bitrate / frequency + padding) * 4;
    if (h.layer == 3 && h.version != 1)
        return 72 * bitrate / frequency + padding;
    return 144 * bitrate / frequency + padding;
}

// Neither layer nor index is checked here; callers pass a layer of 1-3 and an index of 1-14.
int BitrateAt(const MpegHeader& h, int index)
{
    return BitrateTable[h.version == 1 ? 0 : 1][h.layer - 1][index] * 1000;
}

}  // namespace

int SamplingFrequency(const MpegHeader& h)
{
    // The 0 for an unusable header makes SizeAtBitrate return 0 too, instead of dividing by zero.
    if (h.version < 1 || h.version > 3 || h.samplingIndex < 0 || h.samplingIndex > 2)
        return 0;
    return FrequencyTable[h.version - 1][h.samplingIndex];
}

int Bitrate(const MpegHeader& h)
{
    if (h.layer < 1 || h.layer > 3 || h.bitrateIndex < 1 || h.bitrateIndex > 14)
        return 0;
    return BitrateAt(h, h.bitrateIndex);
}

int FrameSize(const MpegHeader& h, int frequency)
{
    int bitrate = Bitrate(h);
    if (!bitrate)
        return 0;
    return SizeAtBitrate(h, bitrate, frequency, h.padding);
}

int DecodedSubbands(int frequency)
{
    static const int kCap[3] = {32, 15, 8};
    // Uses the running reduction, not the one in the options, so DecodeStart has to set it before
    // calling.
    int cap = kCap[g_mpeg.reduction];
    if (frequency <= 0)
        return cap;
    // The 32 subbands share half the sampling rate, so each is frequency / 64 wide and the limit
    // is rounded to the nearest count. A limit of 16000 at 44100 Hz gives 23; 24000 gives 35,
    // which the cap cuts to 32. The 64-bit product keeps a large limit from overflowing.
    long long n = ((long long)g_mpeg.options.frequencyLimit * 64 + frequency / 2) / frequency;
    if (n < 0)
        n = 0;
    return n > cap ? cap : int(n);
}

void Init()
{
    for (float& gain : g_mpeg.gains)
        gain = 1.0f;
    // Full rate, both channels, 16-bit. The 24000 Hz limit is half of 48000, so at that rate or
    // below it drops no subband.
    g_mpeg.options = {0, 0, 24000};
    g_mpeg.equalizerOn = 0;
    g_mpeg.decoder = DecodeNothing;
    g_mpeg.layerDecoder = DecodeNothing;
    // Until DecodeStart succeeds, DecodeFrame still measures frames but produces no samples.
    g_mpeg.started = 0;
    // The fixed tables never change: built on the first call only.
    static bool built = false;
    if (!built) {
        BuildLayer12Tables();
        BuildLayer3Tables();
        BuildSynthesisTables();
        built = true;
    }
}

int EnableEqualizer(int on)
{
    g_mpeg.equalizerOn = on ? 1 : 0;
    return 0;
}

int SetEqualizer(const double p[10])
{
    // The groups add up to the 32 subbands, one band each at the bottom and wider towards the top.
    static const int kGroup[10] = {1, 1, 1, 1, 1, 1, 2, 4, 8, 12};
    // All ten exponents are checked before the first gain is written, so a refusal cannot leave a
    // half-changed set.
    for (int k = 0; k < 10; k++)
        if (std::isnan(p[k]) || p[k] > MaxEqualizerExponent)
            return SetError(MpegErrorValue);
    int band = 0;
    for (int k = 0; k < 10; k++) {
        const double g = std::pow(10.0, p[k]);
        const float gain = g < double(FLT_MIN) ? 0.0f : float(g);
        for (int i = 0; i < kGroup[k]; i++)
            g_mpeg.gains[band++] = gain;
    }
    return 1;
}

int GetOptions(MpegOptions* options)
{
    *options = g_mpeg.options;
    return 1;
}

// A running stream keeps its reduction and channel form, which are taken from the options only in
// DecodeStart.
int SetOptions(const MpegOptions* options)
{
    g_mpeg.options = *options;
    return 1;
}

int GetErrorCode()
{
    return g_mpeg.lastError;
}

uint32_t ReadBigEndian32(const uint8_t* b)
{
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

// Fields are filled before they are checked, so after a failure h holds raw bits, such as an
// unconverted layer, and must not be used. FF FB 90 00 gives version 1, layer 3, no CRC, bitrate
// index 9 and sampling index 0.
int ParseHeader(const uint8_t* b, MpegHeader* h)
{
    int idBit = (b[1] >> 3) & 1;
    int layerBits = (b[1] >> 1) & 3;
    h->version = idBit;
    h->layer = layerBits;
    h->protection = b[1] & 1;
    h->bitrateIndex = b[2] >> 4;
    h->samplingIndex = (b[2] >> 2) & 3;
    h->padding = (b[2] >> 1) & 1;
    h->privateBit = b[2] & 1;
    h->mode = b[3] >> 6;
    h->modeExtension = (b[3] >> 4) & 3;
    h->copyright = (b[3] >> 3) & 1;
    h->original = (b[3] >> 2) & 1;
    h->emphasis = b[3] & 3;
    if (b[0] != 0xFF)
        return SetError(MpegErrorSync);
    if (h->samplingIndex == 3 || h->bitrateIndex == 0 || h->bitrateIndex == 15 || layerBits == 0)
        return SetError(MpegErrorValue);
    // The low bit of this nibble separates MPEG 2.5 (0xE) from the other two, which the ID bit
    // then tells apart; for 2.5 the ID bit is ignored.
    int nibble = b[1] >> 4;
    if (nibble == 0xF)
        h->version = idBit ? 1 : 2;
    else if (nibble == 0xE)
        h->version = 3;
    else
        return SetError(MpegErrorSync);
    // The layer is coded backwards: bits 3, 2 and 1 mean Layers I, II and III.
    h->layer = 4 - layerBits;
    // The header bit is 0 when a CRC follows, so it is inverted here.
    h->protection = (b[1] & 1) ? 0 : 1;
    return 1;
}

// Matches only the sync bits, so the place found may still be refused by ParseHeader. When nothing
// is found *offset is 0, which is also a valid position; the return value decides.
int FindSync(const uint8_t* buffer, int size, int* offset)
{
    *offset = 0;
    if (size <= 3)
        return SetError(MpegErrorInput);
    // Stops where four bytes are left, enough for a whole header at the offset returned.
    for (int i = 0; i < size - 3; i++) {
        if (buffer[i] == 0xFF && ((buffer[i + 1] >> 4) == 0xF || (buffer[i + 1] >> 4) == 0xE)) {
            *offset = i;
            return 1;
        }
    }
    return SetError(MpegErrorInput);
}

int GetDecodeInfo(const uint8_t* buffer, int size, MpegStreamInfo* info)
{
    // This covers all the reads below. The furthest is a protected MPEG-1 stereo Layer III frame:
    // the tag at 4 + 2 + 32 = 38 and its 16 bytes end at 54.
    if (size < 156)
        return SetError(MpegErrorInput);
    // The options are stored unchecked; a reduction outside 0-2 would shift by nonsense.
    if (g_mpeg.options.reduction < 0 || g_mpeg.options.reduction > 2)
        return SetError(MpegErrorValue);
    MpegHeader& h = info->header;
    if (!ParseHeader(buffer, &h))
        return 0;

    int at = 4 + (h.protection ? 2 : 0);
    if (h.layer == 3)
        at += kSideInfoBytes[h.version == 1 ? 0 : 1][h.mode == 3 ? 1 : 0];
    int bitrate = Bitrate(h);
    int frequency = SamplingFrequency(h);

    // The Xing (VBR) and Info (CBR, written by LAME) tags share one layout: flags, then the
    // frame count when bit 0 is set, then the byte count when bit 1 is set.
    // LAME writes its tag behind the side information as if there were no CRC even in
    // protected streams, so the place two bytes earlier counts too.
    int xing = 0, frames = 0, bytes = 0;
    const uint8_t* tag = buffer + at;
    auto isTag = [](const uint8_t* p) { return !std::memcmp(p, "Xing", 4) || !std::memcmp(p, "Info", 4); };
    if (!isTag(tag) && h.protection && isTag(tag - 2))
        tag -= 2;
    if (isTag(tag)) {
        uint32_t flags = ReadBigEndian32(tag + 4);
        // A tag with neither count is refused, not treated as absent.
        if (!(flags & 3))
            return SetError(MpegErrorValue);
        const uint8_t* field = tag + 8;
        if (flags & 1) {
            // Dropping the top bit keeps the count from turning negative as an int.
            frames = int(ReadBigEndian32(field) & 0x7FFFFFFF);
            field += 4;
        }
        // The byte count moves up to tag + 8 when there is no frame count, which is why field
        // advances only above.
        if (flags & 2)
            bytes = int(ReadBigEndian32(field) & 0x7FFFFFFF);
        xing = 1;
    }

    int samples = SamplesPerFrame(h) >> g_mpeg.options.reduction;
    // The room one padding slot takes: 4 bytes in Layer I, 1 in the others.
    int extra = h.layer == 1 ? 4 : 1;
    if (xing) {
        // With a tag present the bitrate may change from frame to frame, so the limits come from
        // the lowest and highest rates of the layer. MPEG-1 Layer III at 44100 Hz gives 104 bytes
        // at 32000 bit/s and 1044 + 1 at 320000.
        int low = 0, high = 0;
        for (int i = 1; i <= 14; i++) {
            int r = BitrateAt(h, i);
            if (!low || r < low)
                low = r;
            if (r > high)
                high = r;
        }
        info->skipBytes = SizeAtBitrate(h, bitrate, frequency, h.padding);
        info->minimumInput = SizeAtBitrate(h, low, frequency, 0);
        info->maximumInput = SizeAtBitrate(h, high, frequency, 0) + extra;
    } else {
        info->skipBytes = 0;
        info->minimumInput = SizeAtBitrate(h, bitrate, frequency, 0);
        info->maximumInput = info->minimumInput + extra;
    }
    info->xingFrames = frames;
    info->xingBytes = bytes;
    info->channels = (h.mode == 3 || (g_mpeg.options.convert & 3)) ? 1 : 2;
    info->bitsPerSample = (g_mpeg.options.convert & Convert8Bit) ? 8 : 16;
    // A full-rate MPEG-1 Layer III stereo frame in 16 bits gives 1152 * 2 * 2 = 4608 bytes.
    info->outputBytes = samples * info->channels * (info->bitsPerSample / 8);
    info->frequency = frequency >> g_mpeg.options.reduction;
    info->bitrate = xing ? 0 : bitrate;

    // Shared state, not just a report: DecodeStart picks the subbands by streamFrequency and
    // DecodeFrame sizes frames with it.
    g_mpeg.streamFrequency = frequency;
    g_mpeg.outputBytesPerFrame = info->outputBytes;
    return 1;
}

int DecodeStart(const uint8_t* buffer, int size)
{
    MpegStreamInfo info;
    int reduction = g_mpeg.options.reduction;
    if (reduction < 0 || reduction > 2)
        return SetError(MpegErrorValue);
    if (!GetDecodeInfo(buffer, size, &info))
        return 0;
    const MpegHeader& h = info.header;

    DecoderState& s = g_mpeg;
    DecoderState before = s;  // a refused start leaves the running stream as it was
    // Must come before DecodedSubbands below, which reads it to choose the cap.
    s.reduction = reduction;
    s.eightBit = info.bitsPerSample == 8;
    s.streamChannels = h.mode == 3 ? 1 : 2;
    // The values of ChannelForm have to follow the convert bits, 0-3 becoming 1-4. A
    // single-channel stream ignores those bits.
    s.form = s.streamChannels == 1 ? FormMono : ChannelForm((s.options.convert & 3) + 1);
    s.synthWidth = 32 >> reduction;
    s.subbands = DecodedSubbands(s.streamFrequency);

    int ok = 0;
    FrameDecoderKind kind = DecodeNothing;
    switch (h.layer) {
    case 1: ok = StartLayer1(h); kind = DecodeLayer1Frame; break;
    case 2: ok = StartLayer2(h); kind = DecodeLayer2Frame; break;
    default: ok = StartLayer3(h); kind = DecodeLayer3Frame; break;
    }
    if (!ok) {
        before.lastError = s.lastError;
        s = before;
        return SetError(MpegErrorValue);
    }
    ResetSynthesis();
    s.stream = h;
    s.started = 1;
    s.decoder = kind;
    // Kept as the layer's own choice, so that ResumeOutput can restore decoder after SkipOutput
    // has cleared it.
    s.layerDecoder = kind;
    return 1;
}

// On success inputSize becomes the frame's size, the distance to the next frame. On each failure
// it is 0, so a caller looking for the next sync has to move on by itself.
int DecodeFrame(MpegFrameIo* io)
{
    io->outputBytes = 0;
    int available = io->inputSize;
    if (available <= 4) {
        io->inputSize = 0;
        return SetError(MpegErrorInput);
    }
    MpegHeader& h = io->header;
    if (!ParseHeader(io->input, &h)) {
        io->inputSize = 0;
        return 0;
    }
    io->bitrate = Bitrate(h);

    DecoderState& s = g_mpeg;
    int frequency = s.started ? s.streamFrequency : SamplingFrequency(h);
    if (s.started) {
        // A frame of another stream would be decoded with this stream's tables and state.
        const MpegHeader& st = s.stream;
        // Bitrate and padding may differ between frames, and so may the stereo modes; only a
        // change between one and two channels is refused.
        if (h.version != st.version || h.layer != st.layer || h.samplingIndex != st.samplingIndex ||
            (h.mode == 3) != (st.mode == 3)) {
            io->inputSize = 0;
            return SetError(MpegErrorValue);
        }
    }
    int size = SizeAtBitrate(h, io->bitrate, frequency, h.padding);
    // A frame must be longer than its 4-byte header and be wholly in the buffer, since the layers
    // are given size bytes to read.
    if (size <= 4 || available < size) {
        io->inputSize = 0;
        return SetError(MpegErrorInput);
    }
    s.frameSize = size;

    uint8_t* out = static_cast<uint8_t*>(io->output);
    int written = 0;
    // While output is skipped or nothing is started, written stays 0 and the call still succeeds,
    // so the caller keeps its place in the stream.
    switch (s.started ? s.decoder : DecodeNothing) {
    case DecodeLayer1Frame: written = DecodeLayer1(h, io->input, size, out); break;
    case DecodeLayer2Frame: written = DecodeLayer2(h, io->input, size, out); break;
    case DecodeLayer3Frame: written = DecodeLayer3(h, io->input, size, out); break;
    default: break;
    }
    if (written < 0) {
        io->inputSize = 0;
        return SetError(MpegErrorValue);
    }
    io->inputSize = size;
    io->outputBytes = written;
    return 1;
}

void SkipOutput()
{
    g_mpeg.decoder = DecodeNothing;
}

void ResumeOutput(const MpegHeader* header)
{
    // Only the header's layer is looked at; a different layer leaves output off.
    if (!g_mpeg.started || header->layer != g_mpeg.stream.layer)
        return;
    // Layer III frames can draw on bytes of earlier frames. Those skipped were never decoded, so
    // the old reservoir no longer joins up with the next frame.
    if (g_mpeg.layerDecoder == DecodeLayer3Frame)
        ResetReservoir();
    g_mpeg.decoder = g_mpeg.layerDecoder;
}

}  // namespace MpegAudio
