// LFD bitmap-font writer.
#include "files/LfdWriter.h"

#include "platform/ShiftJis.h"

#include <cstring>

namespace {

// Serialises a font in one pass: the magic, four header numbers, the fixed-width sheet names and
// the whole glyph table, with numbers stored low byte first. The ordinary entry point only passes
// the real name count to the general one, which does all the writing.
void PutI32(std::vector<uint8_t>& out, int32_t v)
{
    const uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(u >> (8 * i)));
}

} // namespace

namespace LfdWriter {

std::vector<uint8_t> Build(int fontSize, int sheetWidth, int sheetHeight, const std::vector<std::string>& sheetNames,
                           const LfdGlyph* glyphs)
{
    return BuildWithCount(fontSize, sheetWidth, sheetHeight, sheetNames, glyphs, int32_t(sheetNames.size()));
}

// sheetCount reaches the header only; the number of name fields written follows sheetNames.
std::vector<uint8_t> BuildWithCount(int fontSize, int sheetWidth, int sheetHeight,
                                    const std::vector<std::string>& sheetNames, const LfdGlyph* glyphs,
                                    int32_t sheetCount)
{
    std::vector<uint8_t> out = {'L', 'F', 'D', 0};
    PutI32(out, fontSize);
    PutI32(out, sheetCount);
    PutI32(out, sheetWidth);
    PutI32(out, sheetHeight);
    for (const std::string& name : sheetNames) {
        char field[KilnFontSprite::kSheetNameBytes] = {};
        Sjis::CopyBounded(field, sizeof(field), name.c_str()); // cut names keep whole characters
        out.insert(out.end(), field, field + sizeof(field));
    }
    // Reserving the table's size up front spares repeated regrowth during the loop.
    out.reserve(out.size() + KilnFontSprite::kGlyphTableBytes);
    for (int i = 0; i < KilnFontSprite::kGlyphCount; ++i) {
        const LfdGlyph& g = glyphs[i];
        // This order is the record's layout in the file: eight numbers of 4 bytes, 32 bytes a
        // glyph.
        for (int32_t v : {g.sheet, g.left, g.top, g.right, g.bottom, g.abcA, g.abcB, g.abcC}) PutI32(out, v);
    }
    return out;
}

std::vector<LfdGlyph> EmptyGlyphTable()
{
    return std::vector<LfdGlyph>(KilnFontSprite::kGlyphCount, LfdGlyph{-1, 0, 0, 0, 0, 0, 0, 0});
}

} // namespace LfdWriter
