// The built-in command handlers of the script machine.
#include "script/ScriptCommands.h"

#include "runtime/GameState.h"
#include "runtime/SystemManager.h"
#include "script/ScriptDriver.h"

namespace ScriptDriver {

namespace {

bool SkipHeld()
{
    const Host& host = GetHost();
    return host.IsSkipHeld && host.IsSkipHeld();
}

} // namespace

int FrameFactor()
{
    const int speed = gSettings.Effect.Speed;
    return speed < 1 ? 1 : speed > 3 ? 3 : speed;
}

void CmdWait(const ScriptValue* first, int n)
{
    GameState& gs = LiveState();
    if (SkipHeld()) {
        gs.waitFrames = 1;
        return;
    }
    // A text or a reference in place of the count reads as no count: the wait lasts a second
    // rather than the thousands of frames its value word would give.
    const bool counted = n == 1 && first[0].type == ValueInt;
    gs.waitFrames = (counted ? first[0].value : 60) / FrameFactor();
}

} // namespace ScriptDriver
