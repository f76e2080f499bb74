// ScriptCommands: the built-in handlers through which the script's commands act on the runtime.
// The machine takes a command's arguments off its stack and calls the handler with the first of
// them and their number; the handlers sit in the machine's Host table (ScriptDriver::DefaultHost
// wires them in), so a test host can replace any of them.
#pragma once
#include "script/ScriptTypes.h"

namespace ScriptDriver {

// The frame factor S: Effect/Speed (1, 2 or 3; the frame rate is 60 / S). A setting outside that
// range (settings not read yet) counts as the nearest of them.
int FrameFactor();

// "wait": sets the wait counter (GameState::waitFrames) that the wait-count node then counts
// down, one per frame. 1 while skip is held; else the first value / S when there is one integer
// argument, else 60 / S (one second). A counter of 0 or below lets the script go on at once.
void CmdWait(const ScriptValue* first, int n);

} // namespace ScriptDriver
