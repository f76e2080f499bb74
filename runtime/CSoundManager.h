// CSoundManager: every sound the system makes. Two music channels that cross-fade, the 32
// sound-effect channels the script addresses, the system sounds (clicks, switches, the side
// bar's slide) loaded once at start-up, and the message voice and the background voice of the
// script's "bgc". Music plays as Ogg Vorbis streams and effects and system sounds as buffers
// through KilnSound; voices play through KilnMedia. Every volume comes from the Volume, Se, Bgm
// and Voice settings in the library's 0-100 scale.
//
// The music's name and its playing flag live in GameState, so that a save records them.
#pragma once
#include <cstddef>

namespace CSoundManager {

constexpr int SeChannelCount = 32;
constexpr int SystemSoundCount = 32;

struct BgmChannelState {
    int slot;    // KilnSound stream, -1 empty
    float level; // fade level 0-100
    float step;  // added to the level each frame
};

// KilnSound slots by script channel and by system-sound index; -1 empty.
extern int SeChannel[SeChannelCount];
extern int SystemSound[SystemSoundCount];
extern BgmChannelState BgmChannel[2];
extern int CurrentBgmChannel; // the channel of the newest music
// KilnMedia slots of the message voice and of the bgc voice; -1 empty.
extern int VoiceChannel;
extern int BgcVoiceChannel;

// The library calls the manager makes. The library's own are the default; tests put a recording
// fake in their place.
struct Platform {
    bool (*LoadResource)(const char* path, void** buffer, size_t* size); // CResourceLoader::Load
    bool (*SetRootPath)(const char* folder, const char* pack);
    bool (*SetCategoryPath)(int category, const char* folder);
    bool (*LoadOggVorbisDriver)(const char* name);
    int (*CreateFromMemory)(const void* data, size_t size);
    int (*CreateOggVorbisStreamFromFile)(const char* name);
    void (*Play)(int slot);
    void (*PlayLoop)(int slot);
    void (*Stop)(int slot);
    void (*Release)(int slot);
    void (*SetVolume)(int slot, float volume);
    bool (*IsPlaying)(int slot);
    int (*CreateFromAudio)(const char* name);
    void (*MediaPlay)(int slot, int loop);
    void (*MediaStop)(int slot);
    void (*MediaRelease)(int slot);
    void (*MediaSetVolume)(int slot, float volume);
    bool (*MediaIsPlay)(int slot);
};
Platform LibraryPlatform();
// Null restores the library's calls.
void SetPlatform(const Platform* platform);

// --- Life cycle ---------------------------------------------------------------------------------
void Init();
void ReleaseAll();

// --- System sounds and effects ------------------------------------------------------------------
// Plays system sound index (0-31) once from the start, cutting it if it plays.
void PlaySystemSound(int index);
// A WAVE file as a KilnSound buffer, -1 when it cannot be read or is refused (traced).
int LoadSe(const char* path);
// Channel 0-31 (others do nothing): the effect replaces what the channel held. False when the
// channel is outside the table or the file cannot be read (the channel is then empty), so that
// the script's command can say what it did not do.
bool PlaySe(int channel, const char* path);
bool PlaySeLoop(int channel, const char* path);
void StopSe(int channel);
constexpr bool IsSeChannel(int channel) { return channel >= 0 && channel < SeChannelCount; }

// --- Music --------------------------------------------------------------------------------------
// Starts music, cross-fading from the music before it. The same music while it still plays does
// nothing unless force is set. False when the stream cannot be opened; then nothing changes.
// Whether it loops is kept in GameState beside its name, so that a loaded game plays it again
// the same way.
bool PlayBgm(const char* path, bool force, bool loop);
void FadeOutBgm();
// After a saved game was read into GameState: restarts its music (with a fade-in) when it
// played, looping or once as it was started, else fades out what plays.
void ResumeBgm();
// Once a frame: moves the fades, releases music faded out, and clears the playing flag once the
// current music has ended.
void UpdateBgmFade();
// After a side-bar volume or switch change: steady music and running effects take the new level.
void UpdateVolumes();

// --- Voices -------------------------------------------------------------------------------------
// The message voice (it ends the bgc voice), played once; not started while Voice/Switch is off.
void PlayVoice(const char* path);
// The bgc voice, looping; the message voice goes on. False when the voice cannot be opened.
bool PlayBgcVoice(const char* path);
void StopVoice();
// The message voice and the bgc voice: a voice ends with the game it belongs to (back to the
// title, a load).
void StopAllVoices();
bool IsVoicePlaying();

// --- Pieces kept apart for tests -------------------------------------------------------------
// The volume of a sound of one kind: Volume/Volume x 0.01 x kind volume, 0 when its switch is off.
float VolumeOf(int kindVolume, bool kindSwitch);

} // namespace CSoundManager
