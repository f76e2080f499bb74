// CBacklog: the message history. Every message shown is cut into lines of at most 21 two-byte
// characters (one-byte characters in their full-width forms, as the message window shows them)
// and kept with its voice file name on its first
// line; the page shows 17 lines that the wheel or the scroll bar moves, and the voice icons
// beside them (the system-parts overlay's) replay a line's voice. This file owns the history,
// the page's frame picture, its scroll bar and its input; the message window draws the lines.
//
// Geometry for a 640 x 480 screen: lines at x 56, y 40 + 24 i; scroll bar at x 568, 7 wide,
// 412 long from y 40; close button (540, 8)-(570, 30); scroll bar hit box (561, 40)-(584, 452);
// voice icons at (32, 40 + 24 k), 24 x 24. Hit tests are strict: the edge is outside.
#pragma once
#include "runtime/CLayerManager.h"

#include <cstdint>

struct BacklogLine {
    char voice[32]; // on a message's first line only; empty on the others
    char text[44];  // at most 42 bytes of two-byte characters
};
static_assert(sizeof(BacklogLine) == 76);

namespace CBacklog {

constexpr int kRecords = 1000;
constexpr int kMaxLines = 999;
constexpr int kLineBytes = 42;
constexpr int kPageLines = 17;
constexpr int kBarLength = 412;

extern uint8_t BacklogOpen;

void Init();
void Release();
// Appends a message (Shift-JIS) and the voice it was spoken with (null or "" for none); the page
// then shows the newest lines. A voice name that does not fit its field is left out (traced).
void Add(const char* text, const char* voice);
void Open();
void Close(); // the voice being replayed stops
void Update();
void Draw();
// Empties the history (loading a saved game).
void Clear();

// The voice name of the line whose replay icon (drawn and pressed through the system-parts
// overlay) is under the pointer, or null.
const char* VoiceAt(int x, int y);

// Inspection (the message window draws the page from these; tests).
int Count();
int ScrollPosition();
void SetScrollPosition(int position);
// The record at index (the one after the last line included); null outside the table.
const BacklogLine* Line(int index);
// First line of the page: scroll - 17, at least 0.
int FirstPageLine();
float Slide();
int ThumbLength();
int ThumbPosition();

} // namespace CBacklog
