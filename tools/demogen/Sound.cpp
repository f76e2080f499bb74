// Sound: the synthesiser behind the demo's WAVE files and music sources.
#include "tools/demogen/Sound.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {
// Builds mono sounds by adding generated waves into a float buffer and writes them as 16-bit WAVE.
// Note, Noise and Sweep pass a per-sample function to AddOver, which grows the buffer and adds to
// what is there, so overlapping sounds mix. Sums may pass the range -1 to 1 until SaveWav clamps
// them.
constexpr float kTau = 6.2831853f;

// Adds sample(i, seconds into the sound) to each of the samples from t for length seconds.
template <class F> void AddOver(Sound& sound, float t, float length, F sample)
{
    sound.Reserve(t + length);
    // Both values round down while Reserve rounds up, which keeps the writes inside the buffer.
    const size_t start = size_t(t * float(sound.rate)), count = size_t(length * float(sound.rate));
    for (size_t i = 0; i < count; ++i) sound.samples[start + i] += sample(i, float(i) / float(sound.rate), count);
}
} // namespace

void Sound::Reserve(float end)
{
    const size_t n = size_t(std::ceil(end * float(rate)));
    if (samples.size() < n) samples.resize(n, 0.0f);
}

void Sound::Note(float t, float freq, float length, float volume, float brightness)
{
    AddOver(*this, t, length, [&](size_t, float s, size_t) {
        // A 10 ms attack, a decay to about 5%, and a 20 ms release to zero that avoids a click.
        const float env = std::min(1.0f, s / 0.01f) * std::exp(-3.0f * s / length) * std::min(1.0f, (length - s) / 0.02f);
        const float p = kTau * freq * s;
        const float v = std::sin(p) + brightness * std::sin(2 * p) * 0.5f + brightness * std::sin(3 * p) * 0.25f;
        return v * env * volume;
    });
}

void Sound::Noise(float t, float length, float volume, float brightness, unsigned seed)
{
    float low = 0;
    AddOver(*this, t, length, [&](size_t, float s, size_t) {
        seed = seed * 1664525u + 1013904223u;
        const float white = float(seed >> 8) / float(1u << 24) * 2 - 1;
        // One-pole low-pass: at brightness 0.08 the output moves 8% towards each new value.
        low += (white - low) * std::clamp(brightness, 0.01f, 1.0f);
        const float env = std::min({1.0f, s / 0.05f, (length - s) / 0.05f});
        return low * env * volume;
    });
}

void Sound::Sweep(float t, float from, float to, float length, float volume)
{
    float phase = 0;
    AddOver(*this, t, length, [&](size_t i, float, size_t count) {
        const float k = float(i) / float(count);
        // Phase is accumulated so that the wave stays continuous while the frequency changes.
        phase += kTau * (from + (to - from) * k) / float(rate);
        const float env = std::min(1.0f, k * 20) * (1 - k);
        return std::sin(phase) * env * volume;
    });
}

bool Sound::SaveWav(const std::string& path) const
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const uint32_t bytes = uint32_t(samples.size() * 2);
    auto u32 = [&](uint32_t v) { fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { fwrite(&v, 2, 1, f); };
    fwrite("RIFF", 1, 4, f);
    // The size excludes the first 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for the data
    // header make 36.
    u32(36 + bytes);
    fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(uint32_t(rate));
    u32(uint32_t(rate) * 2);
    u16(2);
    u16(16);
    fwrite("data", 1, 4, f);
    u32(bytes);
    std::vector<int16_t> pcm(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) pcm[i] = int16_t(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32000));
    const bool ok = fwrite(pcm.data(), 2, pcm.size(), f) == pcm.size();
    return fclose(f) == 0 && ok;
}
