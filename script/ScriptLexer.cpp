// The script compiler's lowest layer: the source reader (the main file and its "@" include
// files, line numbers, "#" comments), the compile error reports with their source position, and
// the lexer that turns the bytes into tokens and reads text blocks.
#include "files/CResourceLoader.h"
#include "files/KilnFile.h"
#include "platform/Kiln.h"
#include "platform/KilnMemory.h"
#include "platform/ShiftJis.h"
#include "script/ScriptCompilerState.h"
#include "script/ScriptMemory.h"

#include <cstdarg>
#include <cstring>
#include <vector>

namespace CScriptCompiler {

Token gTok;
int gNovelLeading = 0;

namespace {

constexpr int kMaxIncludeLine = 1023;
constexpr int kStringPiece = 64;
constexpr int kTextPiece = 256;
constexpr int kNovelTextPiece = 512;

// --- Source state -----------------------------------------------------------------------------

struct SourceState {
    std::vector<uint8_t> main;
    size_t mainPos = 0;
    bool mainAfterLead = false; // the last main byte taken was a lead byte
    std::vector<uint8_t> include;
    size_t includePos = 0;
    bool includeActive = false;
    int line = 1;
    int savedLine = 0;
    char fileName[kMaxFileName] = "";
    char savedFileName[kMaxFileName] = "";
    uint32_t fileChanges = 0; // counts the changes of fileName (includes begun and ended)
    int pushback = -1;
    bool hasPushback = false;
    bool open = false;
};
SourceState gSrc;

SourceLoader gLoader = nullptr;

constexpr bool IsTrail(int c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }
constexpr bool IsLeadByte(int c) { return c >= 0 && Sjis::IsLead(static_cast<uint8_t>(c)); }
constexpr bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
constexpr bool IsDigit(int c) { return c >= '0' && c <= '9'; }
constexpr bool IsSpace(int c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

} // namespace

void CopyName(char* dst, const char* src)
{
    Sjis::CopyBounded(dst, kMaxFileName, src);
}

// --- Errors -----------------------------------------------------------------------------------

namespace {

// Where the errors of this statement are shown when not at the reader: where the token before
// the current one ended (a statement that lacks its ";" is found only at the next token, often on
// a later line, and the author looks for the fault at the end of the statement), or a position
// the parser kept (a function's "def").
int gPreviousLine = 1;
char gPreviousFile[kMaxFileName] = "";
uint32_t gPreviousFileChanges = UINT32_MAX; // the name in gPreviousFile is of this change
const char* gShownFile = nullptr;
int gShownLine = 0;

// One fault, one message: once an error has been reported (or a file could not be read) the
// compile only unwinds, and what it meets on the way out is no fault of the author's.
void ReportErrorVAt(const char* file, int line, const char* format, va_list args)
{
    if (ScriptMemory::HasError() || gAbort || ScriptMemory::Overflowed()) {
        ScriptMemory::SetError();
        return;
    }
    gShownFile = file;
    gShownLine = line;
    ScriptMemory::ReportErrorV(format, args);
    gShownFile = nullptr;
}

void ReportAt(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
void ReportAt(const char* file, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ReportErrorVAt(file, line, format, args);
    va_end(args);
}

} // namespace

void ReportError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ReportErrorVAt(nullptr, 0, format, args);
    va_end(args);
}

void Error(const char* utf8Message) { ReportError("%s", SJ(utf8Message)); }

void SourcePosition(const char** fileName, int* line)
{
    *fileName = gShownFile ? gShownFile : gSrc.fileName;
    *line = gShownFile ? gShownLine : gSrc.line;
}

void ReportErrorAfterPrevious(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ReportErrorVAt(gPreviousFile, gPreviousLine, format, args);
    va_end(args);
}

void ErrorAfterPrevious(const char* utf8Message) { ReportErrorAfterPrevious("%s", SJ(utf8Message)); }

void ErrorAt(const char* fileName, int line, const char* utf8Message) { ReportAt(fileName, line, "%s", SJ(utf8Message)); }

bool Failed() { return ScriptMemory::HasError(); }
bool Stopped() { return gAbort || ScriptMemory::Overflowed(); }

namespace {

// --- Reading files ----------------------------------------------------------------------------

// Loose file, else the entry of the folder's pack.
bool DefaultLoader(const char* name, std::vector<uint8_t>& out)
{
    void* buffer = nullptr;
    size_t size = 0;
    if (!CResourceLoader::Load(name, &buffer, &size)) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    out.assign(bytes, bytes + size);
    KilnMemory::QuickFree(buffer);
    return true;
}

bool LoadFile(const char* name, std::vector<uint8_t>& out)
{
    out.clear();
    return (gLoader ? gLoader : DefaultLoader)(name, out);
}

void ShowCannotRead(const char* name)
{
    // The box takes 1023 bytes of text: the name is cut (never inside a character) so that the
    // message after it is always whole.
    const char* format = SJ("%sが読み込めません\n");
    char shown[kMaxFileName];
    Sjis::CopyBounded(shown, kMaxFileName - (strlen(format) - 2), name);
    Kiln::MessageBox(0, SJ("スクリプトエラー"), format, shown);
    ScriptMemory::SetError();
}

// --- Source reader ----------------------------------------------------------------------------

void EndInclude()
{
    gSrc.includeActive = false;
    gSrc.include.clear();
    gSrc.include.shrink_to_fit();
    gSrc.line = gSrc.savedLine;
    CopyName(gSrc.fileName, gSrc.savedFileName);
    gSrc.fileChanges++;
}

// At an "@" of the main file: the line up to its line feed is blanked out and the file named
// between its first two double quotes becomes the active include.
void StartInclude()
{
    std::vector<uint8_t>& buf = gSrc.main;
    char line[kMaxIncludeLine + 1];
    size_t n = 0;
    size_t p = gSrc.mainPos;
    while (p < buf.size() && buf[p] != '\n') {
        if (n < kMaxIncludeLine) line[n++] = static_cast<char>(buf[p]);
        buf[p] = ' ';
        p++;
    }
    line[n] = 0;

    char name[kMaxFileName];
    size_t len = 0;
    const char* q = strchr(line, '"');
    if (q) {
        for (const char* c = q + 1; *c && *c != '"';) {
            const size_t step = Sjis::CharLen(c);
            if (len + step >= sizeof name) break;
            memcpy(name + len, c, step);
            len += step;
            c += step;
        }
    }
    name[len] = 0;

    std::vector<uint8_t> data;
    // Names that could leave the game's folder are refused like a missing file.
    if (!KilnFile::IsSafeName(name) || !LoadFile(name, data)) {
        ShowCannotRead(name);
        gSrc.mainPos = p;
        return;
    }
    gSrc.include = std::move(data);
    gSrc.includePos = 0;
    gSrc.includeActive = true;
    gSrc.savedLine = gSrc.line;
    CopyName(gSrc.savedFileName, gSrc.fileName);
    gSrc.line = 1;
    CopyName(gSrc.fileName, name);
    gSrc.fileChanges++;
}

// The next byte of the source, 0-255, or -1 at the end. A CR LF is delivered as its LF; a lone
// CR is dropped. Line numbers count the line feeds.
int ReadCharSlow()
{
    for (;;) {
        if (gSrc.includeActive) {
            if (gSrc.includePos >= gSrc.include.size()) {
                EndInclude();
                continue;
            }
            const uint8_t c = gSrc.include[gSrc.includePos++];
            if (c == '\r') continue;
            if (c == '\n') gSrc.line++;
            return c;
        }
        if (gSrc.mainPos >= gSrc.main.size()) return -1;
        const uint8_t c = gSrc.main[gSrc.mainPos];
        const bool trail = gSrc.mainAfterLead && IsTrail(c);
        gSrc.mainAfterLead = !trail && Sjis::IsLead(c);
        if (!trail && c == '@') {
            StartInclude();
            continue;
        }
        gSrc.mainPos++;
        if (c == '\r') continue;
        if (c == '\n') gSrc.line++;
        return c;
    }
}

// Most bytes are printable ASCII of the main file after a byte that was no lead byte: they are
// delivered as they are (no "@", no CR, no line to count, and no lead byte to remember).
inline int ReadChar()
{
    if (!gSrc.includeActive && !gSrc.mainAfterLead && gSrc.mainPos < gSrc.main.size()) {
        const uint8_t c = gSrc.main[gSrc.mainPos];
        if (c >= 0x20 && c < 0x80 && c != '@') {
            gSrc.mainPos++;
            return c;
        }
    }
    return ReadCharSlow();
}

// A line feed given back is counted again when it is taken, so that a token ending a line
// reports errors on its own line.
void UngetChar(int c)
{
    gSrc.pushback = c;
    gSrc.hasPushback = true;
    if (c == '\n') gSrc.line--;
}

int TakePushback()
{
    gSrc.hasPushback = false;
    if (gSrc.pushback == '\n') gSrc.line++;
    return gSrc.pushback;
}

// A byte for string literals and text blocks: the pushback, else straight from the reader.
int RawChar()
{
    if (gSrc.hasPushback) return TakePushback();
    return ReadChar();
}

// The next character with "#" comments dropped up to their line feed (which is returned).
int SkipComment();
inline int GetChar()
{
    if (gSrc.hasPushback) return TakePushback();
    const int c = ReadChar();
    return c == '#' ? SkipComment() : c;
}

int SkipComment()
{
    int c = '#';
    while (c == '#') {
        // An include line met inside the comment ends it: the rest of that line is blanked,
        // and the include's first line must not be swallowed as comment text.
        const bool inInclude = gSrc.includeActive;
        do c = ReadChar();
        while (c != '\n' && c != -1 && gSrc.includeActive == inInclude);
        if (c == '\n' || c == -1) break;
    }
    return c;
}

} // namespace

bool OpenSource(const char* name)
{
    gSrc = SourceState();
    gPreviousFileChanges = UINT32_MAX;
    CopyName(gSrc.fileName, name);
    if (!LoadFile(name, gSrc.main)) {
        gSrc.main.clear();
        ShowCannotRead(name);
        return false;
    }
    gSrc.open = true;
    return true;
}

void CloseSource()
{
    gSrc.main.clear();
    gSrc.main.shrink_to_fit();
    gSrc.include.clear();
    gSrc.include.shrink_to_fit();
    gSrc.includeActive = false;
    gSrc.hasPushback = false;
    gSrc.open = false;
}

// --- Lexer ------------------------------------------------------------------------------------

namespace {

// Gathers bytes in a fixed piece and appends full pieces to a growing block of the code area.
struct TextBuilder {
    char piece[kNovelTextPiece];
    int pieceBytes;
    int used = 0;
    ScriptAddr block = kNoAddr;
    uint32_t size = 0;
    bool failed = false;

    explicit TextBuilder(int bytes) : pieceBytes(bytes) {}

    void Flush(bool terminate)
    {
        if (failed) {
            used = 0;
            return;
        }
        const uint32_t add = static_cast<uint32_t>(used) + (terminate ? 1 : 0);
        if (add == 0) return;
        const ScriptAddr grown = ScriptMemory::Grow(block, size, size + add);
        if (grown == kNoAddr) {
            failed = true;
            used = 0;
            return;
        }
        block = grown;
        char* dst = ScriptMemory::At<char>(block) + size;
        memcpy(dst, piece, used);
        if (terminate) dst[used] = 0;
        size += add;
        used = 0;
    }
    void Add(int c)
    {
        piece[used++] = static_cast<char>(c);
        if (used == pieceBytes) Flush(false);
    }
    ScriptAddr Finish()
    {
        Flush(true);
        return failed ? kNoAddr : block;
    }
};

// A word from its first character c; the character after it is given back.
void ReadWord(int c)
{
    int n = 0;
    while (IsLetter(c) || IsDigit(c)) {
        if (n < kMaxNameBytes) gTok.word[n++] = static_cast<char>(c);
        c = GetChar();
    }
    gTok.word[n] = 0;
    UngetChar(c);
    gTok.isWord = true;
    int32_t kind = TokNewIdentifier;
    ScriptAddr data = kNoAddr;
    if (LookupWord(gTok.word, n, &kind, &data)) {
        gTok.kind = kind;
        gTok.symbolData = data;
    } else {
        gTok.kind = TokNewIdentifier;
    }
}

// A number from its first digit c; the character after it is given back.
void ReadNumber(int c)
{
    int64_t value = 0;
    bool tooBig = false;
    while (IsDigit(c)) {
        value = value * 10 + (c - '0');
        if (value > INT32_MAX) {
            tooBig = true;
            value = INT32_MAX;
        }
        c = GetChar();
    }
    UngetChar(c);
    gTok.kind = TokNumber;
    gTok.number = static_cast<int32_t>(value);
    if (tooBig) Error("数値が大きすぎます");
}

// After the opening double quote. A two-byte character is taken whole, so its trail byte is
// never an escape.
void ReadString()
{
    TextBuilder text(kStringPiece);
    int c = RawChar();
    for (;;) {
        if (c == '"') break;
        if (c == -1) {
            Error("文字列が終了していません\n");
            break;
        }
        if (c == '\\') {
            c = RawChar();
            if (c == -1) continue;
            if (c == 'n') c = '\n';
            else if (c == 't') c = '\t';
        }
        text.Add(c);
        if (IsLeadByte(c)) {
            const int t = RawChar();
            if (t != -1 && IsTrail(t)) {
                text.Add(t);
                c = RawChar();
            } else {
                c = t;
            }
            continue;
        }
        c = RawChar();
    }
    gTok.kind = TokString;
    gTok.text = text.Finish();
}

void ReadOperator()
{
    const int c = GetChar();
    auto follows = [](int want) {
        const int d = GetChar();
        if (d == want) return true;
        UngetChar(d);
        return false;
    };
    switch (c) {
    case '+': gTok.kind = TokPlus; return;
    case '-': gTok.kind = TokMinus; return;
    case '*': gTok.kind = TokStar; return;
    case '/': gTok.kind = TokSlash; return;
    case '%': gTok.kind = TokPercent; return;
    case '(': gTok.kind = TokLeftParen; return;
    case ')': gTok.kind = TokRightParen; return;
    case '[': gTok.kind = TokLeftBracket; return;
    case ']': gTok.kind = TokRightBracket; return;
    case ',': gTok.kind = TokComma; return;
    case ';': gTok.kind = TokSemicolon; return;
    case '=': gTok.kind = follows('=') ? TokEqual : TokAssign; return;
    case '&': gTok.kind = follows('&') ? TokAndAnd : TokAmpersand; return;
    case '<': gTok.kind = follows('=') ? TokLessEqual : TokLess; return;
    case '>': gTok.kind = follows('=') ? TokGreaterEqual : TokGreater; return;
    case '!':
        if (follows('=')) {
            gTok.kind = TokNotEqual;
            return;
        }
        break;
    case '|':
        if (follows('|')) {
            gTok.kind = TokOrOr;
            return;
        }
        break;
    default: break;
    }
    gTok.kind = TokBadChar;
    Error("未定義の特殊記号が現われました");
}

} // namespace

void NextToken()
{
    if (gTok.unget) {
        gTok.unget = false;
        return;
    }
    gTok.isWord = false;
    gTok.symbolData = kNoAddr;
    gTok.text = kNoAddr;
    if (Stopped()) {
        gTok.kind = TokEndOfFile;
        return;
    }
    gPreviousLine = gSrc.line;
    // The name is copied only when it changed (an include begun or ended), not for every token.
    if (gPreviousFileChanges != gSrc.fileChanges) {
        memcpy(gPreviousFile, gSrc.fileName, sizeof gPreviousFile);
        gPreviousFileChanges = gSrc.fileChanges;
    }
    int c;
    do c = GetChar();
    while (IsSpace(c));
    if (c > 0x80) {
        UngetChar(c);
        gTok.kind = TokText;
        return;
    }
    if (c == -1) {
        gTok.kind = TokEndOfFile;
        return;
    }
    if (c == '"') {
        ReadString();
        return;
    }
    if (IsLetter(c)) {
        ReadWord(c);
    } else if (IsDigit(c)) {
        ReadNumber(c);
    } else {
        UngetChar(c);
        ReadOperator();
    }
}

void UngetToken() { gTok.unget = true; }

namespace {

// A text block after TokText: blanks dropped (the byte after a blank is kept as it is), an
// empty line ends it. Two-byte characters are taken whole.
ScriptAddr ReadTextBlockWith(int pieceBytes, int leadingLineFeeds)
{
    TextBuilder text(pieceBytes);
    for (int i = 0; i < leadingLineFeeds; i++) text.Add('\n');
    int a = RawChar();
    for (;;) {
        if (a == 0) break;
        if (a == ' ') a = RawChar();
        if (a == -1) {
            Error("文字列が終了していません\n");
            break;
        }
        const int b = RawChar();
        if (a == '\n' && b == '\n') break;
        text.Add(a);
        if (IsLeadByte(a) && IsTrail(b)) {
            text.Add(b);
            a = RawChar();
            continue;
        }
        a = b;
    }
    // The byte after the block's end was read for the test; the lexer sees it next.
    return text.Finish();
}

} // namespace

void ReadTextBlock()
{
    gTok.text = ReadTextBlockWith(kTextPiece, 0);
    gTok.kind = TokString;
}

void ReadNovelTextBlock()
{
    gTok.text = ReadTextBlockWith(kNovelTextPiece, gNovelLeading);
    gNovelLeading = 2;
    gTok.kind = TokString;
}

void SetSourceLoader(SourceLoader loader) { gLoader = loader; }

} // namespace CScriptCompiler
