// Sound files as media: MP3 through the MPEG audio decoder, WAVE through KilnWave.
#include "platform/KilnMedia.h"

#include "files/KilnFile.h"
#include "mpegaudio/MpegAudio.h"
#include "platform/KilnLog.h"
#include "platform/KilnMemory.h"
#include "platform/KilnMixer.h"
#include "platform/KilnMovie.h"
#include "platform/KilnWave.h"
#include "platform/MixerSlots.h"

#include <algorithm>
#include <cstring>

namespace KilnMedia {

namespace {

// One loaded sound, decoded whole before it gets a slot, so playing needs neither the file nor a
// decoder.
struct Media {
    std::vector<int16_t> pcm; // mix format
    float gain = 1.0f;
};

MixerSlots<Media, kSlots> gSlots(KilnMixer::kMediaFirst);

// Bytes of an ID3v2 tag at the start (its size is four 7-bit bytes), or 0.
size_t Id3Size(const uint8_t* data, size_t size)
{
    if (size < 10 || memcmp(data, "ID3", 3) != 0) return 0;
    // The top bit of each size byte is dropped: bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257. That
    // count leaves out the 10-byte header and the optional 10-byte footer, so the tag takes 267
    // bytes, or 277 with a footer.
    const size_t body = size_t{data[6] & 0x7Fu} << 21 | size_t{data[7] & 0x7Fu} << 14 | size_t{data[8] & 0x7Fu} << 7 | (data[9] & 0x7Fu);
    const size_t footer = (data[5] & 0x10) ? 10 : 0;
    return 10 + body + footer;
}

// Returns false so that a failing check can report and leave in one statement. Only the pointer is
// kept, so text must outlive the call, as a literal does; reason may be null.
bool Refuse(const char** reason, const char* text)
{
    if (reason) *reason = text;
    return false;
}

// True when a frame header stands anywhere in the bytes after the frames (past a tag).
bool HoldsFrameLater(const uint8_t* rest, size_t size)
{
    // A closing "TAG" block is free text and ends the search, even if its bytes happen to look
    // like a sync.
    if (size >= 3 && memcmp(rest, "TAG", 3) == 0) return false;
    int offset = 0;
    MpegHeader later{};
    // A sync pattern alone can occur by chance in stray bytes, so the header behind it must parse
    // as well. The offset is checked first, so that four header bytes are there to read.
    return MpegAudio::FindSync(rest, static_cast<int>(std::min<size_t>(size, 1 << 30)), &offset) &&
           static_cast<size_t>(offset) + 4 <= size && MpegAudio::ParseHeader(rest + offset, &later);
}

// Decodes every frame from at on; pcm gets the decoder's output (16-bit, channels interleaved)
// and info what the first frame said.
bool DecodeFrames(const uint8_t* data, size_t size, size_t at, MpegStreamInfo& info, std::vector<int16_t>& pcm,
                  const char** reason)
{
    // The decoder takes int sizes, so the count is capped at 1 << 30 before the cast.
    const int first = static_cast<int>(std::min<size_t>(size - at, 1 << 30));
    if (!MpegAudio::GetDecodeInfo(data + at, first, &info) || !MpegAudio::DecodeStart(data + at, first))
        return Refuse(reason, "MPEG audio header refused");
    at += static_cast<size_t>(info.skipBytes > 0 ? info.skipBytes : 0);
    alignas(4) uint8_t out[MpegAudio::MaxOutputBytes];
    while (at + 4 <= size) {
        MpegHeader header{};
        if (!MpegAudio::ParseHeader(data + at, &header)) {
            // An unreadable header is the normal end only if no further frame follows; otherwise
            // the stream is damaged in the middle and the whole file is refused rather than cut
            // short.
            if (HoldsFrameLater(data + at, size - at)) return Refuse(reason, "MPEG audio stream loses its sync");
            break; // a tag or padding after the last frame
        }
        MpegFrameIo io{};
        io.input = data + at;
        // Goes in as the bytes available and comes back as the bytes the frame used, which moves
        // the position on below.
        io.inputSize = static_cast<int>(std::min<size_t>(size - at, 1 << 30));
        io.output = out;
        if (!MpegAudio::DecodeFrame(&io)) {
            return Refuse(reason, MpegAudio::GetErrorCode() == MpegErrorInput ? "last MPEG audio frame cut short"
                                                                               : "MPEG audio frame does not decode");
        }
        // A frame that used no input would keep this loop at the same place for ever, and an
        // output count beyond the buffer would make the insert read past it.
        if (io.inputSize <= 0 || io.outputBytes < 0 || io.outputBytes > static_cast<int>(sizeof out))
            return Refuse(reason, "MPEG audio frame of no size");
        at += static_cast<size_t>(io.inputSize);
        const int16_t* samples = reinterpret_cast<const int16_t*>(out);
        // outputBytes counts bytes, not samples: 4608 bytes append 2304 values, which in stereo is
        // 1152 per channel.
        pcm.insert(pcm.end(), samples, samples + io.outputBytes / 2);
    }
    return true;
}

} // namespace

// Skips a leading tag, finds the first sync, sets the decoder options, then has DecodeFrames
// collect the samples and converts them to the mix format. A failure on the way returns an empty
// vector, and samples decoded before it are dropped.
std::vector<int16_t> DecodeMp3(const uint8_t* data, size_t size, const char** reason)
{
    size_t at = Id3Size(data, size);
    // A tag whose stated size reaches the end of the data or beyond leaves nothing to decode.
    if (!data || at >= size) {
        Refuse(reason, "no MPEG audio data");
        return {};
    }
    int offset = 0;
    const int rest = static_cast<int>(std::min<size_t>(size - at, 1 << 30));
    if (!MpegAudio::FindSync(data + at, rest, &offset)) {
        Refuse(reason, "no MPEG audio frame");
        return {};
    }
    at += static_cast<size_t>(offset);
    MpegAudio::Init();
    MpegOptions options{};
    // Read first and then changed, so that the options not set here keep their values.
    MpegAudio::GetOptions(&options);
    options.reduction = 0;
    options.convert = 0; // both channels, 16-bit
    MpegAudio::SetOptions(&options);
    MpegStreamInfo info{};
    std::vector<int16_t> pcm;
    if (!DecodeFrames(data, size, at, info, pcm, reason)) return {};
    // Samples per channel: 2304 interleaved values in stereo are 1152 frames.
    const size_t frames = pcm.size() / static_cast<size_t>(info.channels > 0 ? info.channels : 1);
    if (frames == 0) {
        Refuse(reason, "MPEG audio stream holds no samples");
        return {};
    }
    return KilnMixer::ConvertToMixFormat(pcm.data(), frames, info.frequency, info.channels);
}

int CreateFromAudio(const char* name)
{
    void* bytes = nullptr;
    size_t size = 0;
    if (!name || !KilnFile::Load(KilnFileAudio, name, &bytes, &size)) return -1;
    const uint8_t* data = static_cast<const uint8_t*>(bytes);
    // Stands when a decoder returns nothing without giving a reason, so the log line below always
    // has a text.
    const char* reason = "no samples";
    // The format is chosen by content, not by the file's extension; whatever does not start with
    // "RIFF" is tried as MP3.
    std::vector<int16_t> pcm = size >= 4 && memcmp(data, "RIFF", 4) == 0 ? KilnWave::Decode(data, size, &reason)
                                                                        : DecodeMp3(data, size, &reason);
    // Freed before the result is looked at, so both outcomes release the file; data must not be
    // used from here on.
    KilnMemory::QuickFree(bytes);
    if (pcm.empty()) {
        KilnLog::Error("KilnMedia: %s refused (%s)", name, reason);
        return -1;
    }
    Media media;
    media.pcm = std::move(pcm);
    return gSlots.Add(std::move(media), "KilnMedia");
}

// A slot is an audio medium or, from kFirstMovieSlot on, a movie.
void Play(int slot, int loop)
{
    if (IsMovieSlot(slot)) PlayMovie(slot, loop != 0);
    else gSlots.PlayBlock(slot, loop != 0);
}

void Stop(int slot)
{
    // The channel is only asked for once the slot is known to hold a medium, so stopping an empty
    // slot does nothing.
    if (IsMovieSlot(slot)) StopMovie(slot);
    else if (gSlots.Get(slot)) KilnMixer::Stop(gSlots.ChannelOf(slot));
}

void Release(int slot)
{
    if (IsMovieSlot(slot)) ReleaseMovie(slot);
    else gSlots.Release(slot);
}

void ReleaseAll()
{
    // Audio and movies are held separately, so both have to be emptied.
    gSlots.ReleaseAll();
    ReleaseMovies();
}

void SetVolume(int slot, float volume) { gSlots.SetVolume(slot, volume); }
bool IsPlay(int slot) { return IsMovieSlot(slot) ? IsMoviePlaying(slot) : gSlots.IsPlaying(slot); }
// Counts audio slots only; movies are not in this table.
int CountUsed() { return gSlots.CountUsed(); }

} // namespace KilnMedia
