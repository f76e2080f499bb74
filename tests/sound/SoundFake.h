// A recording fake of the library's sound calls for the sound manager: every call it sees as a
// line ("stream bgm\\a.ogg 11", "volume 11 56", "mplay 12 0"...), slots handed out in order, and
// the names that cannot be opened and the sounds that have ended as a test sets them.
#pragma once
#include <set>
#include <string>
#include <vector>

namespace soundfake {

struct Fake {
    std::vector<std::string> calls;
    std::set<std::string> missing; // names that cannot be opened or read
    std::set<int> ended;           // slots whose sound has ended
    int nextSlot = 1;
    float volume[512] = {};
};

// Puts the fake in the library's place for CSoundManager (null: the library again).
void Install(Fake* fake);

// Volume/Volume and the Se, Bgm and Voice volumes, every switch on, Effect/Speed 1.
void SetSoundSettings(int master, int se, int bgm, int voice);

std::string F(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace soundfake
