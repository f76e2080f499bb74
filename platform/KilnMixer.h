// KilnMixer: the one place where sound becomes samples. It owns the mixer (a fixed table of
// channels, each playing a block of PCM from memory or a PCM stream pulled from a ring), the
// volume curve, the conversion of any source to the mix format, and the SDL audio device that
// pulls the mix on SDL's audio thread.
//
// Mix format: 44,100 Hz, two channels interleaved (left, right), 16-bit signed native order.
//
// Threads. Every function here runs on the main thread except Mixer::Mix, which the device runs
// on SDL's audio thread; it allocates nothing, reads no file and takes no lock of its own (SDL
// holds the device lock around it, and the channel functions below take that lock for the few
// instructions they change). A ring stream is written by its producer on the main thread (or a
// decoder thread of its own) and read by the mix without any lock.
//
// Streams from other producers (the movie player's sound, for one) connect like this:
//   1. make a ring: `KilnMixer::PcmRing ring(KilnMixer::kRate / 2);` (half a second; the ring
//      must outlive its channel);
//   2. claim a channel of the producers' range: `int ch = KilnMixer::kStreamFirst + n`
//      (n in 0..kStreamCount-1, one per producer);
//   3. convert what is decoded to the mix format (`KilnMixer::Resampler`, which takes any rate
//      and one or two channels) and `ring.Write` it, as much as `ring.Space()` allows, every
//      frame or from the producer's thread; frames that do not fit stay with the producer;
//   4. `KilnMixer::StartRing(ch, &ring, KilnMixer::GainOfVolume(v))`; `SetGain` changes the
//      level; an empty ring plays silence and the stream goes on when frames come again;
//   5. at the stream's end `ring.Finish()`: the channel ends by itself once the ring is drained
//      (`IsPlaying` turns false); `Stop(ch)` ends it at once. Only after Stop, or after the
//      channel has ended, may the ring be destroyed or `Reset`.
// Without an audio device the same calls work and the channels are mixed into nothing at the
// pace of the frame clock, so every channel still ends when it would have been heard to end.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace KilnMixer {

constexpr int kRate = 44100;
constexpr int kOutChannels = 2;

// Channels by owner: the sound slots, the media slots, then other stream producers.
constexpr int kSoundFirst = 0;
constexpr int kSoundCount = 256;
constexpr int kMediaFirst = kSoundFirst + kSoundCount;
constexpr int kMediaCount = 256;
constexpr int kStreamFirst = kMediaFirst + kMediaCount;
constexpr int kStreamCount = 16;
constexpr int kChannels = kStreamFirst + kStreamCount;

// --- The volume curve -------------------------------------------------------------------------

// The library's volume scale (0-100) in hundredths of a decibel: -(100 - v)^2; 0 at and above
// 100, -10000 at and below 0 (a NaN counts as 0).
int32_t HundredthsOfVolume(float volume);
// The factor applied to the samples at a level in hundredths of a decibel: 1 at 0 and above,
// 10^(h / 2000) below, exactly 0 at -10000 and below (the library's silence).
float GainOfHundredths(int32_t hundredths);
inline float GainOfVolume(float volume) { return GainOfHundredths(HundredthsOfVolume(volume)); }

// --- Streams ----------------------------------------------------------------------------------

// A ring of frames in the mix format between one producer and the mix (single producer, single
// consumer, no lock). The storage is taken once, when the ring is made.
class PcmRing {
public:
    explicit PcmRing(uint32_t capacityFrames);
    PcmRing(const PcmRing&) = delete;
    PcmRing& operator=(const PcmRing&) = delete;

    uint32_t Capacity() const { return capacity_; }
    // Producer side: room left, writing (returns the frames taken, at most Space()), and the
    // mark that no more frames will come.
    uint32_t Space() const;
    uint32_t Write(const int16_t* frames, uint32_t count);
    void Finish();
    // Consumer side: frames waiting, and reading at most count of them.
    uint32_t Available() const;
    uint32_t Read(int16_t* out, uint32_t count);
    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    // Empties the ring and clears the finish mark; only while no channel plays it.
    void Reset();

private:
    std::unique_ptr<int16_t[]> data_;
    uint32_t capacity_;
    std::atomic<uint64_t> read_{0};
    std::atomic<uint64_t> write_{0};
    std::atomic<bool> finished_{false};
};

// Turns PCM of any rate with one or more channels (interleaved 16-bit; beyond two only the first
// two are heard, one is heard on both sides) into the mix format by linear interpolation. A
// stream goes through one resampler piece by piece; the pieces join without a seam.
class Resampler {
public:
    // False (and nothing changes) for a rate outside 1000-384000 Hz or no channel.
    bool Setup(int sourceRate, int sourceChannels);
    // Appends the converted frames of count source frames to out.
    void Process(const int16_t* in, size_t count, std::vector<int16_t>& out);
    int SourceRate() const { return rate_; }
    int Channels() const { return channels_; }

private:
    int rate_ = kRate;
    int channels_ = 2;
    double step_ = 1.0;
    double position_ = 1.0; // in source frames, 0 being the last frame of the previous piece
    int16_t previous_[2] = {0, 0};
};

// A whole block converted at once.
std::vector<int16_t> ConvertToMixFormat(const int16_t* in, size_t frames, int rate, int channels);

// --- The mixer --------------------------------------------------------------------------------

struct Channel {
    const int16_t* samples = nullptr; // a block in memory (owned by the caller), or
    uint32_t frames = 0;
    uint32_t position = 0;
    PcmRing* ring = nullptr;          // a stream
    bool loop = false;
    bool playing = false;
    float gain = 1.0f;
};

// The pure mixer: no device, no clock, no lock; the tests drive it directly.
struct Mixer {
    Channel channels[kChannels];

    // Starts a block from its first frame (channel out of range: nothing). A block of 0 frames
    // ends at once.
    void StartBuffer(int channel, const int16_t* samples, uint32_t frames, bool loop, float gain);
    void StartRing(int channel, PcmRing* ring, float gain);
    void Stop(int channel);
    void SetGain(int channel, float gain);
    bool IsPlaying(int channel) const;
    // Writes frames frames of the sum of every playing channel, each times its gain, rounded and
    // clipped to 16 bits. A block that reaches its end loops or ends (it is then no longer
    // playing); a ring stream ends once it is finished and drained.
    void Mix(int16_t* out, uint32_t frames);
};

// --- The device (the global mixer) --------------------------------------------------------------

// Opens the audio device (44,100 Hz stereo 16-bit, SDL converting to what the hardware takes).
// Without a device the game plays on silently: one log line, false, and the channels are mixed
// into nothing at the frame clock's pace. Headless runs on SDL's dummy driver open no device and
// mix the same way (so sounds last as many frames in every run); on SDL's "disk" driver they keep
// the frames in step with the written audio (see Advance).
bool Open();
void Close();

// The channel operations of Mixer on the global mixer, under the device lock.
void StartBuffer(int channel, const int16_t* samples, uint32_t frames, bool loop, float gain);
void StartRing(int channel, PcmRing* ring, float gain);
void Stop(int channel);
void SetGain(int channel, float gain);
bool IsPlaying(int channel);

// Once a frame, with the frame clock in seconds: without a device, mixes the frames due by the
// clock into nothing; on the disk driver in headless mode, waits until the device has taken the
// audio due by the clock (so what is written lines up with the frames).
void Advance(double clockSeconds);
// Without a device: mixes the global mixer into out on the calling thread, as the device would
// (tests read what would be heard this way). With a device it writes silence.
void Pull(int16_t* out, uint32_t frames);

} // namespace KilnMixer
