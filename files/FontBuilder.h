// The maker of bitmap fonts: draws a character set from a TrueType face onto glyph sheets and
// writes them as an LFD font with its LAG glyph archive. tools/fontbuild is its command line;
// the tests make their font fixtures with it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace FontBuilder {

struct Options {
    std::string fontFile;     // a TrueType/OpenType file (OS path)
    int size = 24;            // em height in pixels: the font size of the LFD file
    int weight = 400;         // 700 and up emboldened
    bool antialias = true;
    int sheetSide = 1024;     // sheets are sheetSide x sheetSide
    std::string sheetPrefix;  // sheet names: prefix + two digits (lower-case, at most 13 bytes)
    uint32_t pixelFormat = 5; // LAG pixel format of the sheets (0-7)
};

struct Result {
    std::vector<uint8_t> lfd;
    std::vector<uint8_t> lag;
    int glyphCount = 0;
    int sheetCount = 0;
    std::vector<uint16_t> missing; // codes the face has no glyph for (left out)
};

// The font file for --face: a path (anything with a "/" or a font file's extension, or an
// existing file) must name a readable regular file; otherwise a face name (UTF-8: one of the
// system's face names, or a fontconfig family) must match an installed face by its family,
// full or PostScript name. "" with a reason in *error when it does not: fontconfig's nearest
// face would silently give a different font.
std::string FaceFile(const std::string& face, std::string* error);

// Builds the font for the codes (Shift-JIS: lead x 256 + trail, or the byte; control codes and
// the space are skipped: the pen rules handle them). False with a message on failure.
bool Build(const Options& options, const std::vector<uint16_t>& codes, Result* result, std::string* error);

// Named character sets: "ascii" (0x21-0x7E), "digits", "kana" (half-width katakana 0xA1-0xDF),
// "jis0208" (every two-byte code of the code page's JIS X 0208 rows that has a character),
// "cp932" (every two-byte code of the code page that has a character, the NEC and IBM rows too).
// Empty for an unknown name.
std::vector<uint16_t> CharacterSet(const std::string& name);
// The distinct codes of a Shift-JIS text, in order of first appearance.
std::vector<uint16_t> CodesOfText(const std::string& sjis);

} // namespace FontBuilder
