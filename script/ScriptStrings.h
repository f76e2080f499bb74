// ScriptStrings: the bounded store of the texts that the script machine makes by concatenation.
// The store is part of what a save restores: ScriptDriver::Snapshot copies it into the game
// state next to the stack image and ScriptDriver::Restore brings it back, so a loaded game never
// holds a text that points nowhere. It is emptied when the machine restarts.
//
// A text value in the store has the value word kStoreBase + its offset in the store, i.e. it lies
// beyond the end of the script memory, so the word can never be mistaken for a literal. Each
// block is a 16-bit length, the text, and a NUL. When the store is full the blocks that no live
// stack value refers to are squeezed out (the stack's text values are moved with them).
#pragma once
#include "script/ScriptMemory.h"
#include "script/ScriptTypes.h"

#include <cstddef>
#include <cstdint>

namespace ScriptStrings {

// Value word of the store's first byte.
constexpr uint32_t kStoreBase = ScriptMemory::kBlockBytes;
// Bytes of the store: the game state's spare area after the music fields holds its image.
constexpr uint32_t kCapacity = 16319;
constexpr uint32_t kBlockHeader = 2;

// Empties the store.
void Clear();
uint32_t UsedBytes();
const uint8_t* Bytes();

inline bool IsStoreWord(int32_t word) { return static_cast<uint32_t>(word) >= kStoreBase; }

// The text of a store word; null when the word does not name a block start.
const char* TextOf(int32_t word);

// Puts a copy of text (len bytes, no NUL needed) into the store and returns its value word, or
// -1 when it does not fit even after squeezing. stack[0..count) are the live values: their text
// words are moved when blocks are squeezed out. work (or null) gets the bytes the call went over:
// the copy, and for a squeeze the blocks moved and the stack values read.
int32_t Add(const char* text, uint32_t len, ScriptValue* stack, uint32_t count, uint32_t* work = nullptr);

// True when image[0..used) is a well-formed store: used fits, and every block's length fits and
// is its text's length (the block's NUL is the first). textStarts (kCapacity entries, or null) gets true at the
// offset of every block's text.
bool IsWellFormed(const uint8_t* image, uint32_t used, bool* textStarts);

// Replaces the store with image[0..used) (checked by the caller).
void Load(const uint8_t* image, uint32_t used);

} // namespace ScriptStrings
