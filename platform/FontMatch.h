// FontMatch: the font files that stand in for the system's face names on this machine. The
// system's Japanese face names, in their full-width or ASCII spelling, map to the IPA faces;
// any other name goes to fontconfig, which is asked for a face with Japanese glyphs so that a
// face the machine lacks never falls back to one without kana (an installed face is kept).
#pragma once
#include <string>

namespace FontMatch {

// The installed family that stands in for a system face name (UTF-8), or null for other names.
const char* InstalledFamily(const std::string& utf8Name);

// The file of the face fontconfig gives for a family name (UTF-8), or "" when it gives none.
std::string FileOf(const char* family);

} // namespace FontMatch
