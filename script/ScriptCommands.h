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

// --- Pictures: the picture stage's commands -------------------------------------------------
// "picture" and "overlap" read four positions (layer, x, y, z; later integers join the name as
// digits) and the joined name, register the name as a seen picture and, with more than two
// arguments, put it at (x, y, z), else at the origin: CPictureStage::LoadPicture and ::Overlap.
void CmdPicture(const ScriptValue* first, int n);
void CmdOverlap(const ScriptValue* first, int n);
// "move" layer, kind [, loop]: four arguments always loop.
void CmdMove(const ScriptValue* first, int n);
// "setkey" layer, time, x, y, z.
void CmdSetKey(const ScriptValue* first, int n);
// "camera" duration, kind, x, y, z.
void CmdCamera(const ScriptValue* first, int n);
// "fade" layer [, alpha]: the alpha (0 without a second argument); the fade step stays.
void CmdFade(const ScriptValue* first, int n);
// "fadein" / "fadeout" layer [, speed]: the alpha step (8 S or speed x S, negative for fadeout);
// while skipping or with effects off the layer lands on 255 (0) at once.
void CmdFadeIn(const ScriptValue* first, int n);
void CmdFadeOut(const ScriptValue* first, int n);

} // namespace ScriptDriver
