// KilnSound: the library's sound service. Sounds from memory (WAVE files made PCM buffers) and
// Ogg Vorbis music streams, handed out as slot numbers (256, first free; -1 none), played once or
// looping through the mixer (KilnMixer), each with its own volume. The Ogg streams are read
// through the file layer's streams (KilnFile), so an entry of a pack streams like a loose file,
// and decoded ahead into a ring on the main thread by Update, once a frame.
//
// Volumes are the library's 0-100 scale: the sound plays at -(100 - v)^2 hundredths of a decibel
// (0 at and above 100, silent at and below 0), for buffers and streams alike.
#pragma once
#include <cstddef>

namespace KilnSound {

constexpr int kSlots = 256;

// Opens the audio device (false: no device, the game plays on silently) and forgets all slots.
bool Start();
// Releases every slot and closes the device.
void Shutdown();

// The Ogg Vorbis player is built in: loading it only reports success.
bool LoadOggVorbisDriver(const char* name);

// A WAVE file in memory made a sound (the bytes are copied, the caller frees them). -1 when the
// data is not a whole WAVE file of a format the reader takes (logged with the reason), or no slot
// is free.
int CreateFromMemory(const void* data, size_t size);
// An Ogg Vorbis stream over a file found by the file layer's search (loose file, else an entry of
// the current pack). -1 when it cannot be opened, is not Ogg Vorbis, or its first audio cannot be
// decoded (logged).
int CreateOggVorbisStreamFromFile(const char* name);

// Plays from the start (a sound that plays is restarted; a stream that plays goes on).
void Play(int slot);
void PlayLoop(int slot);
// Stops; a stream is wound back to its start.
void Stop(int slot);
void Release(int slot);
void ReleaseAll();
void SetVolume(int slot, float volume);
// True while the slot is heard: a sound played once until its last frame, a stream played once
// until its last decoded frame has been mixed.
bool IsPlaying(int slot);

// Once a frame: refills the streams' rings and keeps the mixer's clock (see KilnMixer::Advance).
void Update();

// Slots in use (tests, the debug window).
int CountUsed();

} // namespace KilnSound
