// FontFx: a Shift-JIS text laid out in a rectangle as one node per character (CFontFxChar),
// each character running its appear, show and vanish phases through callbacks of its owner and
// starting a fixed delay after the one before. It draws through the font sprites of CRenderer:
// per frame the owner resets the sprite's queue, sets the time, calls Update and Draw (which
// queue glyphs), commits the queue and later calls Flush (which renders it).
//
// The text is kept in a bounded store: everything shown since the last SetText (a novel page
// grows by AddText) fills at most kFullTextBytes - 1 bytes, cut on a character boundary; the
// layout itself reads each given text to its NUL and never past it.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/CNodeList.h"
#include "runtime/CRendererText.h"

// What a callback reads and writes for one character: 24 words.
struct FontFxEffect {
    float time;            // seconds in the current phase
    float offsetX, offsetY;
    float scaleX, scaleY;
    int32_t rotation;      // 65536 a full turn (fallback glyphs only)
    uint32_t colour;       // ARGB
    char bytes[4];         // the character, NUL-padded (read only)
    int32_t state, frame, alpha; // the callback's own counters
    int32_t user[13];
};
static_assert(sizeof(FontFxEffect) == 96);

// Runs one character's phase; nonzero moves it to its next phase.
using FontFxCallback = int (*)(FontFxEffect* effect);

// left, top, right, bottom in screen pixels.
struct FontFxRect {
    int left, top, right, bottom;
};

class CFontFxChar : public CListNode {
public:
    enum Kind { Glyph = 0, ImageCell = 1, FallbackGlyph = 2 };
    int kind = Glyph;
    FontFxEffect effect{};
    int phase = 0;          // 0 appearing, 1 shown, 2 vanishing, 3 gone
    float phaseStart = 0.0f; // the character's staggered clock when it entered its phase
    int x = 0, y = 0;       // top-left of the cell
    int cell = -1;          // image cell; -1 for glyphs
    int height = 0;         // line height (glyphs) or cell height
    int widthA = 0, widthB = 0, widthC = 0; // space before, black box, space after
    // A callback has run on the character (or it was shown at once): until then its effect
    // block has no size and it is not drawn.
    bool started = false;
};

class FontFx : public CListNode {
public:
    static constexpr int kFullTextBytes = 4096;
    static constexpr int kImageCells = 16;
    static constexpr int kMaxTagBytes = 63;

    static FontFx* Create(FontSpriteHandle fontSprite, FontHandle font, FontFxCallback appear, FontFxCallback show,
                          FontFxCallback vanish);
    // Releases the font sprite (not the fallback one) and every character.
    ~FontFx() override;

    // Lays text out from the pen in the rectangle (null: the whole screen); returns the pen y.
    virtual int Layout(const char* text, const FontFxRect* rect);
    virtual int InitGlyphNode(CFontFxChar* node, const char* ch, int x, int y, int lineHeight);
    virtual int InitTagNode(CFontFxChar* node, int cell, int x, int y, int lineHeight);
    virtual void SetCharDelay(float seconds) { delay_ = seconds; }
    virtual void SetTime(float seconds) { time_ = seconds; }
    // Replaces the text and lays it out from the rectangle's top-left.
    virtual void SetText(const char* text, const FontFxRect& rect);
    // Appends text from the current pen. Without a text (none set, or cleared) it acts as
    // SetText.
    virtual void AddText(const char* text, const FontFxRect& rect);
    virtual void SetTagRect(int cell, const FontFxRect& rect);
    virtual void Update();
    virtual void Draw();
    virtual void Flush();
    virtual bool AllInPhase(int phase) const;
    virtual void AdvancePhase(int phase);
    virtual void SetCharSpacing(int pixels) { charSpacing_ = pixels; }
    virtual void SetLineSpacing(int pixels) { lineSpacing_ = pixels; }
    // Every character still appearing goes through fn and is shown from now on.
    virtual void ForNew(FontFxCallback fn);
    // Every character goes through fn and starts vanishing; the clock goes back to 0.
    virtual void ForAll(FontFxCallback fn);
    // Forgets the text and releases every character; pen and end position stay.
    virtual void ClearText();
    // Every character back to the start of its appear phase.
    virtual bool ResetNodes();

    // The font sprite the text is laid out and drawn with (the owner keeps it in step when it
    // reloads its font).
    void SetFontSprite(FontSpriteHandle fontSprite) { fontSprite_ = fontSprite; }
    FontSpriteHandle GetFontSprite() const { return fontSprite_; }
    void SetFallbackFontSprite(FontSpriteHandle fontSprite) { fallbackSprite_ = fontSprite; }
    FontHandle GetFont() const { return font_; }
    float Time() const { return time_; }
    int EndX() const { return endX_; }
    int EndY() const { return endY_; }
    int PenX() const { return penX_; }
    int PenY() const { return penY_; }
    bool HasText() const { return hasText_; }
    // Everything shown since the last SetText (bounded, terminated).
    const char* FullText() const { return fullText_; }
    const CNodeList& Chars() const { return chars_; }
    int CharCount() const { return chars_.Count(); }

protected:
    FontFx() = default;

private:
    CFontFxChar* NewChar();
    // Places a glyph or image cell at the pen and wraps it; false when the layout must stop.
    bool PlaceGlyph(const char* ch, bool mayHang, const FontFxRect& r, int lineHeight);
    void PlaceCell(int cell, const FontFxRect& r, int lineHeight);
    void ApplyTag(const char* tag, const FontFxRect& r, int lineHeight);

    FontFxCallback appear_ = nullptr, show_ = nullptr, vanish_ = nullptr;
    FontHandle font_ = -1;
    FontFxRect cells_[kImageCells]{};
    std::string text_;              // the text given to the last SetText or AddText
    char fullText_[kFullTextBytes]{};
    int fullLength_ = 0;
    bool hasText_ = false;
    float time_ = 0.0f;
    float delay_ = 0.0f;
    int charSpacing_ = 0;
    int lineSpacing_ = 0;
    CNodeList chars_;
    int penX_ = 0, penY_ = 0;
    FontSpriteHandle fallbackSprite_ = -1;
    FontSpriteHandle fontSprite_ = -1;
    int endX_ = 0, endY_ = 0;
};

namespace FontFxText {

// The full-width form of the one-byte character at p (JIS X 0201 to JIS X 0208: ASCII to the
// full-width forms, a blank to the ideographic space, half-width katakana to katakana, merged
// with a following voiced or semi-voiced mark where such a character exists, anything else to
// the ideographic space). Writes two bytes to out and returns the bytes consumed (1 or 2).
int ToFullWidth(const char* p, char out[2]);

// The integer of an inline tag: from its third byte on, the first "-" or digit starts an
// optional minus and decimal digits, or "0x" and hexadecimal digits. False when there is none.
bool TagValue(const char* tag, int* value);

} // namespace FontFxText

namespace FontFxEffects {

// The user word of a character's effect block that keeps its spiral's radius (a float).
constexpr int kRadiusWord = 5;

// The appear phase the choice texts and the save-slot labels share: over n frames of 1/60 s a
// character fades in to the colour rgb while it shrinks from double size and circles once into
// its place on a spiral of radius 50 closing to 0, shifted down by shiftY. State 0 starts it,
// state 1 runs it, and the call after its last frame ends the phase (returns 1).
int SpiralIn(FontFxEffect* e, int n, uint32_t rgb, float shiftY);

} // namespace FontFxEffects
