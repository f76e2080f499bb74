// Bitmap-font maker: glyph sheets from a TrueType face, packed like the system-font sheets,
// written as LFD + LAG.
#include "files/FontBuilder.h"

#include "files/KilnFontSprite.h"
#include "files/LagWriter.h"
#include "files/LfdWriter.h"
#include "platform/FontMatch.h"
#include "platform/KilnFont.h"
#include "platform/ShiftJis.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

namespace {

// Written in lower case with the dot, because LooksLikePath lowers the face name before comparing
// its end with these.
const char* const kFontExtensions[] = {".ttf", ".ttc", ".otf", ".otc", ".pfb", ".pfa", ".woff", ".woff2"};

// Blanks and control codes have no picture to draw; Build passes over them without reporting them
// as missing.
bool Skipped(uint16_t code) { return code <= 0x20 || code == 0x7F; }

// A slash anywhere or a known extension at the end marks a path, so "Gothic.TTF" counts as one
// while a bare ".ttf" does not: something must stand before the extension. FaceFile uses this to
// report a missing font file as such instead of searching the installed faces for it.
bool LooksLikePath(const std::string& face)
{
    if (face.find('/') != std::string::npos) return true;
    std::string lower = face;
    for (char& c : lower) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const char* ext : kFontExtensions) {
        const size_t n = strlen(ext);
        if (lower.size() > n && lower.compare(lower.size() - n, n, ext) == 0) return true;
    }
    return false;
}

// Family names compare as fontconfig compares them: ignoring ASCII case and blanks.
bool SameName(const char* a, const char* b)
{
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    for (;;) {
        while (*a == ' ') ++a;
        while (*b == ' ') ++b;
        // Blanks are already skipped on both sides, so the names must end together: "Noto Sans "
        // equals "notosans", but "Noto" does not equal "Noto Sans".
        if (!*a || !*b) return !*a && !*b;
        if (fold(static_cast<unsigned char>(*a++)) != fold(static_cast<unsigned char>(*b++))) return false;
    }
}

// True when one of the match's names of kind (family, full name, ...) is the wanted one.
bool HasName(FcPattern* match, const char* kind, const FcChar8* wanted)
{
    FcChar8* name = nullptr;
    // A face can carry several names of one kind, for example one per language; the index runs
    // until fontconfig has no more. The strings belong to the pattern and are not freed here.
    for (int i = 0; FcPatternGetString(match, kind, i, &name) == FcResultMatch; ++i)
        if (name && SameName(reinterpret_cast<const char*>(name), reinterpret_cast<const char*>(wanted))) return true;
    return false;
}

// The file of the installed face named family (fontconfig syntax: "Family:style"), or "" with
// the face fontconfig would have offered instead in *nearest.
std::string InstalledFaceFile(const std::string& family, std::string* nearest)
{
    std::string file;
    if (!FcInit()) return file;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
    if (!pattern) return file;
    FcChar8* wanted = nullptr;
    FcChar8* wantedCopy = nullptr;
    // The requested family is copied before the substitutions below, which edit the pattern's
    // family list and could put another name first. A request without a family leaves the copy
    // null, and then no file is accepted.
    if (FcPatternGetString(pattern, FC_FAMILY, 0, &wanted) == FcResultMatch && wanted) wantedCopy = FcStrCopy(wanted);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // fontconfig answers with its closest face even when the wanted one is not installed, so a
    // match alone proves nothing; the name check below decides.
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* path = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
        FcChar8* offered = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &offered) == FcResultMatch && offered)
            *nearest = reinterpret_cast<const char*>(offered);
        // The full and PostScript names count too, since a face may be asked for by either instead
        // of its family.
        if (wantedCopy && (HasName(match, FC_FAMILY, wantedCopy) || HasName(match, FC_FULLNAME, wantedCopy) ||
                           HasName(match, FC_POSTSCRIPT_NAME, wantedCopy)))
            file = reinterpret_cast<const char*>(path);
    }
    // The path and the offered name point into the match; both were copied into strings before it
    // is destroyed.
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    FcStrFree(wantedCopy);
    return file;
}

} // namespace

namespace FontBuilder {

// An existing file wins over an installed face of the same name. On failure the result is empty
// and the reason goes to error, which may be null.
std::string FaceFile(const std::string& face, std::string* error)
{
    auto fail = [error](const std::string& text) {
        if (error) *error = text;
        return std::string();
    };
    if (face.empty()) return fail("no face given");
    struct stat st {};
    const bool exists = stat(face.c_str(), &st) == 0;
    if (exists || LooksLikePath(face)) {
        if (!exists) return fail("cannot open the font file " + face + ": " + strerror(errno));
        if (!S_ISREG(st.st_mode)) return fail(face + " is not a font file");
        return face;
    }
    const char* installed = FontMatch::InstalledFamily(face);
    const std::string family = installed ? installed : face;
    std::string nearest;
    const std::string file = InstalledFaceFile(family, &nearest);
    if (!file.empty()) return file;
    std::string text = "no installed face is named \"" + face + "\"";
    if (installed) text += " (it stands for " + family + ")";
    if (!nearest.empty()) text += "; the nearest is " + nearest;
    return fail(text);
}

// The codes come in ascending order; an unknown set name gives an empty list.
std::vector<uint16_t> CharacterSet(const std::string& name)
{
    std::vector<uint16_t> codes;
    if (name == "ascii") {
        for (uint16_t c = 0x21; c <= 0x7E; ++c) codes.push_back(c);
    } else if (name == "digits") {
        for (uint16_t c = '0'; c <= '9'; ++c) codes.push_back(c);
    } else if (name == "kana") {
        // The half-width katakana and their punctuation, one byte each in Shift-JIS.
        for (uint16_t c = 0xA1; c <= 0xDF; ++c) codes.push_back(c);
    } else if (name == "cp932") {
        // Every two-byte character of the code page: JIS X 0208 with the NEC rows (0x87: ①, ㎝,
        // Ⅲ), the NEC-selected IBM rows (0xED, 0xEE) and the IBM rows (0xFA-0xFC: 髙, 﨑). The
        // user-defined rows (0xF0-0xF9) hold no character any face draws.
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
            // 0xA0-0xDF do not lead a two-byte character, so the lead range has a gap there.
            if ((lead > 0x9F && lead < 0xE0) || (lead >= 0xF0 && lead <= 0xF9)) continue;
            for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
                if (trail == 0x7F) continue;
                const uint16_t code = uint16_t(lead << 8 | trail);
                // Pairs that map to no Unicode character are unassigned and left out.
                if (KilnFont::ToUnicode(code) != 0) codes.push_back(code);
            }
        }
    } else if (name == "jis0208") {
        // Rows 1-84 of JIS X 0208: leads 0x81-0x84 and 0x88-0x9F, 0xE0-0xEA (not the NEC and IBM
        // extensions of 0x87 and 0xED-0xFC).
        for (unsigned lead = 0x81; lead <= 0xEA; ++lead) {
            if ((lead > 0x84 && lead < 0x88) || (lead > 0x9F && lead < 0xE0)) continue;
            for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
                if (trail == 0x7F) continue;
                const uint16_t code = uint16_t(lead << 8 | trail);
                if (KilnFont::ToUnicode(code) != 0) codes.push_back(code);
            }
        }
    }
    return codes;
}

// Each character is kept once, in order of first appearance; the text ends at its first zero byte.
std::vector<uint16_t> CodesOfText(const std::string& sjis)
{
    std::vector<uint16_t> codes;
    std::set<uint16_t> seen;
    for (const char* p = sjis.c_str(); *p; p = Sjis::Next(p)) {
        const size_t n = Sjis::CharLen(p);
        // The casts stop a signed char from spreading its sign into the high byte: 0x82 0xA0
        // becomes 0x82A0, and the single byte 0xB1 becomes 0x00B1.
        const uint16_t code = n == 2 ? uint16_t(uint8_t(p[0]) << 8 | uint8_t(p[1])) : uint8_t(p[0]);
        if (seen.insert(code).second) codes.push_back(code);
    }
    return codes;
}

// The options are checked and the face opened before result is touched, so those failures leave it
// as it was; a later failure leaves it partly filled.
bool Build(const Options& options, const std::vector<uint16_t>& codes, Result* result, std::string* error)
{
    auto fail = [error](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    if (options.size < 1 || options.size > 256) return fail("size must be 1-256");
    if (options.sheetSide < options.size + 4 || options.sheetSide > 16384) return fail("bad sheet size");
    // Thirteen bytes, two sheet digits and the closing zero exactly fill the 16-byte name buffer
    // below.
    if (options.sheetPrefix.empty() || options.sheetPrefix.size() > 13) return fail("sheet prefix must be 1-13 bytes");
    if (options.pixelFormat > 7) return fail("pixel format must be 0-7");
    const int font = KilnFont::CreateFromFile(options.fontFile.c_str(), options.size, options.weight, false);
    if (font < 0) return fail("cannot open the face " + options.fontFile);

    *result = Result{};
    std::string text; // the codes the face has, as Shift-JIS text for the sheet packer
    for (uint16_t code : codes) {
        if (Skipped(code)) continue;
        if (!KilnFont::HasGlyph(font, code)) {
            result->missing.push_back(code);
            continue;
        }
        // Lead byte first, as the packer reads Shift-JIS: 0x82A0 is added as 0x82 0xA0, while 0x41
        // is added as one byte.
        if (code > 0xFF) text += char(code >> 8);
        text += char(code & 0xFF);
    }
    std::vector<LfdGlyph> glyphs = LfdWriter::EmptyGlyphTable();
    KilnFontSprite::FontSheetPainter painter;
    painter.font = font;
    painter.antialias = options.antialias;
    painter.width = painter.height = options.sheetSide;
    const int sheets =
        KilnFontSprite::BuildSheets(text.c_str(), options.size, options.sheetSide, options.sheetSide, glyphs.data(), painter);
    // Released before the result is tested, so the failure return does not leak the font; the
    // finished pixels stay in the painter.
    KilnFont::Release(font);
    if (sheets < 0) return fail("the characters need more than 31 sheets; use larger sheets");

    std::vector<std::string> names;
    result->lag = LagWriter::NewArchive();
    for (int i = 0; i < sheets; ++i) {
        char name[16];
        snprintf(name, sizeof(name), "%s%02d", options.sheetPrefix.c_str(), i);
        // The same lower-case name goes into the archive and the LFD's sheet list, so the two
        // agree: prefix "Menu" gives "menu00", "menu01".
        std::string lower = name;
        for (char& c : lower) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        names.push_back(lower);
        const std::vector<uint32_t>& px = painter.sheets[size_t(i)];
        const std::vector<uint8_t> bytes = LagWriter::FromBgra(options.pixelFormat, px.data(), px.size());
        if (!LagWriter::AddImage(result->lag, lower.c_str(), uint32_t(options.sheetSide), uint32_t(options.sheetSide),
                                 options.pixelFormat, bytes.data(), bytes.size()))
            return fail("cannot store sheet " + lower);
    }
    result->lfd = LfdWriter::Build(options.size, options.sheetSide, options.sheetSide, names, glyphs.data());
    result->sheetCount = sheets;
    // Only glyphs given a sheet are counted; a negative sheet marks an unused table entry.
    result->glyphCount = int(std::count_if(glyphs.begin(), glyphs.end(), [](const LfdGlyph& g) { return g.sheet >= 0; }));
    return true;
}

} // namespace FontBuilder
