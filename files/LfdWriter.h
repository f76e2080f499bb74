// The writer of LFD bitmap fonts: the header, the sheet names and the 65,536 glyph records.
// Used by tools/fontbuild and by the tests' fixtures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "files/KilnFontSprite.h"

namespace LfdWriter {

// A font file. glyphs must hold KilnFontSprite::kGlyphCount records; sheet names longer than
// 31 bytes are cut.
std::vector<uint8_t> Build(int fontSize, int sheetWidth, int sheetHeight, const std::vector<std::string>& sheetNames,
                           const LfdGlyph* glyphs);
// The same with any sheet count written in the header (for damaged fixtures).
std::vector<uint8_t> BuildWithCount(int fontSize, int sheetWidth, int sheetHeight,
                                    const std::vector<std::string>& sheetNames, const LfdGlyph* glyphs,
                                    int32_t sheetCount);

// A glyph table with every record missing (sheet -1).
std::vector<LfdGlyph> EmptyGlyphTable();

} // namespace LfdWriter
