// The face-name table and the fontconfig lookup shared by the system fonts and the software
// text drawer.
#include "platform/FontMatch.h"

#include <fontconfig/fontconfig.h>

namespace {

struct FaceAlias {
    const char* system; // UTF-8
    const char* installed;
};
const FaceAlias kFaceAliases[] = {
    {"ＭＳ ゴシック", "IPAGothic"},  {"ＭＳ Ｐゴシック", "IPAPGothic"}, {"ＭＳ ＵＩ Gothic", "IPAPGothic"},
    {"ＭＳ 明朝", "IPAMincho"},      {"ＭＳ Ｐ明朝", "IPAPMincho"},     {"MS Gothic", "IPAGothic"},
    {"MS PGothic", "IPAPGothic"},    {"MS UI Gothic", "IPAPGothic"},    {"MS Mincho", "IPAMincho"},
    {"MS PMincho", "IPAPMincho"},
};

} // namespace

namespace FontMatch {

// Names are compared whole and byte for byte, so "MS Gothic" gives "IPAGothic" but "ms gothic"
// gives null. The result points at a string literal, so the caller frees nothing.
const char* InstalledFamily(const std::string& utf8Name)
{
    for (const FaceAlias& alias : kFaceAliases)
        if (utf8Name == alias.system) return alias.installed;
    return nullptr;
}

std::string FileOf(const char* family)
{
    std::string file;
    // FcInit does nothing once the configuration is loaded, so repeating it on each lookup is
    // cheap.
    if (!family || !FcInit()) return file;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    if (!pattern) return file;
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    // Both substitutions must come before FcFontMatch: first the configuration's rules, then
    // defaults for properties still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* path = nullptr;
    // The path string belongs to match, so it is copied into file before match is destroyed.
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
        file = reinterpret_cast<const char*>(path);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return file;
}

} // namespace FontMatch
