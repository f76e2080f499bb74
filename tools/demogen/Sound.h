// Sound: synthesised mono PCM (system sounds, effects, music sources, the movie's tone) and the
// WAVE writer.
#pragma once
#include <string>
#include <vector>

struct Sound {
    int rate = 22050;
    std::vector<float> samples; // -1..1

    explicit Sound(int sampleRate = 22050) : rate(sampleRate) {}
    float Seconds() const { return float(samples.size()) / float(rate); }
    // Adds a note at time t (seconds): a sine with a few harmonics and an attack-decay envelope.
    void Note(float t, float freq, float length, float volume, float brightness = 0.3f);
    // Adds white noise shaped by a low-pass factor (0 dark .. 1 bright) with a fade in and out.
    void Noise(float t, float length, float volume, float brightness, unsigned seed);
    // Adds a pitch sweep (a "whoosh" or a blip).
    void Sweep(float t, float from, float to, float length, float volume);
    // 16-bit PCM WAVE; false when the file cannot be written.
    bool SaveWav(const std::string& path) const;
    // Grows the sound with silence to endSeconds.
    void Reserve(float endSeconds);
};
