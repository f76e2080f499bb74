// CMessageWindow: the story's text. It owns the bitmap font the message is written in, the
// system font and one FontFx whose characters fade in one after another; it places the text in
// the message-window frame (normal mode) or on a full page (novel mode), appends to a novel
// page, queues the speaker's name above the text and, while the backlog is open, the backlog's
// page in its place. The window's glyph queue is its own: no other component flushes it.
//
// The tables have eight entries addressed by a window number; the system uses window 0 only.
#pragma once
#include "runtime/FontFx.h"

namespace CMessageWindow {

constexpr int kWindows = 8;
constexpr float kCharDelay = 0.05f;
constexpr float kContinuationPerByte = 0.025f;
constexpr int kBacklogPageLines = 17;

// The text rectangles of the two modes (left, top, right, bottom).
FontFxRect NormalRect();
constexpr FontFxRect kNovelRect{24, 24, 590, 480};

// Start-up: every entry empty, end position and text length 0.
void Reset();
// Loads the window's font (name + ".lfd" / ".lag" from the fonts folder), its system font and
// its text. True.
bool Init(int window, const char* fontName);
// Shutdown: the text (which releases the font sprite) and the system font.
void Release();

// Replaces the message (rectangle of the current mode).
void SetText(int window, const char* text);
// Appends to a novel page, the clock going on from the continuation time.
void AddText(int window, const char* text);
// Empties the window (FontFx::ResetNodes, then FontFx::ClearText).
void ClearText();
// Every character of the message is shown (true without a text).
bool IsShown();
// The clock value a novel page continues from: the bytes given so far x 0.025 s.
void StartContinuation(int window);
// Makes the novel font ("novel") or the normal one ("sablewick") from the fonts folder the
// window's, its text's and the choice window's. Each font is loaded on first use and kept until
// Release: switching back and forth loads nothing again.
void ReloadFont(bool novel);

// Per frame: reset the queue, advance and queue the text (or the backlog page), commit.
void Update();
// Text layer: renders the queue under alpha blending.
void Draw();

// Queues the backlog's page (scroll position, line count, the text of a line, slide offset).
void QueueBacklogPage(int scroll, int count, const char* (*lineText)(int line), int slide);

// The window's parts (window 0 unless given).
FontFx* Text(int window = 0);
FontSpriteHandle FontSprite(int window = 0);
FontHandle SystemFont(int window = 0);
float Clock(int window = 0);
float ContinuationTime(int window = 0);
int EndX();
int EndY();
int TextLength();

// The character callbacks.
int OnAppear(FontFxEffect* e);
int OnShow(FontFxEffect* e);
int OnVanish(FontFxEffect* e);
int OnPlain(FontFxEffect* e);

} // namespace CMessageWindow
