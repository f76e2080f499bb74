// The bitmap-font sprite table: LFD reading and checking, glyph sheets drawn from system fonts,
// the pen walk of DrawText and the per-sheet sprites that draw the quads.
#include "files/KilnFontSprite.h"

#include "files/KilnFile.h"
#include "platform/Kiln3D.h"
#include "platform/KilnFont.h"
#include "platform/KilnLog.h"
#include "platform/KilnMemory.h"
#include "platform/KilnSprite.h"
#include "platform/KilnTexture.h"
#include "platform/ShiftJis.h"
#include "platform/SlotTable.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kTagGlyphs = 0x4C464447; // "LFDG"

SlotTable<KilnFontSprite::Slot, KilnFontSprite::kMaxSlots> gSlots;

// Reading byte by byte works at any alignment and takes the file's little-endian order whatever
// the machine's. The bytes are widened to unsigned before shifting so the top one cannot overflow
// a signed int; FF FF FF FF gives -1.
int32_t ReadI32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

// Code of the character at p and its length (0 at the NUL); a lone lead byte is one byte.
uint16_t CharCode(const char* p, size_t* length)
{
    const size_t n = Sjis::CharLen(p);
    *length = n;
    // The casts to uint8_t matter where char is signed: 0x82 0xA0 must give 0x82A0, and a
    // sign-extended byte would spoil the code.
    if (n == 2) return uint16_t((uint8_t(p[0]) << 8) | uint8_t(p[1]));
    return n == 1 ? uint8_t(p[0]) : 0;
}

// The code is the index into the table. Null means the glyph is missing, or its sheet number is
// one the slot does not have, so callers can index the sprites with g->sheet.
const LfdGlyph* FindGlyph(const KilnFontSprite::Slot& s, uint16_t code)
{
    const LfdGlyph* g = &s.glyphs[code];
    return g->sheet >= 0 && g->sheet < s.sheetCount ? g : nullptr;
}

// The largest texture side the device takes.
int DeviceMaxSide()
{
    // OpenGL is asked only once the device is ready; before that, and when the query gives nothing
    // useful, the library's own limit stands. The device can lower the limit but not raise it.
    int side = KilnTexture::kMaxSide;
    if (Kiln3D::IsReady()) {
        GLint gl = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &gl);
        if (gl > 0 && gl < side) side = gl;
    }
    return side;
}

// A sheet texture from an image file found through the file layer (category 1), shared with
// any texture already made from the same file.
int SheetFromFile(const std::string& name, int format)
{
    const int found = KilnTexture::FindByName(name.c_str());
    if (found >= 0) {
        // FreeSlot releases each texture of its slot, so a shared texture needs a reference for
        // each font that uses it.
        KilnTexture::AddRef(found);
        return found;
    }
    void* data = nullptr;
    size_t size = 0;
    if (!KilnFile::Load(KilnFileTexture, name.c_str(), &data, &size)) return -1;
    const int texture = KilnTexture::CreateFromMemory(data, size, format, 0);
    KilnMemory::QuickFree(data);
    // The name is what FindByName looks up, so without it the next font with the same sheet file
    // would load it again.
    if (texture >= 0) KilnTexture::SetName(texture, name.c_str());
    return texture;
}

// Makes one sprite per sheet on the sheet's texture.
void MakeSprites(KilnFontSprite::Slot& s, int vertexCount, int sort)
{
    // Sprite i draws from texture i, so a glyph's sheet number selects both. sheetCount and the
    // textures must be set before this runs.
    for (int i = 0; i < s.sheetCount; ++i) {
        s.sprites[i] = KilnSprite::Create(vertexCount, 1, sort);
        KilnSprite::SetTexture(s.sprites[i], 0, s.textures[i]);
    }
}

// Takes a slot with a glyph table whose every record is missing; -1 (logged) when none.
int TakeSlotWithTable()
{
    const int slot = KilnFontSprite::TakeFreeSlot();
    if (slot < 0) {
        KilnLog::Error("%s", SJ("空きフォントスプライトが見つかりませんでした"));
        return -1;
    }
    auto* glyphs = static_cast<LfdGlyph*>(KILN_ALLOC(KilnFontSprite::kGlyphTableBytes, kTagGlyphs));
    if (!glyphs) {
        KilnLog::Error("%s", SJ("メモリ確保に失敗 空きメモリが不足している可能性があります"));
        KilnFontSprite::FreeSlot(slot);
        return -1;
    }
    // -1 in sheet is the mark of a missing glyph. BuildSheets also reads it as not drawn yet, so
    // it depends on this loop having run.
    for (int i = 0; i < KilnFontSprite::kGlyphCount; ++i) glyphs[i].sheet = -1;
    // From here the slot owns the table, and FreeSlot gives it back.
    gSlots.Get(slot)->glyphs = glyphs;
    return slot;
}

// The drawing arguments that LayoutText does not know, carried to QueueQuad through its user
// pointer. DrawText can keep this on its stack because the quads are delivered before LayoutText
// returns.
struct QueueTarget {
    const KilnFontSprite::Slot* slot;
    float depth;
    uint32_t colour;
};

void QueueQuad(const KilnFontSprite::GlyphQuad& q, void* user)
{
    const auto* t = static_cast<const QueueTarget*>(user);
    KilnSprite::DrawSquare(t->slot->sprites[q.sheet], &q.destination, t->depth, &q.source, t->colour, 1);
}

} // namespace

namespace KilnFontSprite {

// --- Parts without a device ------------------------------------------------------------------

const char* ParseLfd(const void* data, size_t size, LfdHeader* header, const char** names, const uint8_t** glyphs)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // The size is tested before the tag so that memcmp cannot read past a short buffer. The
    // returned messages are static text and must not be freed.
    if (!p || size < 4 || memcmp(p, "LFD\0", 4) != 0) return SJ("ＬＦＤファイルではありません");
    if (size < kLfdHeaderBytes) return SJ("ＬＦＤファイルが途中で切れています");
    LfdHeader h;
    h.fontSize = ReadI32(p + 4);
    h.sheetCount = ReadI32(p + 8);
    h.sheetWidth = ReadI32(p + 12);
    h.sheetHeight = ReadI32(p + 16);
    if (h.fontSize < 1 || h.fontSize > kMaxLfdFontSize) return SJ("ＬＦＤファイルのフォントサイズが不正です");
    // The count is limited before it is used to work out the needed size. Zero sheets are
    // accepted; CopyGlyphTable then marks every glyph missing.
    if (h.sheetCount < 0 || h.sheetCount > kMaxSheets) {
        static char text[96];
        snprintf(text, sizeof(text), SJ("シート数が%dを超えました"), kMaxSheets);
        return text;
    }
    // The file must hold the header, one fixed-length name per sheet and the full glyph table.
    // Extra bytes at the end are accepted.
    const uint64_t need = uint64_t(kLfdHeaderBytes) + uint64_t(kSheetNameBytes) * uint64_t(h.sheetCount) +
                          uint64_t(kGlyphTableBytes);
    if (uint64_t(size) < need) return SJ("ＬＦＤファイルが途中で切れています");
    if (header) *header = h;
    // names and glyphs point into the caller's data, not to copies, so the data must outlive their
    // use.
    if (names) *names = reinterpret_cast<const char*>(p + kLfdHeaderBytes);
    if (glyphs) *glyphs = p + kLfdHeaderBytes + kSheetNameBytes * size_t(h.sheetCount);
    return nullptr;
}

void CopyGlyphTable(const uint8_t* fileGlyphs, int sheetCount, LfdGlyph* out)
{
    for (int i = 0; i < kGlyphCount; ++i) {
        const uint8_t* r = fileGlyphs + size_t(i) * sizeof(LfdGlyph);
        LfdGlyph g;
        g.sheet = ReadI32(r);
        g.left = ReadI32(r + 4);
        g.top = ReadI32(r + 8);
        g.right = ReadI32(r + 12);
        g.bottom = ReadI32(r + 16);
        g.abcA = ReadI32(r + 20);
        g.abcB = ReadI32(r + 24);
        g.abcC = ReadI32(r + 28);
        // A sheet number outside the file's own count turns the whole record into a missing glyph.
        // LayoutText then needs to test only for a negative sheet, and QueueQuad can index the
        // sprites without a check of its own.
        if (g.sheet < 0 || g.sheet >= sheetCount) g = LfdGlyph{-1, 0, 0, 0, 0, 0, 0, 0};
        out[i] = g;
    }
}

void LayoutText(const LfdGlyph* glyphs, int fontSize, const char* text, int x, int y, QuadSink sink, void* user)
{
    // The pen moves by fixed steps, not by the glyph's widths. At font size 24 a tab adds 96, a
    // backspace takes back 24, a space or one-byte character adds 12, and a two-byte character
    // adds 24. A size of 25 still gives 12 for the half step, since it is divided as an integer.
    if (!glyphs || !text) return;
    const float size = float(fontSize);
    float pen = float(x);
    int64_t line = y; // wide enough for any number of line feeds
    size_t length = 0;
    for (const char* p = text; *p; p += length) {
        const uint16_t code = CharCode(p, &length);
        switch (code) {
        case 0x0A:
            pen = float(x);
            line += fontSize;
            continue;
        case 0x09: pen += 4.0f * size; continue;
        case 0x08: pen -= size; continue;
        case 0x20: pen += float(fontSize / 2); continue;
        default: break;
        }
        const LfdGlyph& g = glyphs[code];
        // A missing glyph leaves a gap of the full font size, even for a one-byte code.
        if (g.sheet < 0) {
            pen += size;
            continue;
        }
        GlyphQuad q;
        q.sheet = g.sheet;
        // Glyph boxes come from the file without a range check, so the subtraction is done in 64
        // bits, where two 32-bit values cannot overflow. Source and destination share w and h, so
        // the text is drawn at its own size.
        const float w = float(int64_t(g.right) - g.left), h = float(int64_t(g.bottom) - g.top);
        // Only the drawn position takes in abcA; the pen itself does not, so the offset of one
        // glyph does not add up along the line.
        q.destination = {float(std::trunc(pen) + g.abcA), float(line), w, h};
        q.source = {float(g.left), float(g.top), w, h};
        sink(q, user);
        pen += code > 0xFF ? size : float(fontSize / 2);
    }
}

void PlanSheetSize(size_t textBytes, int cell, int maxWidth, int maxHeight, int* width, int* height)
{
    // Looks for the smallest power of two whose square holds one cell per text byte. 100 bytes
    // with a cell of 26 need 67600 pixels; 256 x 256 is 65536 and too small, so the side is 512.
    // Two-byte characters count twice, which leaves room to spare. When the limits cut the side
    // down, BuildSheets spreads the glyphs over more sheets.
    const uint64_t n = uint64_t(textBytes) * uint64_t(cell) * uint64_t(cell);
    uint64_t p = 1;
    if (n > 1) {
        p = 2;
        while (p * p < n && p < (uint64_t(1) << 31)) p *= 2;
    }
    *width = int(p < uint64_t(maxWidth) ? p : uint64_t(maxWidth));
    *height = int(p < uint64_t(maxHeight) ? p : uint64_t(maxHeight));
}

void FontSheetPainter::Measure(uint16_t code, int* a, int* b, int* c)
{
    // These widths end up in the glyph record: BuildSheets sizes the box from b and stores all
    // three for LayoutText and GetGlyphWidths.
    KilnFont::AbcWidths w;
    KilnFont::GetCharWidth(font, code, &w);
    *a = w.a;
    *b = w.b;
    *c = w.c;
}

bool FontSheetPainter::AddSheet()
{
    // The empty sheet has the same white in its lower three bytes as the glyphs drawn on it, and
    // only the top byte differs. The text's own colour is given later, with each quad.
    sheets.emplace_back(size_t(width) * height, 0x00FFFFFFu);
    return true;
}

void FontSheetPainter::Draw(int sheet, int x, int y, uint16_t code)
{
    // The target is set again for each glyph, because the sheet can change between calls. The
    // sheet must already have been added with AddSheet.
    KilnFont::SetDestination(font, {sheets[size_t(sheet)].data(), width, height, width});
    KilnFont::Begin(font);
    if (antialias)
        KilnFont::DrawCharAntialias(font, x, y, 0xFFFFFFFFu, code);
    else
        KilnFont::DrawChar(font, x, y, 0xFFFFFFFFu, code);
    KilnFont::End(font);
}

int BuildSheets(const char* text, int fontSize, int sheetWidth, int sheetHeight, LfdGlyph* glyphs,
                SheetPainter& painter)
{
    // Every row has the same height, the font size plus a pixel above and below. Size 24 gives a
    // cell of 26, and a sheet 512 high then holds 19 rows.
    const int cell = fontSize + 2;
    // Rows are counted from the sheet's height, and the fill table holds one position per row.
    const int rows = cell > 0 ? sheetHeight / cell : 0;
    // fill[row] is the first free x in that row of the current sheet.
    std::vector<int> fill(size_t(rows > 0 ? rows : 0), 0);
    // The first sheet is made before the text is looked at, so null or empty text still gives one
    // blank sheet and a result of 1.
    if (!painter.AddSheet()) return -1;
    int sheets = 1;
    size_t length = 0;
    for (const char* p = text ? text : ""; *p; p += length) {
        const uint16_t code = CharCode(p, &length);
        // The table must come in with every sheet at -1; a record left at 0 or more would be
        // skipped as drawn.
        if (glyphs[code].sheet >= 0) continue; // drawn already: repeated characters take no room
        int a = 0, b = 0, c = 0;
        painter.Measure(code, &a, &b, &c);
        // A pixel of margin on each side keeps neighbouring glyphs apart. A negative b counts as
        // no width.
        const int w = (b > 0 ? b : 0) + 2;
        // This is the same strict width test as in the loop below, applied to an empty row. A
        // glyph that passes always fits at the start of a new sheet, so the loop is sure to end.
        if (rows == 0 || w >= sheetWidth) return -1; // would never fit on any sheet
        // Each glyph tries the rows from the top, so a narrow one can fill the end of a row that
        // was too short for a wide one. Earlier sheets are not tried again.
        for (int row = 0;;) {
            const int x = fill[size_t(row)];
            if (x + w < sheetWidth) {
                painter.Draw(sheets - 1, x + 1, row * cell + 1, code);
                // The box includes the margin, while drawing starts one pixel inside it. At size
                // 24 with b = 10, the first glyph is drawn at (1, 1), its box runs from (0, 0) to
                // (12, 26), and the next one starts at x = 12.
                glyphs[code] = LfdGlyph{sheets - 1, x, row * cell, x + w, row * cell + cell, a, b, c};
                fill[size_t(row)] = x + w;
                break;
            }
            if (++row < rows) continue;
            // The sheet is full: a new one, unless that would make the 32nd.
            if (sheets + 1 >= kMaxSheets || !painter.AddSheet()) return -1;
            ++sheets;
            row = 0;
            // The positions belong to the sheet just filled; the new one starts with empty rows.
            std::fill(fill.begin(), fill.end(), 0);
        }
    }
    return sheets;
}

// --- The table -------------------------------------------------------------------------------

bool Initialize()
{
    KilnLog::Heading("%s", SJ("KilnFontSpriteクラスの初期化"));
    KilnLog::Line("%s", SJ("フォントスプライト用メモリ確保"));
    KilnLog::Line(SJ("　　　最大フォントスプライト数 [ %u ]"), unsigned(kMaxSlots));
    gSlots.Clear();
    return true;
}

void Finalize()
{
    KilnLog::Heading("%s", SJ("KilnFontSpriteクラスの解放"));
    for (int i = 0; i < kMaxSlots; ++i) {
        // Unused slots are skipped so that the log names only fonts that were really freed.
        if (!gSlots.IsUsed(i)) continue;
        FreeSlot(i);
        KilnLog::Line("FontSprite Destroy [ No.%u ]", unsigned(i));
    }
}

void ClearSlot(int slot) { gSlots.Free(slot); }

// Also cleans up slots that are only partly built, as when CreateFromMemory or Create gives up
// midway. False means the slot was not in use, and Release then logs nothing.
bool FreeSlot(int slot)
{
    Slot* s = gSlots.Get(slot);
    if (!s) return false;
    KilnMemory::QuickFree(s->glyphs);
    // Runs over all kMaxSheets entries instead of sheetCount, which is still 0 in a slot that
    // failed early.
    for (int i = 0; i < kMaxSheets; ++i) {
        KilnSprite::Release(s->sprites[i]);
        KilnTexture::Release(s->textures[i]);
    }
    // Comes last, because the loop above still reads the sprites and textures from the slot.
    ClearSlot(slot);
    return true;
}

int TakeFreeSlot() { return gSlots.Alloc(); }

const Slot* GetSlot(int slot) { return gSlots.Get(slot); }

// --- Making font sprites -----------------------------------------------------------------------

int CreateFromFile(const char* file, const char* sheetSource, int textureFlag, int vertexCount, int sort)
{
    KilnLog::Line("KilnFontSprite::CreateFromFile : [ %s ] : ", file ? file : "");
    void* data = nullptr;
    size_t size = 0;
    if (!file || !KilnFile::Load(KilnFileFont, file, &data, &size)) {
        KilnLog::Error(SJ("ファイルの読み込みに失敗しました [ %s ]"), file ? file : "");
        return -1;
    }
    const int slot = CreateFromMemory(data, size, sheetSource, textureFlag, vertexCount, sort);
    // The file can go now: CreateFromMemory has copied the glyph table and used the sheet names.
    // It is freed whether or not a font was made.
    KilnMemory::QuickFree(data);
    if (slot >= 0) KilnLog::Line("Success");
    return slot;
}

int CreateFromMemory(const void* data, size_t size, const char* sheetSource, int textureFlag, int vertexCount,
                     int sort)
{
    const int slot = TakeSlotWithTable();
    if (slot < 0) return -1;
    Slot& s = *gSlots.Get(slot);
    LfdHeader header{};
    const char* names = nullptr;
    const uint8_t* fileGlyphs = nullptr;
    if (const char* error = ParseLfd(data, size, &header, &names, &fileGlyphs)) {
        KilnLog::Error("%s", error);
        FreeSlot(slot);
        return -1;
    }
    s.fontSize = header.fontSize;
    s.sheetCount = header.sheetCount;
    KilnLog::Line(SJ("シートサイズ [ %d x %d ]"), header.sheetWidth, header.sheetHeight);
    const int format = textureFlag ? 2 : 1;
    for (int i = 0; i < s.sheetCount; ++i) {
        // One byte longer than the field and zeroed, so a name that fills the field still ends in
        // a NUL.
        char name[kSheetNameBytes + 1] = {};
        memcpy(name, names + kSheetNameBytes * size_t(i), kSheetNameBytes); // names need not end in a NUL
        if (!sheetSource) continue;
        // A source that begins with a dot is a file extension: sheet font00 with ".png" is loaded
        // as font00.png. Anything else names a LAG archive that holds the sheets, and null leaves
        // the font without textures. A sheet file that cannot be loaded leaves -1 as its texture
        // and does not fail the font.
        if (sheetSource[0] == '.')
            s.textures[i] = SheetFromFile(std::string(name) + sheetSource, format);
        else
            s.textures[i] = KilnTexture::CreateFromLAG(sheetSource, name, format);
    }
    CopyGlyphTable(fileGlyphs, s.sheetCount, s.glyphs);
    MakeSprites(s, vertexCount, sort);
    KilnLog::Line(SJ("シート数 [ %d ]"), s.sheetCount);
    return slot;
}

int Create(const char* text, int textureFlag, int vertexCount, int font, int sort, bool antialias)
{
    KilnLog::Line("KilnFontSprite::Create");
    // The font's size is checked before a slot is taken, so these early returns have nothing to
    // give back.
    const int size = KilnFont::GetSize(font);
    if (size < 0) {
        KilnLog::Error("%s", SJ("無効なフォントハンドルです"));
        return -1;
    }
    if (size > kMaxSystemFontSize) {
        KilnLog::Error("%s", SJ("フォントサイズがでかすぎます"));
        return -1;
    }
    const int slot = TakeSlotWithTable();
    if (slot < 0) return -1;
    Slot& s = *gSlots.Get(slot);
    const int cell = size + 2;
    const int maxSide = DeviceMaxSide();
    PlanSheetSize(text ? strlen(text) : 0, cell, maxSide, maxSide, &s.sheetWidth, &s.sheetHeight);
    KilnLog::Line(SJ("シートサイズ [ %u x %u ] : "), unsigned(s.sheetWidth), unsigned(s.sheetHeight));
    s.fontSize = size;

    // The painter keeps the sheets as pixels in memory while BuildSheets works. Textures are made
    // from them only after the whole text has fitted, so a failure leaves no texture behind.
    FontSheetPainter painter;
    painter.font = font;
    painter.antialias = antialias;
    painter.width = s.sheetWidth;
    painter.height = s.sheetHeight;
    const int sheets = BuildSheets(text, size, s.sheetWidth, s.sheetHeight, s.glyphs, painter);
    if (sheets < 0) {
        KilnLog::Error(SJ("シート数が%dを超えました"), kMaxSheets);
        FreeSlot(slot);
        return -1;
    }
    // Must be set before MakeSprites, which creates as many sprites as sheetCount says.
    s.sheetCount = sheets;
    for (int i = 0; i < sheets; ++i)
        s.textures[i] = KilnTexture::CreateSheet(painter.sheets[size_t(i)].data(), s.sheetWidth, s.sheetHeight);
    MakeSprites(s, vertexCount, sort);
    KilnLog::Line(SJ("シート数 [ %d ]"), sheets);
    KilnLog::Line("Success");
    return slot;
}

void Release(int slot)
{
    // A release is no failure: a plain line, so it does not reach standard error with the errors.
    if (FreeSlot(slot)) KilnLog::Line("KilnFontSprite::Release : [ No.%u ]", unsigned(slot));
}

// --- Drawing ---------------------------------------------------------------------------------

void DrawText(int slot, const char* text, int x, int y, float depth, uint32_t colour)
{
    const Slot* s = gSlots.Get(slot);
    if (!s) return;
    // LayoutText turns the text into quads and hands each to QueueQuad, which passes it to the
    // sprite of the glyph's sheet.
    QueueTarget target{s, depth, colour};
    LayoutText(s->glyphs, s->fontSize, text, x, y, QueueQuad, &target);
}

int DrawCharTransform(int slot, const char* text, const RectF* rect, float depth, uint32_t colour, int angle,
                      float centreX, float centreY)
{
    const Slot* s = gSlots.Get(slot);
    if (!s || !text || !rect) return 0;
    size_t length = 0;
    const uint16_t code = CharCode(text, &length);
    if (length == 0) return 0;
    const LfdGlyph* g = FindGlyph(*s, code);
    // A missing glyph draws nothing but still returns its length, so a caller stepping through a
    // text moves on. Only an empty text or a missing argument or slot gives 0.
    if (!g) return int(length);
    // A glyph's box carries one pixel of margin on every side. The callers' rectangle is the
    // character's own (its black box + 1 by the cell + 1, from its top-left ink corner), so the
    // box is cut from inside the margin at that size: the glyph is drawn pixel for pixel rather
    // than squeezed, which with point sampling would drop whole rows and columns of its strokes.
    const float boxW = float(int64_t(g->right) - g->left), boxH = float(int64_t(g->bottom) - g->top);
    const RectF source{float(g->left) + 1.0f, float(g->top) + 1.0f, boxW > 1.0f ? boxW - 1.0f : boxW,
                       boxH > 1.0f ? boxH - 1.0f : boxH};
    // The box holds the ink alone; the ink stands the glyph's A width right of the character's
    // place, as DrawText puts it (in the rectangle's scale), so the glyphs of a line keep the
    // font's own spacing.
    const float scaleX = rect->w / float(g->abcB + 1 > 0 ? g->abcB + 1 : 1);
    // The rectangle's width stands for abcB + 1 pixels. With abcB = 11 and a rectangle 24 wide the
    // scale is 2, so an abcA of 3 moves the glyph 6 to the right.
    const RectF placed{rect->x + float(g->abcA) * scaleX, rect->y, rect->w, rect->h};
    // From here on the shifted rectangle is used, so centreX and centreY count from its corner,
    // not from the caller's.
    rect = &placed;
    if (angle == 0) {
        KilnSprite::DrawSquare(s->sprites[g->sheet], rect, depth, &source, colour, 1);
        return int(length);
    }
    // Turning a box about a point is turning it about its own centre and moving that centre.
    const double turn = double(angle) * (2.0 * M_PI / 65536.0);
    // A full turn is 65536 units. For a 10 x 20 rectangle at (0, 0) turned by 16384 about its
    // corner, the middle (5, 10) moves to (-10, 5), so the rectangle handed on starts at (-15,
    // -5).
    const double px = rect->x + centreX, py = rect->y + centreY;
    const double cx = rect->x + rect->w * 0.5 - px, cy = rect->y + rect->h * 0.5 - py;
    const double nx = px + cx * std::cos(turn) - cy * std::sin(turn);
    const double ny = py + cx * std::sin(turn) + cy * std::cos(turn);
    const RectF moved{float(nx - rect->w * 0.5), float(ny - rect->h * 0.5), rect->w, rect->h};
    KilnSprite::DrawRotate(s->sprites[g->sheet], &moved, depth, &source, colour, angle);
    return int(length);
}

int DrawChar(int slot, const char* text, const RectF* rect, float depth, uint32_t colour)
{
    // With angle 0 the transform returns before it uses the centre, so the zeros passed for it
    // have no effect.
    return DrawCharTransform(slot, text, rect, depth, colour, 0, 0.0f, 0.0f);
}

bool GetGlyphWidths(int slot, const char* text, int* a, int* b, int* c)
{
    const Slot* s = gSlots.Get(slot);
    if (!s) return false;
    // Null or empty text and a missing glyph all give three zeros and true. False is kept for a
    // slot that is not in use, and the outputs are then left untouched.
    size_t length = 0;
    const uint16_t code = text ? CharCode(text, &length) : 0;
    const LfdGlyph* g = length ? FindGlyph(*s, code) : nullptr;
    if (a) *a = g ? g->abcA : 0;
    if (b) *b = g ? g->abcB : 0;
    if (c) *c = g ? g->abcC : 0;
    return true;
}

int GetFontSize(int slot)
{
    const Slot* s = gSlots.Get(slot);
    return s ? s->fontSize : -1;
}

void ResetSprites(int slot)
{
    // One text can put quads on several sheets, so this call, CommitSprites and RenderSprites each
    // go through every sprite of the slot. A slot not in use is ignored.
    if (const Slot* s = gSlots.Get(slot))
        for (int i = 0; i < s->sheetCount; ++i) KilnSprite::ResetBuffer(s->sprites[i]);
}

void CommitSprites(int slot)
{
    if (const Slot* s = gSlots.Get(slot))
        for (int i = 0; i < s->sheetCount; ++i) KilnSprite::UpdateBuffer(s->sprites[i]);
}

void RenderSprites(int slot)
{
    if (const Slot* s = gSlots.Get(slot))
        for (int i = 0; i < s->sheetCount; ++i) KilnSprite::Draw(s->sprites[i]);
}

} // namespace KilnFontSprite
