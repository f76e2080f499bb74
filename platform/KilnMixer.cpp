// The mixer, its rings and resampler, the volume curve and the SDL audio device.
#include "platform/KilnMixer.h"

#include "platform/Kiln.h"
#include "platform/KilnLog.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace KilnMixer {

// --- The volume curve -------------------------------------------------------------------------

int32_t HundredthsOfVolume(float volume)
{
    if (!(volume > 0.0f)) return -10000; // also NaN
    if (volume >= 100.0f) return 0;
    const float down = 100.0f - volume;
    return -static_cast<int32_t>(std::lround(down * down));
}

float GainOfHundredths(int32_t hundredths)
{
    if (hundredths >= 0) return 1.0f;
    if (hundredths <= -10000) return 0.0f;
    return std::pow(10.0f, static_cast<float>(hundredths) / 2000.0f);
}

// --- PcmRing ----------------------------------------------------------------------------------

PcmRing::PcmRing(uint32_t capacityFrames)
    : data_(new int16_t[size_t{capacityFrames ? capacityFrames : 1} * kOutChannels]()),
      capacity_(capacityFrames ? capacityFrames : 1)
{
}

uint32_t PcmRing::Space() const
{
    const uint64_t used = write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire);
    return capacity_ - static_cast<uint32_t>(used);
}

uint32_t PcmRing::Available() const
{
    return static_cast<uint32_t>(write_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed));
}

uint32_t PcmRing::Write(const int16_t* frames, uint32_t count)
{
    count = std::min(count, Space());
    uint64_t at = write_.load(std::memory_order_relaxed);
    for (uint32_t done = 0; done < count;) {
        const uint32_t index = static_cast<uint32_t>(at % capacity_);
        const uint32_t run = std::min(count - done, capacity_ - index);
        memcpy(data_.get() + size_t{index} * kOutChannels, frames + size_t{done} * kOutChannels,
               size_t{run} * kOutChannels * sizeof(int16_t));
        done += run;
        at += run;
    }
    write_.store(at, std::memory_order_release);
    return count;
}

void PcmRing::Finish() { finished_.store(true, std::memory_order_release); }

uint32_t PcmRing::Read(int16_t* out, uint32_t count)
{
    count = std::min(count, Available());
    uint64_t at = read_.load(std::memory_order_relaxed);
    for (uint32_t done = 0; done < count;) {
        const uint32_t index = static_cast<uint32_t>(at % capacity_);
        const uint32_t run = std::min(count - done, capacity_ - index);
        memcpy(out + size_t{done} * kOutChannels, data_.get() + size_t{index} * kOutChannels,
               size_t{run} * kOutChannels * sizeof(int16_t));
        done += run;
        at += run;
    }
    read_.store(at, std::memory_order_release);
    return count;
}

void PcmRing::Reset()
{
    read_.store(0, std::memory_order_relaxed);
    write_.store(0, std::memory_order_relaxed);
    finished_.store(false, std::memory_order_release);
}

// --- Resampler --------------------------------------------------------------------------------

bool Resampler::Setup(int sourceRate, int sourceChannels)
{
    if (sourceRate < 1000 || sourceRate > 384000 || sourceChannels < 1) return false;
    rate_ = sourceRate;
    channels_ = sourceChannels;
    step_ = static_cast<double>(sourceRate) / kRate;
    position_ = 1.0;
    previous_[0] = previous_[1] = 0;
    return true;
}

void Resampler::Process(const int16_t* in, size_t count, std::vector<int16_t>& out)
{
    if (count == 0) return;
    const int right = channels_ >= 2 ? 1 : 0;
    // Frame k of the piece extended by the previous piece's last frame at 0.
    const auto sample = [&](size_t k, int side) -> int {
        if (k == 0) return previous_[side];
        return in[(k - 1) * static_cast<size_t>(channels_) + static_cast<size_t>(side ? right : 0)];
    };
    out.reserve(out.size() + static_cast<size_t>(static_cast<double>(count) / step_ + 2) * kOutChannels);
    const double last = static_cast<double>(count);
    while (position_ <= last) {
        const size_t k = static_cast<size_t>(position_);
        const double frac = position_ - static_cast<double>(k);
        for (int side = 0; side < kOutChannels; ++side) {
            const int a = sample(k, side);
            const int b = frac > 0.0 ? sample(k + 1, side) : a; // k < count when frac > 0
            const double v = a + (b - a) * frac;
            out.push_back(static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0))));
        }
        position_ += step_;
    }
    // The last frame whose right neighbour is still to come stays for the next piece.
    previous_[0] = static_cast<int16_t>(sample(count, 0));
    previous_[1] = static_cast<int16_t>(sample(count, 1));
    position_ -= static_cast<double>(count);
}

std::vector<int16_t> ConvertToMixFormat(const int16_t* in, size_t frames, int rate, int channels)
{
    std::vector<int16_t> out;
    Resampler r;
    if (!r.Setup(rate, channels)) return out;
    r.Process(in, frames, out);
    return out;
}

// --- Mixer ------------------------------------------------------------------------------------

namespace {

constexpr uint32_t kChunk = 512;

bool ValidChannel(int channel) { return channel >= 0 && channel < kChannels; }

void AddScaled(float* acc, const int16_t* samples, uint32_t frames, float gain)
{
    for (uint32_t i = 0; i < frames * kOutChannels; ++i) acc[i] += static_cast<float>(samples[i]) * gain;
}

void MixBuffer(Channel& c, float* acc, uint32_t frames)
{
    uint32_t done = 0;
    while (done < frames) {
        if (c.position >= c.frames) {
            if (!c.loop || c.frames == 0) {
                c.playing = false;
                return;
            }
            c.position = 0;
        }
        const uint32_t run = std::min(frames - done, c.frames - c.position);
        AddScaled(acc + size_t{done} * kOutChannels, c.samples + size_t{c.position} * kOutChannels, run, c.gain);
        c.position += run;
        done += run;
    }
    // A block that has just played its last frame is over now, not one mix later.
    if (c.position >= c.frames && !c.loop) c.playing = false;
}

void MixRing(Channel& c, float* acc, uint32_t frames)
{
    int16_t scratch[kChunk * kOutChannels];
    // The finish mark is read before the frames: once it is seen, every frame is there.
    const bool finished = c.ring->Finished();
    const uint32_t got = c.ring->Read(scratch, frames);
    AddScaled(acc, scratch, got, c.gain);
    if (finished && c.ring->Available() == 0) c.playing = false;
}

} // namespace

void Mixer::StartBuffer(int channel, const int16_t* samples, uint32_t frames, bool loop, float gain)
{
    if (!ValidChannel(channel)) return;
    Channel& c = channels[channel];
    c = Channel{};
    c.samples = samples;
    c.frames = samples ? frames : 0;
    c.loop = loop;
    c.gain = gain;
    c.playing = c.frames > 0;
}

void Mixer::StartRing(int channel, PcmRing* ring, float gain)
{
    if (!ValidChannel(channel)) return;
    Channel& c = channels[channel];
    c = Channel{};
    c.ring = ring;
    c.gain = gain;
    c.playing = ring != nullptr;
}

void Mixer::Stop(int channel)
{
    if (ValidChannel(channel)) channels[channel] = Channel{};
}

void Mixer::SetGain(int channel, float gain)
{
    if (ValidChannel(channel)) channels[channel].gain = gain;
}

bool Mixer::IsPlaying(int channel) const { return ValidChannel(channel) && channels[channel].playing; }

void Mixer::Mix(int16_t* out, uint32_t frames)
{
    float acc[kChunk * kOutChannels];
    while (frames > 0) {
        const uint32_t n = std::min(frames, kChunk);
        std::fill(acc, acc + n * kOutChannels, 0.0f);
        for (Channel& c : channels) {
            if (!c.playing) continue;
            if (c.ring)
                MixRing(c, acc, n);
            else
                MixBuffer(c, acc, n);
        }
        for (uint32_t i = 0; i < n * kOutChannels; ++i) {
            const float v = std::clamp(acc[i], -32768.0f, 32767.0f);
            out[i] = static_cast<int16_t>(std::lround(v));
        }
        out += n * kOutChannels;
        frames -= n;
    }
}

// --- The device -------------------------------------------------------------------------------

namespace {

Mixer gMixer;
SDL_AudioDeviceID gDevice = 0;
bool gSdlAudioStarted = false;
bool gPaced = false;           // headless on the disk driver: frames wait for the device
bool gPacingGaveUp = false;
bool gAnchored = false;        // the frame clock has taken up from what the device wrote at start
std::atomic<uint64_t> gMixed{0};
double gClockAtOpen = 0.0;

void SDLCALL Pull(void*, Uint8* stream, int bytes)
{
    const uint32_t frames = static_cast<uint32_t>(bytes) / (kOutChannels * sizeof(int16_t));
    gMixer.Mix(reinterpret_cast<int16_t*>(stream), frames);
    gMixed.fetch_add(frames, std::memory_order_release);
}

// Holds the device lock while the main thread changes a channel.
struct DeviceLock {
    DeviceLock()
    {
        if (gDevice) SDL_LockAudioDevice(gDevice);
    }
    ~DeviceLock()
    {
        if (gDevice) SDL_UnlockAudioDevice(gDevice);
    }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
};

// The game goes on without sound: the log says why, and so does standard error where the log
// does not echo there (outside headless mode), in one line, for the player at a terminal.
void SayNoSound(const char* what, const char* reason)
{
    KilnLog::Error("KilnSound: %s (%s); the game plays on silently", what, reason);
    if (!KilnLog::EchoesToStandardError()) fprintf(stderr, "sablewick: %s (%s); the game plays on silently\n", what, reason);
}

uint64_t FramesOf(double seconds) { return seconds > 0 ? static_cast<uint64_t>(seconds * kRate) : 0; }

} // namespace

bool Open()
{
    Close();
    gMixer = Mixer{};
    gMixed.store(0);
    gPaced = false;
    gPacingGaveUp = false;
    gAnchored = false;
    gClockAtOpen = Kiln::GetClock();
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            SayNoSound("no sound", SDL_GetError());
            return false;
        }
        gSdlAudioStarted = true;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    if (Kiln::IsHeadless() && driver && strcmp(driver, "dummy") == 0) {
        // The dummy device would pull the mix in real time while the frames run on the virtual
        // clock; mixed on the frame clock instead, a voice lasts as many frames in every run.
        KilnLog::Line("KilnSound: headless run: sound is mixed on the frame clock and not heard");
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = kRate;
    want.format = AUDIO_S16SYS;
    want.channels = kOutChannels;
    want.samples = 1024;
    want.callback = Pull;
    SDL_AudioSpec have{};
    gDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (gDevice == 0) {
        SayNoSound("no audio device", SDL_GetError());
        return false;
    }
    gPaced = Kiln::IsHeadless() && driver && strcmp(driver, "disk") == 0;
    SDL_PauseAudioDevice(gDevice, 0);
    return true;
}

void Close()
{
    if (gDevice) {
        SDL_CloseAudioDevice(gDevice);
        gDevice = 0;
    }
    if (gSdlAudioStarted) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        gSdlAudioStarted = false;
    }
    gMixer = Mixer{};
    gPaced = false;
}

void StartBuffer(int channel, const int16_t* samples, uint32_t frames, bool loop, float gain)
{
    DeviceLock lock;
    gMixer.StartBuffer(channel, samples, frames, loop, gain);
}

void StartRing(int channel, PcmRing* ring, float gain)
{
    DeviceLock lock;
    gMixer.StartRing(channel, ring, gain);
}

void Stop(int channel)
{
    DeviceLock lock;
    gMixer.Stop(channel);
}

void SetGain(int channel, float gain)
{
    DeviceLock lock;
    gMixer.SetGain(channel, gain);
}

bool IsPlaying(int channel)
{
    DeviceLock lock;
    return gMixer.IsPlaying(channel);
}

void Advance(double clockSeconds)
{
    const uint64_t due = FramesOf(clockSeconds - gClockAtOpen);
    if (!gDevice) {
        // Silent: mix what is due into nothing, at most a second at once (a long stall is not
        // worth catching up on sample by sample).
        static int16_t sink[1024 * kOutChannels];
        uint64_t mixed = gMixed.load();
        if (due > mixed + kRate) mixed = due - kRate;
        while (mixed < due) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(due - mixed, 1024));
            gMixer.Mix(sink, n);
            mixed += n;
        }
        gMixed.store(mixed);
        return;
    }
    if (!gPaced || gPacingGaveUp) return;
    // The disk driver writes in real time from the moment it opens, and the rest of the start-up
    // can take a good part of a second: at the first frame the frame clock takes up from what
    // has been written by then, so the first frames do not race through to catch up (which would
    // bring the sounds they start closer together than the frames that started them). Later, a
    // slow frame is caught up on by the frames after it, so the recording keeps to the frame clock.
    if (!gAnchored) {
        gAnchored = true;
        const uint64_t written = gMixed.load(std::memory_order_acquire);
        if (written > due) gClockAtOpen -= double(written - due) / kRate;
        return;
    }
    // A device that stops taking audio must not hold the game for more than a few seconds.
    const uint32_t start = SDL_GetTicks();
    while (gMixed.load(std::memory_order_acquire) < due) {
        if (SDL_GetTicks() - start > 5000) {
            KilnLog::Error("KilnSound: the audio device stopped taking sound; frames no longer wait for it");
            gPacingGaveUp = true;
            return;
        }
        SDL_Delay(1);
    }
}

void Pull(int16_t* out, uint32_t frames)
{
    if (gDevice) {
        std::fill(out, out + size_t{frames} * kOutChannels, int16_t{0});
        return;
    }
    gMixer.Mix(out, frames);
}

} // namespace KilnMixer
