// The message font of the end-to-end games: IPA Gothic at 24 pixels, made by the font maker for
// the characters of the given texts (UTF-8). False, with the reason, when it cannot be made.
#pragma once
#include "files/FontBuilder.h"
#include "platform/KilnFont.h"
#include "platform/ShiftJis.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace e2e {

template <typename Texts>
bool MakeMessageFont(const Texts& utf8Texts, FontBuilder::Result* result, std::string* error)
{
    FontBuilder::Options o;
    o.fontFile = KilnFont::FindFontFile(SJ("ＭＳ ゴシック"));
    if (o.fontFile.empty()) {
        *error = "IPA Gothic is not installed (scripts/deps.sh)";
        return false;
    }
    o.size = 24;
    o.sheetSide = 512;
    o.sheetPrefix = "msg";
    std::vector<uint16_t> codes;
    for (const char* t : utf8Texts)
        for (uint16_t c : FontBuilder::CodesOfText(SJ(t))) codes.push_back(c);
    return FontBuilder::Build(o, codes, result, error);
}

} // namespace e2e
