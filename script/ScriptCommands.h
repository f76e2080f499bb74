// ScriptCommands: the built-in handlers through which the script's commands act on the runtime.
// The machine takes a command's arguments off its stack and calls the handler with the first of
// them and their number; the handlers sit in the machine's Host table (ScriptDriver::DefaultHost
// wires them in), so a test host can replace any of them.
//
// Argument gathering is shared by the dispatch's inline commands and the handlers: integers by
// position (at most kGatherPositions), texts joined into one text of at most kGatherTextBytes.
#pragma once
#include "script/ScriptDriver.h"
#include "script/ScriptTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>


namespace ScriptDriver {

// The frame factor S: Effect/Speed (1, 2 or 3; the frame rate is 60 / S). A setting outside that
// range (settings not read yet) counts as the nearest of them.
int FrameFactor();

// --- Gathering --------------------------------------------------------------------------------

enum class GatherForm {
    Positions,     // integers by position, texts joined, references skipped
    Joined,        // every integer appended as "%d", texts joined
    FourPositions, // integers 0-3 by position, later integers appended as "%d", texts joined
};

struct Gathered {
    int32_t ints[kGatherPositions];
    bool has[kGatherPositions];
    char text[kGatherTextBytes + 1];
    size_t length;
};

// Reads n arguments in order. Integers past the last position are left out (Positions); the
// joined text stops at its limit without splitting a two-byte character.
void Gather(const ScriptValue* first, int n, Gathered& g, GatherForm form = GatherForm::Positions);
// The integer at a position; 0 where the argument was no integer (or position is out of range).
int32_t GatheredInt(const Gathered& g, int position);

// The slots form: integers and texts both by position, at most kSlotCount arguments, texts cut to
// kSlotTextBytes bytes.
constexpr int kSlotCount = 16;
constexpr int kSlotTextBytes = 255;
struct GatheredSlots {
    int32_t ints[kSlotCount];
    char texts[kSlotCount][kSlotTextBytes + 1];
};
void GatherSlots(const ScriptValue* first, int n, GatheredSlots& s);

// --- Waits --------------------------------------------------------------------------------------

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
// --- Choices ------------------------------------------------------------------------------------

// "select": the choice window is emptied, every text argument becomes a choice (at most five;
// the rest are traced and left out) and the window opens.
void CmdSelect(const ScriptValue* first, int n);

// --- Movies -------------------------------------------------------------------------------------

// "movie": in Direct3D mode the joined text is opened as a movie and played once; a movie still
// running is stopped first. A movie that cannot be opened is traced and its slot stays -1, so
// the next "keywait" passes at once. The movie flag is set in both render modes.
void CmdMovie(const ScriptValue* first, int n);

// --- Black and white overlays --------------------------------------------------------------------

// "black"/"white": the level becomes the first value (one integer argument, kept within 0-255)
// or 255; both overlays' steps stop.
void CmdBlack(const ScriptValue* first, int n);
void CmdWhite(const ScriptValue* first, int n);
// "blackin"/"whitein" fade the overlay away, "blackout"/"whiteout" bring it up: the step is the
// given speed or 5, times S. Skipping or Effect/Switch off lands on the end level at once; a
// fade of the same direction still running is finished first.
void CmdBlackIn(const ScriptValue* first, int n);
void CmdBlackOut(const ScriptValue* first, int n);
void CmdWhiteIn(const ScriptValue* first, int n);
void CmdWhiteOut(const ScriptValue* first, int n);

// --- Script buttons -----------------------------------------------------------------------------

// "setbutton" number, x, y, hidden, picture (5 arguments) or with a second picture (6); other
// counts do nothing. Goes to the Host's SetButton / SetHoverButton.
void CmdSetButton(const ScriptValue* first, int n);

// Where the running command stands in the script, for a warning about it: the running
// function's name and the command's file and line ("main [script\main.txt](3行目)"). Empty
// outside a running script.
std::string CommandPlace();

// --- Auto mode ----------------------------------------------------------------------------------

// "autoplayon" [speed]: the script auto speed becomes speed / S, or 50 / S (the dispatch has set
// the auto-mode flag and left skip mode already).
void CmdAutoPlayOn(const ScriptValue* first, int n);

// --- Sound ---------------------------------------------------------------------------------------
// "bgm", "bgmonce" (the joined text is the music's path, looping or played once), "se", "loopse"
// and "stopse" (the integer at position 0 is the channel, the joined text the file; without an
// integer there the command does nothing), "bgc" (the joined text names "voice\%s.mp3", played
// looping unless skip is held or the voice switch of its first letter is off).
void CmdBgm(const ScriptValue* first, int n);
void CmdBgmOnce(const ScriptValue* first, int n);
void CmdSe(const ScriptValue* first, int n);
void CmdLoopSe(const ScriptValue* first, int n);
void CmdStopSe(const ScriptValue* first, int n);
void CmdBgc(const ScriptValue* first, int n);

} // namespace ScriptDriver
