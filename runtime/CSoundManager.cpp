// The sound manager: music cross-fades, sound-effect channels, system sounds and voices over the
// library's sound and media services.
#include "runtime/CSoundManager.h"

#include "files/CResourceLoader.h"
#include "files/KilnFile.h"
#include "platform/KilnMedia.h"
#include "platform/KilnMemory.h"
#include "platform/KilnSound.h"
#include "platform/ShiftJis.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"

#include <cstring>

namespace CSoundManager {

int SeChannel[SeChannelCount];
int SystemSound[SystemSoundCount];
BgmChannelState BgmChannel[2];
int CurrentBgmChannel = 0;
int VoiceChannel = -1;
int BgcVoiceChannel = -1;

namespace {

// The system sounds by index; 8 and 9 have none.
const char* const kSystemSoundFiles[SystemSoundCount] = {
    "systemse\\twopen.wav", "systemse\\twclose.wav", "systemse\\nextline.wav", "systemse\\bover.wav",
    "systemse\\bpush.wav",  "systemse\\switch.wav",  "systemse\\volume.wav",   "systemse\\mclick.wav",
    nullptr,                nullptr,                 "systemse\\sdopen.wav",   "systemse\\sdclose.wav",
};

const char kSoundLoadFailed[] = "CSoundManager/%s:サウンドのロードに失敗しました";
const char kVoiceLoadFailed[] = "CSoundManager/%s:ボイスのロードに失敗しました";

Platform gPlatform = LibraryPlatform();


float SeVolume() { return VolumeOf(gSettings.Se.Volume, gSettings.Se.Switch); }
float BgmVolume() { return VolumeOf(gSettings.Bgm.Volume, gSettings.Bgm.Switch); }
float VoiceVolume() { return VolumeOf(gSettings.Voice.Volume, gSettings.Voice.Switch); }

// The file layer looks in folder and in the pack named after the path's folder; the category
// folders are emptied. The bare name (file name and extension) is given back.
void SelectFolder(const char* folder, const char* path, char* bare, size_t bareCap)
{
    char pack[KilnFile::kFieldSize];
    CResourceLoader::SplitPackPath(path, pack, sizeof pack, bare, bareCap);
    gPlatform.SetRootPath(folder, pack);
    for (int category = 1; category <= KilnFile::kCategoryCount; ++category) gPlatform.SetCategoryPath(category, "");
}

void ReleaseSound(int& slot)
{
    if (slot == -1) return;
    gPlatform.Stop(slot);
    gPlatform.Release(slot);
    slot = -1;
}

void ReleaseMedia(int& slot)
{
    if (slot == -1) return;
    gPlatform.MediaStop(slot);
    gPlatform.MediaRelease(slot);
    slot = -1;
}

// A sound file read whole and made a buffer; -1 (traced) when it cannot be read or is refused.
int LoadBuffer(const char* path)
{
    void* bytes = nullptr;
    size_t size = 0;
    if (!gPlatform.LoadResource(path, &bytes, &size)) {
        SystemManager::Trace(SJ(kSoundLoadFailed), path);
        return -1;
    }
    const int slot = gPlatform.CreateFromMemory(bytes, size);
    KilnMemory::QuickFree(bytes);
    if (slot == -1) SystemManager::Trace(SJ(kSoundLoadFailed), path);
    return slot;
}

bool StartSe(int channel, const char* path, bool loop)
{
    ReleaseSound(SeChannel[channel]);
    SeChannel[channel] = LoadSe(path);
    if (SeChannel[channel] == -1) return false;
    gPlatform.SetVolume(SeChannel[channel], SeVolume());
    if (loop)
        gPlatform.PlayLoop(SeChannel[channel]);
    else
        gPlatform.Play(SeChannel[channel]);
    return true;
}

// A voice on one of the two voice channels: created always, started only with Voice/Switch on.
bool StartVoice(int& channel, const char* path, int loop)
{
    char bare[KilnFile::kFieldSize];
    SelectFolder("voice", path, bare, sizeof bare);
    ReleaseMedia(channel);
    channel = gPlatform.CreateFromAudio(bare);
    if (channel == -1) {
        SystemManager::Trace(SJ(kVoiceLoadFailed), path);
        return false;
    }
    if (gSettings.Voice.Switch) {
        gPlatform.MediaSetVolume(channel, VoiceVolume());
        gPlatform.MediaPlay(channel, loop);
    } else {
        gPlatform.MediaSetVolume(channel, 0.0f);
    }
    return true;
}

bool CurrentMusicPlays()
{
    const int slot = BgmChannel[CurrentBgmChannel].slot;
    return slot != -1 && gPlatform.IsPlaying(slot);
}

// The music name of GameState as a terminated text (a loaded save may hold 256 bytes without an
// end).
void StoredMusicName(char (&name)[sizeof(GameState::bgmName)])
{
    memcpy(name, gGameState.bgmName, sizeof name);
    name[sizeof name - 1] = 0;
}

} // namespace

Platform LibraryPlatform()
{
    Platform p{};
    p.LoadResource = CResourceLoader::Load;
    p.SetRootPath = KilnFile::SetRootPath;
    p.SetCategoryPath = KilnFile::SetCategoryPath;
    p.LoadOggVorbisDriver = KilnSound::LoadOggVorbisDriver;
    p.CreateFromMemory = KilnSound::CreateFromMemory;
    p.CreateOggVorbisStreamFromFile = KilnSound::CreateOggVorbisStreamFromFile;
    p.Play = KilnSound::Play;
    p.PlayLoop = KilnSound::PlayLoop;
    p.Stop = KilnSound::Stop;
    p.Release = KilnSound::Release;
    p.SetVolume = KilnSound::SetVolume;
    p.IsPlaying = KilnSound::IsPlaying;
    p.CreateFromAudio = KilnMedia::CreateFromAudio;
    p.MediaPlay = KilnMedia::Play;
    p.MediaStop = KilnMedia::Stop;
    p.MediaRelease = KilnMedia::Release;
    p.MediaSetVolume = KilnMedia::SetVolume;
    p.MediaIsPlay = KilnMedia::IsPlay;
    return p;
}

void SetPlatform(const Platform* platform) { gPlatform = platform ? *platform : LibraryPlatform(); }

float VolumeOf(int kindVolume, bool kindSwitch)
{
    if (!kindSwitch) return 0.0f;
    return static_cast<float>(gSettings.Volume.Volume) * 0.01f * static_cast<float>(kindVolume);
}

// --- Life cycle ---------------------------------------------------------------------------------

void Init()
{
    for (int& slot : SeChannel) slot = -1;
    gPlatform.LoadOggVorbisDriver("sablewick.dll"); // built in: always there
    for (int& slot : SystemSound) slot = -1;
    for (int i = 0; i < SystemSoundCount; ++i)
        if (kSystemSoundFiles[i]) SystemSound[i] = LoadBuffer(kSystemSoundFiles[i]);
    for (BgmChannelState& c : BgmChannel) c = {-1, 0.0f, 0.0f};
    CurrentBgmChannel = 0;
    VoiceChannel = BgcVoiceChannel = -1;
    gGameState.bgmPlaying = 0;
}

void ReleaseAll()
{
    for (int& slot : SeChannel) ReleaseSound(slot);
    for (int& slot : SystemSound) ReleaseSound(slot);
    for (BgmChannelState& c : BgmChannel) ReleaseSound(c.slot);
    ReleaseMedia(VoiceChannel);
    ReleaseMedia(BgcVoiceChannel);
}

// --- System sounds and effects ------------------------------------------------------------------

void PlaySystemSound(int index)
{
    if (index < 0 || index >= SystemSoundCount) return;
    const int slot = SystemSound[index];
    if (slot == -1) return;
    gPlatform.Stop(slot);
    gPlatform.SetVolume(slot, SeVolume());
    gPlatform.Play(slot);
}

int LoadSe(const char* path) { return LoadBuffer(path); }

bool PlaySe(int channel, const char* path)
{
    if (!IsSeChannel(channel) || !path) return false;
    char bare[KilnFile::kFieldSize];
    SelectFolder("se", path, bare, sizeof bare);
    return StartSe(channel, path, false);
}

bool PlaySeLoop(int channel, const char* path)
{
    return IsSeChannel(channel) && path && StartSe(channel, path, true);
}

void StopSe(int channel)
{
    if (IsSeChannel(channel)) ReleaseSound(SeChannel[channel]);
}

// --- Music --------------------------------------------------------------------------------------

bool PlayBgm(const char* path, bool force, bool loop)
{
    if (!path) return false;
    GameState& g = gGameState;
    // The same music goes on while it really plays: a bgmonce that has ended plays again.
    if (!force && g.bgmPlaying && strncmp(path, g.bgmName, sizeof g.bgmName) == 0 && CurrentMusicPlays()) return true;

    char bare[KilnFile::kFieldSize];
    SelectFolder("bgm", path, bare, sizeof bare);
    // The stream is opened before anything changes: music that cannot be opened leaves the
    // music that plays, its name and its flag as they were.
    int stream = gPlatform.CreateOggVorbisStreamFromFile(path);
    if (stream == -1) stream = gPlatform.CreateOggVorbisStreamFromFile(bare);
    if (stream == -1) {
        SystemManager::Trace(SJ(kSoundLoadFailed), path);
        return false;
    }

    BgmChannelState& old = BgmChannel[CurrentBgmChannel];
    if (old.slot != -1) old.step = -0.5f * static_cast<float>(SystemManager::EffectSpeed());
    const bool atOnce = !loop && old.slot == -1;
    CurrentBgmChannel ^= 1;
    BgmChannelState& now = BgmChannel[CurrentBgmChannel];
    ReleaseSound(now.slot); // an older music still fading out is cut
    now.slot = stream;
    if (atOnce) {
        gPlatform.SetVolume(stream, BgmVolume());
        now.level = 100.0f;
        now.step = 0.0f;
    } else {
        gPlatform.SetVolume(stream, 0.0f);
        now.level = 0.0f;
        now.step = static_cast<float>(SystemManager::EffectSpeed());
    }
    if (loop)
        gPlatform.PlayLoop(stream);
    else
        gPlatform.Play(stream);

    char name[sizeof g.bgmName];
    Sjis::CopyBounded(name, sizeof name, path);
    memset(g.bgmName, 0, sizeof g.bgmName);
    memcpy(g.bgmName, name, strlen(name));
    g.bgmPlaying = 1;
    g.bgmOnce = loop ? 0 : 1;
    return true;
}

void FadeOutBgm()
{
    BgmChannel[CurrentBgmChannel].step = static_cast<float>(-2 * SystemManager::EffectSpeed());
    gGameState.bgmPlaying = 0;
}

void ResumeBgm()
{
    if (gGameState.bgmPlaying) {
        char name[sizeof(GameState::bgmName)];
        StoredMusicName(name);
        // A block saved before the byte was kept holds 0 there: looping, as such music played.
        PlayBgm(name, true, gGameState.bgmOnce == 0);
    } else {
        FadeOutBgm();
    }
}

void UpdateBgmFade()
{
    for (BgmChannelState& c : BgmChannel) {
        if (c.step == 0.0f) continue;
        c.level += c.step;
        if (c.level < 0.0f) {
            c.level = c.step = 0.0f;
            ReleaseSound(c.slot);
        }
        if (c.level > 100.0f) {
            c.level = 100.0f;
            c.step = 0.0f;
        }
        if (c.slot != -1) {
            const float volume =
                gSettings.Bgm.Switch
                    ? static_cast<float>(gSettings.Volume.Volume) * 0.01f * c.level * 0.01f * static_cast<float>(gSettings.Bgm.Volume)
                    : 0.0f;
            gPlatform.SetVolume(c.slot, volume);
        }
    }
    // The flag follows the stream: music played once that has ended no longer plays.
    const int current = BgmChannel[CurrentBgmChannel].slot;
    if (gGameState.bgmPlaying && current != -1 && !gPlatform.IsPlaying(current)) gGameState.bgmPlaying = 0;
}

void UpdateVolumes()
{
    const int current = BgmChannel[CurrentBgmChannel].slot;
    if (current != -1) gPlatform.SetVolume(current, BgmVolume());
    for (int slot : SeChannel)
        if (slot != -1) gPlatform.SetVolume(slot, SeVolume());
}

// --- Voices -------------------------------------------------------------------------------------

void PlayVoice(const char* path)
{
    if (!path) return;
    ReleaseMedia(BgcVoiceChannel); // a message voice ends the background voice
    StartVoice(VoiceChannel, path, 0);
}

bool PlayBgcVoice(const char* path) { return path && StartVoice(BgcVoiceChannel, path, 1); }

void StopVoice() { ReleaseMedia(VoiceChannel); }

void StopAllVoices()
{
    ReleaseMedia(VoiceChannel);
    ReleaseMedia(BgcVoiceChannel);
}

bool IsVoicePlaying()
{
    if (!gSettings.Voice.Switch || VoiceChannel == -1) return false;
    return gPlatform.MediaIsPlay(VoiceChannel);
}

} // namespace CSoundManager
