// FontFx: layout of a text into character nodes, the staggered character clock and phases, and
// the queuing of the characters into the font sprites.
#include "runtime/FontFx.h"

#include "platform/Kiln.h"
#include "platform/KilnMath.h"
#include "platform/ShiftJis.h"

#include "runtime/KilnAnimation.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// Turns Shift-JIS text into a list of character nodes with screen positions, then animates and
// queues them. SetText starts a new list and AddText extends it; both run Layout, which widens
// half-width bytes, obeys bracketed tags and moves a pen that is kept between calls. Update then
// gives each node its own delayed clock and lets a callback change its effect, moving it from
// phase 0 (appear) through 1 (show) and 2 (vanish) to 3 (finished). Draw reads the effects that
// Update or the phase methods left behind, so it comes after them, and Flush renders the font
// sprite last.
constexpr uint16_t kIdeographicSpace = 0x8140;

// Half-width katakana 0xA1-0xDF in their full-width forms.
constexpr uint16_t kKana[63] = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, 0x8342, 0x8344, 0x8346, 0x8348, 0x8383, 0x8385,
    0x8387, 0x8362, 0x815B, 0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A, 0x834C, 0x834E, 0x8350, 0x8352,
    0x8354, 0x8356, 0x8358, 0x835A, 0x835C, 0x835E, 0x8360, 0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B,
    0x836C, 0x836D, 0x836E, 0x8371, 0x8374, 0x8377, 0x837A, 0x837D, 0x837E, 0x8380, 0x8381, 0x8382, 0x8384,
    0x8386, 0x8388, 0x8389, 0x838A, 0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B,
};

// ASCII 0x21-0x7E in their full-width forms.
constexpr uint16_t kAscii[94] = {
    0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166, 0x8169, 0x816A, 0x8196, 0x817B, 0x8143, 0x817C,
    0x8144, 0x815E, 0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256, 0x8257, 0x8258, 0x8146,
    0x8147, 0x8183, 0x8181, 0x8184, 0x8148, 0x8197, 0x8260, 0x8261, 0x8262, 0x8263, 0x8264, 0x8265, 0x8266,
    0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E, 0x826F, 0x8270, 0x8271, 0x8272, 0x8273,
    0x8274, 0x8275, 0x8276, 0x8277, 0x8278, 0x8279, 0x816D, 0x815F, 0x816E, 0x814F, 0x8151, 0x814D, 0x8281,
    0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287, 0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E,
    0x828F, 0x8290, 0x8291, 0x8292, 0x8293, 0x8294, 0x8295, 0x8296, 0x8297, 0x8298, 0x8299, 0x829A, 0x816F,
    0x8162, 0x8170, 0x8160,
};

constexpr uint8_t kVoicedMark = 0xDE;
constexpr uint8_t kSemiVoicedMark = 0xDF;

// The voiced (mark 0xDE) or semi-voiced (0xDF) full-width form of half-width kana k, or 0.
uint16_t Voiced(uint8_t k, uint8_t mark)
{
    if (mark == kVoicedMark) {
        if (k == 0xB3) return 0x8394;                  // ｳﾞ
        // In Shift-JIS a voiced kana directly follows its plain form, and for the 0xCA-0xCE row
        // the semi-voiced form follows that. Thus 0xB6 is index 21, 0x834A, and with the mark
        // becomes 0x834B; 0xCA is 0x836E and becomes 0x836F or 0x8370.
        if (k >= 0xB6 && k <= 0xC4) return uint16_t(kKana[k - 0xA1] + 1); // ｶﾞ..ﾄﾞ
        if (k >= 0xCA && k <= 0xCE) return uint16_t(kKana[k - 0xA1] + 1); // ﾊﾞ..ﾎﾞ
    } else if (mark == kSemiVoicedMark) {
        if (k >= 0xCA && k <= 0xCE) return uint16_t(kKana[k - 0xA1] + 2); // ﾊﾟ..ﾎﾟ
    }
    return 0;
}

// The three closing marks that may hang past the right edge.
bool MayHang(const char* ch)
{
    const uint8_t a = uint8_t(ch[0]), b = uint8_t(ch[1]);
    return a == 0x81 && (b == 0x76 || b == 0x41 || b == 0x42); // 」 、 。
}

int Trunc(float v) { return static_cast<int>(v); }

} // namespace

namespace FontFxText {

// Writes exactly two bytes without a terminator and returns how many source bytes they stand for,
// by which the caller must advance. A byte outside both tables, such as a space or a control code,
// becomes the ideographic space.
int ToFullWidth(const char* p, char out[2])
{
    const uint8_t c = uint8_t(p[0]);
    uint16_t code = kIdeographicSpace;
    int used = 1;
    if (c >= 0x21 && c <= 0x7E) {
        code = kAscii[c - 0x21];
    } else if (c >= 0xA1 && c <= 0xDF) {
        code = kKana[c - 0xA1];
        // A kana and its mark merge into one character: 0xB6 0xDE gives 0x834B and uses two bytes.
        // A mark that cannot join the kana before it is left for the next call, which shows it as
        // a character of its own.
        if (c != kVoicedMark && c != kSemiVoicedMark && p[1] != 0) {
            if (const uint16_t v = Voiced(c, uint8_t(p[1]))) {
                code = v;
                used = 2;
            }
        }
    }
    out[0] = char(code >> 8);
    out[1] = char(code & 0xFF);
    return used;
}

// Reads the first number after the tag's letter. False leaves *value untouched, so callers act
// only on true.
bool TagValue(const char* tag, int* value)
{
    if (!tag[0] || !tag[1]) return false;
    // The second character counts as a separator and is never part of the number: "x=-12" gives
    // -12, while "x12" gives 2 and "x5" has no value.
    const char* p = tag + 2;
    while (*p && *p != '-' && !(*p >= '0' && *p <= '9')) ++p;
    if (!*p) return false;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    int64_t v = 0;
    bool digits = false;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        for (p += 2;; ++p) {
            const char d = *p;
            int n;
            if (d >= '0' && d <= '9') n = d - '0';
            else if (d >= 'a' && d <= 'f') n = d - 'a' + 10;
            else if (d >= 'A' && d <= 'F') n = d - 'A' + 10;
            else break;
            // Hexadecimal keeps its low 32 bits, which are later read as signed, so 0xFFFFFFFF
            // gives -1. Decimal stops at 0x7FFFFFFF instead, so a long run of digits cannot
            // overflow or change sign.
            v = (v * 16 + n) & 0xFFFFFFFF;
            digits = true;
        }
    } else {
        for (; *p >= '0' && *p <= '9'; ++p) {
            v = v * 10 + (*p - '0');
            if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
            digits = true;
        }
    }
    if (!digits) return false;
    const int64_t word = static_cast<int32_t>(static_cast<uint32_t>(v));
    // -0x80000000 has no positive twin in 32 bits: it stands at the largest value instead.
    *value = int(std::clamp<int64_t>(negative ? -word : word, INT32_MIN, INT32_MAX));
    return true;
}

} // namespace FontFxText

// The new object takes over fontSprite, which its destructor releases; for the font the destructor
// makes no call. Any callback may be null: characters then stay in that phase until a method such
// as AdvancePhase moves them.
FontFx* FontFx::Create(FontSpriteHandle fontSprite, FontHandle font, FontFxCallback appear, FontFxCallback show,
                       FontFxCallback vanish)
{
    FontFx* fx = new FontFx();
    fx->fontSprite_ = fontSprite;
    fx->font_ = font;
    fx->appear_ = appear;
    fx->show_ = show;
    fx->vanish_ = vanish;
    return fx;
}

FontFx::~FontFx()
{
    CRenderer::ReleaseFontSprite(fontSprite_);
    ClearText();
}

// Nodes go on the tail because a node's place in the list is its number in the stagger that Update
// and AdvancePhase compute.
CFontFxChar* FontFx::NewChar()
{
    CFontFxChar* node = new CFontFxChar();
    chars_.AddTail(node); // the list holds the node's one reference
    return node;
}

// Fills a node for one character and returns its advance, the sum of the three widths. The pen is
// left to the caller.
int FontFx::InitGlyphNode(CFontFxChar* node, const char* ch, int x, int y, int lineHeight)
{
    node->kind = CFontFxChar::Glyph;
    node->phase = 0;
    node->phaseStart = 0.0f;
    node->cell = -1;
    node->x = x;
    node->y = y;
    node->height = lineHeight;
    int a = 0, b = 0, c = 0;
    if (!CRenderer::GetGlyphWidths(fontSprite_, ch, &a, &b, &c)) a = b = c = 0;
    // A character without any width in this font becomes a fallback glyph, as wide as the font's
    // cell size, and Draw takes it from fallbackSprite_ instead.
    if (a + b + c == 0) {
        node->kind = CFontFxChar::FallbackGlyph;
        a = c = 0;
        CRenderer::GetFontCellSize(fontSprite_, &b);
    }
    node->widthA = a;
    node->widthB = b;
    node->widthC = c;
    node->effect = FontFxEffect{};
    node->effect.colour = 0xFFFFFFFF;
    // The character itself is kept in the effect, where Draw reads it, so code that replaces an
    // effect must carry these bytes over, as ResetNodes does.
    memcpy(node->effect.bytes, ch, Sjis::CharLen(ch) == 2 ? 2 : 1);
    return a + b + c;
}

int FontFx::InitTagNode(CFontFxChar* node, int cell, int x, int y, int lineHeight)
{
    // A cell number outside the table gives an empty rectangle: the node exists but has no size
    // and advances the pen by nothing but the spacing.
    const FontFxRect r = cell >= 0 && cell < kImageCells ? cells_[cell] : FontFxRect{};
    const int w = r.right - r.left, h = r.bottom - r.top;
    node->kind = CFontFxChar::ImageCell;
    node->phase = 0;
    node->phaseStart = 0.0f;
    node->cell = cell;
    node->x = x;
    // Centres the picture on the line: with a line height of 24, a picture 16 high starts 4 lower
    // and one 32 high starts 4 higher.
    node->y = y + (lineHeight - h) / 2;
    node->height = h;
    node->widthA = 0;
    node->widthB = w;
    node->widthC = 0;
    node->effect = FontFxEffect{};
    node->effect.colour = 0xFFFFFFFF;
    return w;
}

// Places one character and wraps it when the pen would reach the right edge. With the edge at 100,
// the pen at 90 and an advance of 24, the pen gets to 114, so the character moves to the next
// line. False means that no further line starts above the bottom, and Layout stops.
bool FontFx::PlaceGlyph(const char* ch, bool mayHang, const FontFxRect& r, int lineHeight)
{
    CFontFxChar* node = NewChar();
    const int advance = InitGlyphNode(node, ch, penX_, penY_, lineHeight);
    penX_ += advance + charSpacing_;
    // A hanging mark leaves the pen at or past the edge, so the next ordinary character wraps.
    if (mayHang || penX_ < r.right) return true;
    penX_ = r.left;
    penY_ += lineSpacing_ + lineHeight;
    if (penY_ >= r.bottom) return false; // the node stays where it was first placed
    node->x = penX_;
    node->y = penY_;
    // The edge is not tested again, so a character wider than the rectangle stays on its new line
    // instead of wrapping for ever.
    penX_ += advance + charSpacing_;
    return true;
}

void FontFx::PlaceCell(int cell, const FontFxRect& r, int lineHeight)
{
    CFontFxChar* node = NewChar();
    const int advance = InitTagNode(node, cell, penX_, penY_, lineHeight);
    penX_ += advance + charSpacing_;
    if (penX_ < r.right) return;
    const int x = r.left, y = penY_ + lineSpacing_ + lineHeight;
    if (y >= r.bottom) return; // stays where it was; the layout goes on
    penX_ = x;
    penY_ = y;
    // Filling the node again repeats the vertical centring for the new line, which copying the
    // pen's position into it would lose.
    InitTagNode(node, cell, penX_, penY_, lineHeight);
    penX_ += advance + charSpacing_;
}

namespace {

// A pen move never goes further than the screen is wide (or high) in either direction: a larger
// move shows the same (nothing on screen) and, repeated, would overflow the pen.
int ClampToExtent(int v, int extent)
{
    // std::clamp needs its lower bound not above its upper one, so a negative extent counts as 0
    // and allows no move.
    const int e = extent > 0 ? extent : 0;
    return std::clamp(v, -e, e);
}

} // namespace

// Only the tag's first letter selects the action; unknown letters and empty tags do nothing.
// Unlike a newline character in the text, "n" adds no lineSpacing_ and does not test the bottom
// edge.
void FontFx::ApplyTag(const char* tag, const FontFxRect& r, int lineHeight)
{
    int v = 0;
    switch (tag[0]) {
    case 'n':
        penX_ = r.left;
        penY_ += lineHeight + 2;
        break;
    case 't':
        if (FontFxText::TagValue(tag, &v)) PlaceCell(v, r, lineHeight);
        break;
    case 'x':
        if (FontFxText::TagValue(tag, &v)) penX_ += ClampToExtent(v, Kiln::GetScreenWidth());
        break;
    case 'y':
        if (FontFxText::TagValue(tag, &v)) penY_ += ClampToExtent(v, Kiln::GetScreenHeight());
        break;
    default:
        break;
    }
}

// Starts at the present pen position, not at the rectangle's corner, which is what lets AddText
// continue a line. The rectangle gives the wrap edges, or the whole screen when it is null.
// Returns the pen's final y.
int FontFx::Layout(const char* text, const FontFxRect* rect)
{
    const FontFxRect r = rect ? *rect : FontFxRect{0, 0, Kiln::GetScreenWidth(), Kiln::GetScreenHeight()};
    int lineHeight = 0;
    CRenderer::GetFontCellSize(fontSprite_, &lineHeight);
    const char* p = text ? text : "";
    while (*p) {
        const uint8_t c = uint8_t(*p);
        if (Sjis::IsLead(c)) {
            if (p[1] == 0) break; // a lone lead byte before the NUL shows nothing
            if (!PlaceGlyph(p, MayHang(p), r, lineHeight)) break;
            p += 2;
        } else if (c == '\n') {
            penX_ = r.left;
            penY_ += lineSpacing_ + lineHeight + 2;
            ++p;
            if (penY_ >= r.bottom) break;
        } else if (c == '[') {
            // The tag runs to the next "]"; without one the rest of the text is not read.
            const char* q = p + 1;
            while (*q && *q != ']') q += Sjis::CharLen(q);
            if (!*q) break;
            char tag[kMaxTagBytes + 1] = {};
            const size_t length = size_t(q - (p + 1));
            // A tag longer than the buffer is cut for ApplyTag, but reading still resumes after
            // its closing bracket. The scan above steps by whole characters because 0x5D, the
            // bracket's code, can also be the second byte of a Shift-JIS character.
            memcpy(tag, p + 1, length < sizeof tag - 1 ? length : sizeof tag - 1);
            ApplyTag(tag, r, lineHeight);
            p = q + 1;
        } else {
            char full[3] = {};
            const int used = FontFxText::ToFullWidth(p, full);
            if (!PlaceGlyph(full, false, r, lineHeight)) break;
            p += used;
        }
    }
    // A pen left at or past the edge, for instance by a hanging mark, is moved to a new line so
    // that the stored end position lies inside. The step is a fixed 24, whatever the font's line
    // height.
    if (penX_ >= r.right) {
        penX_ = r.left;
        penY_ += 24;
    }
    endX_ = penX_;
    endY_ = penY_;
    return penY_;
}

// Replaces everything: old nodes are released and the pen returns to the rectangle's corner, but
// time_ keeps its value. The text must not point into this object's own buffers, since ClearText
// empties them before it is copied.
void FontFx::SetText(const char* text, const FontFxRect& rect)
{
    ResetNodes();
    ClearText();
    text_ = text ? text : "";
    fullLength_ = int(Sjis::CopyBounded(fullText_, sizeof fullText_, text_.c_str()));
    hasText_ = true;
    if (fontSprite_ == -1) fontSprite_ = fallbackSprite_;
    penX_ = rect.left;
    penY_ = rect.top;
    Layout(text_.c_str(), &rect);
}

void FontFx::AddText(const char* text, const FontFxRect& rect)
{
    if (!hasText_) {
        SetText(text, rect);
        return;
    }
    text_ = text ? text : "";
    // text_ holds only the newest piece, while fullText_ gathers them all in the room that
    // remains. When that is full the record is cut, but the layout is not, as it reads text_.
    fullLength_ += int(Sjis::CopyBounded(fullText_ + fullLength_, sizeof fullText_ - fullLength_, text_.c_str()));
    Layout(text_.c_str(), &rect);
}

// Layout copies a cell's size into its node, so a rectangle set here affects only tags laid out
// afterwards.
void FontFx::SetTagRect(int cell, const FontFxRect& rect)
{
    if (cell >= 0 && cell < kImageCells) cells_[cell] = rect;
}

void FontFx::Update()
{
    int k = 0;
    for (CListNode* n = chars_.First(); n; n = n->Next(), ++k) {
        CFontFxChar* ch = static_cast<CFontFxChar*>(n);
        // Each character runs delay_ behind the one before it, image cells included. At time 0.5
        // with a delay of 0.1, character 3 is at 0.2 while character 6 is at -0.1 and still waits.
        const float clock = time_ - float(k) * delay_;
        if (ch->phase >= 3 || clock < 0.0f) continue;
        ch->effect.time = clock - ch->phaseStart;
        ch->started = true;
        const FontFxCallback fn = ch->phase == 0 ? appear_ : ch->phase == 1 ? show_ : vanish_;
        // A nonzero result ends the phase. Storing the clock as the new start makes the next
        // callback count its time from there.
        if (fn && fn(&ch->effect)) {
            ++ch->phase;
            ch->phaseStart = clock;
        }
    }
}

void FontFx::Draw()
{
    for (CListNode* n = chars_.First(); n; n = n->Next()) {
        const CFontFxChar* ch = static_cast<const CFontFxChar*>(n);
        // A character that has not started has had no effect computed yet, so drawing it would
        // show it before its turn.
        if (ch->phase >= 3 || !ch->started || ch->kind == CFontFxChar::ImageCell) continue;
        const FontFxEffect& e = ch->effect;
        const int ox = Trunc(e.offsetX), oy = Trunc(e.offsetY);
        const int w = ch->widthB, h = ch->height;
        // Scaling works about the character's centre. For a width of 24, no offset and scale 2,
        // the centre is 12, left is -12 and right is 36, and the rectangle becomes 49 wide because
        // both ends count.
        const int cx = ox + w / 2, cy = oy + h / 2;
        const int left = Trunc(float(cx) + float(ox - cx) * e.scaleX) + ch->x;
        const int right = Trunc(float(cx) + float(ox + w - cx) * e.scaleX) + ch->x;
        const int top = Trunc(float(cy) + float(oy - cy) * e.scaleY) + ch->y;
        const int bottom = Trunc(float(cy) + float(oy + h - cy) * e.scaleY) + ch->y;
        const RectF dest{float(left), float(top), float(right - left + 1), float(bottom - top + 1)};
        char bytes[5] = {};
        memcpy(bytes, e.bytes, 4);
        if (ch->kind == CFontFxChar::Glyph) {
            CRenderer::DrawChar(fontSprite_, bytes, &dest, 32767.0f, e.colour);
        } else if (fallbackSprite_ != -1) {
            const float hx = float(w / 2), hy = float(h / 2);
            RectF shadow = dest;
            shadow.x += 1.0f;
            shadow.y += 1.0f;
            // The shadow keeps the character's alpha but is black, so it fades along with it. It
            // is queued first so that the character lies over it.
            CRenderer::DrawCharRotated(fallbackSprite_, bytes, &shadow, 32767.0f, e.colour & 0xFF000000, e.rotation,
                                       hx, hy);
            CRenderer::DrawCharRotated(fallbackSprite_, bytes, &dest, 32767.0f, e.colour, e.rotation, hx, hy);
        }
    }
}

// Renders fontSprite_ alone; what Draw queued into a different fallbackSprite_ is not rendered by
// this call.
void FontFx::Flush() { CRenderer::RenderFontSprite(fontSprite_); }

// True for an empty list as well, so a text without characters counts as being in whichever phase
// is asked for.
bool FontFx::AllInPhase(int phase) const
{
    for (const CListNode* n = chars_.First(); n; n = n->Next())
        if (static_cast<const CFontFxChar*>(n)->phase != phase) return false;
    return true;
}

void FontFx::AdvancePhase(int phase)
{
    int k = 0;
    for (CListNode* n = chars_.First(); n; n = n->Next(), ++k) {
        CFontFxChar* ch = static_cast<CFontFxChar*>(n);
        if (ch->phase != phase) continue;
        // The start may be negative for a character whose turn has not come. Character 6 in the
        // example of Update gets -0.1, so when its clock reaches 0 its effect time is already 0.1.
        ch->phaseStart = time_ - float(k) * delay_;
        ch->effect.time = 0.0f;
        ch->phase = phase + 1;
        ch->started = true;
    }
}

// Skips the appear phase for characters still in it: fn is applied once, its result is ignored,
// and they are drawable at once. Characters already further on are untouched, so text added later
// can be shown without disturbing the rest.
void FontFx::ForNew(FontFxCallback fn)
{
    for (CListNode* n = chars_.First(); n; n = n->Next()) {
        CFontFxChar* ch = static_cast<CFontFxChar*>(n);
        if (ch->phase != 0) continue;
        if (fn) fn(&ch->effect);
        ch->phase = 1;
        ch->started = true;
    }
}

// Puts every character into the vanish phase, even finished ones.
void FontFx::ForAll(FontFxCallback fn)
{
    for (CListNode* n = chars_.First(); n; n = n->Next()) {
        CFontFxChar* ch = static_cast<CFontFxChar*>(n);
        ch->effect.time = 0.0f;
        if (fn) fn(&ch->effect);
        ch->phase = 2;
        ch->started = true;
    }
    // With the clock back at 0 the stagger starts again from the first character; the later ones
    // wait for their turn.
    time_ = 0.0f;
}

// Clearing hasText_ makes the next AddText act as SetText, which puts the pen back at its
// rectangle's corner.
void FontFx::ClearText()
{
    text_.clear();
    text_.shrink_to_fit();
    fullText_[0] = 0;
    fullLength_ = 0;
    hasText_ = false;
    chars_.ReleaseAll();
}

// Makes the same characters ready to appear again without a new layout: positions and widths stay,
// and they are hidden until Update reaches them. Colour and character bytes are saved around the
// reset because both live in the effect.
bool FontFx::ResetNodes()
{
    for (CListNode* n = chars_.First(); n; n = n->Next()) {
        CFontFxChar* ch = static_cast<CFontFxChar*>(n);
        ch->phase = 0;
        ch->phaseStart = 0.0f;
        ch->started = false;
        const uint32_t colour = ch->effect.colour;
        char bytes[4];
        memcpy(bytes, ch->effect.bytes, 4);
        ch->effect = FontFxEffect{};
        ch->effect.colour = colour;
        memcpy(ch->effect.bytes, bytes, 4);
    }
    return true;
}

namespace FontFxEffects {

// A callback for one phase. State 0 sets an invisible start, state 1 moves the character, and the
// call after the last frame returns 1, so the final pose can be drawn before the phase changes.
// That call also puts the state back to 0 for the next callback.
int SpiralIn(FontFxEffect* e, int n, uint32_t rgb, float shiftY)
{
    switch (e->state) {
    case 0:
        e->rotation = 0;
        e->scaleX = e->scaleY = 1.0f;
        e->offsetX = e->offsetY = 0.0f;
        e->alpha = 0;
        e->colour = 0x00FFFFFF;
        e->state = 1;
        return 0;
    case 1: {
        // The frame comes from the elapsed time, not from the number of calls, so the speed does
        // not depend on how often Update runs. With n 30, a time of 0.25 gives frame 15, half a
        // turn.
        e->frame = static_cast<int>(e->time * 60.0f);
        if (e->frame >= n) {
            e->frame = n;
            e->state = 2;
        }
        e->alpha = static_cast<int>(KilnAnimation::Decelerate(0.0f, 255.0f, n, e->frame));
        e->colour = uint32_t(e->alpha) << 24 | (rgb & 0xFFFFFF);
        e->scaleX = e->scaleY = KilnAnimation::Accelerate(2.0f, 1.0f, n, e->frame);
        const float radius = KilnAnimation::Decelerate(50.0f, 0.0f, n, e->frame);
        e->user[kRadiusWord] = std::bit_cast<int32_t>(radius);
        e->rotation = static_cast<int>(KilnAnimation::Linear(0.0f, 65536.0f, n, e->frame));
        // The full turn of 65536 becomes 0 in 16 bits. The radius is 0 by then too, so the
        // character ends at its own x and shiftY away from its laid-out y.
        const auto angle = static_cast<uint16_t>(e->rotation);
        e->offsetX = KilnMath::Cos(angle) * radius;
        e->offsetY = KilnMath::Sin(angle) * radius + shiftY;
        return 0;
    }
    default:
        e->state = 0;
        e->frame = 0;
        return 1;
    }
}

} // namespace FontFxEffects
