// KilnMedia: the library's media playback for sound files (voices): an MP3 file, decoded by our
// own MPEG audio decoder, or a WAVE file, read whole through the file layer's search (loose file,
// else an entry of the current pack), made PCM in the mix format and played on the mixer's media
// channels. Slots as everywhere (256, first free; -1 none). Volumes as KilnSound's: the 0-100
// scale, -(100 - v)^2 hundredths of a decibel. Movies have a player of their own (KilnMovie).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace KilnMedia {

constexpr int kSlots = 256;

// -1 when the file is not found, or is neither a whole MP3 stream nor a WAVE file the reader
// takes (logged with the reason), or no slot is free.
int CreateFromAudio(const char* name);
// Plays from the start, once (loop 0) or looping (loop 1).
void Play(int slot, int loop);
void Stop(int slot);
void Release(int slot);
void ReleaseAll();
void SetVolume(int slot, float volume);
bool IsPlay(int slot);
int CountUsed();

// An MP3 stream (an ID3v2 tag before it and a tag or stray bytes after its last frame allowed)
// as PCM in the mix format. Empty with a reason when no frame decodes, the stream loses its
// sync, changes its format, or its last frame is cut short.
std::vector<int16_t> DecodeMp3(const uint8_t* data, size_t size, const char** reason);

} // namespace KilnMedia
