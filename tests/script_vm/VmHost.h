// Test host of the script machine: compiles in-memory scripts with the real compiler, fills the
// machine's runtime table with recorders, and answers the machine's input questions as a test
// sets them.
#pragma once
#include "script/ScriptDriver.h"

#include <string>
#include <vector>

struct GameState;

namespace VmHost {

// What the machine asked of the runtime, in order: "ClearLayer 3", "StartLeaf", "msg hello"...
extern std::vector<std::string> gCalls;
// The messages (ShowMessage's arguments joined: integers as %d, texts as they are).
extern std::vector<std::string> gMessages;
// Message boxes ("caption|text") and trace lines.
extern std::vector<std::string> gBoxes;
extern std::vector<std::string> gTraces;

// Answers the machine gets.
extern bool gAdvance;     // IsAdvanceRequested
extern bool gSkip;        // IsSkipHeld
extern int gChoice;       // GetChoiceResult
extern int gButton;       // GetButtonResult
// The quick-save file LoadGame reads: null means there is none. A load copies it into the live
// block and restores the machine from it, as SystemManager::LoadGame does.
extern const GameState* gQuickSave;

// A fresh machine (Init) with the recording host, the script memory and the game state cleared,
// then Start of source as "test.txt". Returns Start's result.
bool Boot(const std::string& source);
// Start again in a fresh machine with the same source (a later run of the program).
bool Reboot();
void ClearRecords();

// Runs one step and returns the messages it showed.
std::vector<std::string> StepMessages();

// Number of records equal to call.
int CountCalls(const std::string& call);

// UTF-8 literal as the Shift-JIS bytes the machine uses.
std::string Sj(const char* utf8);

} // namespace VmHost
