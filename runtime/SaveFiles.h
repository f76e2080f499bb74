// SaveFiles: the saved games on disk. Slot n (page x 6 + slot, 0-593) is the pair
// "savedata\data%03d.sav" (the save-point GameState, raw) and "savedata\data%03d.bmp" (its
// 129 x 92 thumbnail); the quick save is "savedata\quicksave.sav" in the scrambled LSD form.
// Writes never tear a save: both files of a slot are written whole to temporary files first, and
// the old thumbnail goes before the new pair is renamed into place, so a thumbnail never stands
// beside a save it does not belong to. Also the slot labels' text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct GameState;

namespace SaveFiles {

constexpr int kPages = 99;
constexpr int kSlotsPerPage = 6;
constexpr int kSlots = kPages * kSlotsPerPage; // 594
constexpr int kThumbnailWidth = 129;
constexpr int kThumbnailHeight = 92;
constexpr char kQuickSavePath[] = "savedata\\quicksave.sav";

// Slot number of a page's slot (-1 outside 0-98 / 0-5), and the system names of its files.
int SlotNumber(int page, int slot);
std::string SavePath(int n);      // "savedata\data007.sav"
std::string ThumbnailPath(int n); // "savedata\data007.bmp"

// A save point exists once the machine has shown a message since the last start or restart; a
// save before it would store a block that resumes nowhere.
bool HasSavePoint();
void SetSavePoint(bool exists);

// Writes slot n: the block and a thumbnail scaled from the frame (width x height 32-bit pixels,
// rows top-down). False, leaving the old pair as it was, when anything cannot be written (the
// reason is logged).
bool WriteSlot(int n, const GameState& block, const uint32_t* frame, int width, int height);
// The save-point block as the quick save. False when it cannot be written (the old one stays).
bool WriteQuickSave(const GameState& block);

// Removes what a write cut off (the program killed, the machine stopped) left in the save folder:
// the temporary files beside the slot files and the quick save, and nothing else. Returns how
// many went. Run at start-up, before anything writes there.
int RemoveLeftovers();

// The label of slot n as the page shows it: the file's date and time in full-width characters,
// each followed by a line feed, then the first 80 bytes of the saved label text (cut on a
// character boundary) and "・・・" when it is longer; the no-data text when there is no save.
// Returns false for the no-data text.
bool SlotLabel(int n, char* out, size_t capacity);

} // namespace SaveFiles
