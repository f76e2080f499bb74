// The recording fake of the library's sound calls.
#include "tests/sound/SoundFake.h"

#include "platform/KilnMemory.h"
#include "runtime/CSoundManager.h"
#include "runtime/SystemManager.h"

#include <cstdarg>
#include <cstdio>

namespace soundfake {

namespace {

namespace CS = CSoundManager;

// Stands in for the sound library by giving the sound manager a table of callbacks that write the
// calls they get as text lines into the installed Fake. The callbacks capture nothing and reach
// their state through this one pointer, so the Fake must be installed before the manager makes a
// call and must outlive its installation. Buffers, streams and media draw slots from one counter,
// so a number identifies one sound across the whole recording.
Fake* gFake = nullptr;

void Record(const std::string& call) { gFake->calls.push_back(call); }

// A stream or media file opened by name: the next slot, or -1 for a missing name.
int Open(const char* kind, const char* name)
{
    // A missing name uses up no slot: with nextSlot at 100, a failed open records -1 and the next
    // good one still gets 100.
    const int slot = gFake->missing.count(name) ? -1 : gFake->nextSlot++;
    Record(F("%s %s %d", kind, name, slot));
    return slot;
}

CS::Platform FakePlatform()
{
    CS::Platform p{};
    p.LoadResource = [](const char* path, void** buffer, size_t* size) {
        Record(F("load %s", path));
        // The attempt is recorded before it fails, so tests can see loads that found nothing.
        if (gFake->missing.count(path)) return false;
        *buffer = KILN_ALLOC(4, 0);
        *size = 4;
        return true;
    };
    p.SetRootPath = [](const char* folder, const char* pack) {
        Record(F("root %s %s", folder, pack));
        return true;
    };
    p.SetCategoryPath = [](int, const char* folder) { return *folder == 0; };
    p.LoadOggVorbisDriver = [](const char* name) {
        Record(F("driver %s", name));
        return false;
    };
    // The bytes are ignored; just the slot handed out matters, which is why the loader above need
    // not fill its buffer.
    p.CreateFromMemory = [](const void*, size_t) {
        const int slot = gFake->nextSlot++;
        Record(F("buffer %d", slot));
        return slot;
    };
    p.CreateOggVorbisStreamFromFile = [](const char* name) { return Open("stream", name); };
    p.Play = [](int slot) { Record(F("play %d", slot)); };
    p.PlayLoop = [](int slot) { Record(F("loop %d", slot)); };
    p.Stop = [](int slot) { Record(F("stop %d", slot)); };
    p.Release = [](int slot) { Record(F("release %d", slot)); };
    p.SetVolume = [](int slot, float v) {
        // The slot indexes an array of 512, so slots must stay within 0 to 511.
        gFake->volume[slot] = v;
        Record(F("volume %d %g", slot, v));
    };
    // Stop and release do not change this answer. A sound counts as playing until the test puts
    // its slot in ended.
    p.IsPlaying = [](int slot) { return !gFake->ended.count(slot); };
    p.CreateFromAudio = [](const char* name) { return Open("media", name); };
    p.MediaPlay = [](int slot, int loop) { Record(F("mplay %d %d", slot, loop)); };
    p.MediaStop = [](int slot) { Record(F("mstop %d", slot)); };
    p.MediaRelease = [](int slot) { Record(F("mrelease %d", slot)); };
    p.MediaSetVolume = [](int slot, float v) { Record(F("mvolume %d %g", slot, v)); };
    p.MediaIsPlay = [](int slot) { return !gFake->ended.count(slot); };
    return p;
}

} // namespace

std::string F(const char* format, ...)
{
    // Text beyond 599 characters is cut off.
    char text[600];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

void SetSoundSettings(int master, int se, int bgm, int voice)
{
    gSettings.Volume.Volume = master;
    gSettings.Se = {se, true};
    gSettings.Bgm = {bgm, true};
    gSettings.Voice.Volume = voice;
    gSettings.Voice.Switch = true;
    gSettings.Effect.Speed = 1;
}

void Install(Fake* fake)
{
    gFake = fake;
    // Building the table makes no library call, so this also works when fake is null.
    const CS::Platform p = FakePlatform();
    CSoundManager::SetPlatform(fake ? &p : nullptr);
}

} // namespace soundfake
