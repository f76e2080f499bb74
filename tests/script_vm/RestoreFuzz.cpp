// Fuzz target: random changes to a valid snapshot of a compiled script are restored into the
// running machine, which is then stepped. Restore must refuse what does not fit, and whatever it
// accepts must run without reaching outside the stack, the script memory or the text store.
#include "VmHost.h"

#include "runtime/GameState.h"
#include "script/ScriptDriver.h"
#include "script/ScriptMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

const char kScript[] = R"(
def fill(a&, n, t)
  var i;
  i = 0;
  while i < n do
    a[i] = t + i;
    i = i + 1;
  end
  return a[n - 1];
end
def walk(d, s)
  var loc[4];
  print "walk ", d, " ", s;
  keywait;
  if d > 0 then
    return walk(d - 1, s + "x") + 1;
  end
  return fill(loc, 3, 7 / d);
end
def main()
  var r, s, arr[6];
  s = "a" + "b";
  print "start ", s;
  r = walk(3, s);
  r = r + fill(arr, 6, 2) % 3;
  print "end ", r, s + r;
  wait 2;
end
)";

GameState gBaseline;
bool gReady = false;

void Setup()
{
    VmHost::Boot(kScript);
    VmHost::gAdvance = false;
    // Into the recursion: a snapshot with three frames, texts in the store and references.
    for (int i = 0; i < 4; ++i) {
        ScriptDriver::Step();
        VmHost::gAdvance = true;
        ScriptDriver::Step();
        VmHost::gAdvance = false;
    }
    gBaseline = SavePointState();
    gReady = true;
}

// The fuzzed bytes, taken as edits: a 3-byte offset into the snapshot and the text store, and a
// byte to store there (or, with the offset's top bit, a 32-bit word).
void Apply(const uint8_t* data, size_t size, GameState& gs)
{
    uint8_t* snapshot = reinterpret_cast<uint8_t*>(&gs.snapshot);
    const size_t room = sizeof gs.snapshot + sizeof gs.textStore;
    for (size_t at = 0; at + 4 <= size;) {
        const uint32_t raw = data[at] | (data[at + 1] << 8) | (data[at + 2] << 16);
        const bool word = raw & 0x800000;
        const size_t offset = (raw & 0x7FFFFF) % room;
        uint8_t* target = offset < sizeof gs.snapshot ? snapshot + offset
                                                      : gs.textStore + (offset - sizeof gs.snapshot);
        const size_t left = offset < sizeof gs.snapshot ? sizeof gs.snapshot - offset
                                                        : sizeof gs.textStore - (offset - sizeof gs.snapshot);
        if (word && at + 7 <= size && left >= 4) {
            memcpy(target, data + at + 3, 4);
            at += 7;
        } else {
            *target = data[at + 3];
            at += 4;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!gReady) Setup();
    // Back to the known state: the error flag cleared and the baseline restored.
    ScriptMemory::ClearError();
    LiveState() = gBaseline;
    if (!ScriptDriver::Restore()) __builtin_trap();

    LiveState() = gBaseline;
    Apply(data, size, LiveState());
    if (ScriptDriver::Restore()) {
        for (int i = 0; i < 12; ++i) {
            VmHost::gAdvance = (i & 1) != 0;
            ScriptDriver::Step();
        }
    }
    VmHost::ClearRecords();
    return 0;
}
