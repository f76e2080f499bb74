// fontbuild: makes an LFD bitmap font and its LAG glyph archive from a TrueType face.
//
//   fontbuild --out fonts/sablewick --size 24 --charset ascii,kana,cp932
//   fontbuild --out fonts/number --size 24 --charset digits --chars "：／"
//
// --face names a font file or a face name for fontconfig (default "ＭＳ ゴシック", i.e. IPA
// Gothic). --charset takes a comma list of ascii, digits, kana, jis0208, cp932; --chars a UTF-8 text and
// --text-file a UTF-8 file whose characters are added. Writes <out>.lfd and <out>.lag; the sheets
// are named after the last part of --out (or --prefix).
#include "files/AtomicFile.h"
#include "files/FontBuilder.h"
#include "platform/ShiftJis.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// Turns the command line into build options and a list of 16-bit character codes, has FontBuilder
// make the font and its glyph archive in memory, and writes the two buffers to disk. main runs
// straight through: arguments, face, codes, build, write. A failing stage ends the run, so no
// output file is touched before the build has succeeded. Codes from the character sets, the text
// and the text file share one duplicate filter and keep the order in which they first appear.
void Usage()
{
    fprintf(stderr,
            "usage: fontbuild --out PATH [--face FILE|NAME] [--size N] [--charset LIST] [--chars UTF8]\n"
            "                 [--text-file FILE] [--sheet N] [--format 0-7] [--prefix NAME] [--mono] [--bold]\n");
}

// A whole argument as a decimal integer in lo..hi; false otherwise.
bool ParseInt(const std::string& text, long lo, long hi, long* out)
{
    // strtol takes an empty string without complaint and gives 0, so it is refused here.
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long v = strtol(text.c_str(), &end, 10);
    // *end is the first character strtol did not use: "24px" stops at the p and is refused. errno
    // catches a number too big for long, which is why it is cleared beforehand. *out is left alone
    // on failure.
    if (errno || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

std::string ReadFile(const std::string& path, bool* ok)
{
    // A file that cannot be opened leaves in failed without end-of-file, so *ok becomes false. An
    // empty file leaves in good and gives an empty string with *ok true.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    *ok = bool(in) || in.eof();
    return s.str();
}

} // namespace

int main(int argc, char** argv)
{
    FontBuilder::Options options;
    std::string out, face = "ＭＳ ゴシック", charset, chars, textFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Steps i onto the option's argument, so the loop does not read it as an option; "--out
        // --mono" makes "--mono" the path.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                Usage();
                exit(2);
            }
            return argv[++i];
        };
        auto number = [&](long lo, long hi) -> long {
            const std::string text = value();
            long v = 0;
            if (!ParseInt(text, lo, hi, &v)) {
                fprintf(stderr, "fontbuild: %s takes a whole number from %ld to %ld, not \"%s\"\n", arg.c_str(), lo, hi,
                        text.c_str());
                Usage();
                exit(2);
            }
            return v;
        };
        if (arg == "--out") out = value();
        else if (arg == "--face") face = value();
        else if (arg == "--size") options.size = int(number(1, 256));
        else if (arg == "--charset") charset = value();
        else if (arg == "--chars") chars += value();
        else if (arg == "--text-file") textFile = value();
        else if (arg == "--sheet") options.sheetSide = int(number(8, 16384));
        else if (arg == "--format") options.pixelFormat = uint32_t(number(0, 7));
        else if (arg == "--prefix") options.sheetPrefix = value();
        else if (arg == "--mono") options.antialias = false;
        else if (arg == "--bold") options.weight = 700;
        else {
            Usage();
            return 2;
        }
    }
    if (out.empty()) {
        Usage();
        return 2;
    }
    std::string faceError;
    options.fontFile = FontBuilder::FaceFile(face, &faceError);
    if (options.fontFile.empty()) {
        fprintf(stderr, "fontbuild: %s\n", faceError.c_str());
        return 1;
    }
    if (options.sheetPrefix.empty()) {
        // "fonts/sablewick" gives "sablewick". The cut at 13 bytes is for this default; a --prefix
        // is passed on at full length.
        options.sheetPrefix = std::filesystem::path(out).filename().string().substr(0, 13);
    }

    std::vector<uint16_t> codes;
    std::set<uint16_t> seen;
    // codes keeps the order, seen only answers whether a code is already in: after ascii, an "A"
    // from --chars adds nothing.
    auto add = [&](const std::vector<uint16_t>& more) {
        for (uint16_t c : more)
            if (seen.insert(c).second) codes.push_back(c);
    };
    std::stringstream list(charset);
    for (std::string name; std::getline(list, name, ',');) {
        if (name.empty()) continue;
        const std::vector<uint16_t> set = FontBuilder::CharacterSet(name);
        if (set.empty()) {
            fprintf(stderr, "fontbuild: unknown character set %s\n", name.c_str());
            return 2;
        }
        add(set);
    }
    if (!textFile.empty()) {
        bool ok = false;
        chars += ReadFile(textFile, &ok);
        if (!ok) {
            fprintf(stderr, "fontbuild: cannot read %s\n", textFile.c_str());
            return 1;
        }
    }
    const std::string sjis = Sjis::FromUtf8(chars);
    // The conversion reports no loss by itself, so the text is turned back and compared: a
    // character that was replaced on the way does not return as itself.
    if (Sjis::ToUtf8(sjis) != chars) {
        fprintf(stderr, "fontbuild: the characters given have one Shift-JIS cannot write (or are not UTF-8)\n");
        return 2;
    }
    add(FontBuilder::CodesOfText(sjis));
    // Empty text passes the round trip, so a run with no characters from any source is caught
    // here.
    if (codes.empty()) {
        fprintf(stderr, "fontbuild: no characters given (--charset, --chars or --text-file)\n");
        return 2;
    }

    FontBuilder::Result result;
    std::string error;
    if (!FontBuilder::Build(options, codes, &result, &error)) {
        fprintf(stderr, "fontbuild: %s\n", error.c_str());
        return 1;
    }
    const std::string lfd = out + ".lfd", lag = out + ".lag";
    if (!AtomicFile::Write(lfd.c_str(), result.lfd.data(), result.lfd.size()) ||
        !AtomicFile::Write(lag.c_str(), result.lag.data(), result.lag.size())) {
        fprintf(stderr, "fontbuild: cannot write %s / %s\n", lfd.c_str(), lag.c_str());
        return 1;
    }
    printf("%s: %d glyphs on %d sheets of %dx%d (%zu codes without a glyph); %s %zu bytes\n", lfd.c_str(),
           result.glyphCount, result.sheetCount, options.sheetSide, options.sheetSide, result.missing.size(),
           lag.c_str(), result.lag.size());
    return 0;
}
