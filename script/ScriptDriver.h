// ScriptDriver: the virtual machine that runs the compiled script a step per frame. It owns the
// script memory's value stack, the table of 32 call frames and the machine's registers, executes
// the language's own opcodes and dispatches the command opcodes, and takes its state into and out
// of the ScriptSnapshot of the game state (saves carry it).
//
// The command opcodes act on the runtime (pictures, sound, text windows, choices, buttons...)
// through the Host table below: plain function pointers that the runtime fills in as its
// components land. An empty entry does nothing; an empty query answers as noted, so that a
// missing component never freezes the script.
#pragma once
#include "script/ScriptStrings.h"
#include "script/ScriptTypes.h"

#include <algorithm>
#include <cstdint>

struct GameState;

namespace ScriptDriver {

constexpr int kStackValues = 2048;
constexpr int kMaxCallDepth = 32;
// A step that spends this many budget units without reaching a wait yields the frame, so a loop
// that never waits cannot freeze the window. An instruction costs one unit; the texts that a
// concatenation joins and the store's squeeze moves cost one unit per kBytesPerBudgetUnit bytes
// on top, so that no step does more than about a frame's work whatever the script does.
constexpr int kStepBudget = 1000000;
constexpr int kBytesPerBudgetUnit = 2;
// Sets the budget (tests and fuzz targets use small ones); 0 or below restores kStepBudget.
void SetStepBudget(int units);
// Longest text a concatenation makes: 8191 bytes, or less when three texts of that length would
// not fit in the text store together with their block headers and NULs. A script may hold two
// long texts at once and replace either (`a = a + "x"` makes the new text while the old one and
// the other long text are still alive); with the 16,319-byte store the limit is 5436 bytes.
// Longer results are cut (on a character boundary). Live texts that still outgrow the store stop
// the script with a run-time error.
constexpr int kMaxConcatBytes =
    std::min<int>(8191, (ScriptStrings::kCapacity - 3 * (ScriptStrings::kBlockHeader + 1)) / 3);
static_assert(kMaxConcatBytes == 5436);
// Gathering of the inline commands: integer positions and the joined text's bytes.
constexpr int kGatherPositions = 16;
constexpr int kGatherTextBytes = 4095;

// A handler takes the command's arguments: first points at the first of n values, the others
// follow it. The values and the texts they name are valid only during the call: a handler copies
// what it keeps.
using Handler = void (*)(const ScriptValue* first, int n);

struct Host {
    // The command handlers: an entry for each Handler row of the command table (ScriptTypes.h),
    // named as the row names it (ShowMessage for print and the text blocks, CmdPicture...).
#define SABLE_HOST_Handler(entry) Handler entry;
#define SABLE_HOST_Notice(entry)
#define SABLE_HOST_Effect(entry)
#define SABLE_HOST_Gather(entry)
#define SABLE_HOST_Take(entry)
#define SABLE_HOST_Keep(entry)
#define SABLE_HOST_ENTRY(keyword, token, tokenNumber, opcode, number, form, then, value, args, entry) \
    SABLE_HOST_##args(entry)
    SABLE_SCRIPT_COMMANDS(SABLE_HOST_ENTRY)
#undef SABLE_HOST_ENTRY
    void (*CmdOpenWindow)();
    void (*CmdCloseWindow)();

    // Input tests. Empty: the player always advances, never skips.
    bool (*IsAdvanceRequested)();
    bool (*IsSkipHeld)();
    void (*RefreshInput)(); // the input a wait acted on is spent: the same press is not seen twice

    // The message window's text (its FontFx).
    void (*ResetMessageText)();     // FontFx::ResetNodes, then FontFx::ClearText
    void (*SetLineSpacing)(int spacing);
    bool (*IsMessageShown)();       // FontFx::AllInPhase(1); empty: true
    void (*ShowWholeMessage)();     // FontFx::ForNew with CMessageWindow::OnPlain
    void (*StartMessageClock)();    // the window's time value: message length x 0.025
    // Releases the message font sprite and loads "novel.lfd"/"novel.lag" (novel) or
    // "sablewick.lfd"/"sablewick.lag", setting the fonts folder first; the new sprite becomes
    // the window's and its FontFx's.
    void (*ReloadMessageFont)(bool novel);

    // Picture stage, effects, sound.
    void (*ClearLayer)(int layer);
    void (*Quake)(float strength, int frames, float range);
    void (*SetColorFilter)(int red, int green, int blue);
    void (*StartLeaf)(), (*StartSnow)(), (*StartRain)(), (*StartCrowd)(), (*StartCrowdShadow)();
    void (*StartSun)(), (*StartFilm)(), (*StartWing)();
    void (*StopAllEffects)();
    void (*FadeOutBgm)();
    void (*StopSe)(int channel);
    void (*StopVoice)();
    void (*StopAllVoices)();             // the message voice and the bgc voice
    void (*PlayVoice)(const char* path); // CSoundManager::PlayVoice
    bool (*IsVoicePlaying)();            // CSoundManager::IsVoicePlaying; empty: no voice plays

    // Movies (KilnMedia). Empty IsMoviePlaying: the movie has ended.
    bool (*UsesDirect3D)();
    bool (*IsMoviePlaying)(int slot);
    void (*StopMovie)(int slot); // Stop and Release
    void (*StopMovies)();        // every movie, whatever its slot

    // Choices and script buttons. Empty results: 0 (the first entry).
    int (*GetChoiceResult)();   // -1 while no choice is made
    // Whether getselect / getbutton have anything to wait for; an empty entry: yes. With no
    // open choice window or no button set up they answer -1 at once.
    bool (*IsChoiceOpen)();
    bool (*HasButtons)();
    // setbutton: the button's number, x, y, hidden flag and its picture (and the second picture).
    void (*SetButton)(int number, int x, int y, int hidden, const char* picture);
    void (*SetHoverButton)(int number, int x, int y, int hidden, const char* picture, const char* second);
    void (*ResetButtonResult)();
    int (*GetButtonResult)();   // -1 while no button is clicked
    void (*ClearButton)(int button);

    // Seen lists and galleries.
    bool (*HasSceneKey)(const char* key);
    bool (*HasPictureKey)(const char* key); // checkcg: the seen-pictures list
    void (*AddSceneKey)(const char* key);
    void (*CgAddEntry)(const char* name);
    void (*CgOpen)();
    void (*CgClose)();
    void (*SceneSetEntryKey)(const char* key);
    void (*SceneAddEntry)(const char* name);
    void (*SceneOpen)();
    void (*SceneClose)();

    // System: the save pages' rebuild mark (BuiltPage -1, when the load page opens), loading a
    // save (true when the file was there), the quit message, the side bar's closing.
    void (*ForgetBuiltPage)();
    bool (*LoadGame)(const char* path);
    void (*Quit)();
    void (*CloseSidebar)();

    // Run-time error texts.
    void (*Trace)(const char* text);
};

// The table the machine calls through; the runtime (or a test host) fills it. It starts with
// the components that exist wired in (the built-in command handlers of ScriptCommands.h, the seen
// lists, the trace); DefaultHost gives that table.
Host& GetHost();
Host DefaultHost();

// --- Life cycle ---------------------------------------------------------------------------------
// Takes the 6 MB script memory from the pool and resets the machine's registers and its part of
// the game state. False when the pool has no room.
bool Init();
// Compiles "<scriptName>.txt" and prepares main. False when no main came back (the machine stays
// stopped); a script with a compile error is prepared but never runs.
bool Start(const char* scriptName);
// Runs instructions until one waits, a run-time error stops the script, main ends (it restarts
// and the step ends) or the step's budget is spent.
void Step();
// Back to the start of main with a cleared stage.
void Restart();
// Returns the script memory to the pool.
void Release();

// --- Snapshot -----------------------------------------------------------------------------------
// Writes the machine into the live GameState's ScriptSnapshot (with the text store, the script's
// fingerprint and the current function) and copies the whole live block to the save point.
void Snapshot();
// Rebuilds the machine from the live GameState's snapshot. The snapshot is checked first; a
// snapshot that does not fit the compiled script is refused (false) and the machine is left as
// it was.
bool Restore();
// Whether Restore would take the block's snapshot (the reason is traced when not); nothing changes.
bool SnapshotFits(const GameState& block);
// Whether the block is a whole save of another script (or of this one compiled otherwise, as
// another Adventure/UseNovelMode does): it would fit such a script, not this one.
bool SnapshotOfAnotherScript(const GameState& block);

// --- Values -------------------------------------------------------------------------------------
// The integer of a ValueInt; anything else shows the non-integer box with the current
// function's name, sets the error flag and gives 0.
int32_t ToInt(const ScriptValue& value);
// The text of a ValueString (a literal or a concatenation), or null for other values.
const char* TextOf(const ScriptValue& value);
// Passes "スクリプト実行エラーです (スタックのオーバーフロー)" to the trace and stops the script.
void ReportStackOverflow();

// --- Inspection (tests, the debug window, benchmarks) ---------------------------------------------
bool IsRunning();
int CallDepth();
uint32_t StackTop();                 // values in use
const ScriptValue* Stack();
ScriptAddr CurrentNode();
ScriptAddr CurrentFunction();
ScriptAddr MainFunction();
uint64_t Fingerprint();
uint64_t InstructionCount();         // instructions executed since Init
uint64_t BudgetUnitsSpent();         // budget units spent since Init (instructions and bytes)

} // namespace ScriptDriver
