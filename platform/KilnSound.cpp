// Sounds from memory and Ogg Vorbis streams over the file layer, on the mixer's sound channels.
#include "platform/KilnSound.h"

#include "files/KilnFile.h"
#include "platform/Kiln.h"
#include "platform/KilnLog.h"
#include "platform/KilnMixer.h"
#include "platform/KilnWave.h"
#include "platform/MixerSlots.h"

#include <vorbis/vorbisfile.h>

#include <dlfcn.h>

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

namespace KilnSound {

namespace {

constexpr uint32_t kRingFrames = KilnMixer::kRate; // a second decoded ahead
constexpr int kReadBytes = 8192;
constexpr int kBigEndian = std::endian::native == std::endian::big ? 1 : 0; // samples in our own order

// An Ogg Vorbis stream: the file, the decoder, and what is decoded but not yet in the ring.
struct OggStream {
    KilnFileStream* file = nullptr;
    OggVorbis_File vorbis{};
    bool vorbisOpen = false;
    KilnMixer::Resampler resampler;
    KilnMixer::PcmRing ring{kRingFrames};
    std::vector<int16_t> pending;
    size_t pendingAt = 0; // frames of pending already written
    bool loop = false;
    bool ended = false;

    ~OggStream()
    {
        if (vorbisOpen) ov_clear(&vorbis);
        KilnFile::Close(file);
    }
};

struct Sound {
    std::vector<int16_t> pcm; // mix format
    std::unique_ptr<OggStream> stream;
    float gain = 1.0f;
};

MixerSlots<Sound, kSlots> gSlots(KilnMixer::kSoundFirst);

// --- The file layer as vorbisfile's input -----------------------------------------------------

size_t ReadCallback(void* out, size_t size, size_t count, void* source)
{
    if (size == 0) return 0;
    return KilnFile::Read(static_cast<KilnFileStream*>(source), size * count, out) / size;
}

int SeekCallback(void* source, ogg_int64_t offset, int whence)
{
    const int origin = whence == SEEK_SET ? KilnFile::kSeekStart : whence == SEEK_END ? KilnFile::kSeekEnd : KilnFile::kSeekCurrent;
    return KilnFile::Seek(static_cast<KilnFileStream*>(source), offset, origin) ? 0 : -1;
}

long TellCallback(void* source) { return static_cast<long>(KilnFile::Tell(static_cast<KilnFileStream*>(source))); }

// Decodes one piece into pending. False at the end of what can be played.
bool DecodePiece(OggStream& s)
{
    char bytes[kReadBytes];
    for (int emptyRounds = 0; emptyRounds < 2;) {
        int link = 0;
        const long got = ov_read(&s.vorbis, bytes, sizeof bytes, kBigEndian, 2, 1, &link);
        if (got == OV_HOLE) continue; // a damaged page: vorbisfile goes on after it
        if (got < 0) {
            KilnLog::Error("KilnSound: Ogg Vorbis stream damaged (error %ld); it ends here", got);
            return false;
        }
        if (got == 0) {
            // The end: wind back for a loop; a stream that gives nothing twice running is over.
            ++emptyRounds;
            if (!s.loop || ov_pcm_seek(&s.vorbis, 0) != 0) return false;
            continue;
        }
        const vorbis_info* info = ov_info(&s.vorbis, link);
        if (!info || info->channels < 1) return false;
        if (static_cast<int>(info->rate) != s.resampler.SourceRate() || info->channels != s.resampler.Channels()) {
            if (!s.resampler.Setup(static_cast<int>(info->rate), info->channels)) return false;
        }
        s.pending.clear();
        s.pendingAt = 0;
        const size_t frames = static_cast<size_t>(got) / (2 * static_cast<size_t>(info->channels));
        s.resampler.Process(reinterpret_cast<const int16_t*>(bytes), frames, s.pending);
        return true;
    }
    return false;
}

// Tops the ring up: what is pending first, then new pieces, until the ring is full or the
// stream is over.
void Fill(OggStream& s)
{
    while (!s.ended) {
        const uint32_t left = static_cast<uint32_t>(s.pending.size() / KilnMixer::kOutChannels - s.pendingAt);
        if (left > 0) {
            const uint32_t put = s.ring.Write(s.pending.data() + s.pendingAt * KilnMixer::kOutChannels, left);
            s.pendingAt += put;
            if (put < left) return;
        }
        if (!DecodePiece(s)) {
            s.ended = true;
            s.ring.Finish();
        }
    }
}

void Rewind(OggStream& s)
{
    s.ring.Reset();
    s.pending.clear();
    s.pendingAt = 0;
    s.ended = false;
    if (ov_pcm_seek(&s.vorbis, 0) != 0) {
        s.ended = true;
        s.ring.Finish();
    }
}

void StartSlot(int slot, bool loop)
{
    Sound* sound = gSlots.Get(slot);
    if (!sound) return;
    const int channel = gSlots.ChannelOf(slot);
    if (OggStream* s = sound->stream.get()) {
        s->loop = loop;
        if (KilnMixer::IsPlaying(channel)) return;
        KilnMixer::Stop(channel);
        // A stream decoded to its end without a loop (a short one, all in the ring at once) is
        // wound back when it is to loop or has been heard already.
        if (s->ended && (loop || s->ring.Available() == 0)) Rewind(*s);
        Fill(*s);
        KilnMixer::StartRing(channel, &s->ring, sound->gain);
        return;
    }
    gSlots.PlayBlock(slot, loop);
}

// --- alsa-lib's own error lines -----------------------------------------------------------------
//
// alsa-lib writes its errors to standard error through a handler of its own, and SDL's ALSA
// driver reaches it on a machine without a sound card: the terminal would fill with lines about
// cards and PCMs while the one line that matters, that the game plays without sound, is the
// mixer's. Its lines go to the log instead. The library is opened here (SDL opens the same one
// by its name) only to set the handler; where it is not installed there is nothing to quiet.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* format, ...);
using AlsaSetHandler = int (*)(AlsaErrorHandler);

void AlsaErrorToLog(const char* file, int line, const char* function, int err, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    KilnLog::Line("alsa-lib %s:%d (%s): %s (error %d)", file ? file : "?", line, function ? function : "?", text, err);
}

// alsa-lib, once opened, stays for the life of the process: SDL's own ALSA driver shares it, and
// what it keeps for itself (its parsed configuration) stays reachable to the end.
struct AlsaLibrary {
    void* handle = nullptr;
    AlsaSetHandler setHandler = nullptr;
};
AlsaLibrary gAlsa;

void SendAlsaErrorsToLog()
{
    if (gAlsa.handle) return;
    gAlsa.handle = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!gAlsa.handle) return;
    gAlsa.setHandler = reinterpret_cast<AlsaSetHandler>(dlsym(gAlsa.handle, "snd_lib_error_set_handler"));
    if (gAlsa.setHandler) gAlsa.setHandler(AlsaErrorToLog);
}

} // namespace

bool Start()
{
    ReleaseAll();
    SendAlsaErrorsToLog();
    return KilnMixer::Open();
}

void Shutdown()
{
    ReleaseAll();
    KilnMixer::Close();
}

bool LoadOggVorbisDriver(const char*) { return true; }

int CreateFromMemory(const void* data, size_t size)
{
    const char* reason = "no samples";
    std::vector<int16_t> pcm = KilnWave::Decode(static_cast<const uint8_t*>(data), size, &reason);
    if (pcm.empty()) {
        KilnLog::Error("KilnSound: WAVE data refused (%s)", reason);
        return -1;
    }
    Sound sound;
    sound.pcm = std::move(pcm);
    return gSlots.Add(std::move(sound), "KilnSound");
}

int CreateOggVorbisStreamFromFile(const char* name)
{
    auto s = std::make_unique<OggStream>();
    s->file = name ? KilnFile::Open(KilnFileMusic, name) : nullptr;
    if (!s->file) return -1;
    const ov_callbacks callbacks{ReadCallback, SeekCallback, nullptr, TellCallback};
    if (ov_open_callbacks(s->file, &s->vorbis, nullptr, 0, callbacks) != 0) {
        KilnLog::Error("KilnSound: %s is not an Ogg Vorbis stream", name);
        return -1;
    }
    s->vorbisOpen = true;
    const vorbis_info* info = ov_info(&s->vorbis, -1);
    if (!info || !s->resampler.Setup(static_cast<int>(info->rate), info->channels)) {
        KilnLog::Error("KilnSound: %s has a sampling rate or channel count that cannot be played", name);
        return -1;
    }
    // The first second is decoded now: a stream whose audio does not decode is refused here,
    // and playing starts without waiting for a frame.
    Fill(*s);
    if (s->ring.Available() == 0) {
        KilnLog::Error("KilnSound: %s holds no audio that decodes", name);
        return -1;
    }
    Sound sound;
    sound.stream = std::move(s);
    return gSlots.Add(std::move(sound), "KilnSound");
}

void Play(int slot) { StartSlot(slot, false); }
void PlayLoop(int slot) { StartSlot(slot, true); }

void Stop(int slot)
{
    Sound* sound = gSlots.Get(slot);
    if (!sound) return;
    KilnMixer::Stop(gSlots.ChannelOf(slot));
    if (sound->stream) Rewind(*sound->stream);
}

void Release(int slot) { gSlots.Release(slot); }
void ReleaseAll() { gSlots.ReleaseAll(); }
void SetVolume(int slot, float volume) { gSlots.SetVolume(slot, volume); }
bool IsPlaying(int slot) { return gSlots.IsPlaying(slot); }

void Update()
{
    for (int i = 0; i < kSlots; ++i) {
        Sound* sound = gSlots.Get(i);
        if (sound && sound->stream && gSlots.IsPlaying(i)) Fill(*sound->stream);
    }
    KilnMixer::Advance(Kiln::GetClock());
}

int CountUsed() { return gSlots.CountUsed(); }

} // namespace KilnSound
