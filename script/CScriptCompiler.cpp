// CScriptCompiler: the source reader (bytes, "@" include lines, line numbers, "#" comments), the
// lexer, the symbol table with its scopes, and the recursive-descent parser that writes each
// function's ScriptNode list into the code area. All state is module-level: one compilation
// per run.
#include "script/CScriptCompiler.h"

#include "files/CResourceLoader.h"
#include "files/KilnFile.h"
#include "platform/Kiln.h"
#include "platform/KilnMemory.h"
#include "platform/ShiftJis.h"
#include "script/ScriptMemory.h"

#include <cstdarg>
#include <cstring>
#include <string>

namespace CScriptCompiler {

namespace {

// --- Tables -----------------------------------------------------------------------------------

enum ArgForm : uint8_t {
    ArgsNotCommand = 0,
    ArgsZeroOrOne = 1,
    ArgsOneOrMore = 2,
};

struct Keyword {
    const char* name;
    int32_t token;
    int32_t opcode; // -1: not a command statement
    uint8_t form;
};

const Keyword kKeywords[] = {
    {"def", TokDef, -1, ArgsNotCommand},
    {"begin", TokBegin, -1, ArgsNotCommand},
    {"end", TokEnd, -1, ArgsNotCommand},
    {"var", TokVar, -1, ArgsNotCommand},
    {"if", TokIf, -1, ArgsNotCommand},
    {"then", TokThen, -1, ArgsNotCommand},
    {"else", TokElse, -1, ArgsNotCommand},
    {"while", TokWhile, -1, ArgsNotCommand},
    {"do", TokDo, -1, ArgsNotCommand},
    {"break", TokBreak, -1, ArgsNotCommand},
    {"continue", TokContinue, -1, ArgsNotCommand},
    {"print", TokPrint, -1, ArgsNotCommand},
    {"return", TokReturn, -1, ArgsNotCommand},
    {"include", TokInclude, OpInclude, ArgsOneOrMore},
    {"novelmode", TokNovelMode, OpNovelMode, ArgsZeroOrOne},
    {"normalmode", TokNormalMode, OpNormalMode, ArgsZeroOrOne},
    {"nextpage", TokNextPage, OpNextPage, ArgsZeroOrOne},
    {"nextline", TokNextLine, OpNextLine, ArgsZeroOrOne},
    {"keywait", TokKeyWait, OpKeyWait, ArgsZeroOrOne},
    {"wait", TokWait, OpWaitSet, ArgsZeroOrOne},
    {"select", TokSelect, OpSelect, ArgsOneOrMore},
    {"getselect", TokGetSelect, OpGetSelect, ArgsZeroOrOne},
    {"movie", TokMovie, OpMovie, ArgsOneOrMore},
    {"stopmovie", TokStopMovie, OpStopMovie, ArgsZeroOrOne},
    {"bgm", TokBgm, OpBgm, ArgsOneOrMore},
    {"bgmonce", TokBgmOnce, OpBgmOnce, ArgsOneOrMore},
    {"stopbgm", TokStopBgm, OpStopBgm, ArgsZeroOrOne},
    {"se", TokSe, OpSe, ArgsOneOrMore},
    {"loopse", TokLoopSe, OpLoopSe, ArgsOneOrMore},
    {"stopse", TokStopSe, OpStopSe, ArgsZeroOrOne},
    {"voice", TokVoice, OpVoice, ArgsOneOrMore},
    {"voiceprefix", TokVoicePrefix, OpVoicePrefix, ArgsOneOrMore},
    {"voiceonce", TokVoiceOnce, OpVoiceOnce, ArgsOneOrMore},
    {"picture", TokPicture, OpPicture, ArgsOneOrMore},
    {"overlap", TokOverlap, OpOverlap, ArgsOneOrMore},
    {"clearpicture", TokClearPicture, OpClearPicture, ArgsZeroOrOne},
    {"move", TokMove, OpMove, ArgsOneOrMore},
    {"setkey", TokSetKey, OpSetKey, ArgsOneOrMore},
    {"camera", TokCamera, OpCamera, ArgsOneOrMore},
    {"leaf", TokLeaf, OpLeaf, ArgsZeroOrOne},
    {"snow", TokSnow, OpSnow, ArgsZeroOrOne},
    {"rain", TokRain, OpRain, ArgsZeroOrOne},
    {"crowd", TokCrowd, OpCrowd, ArgsZeroOrOne},
    {"crowdshadow", TokCrowdShadow, OpCrowdShadow, ArgsZeroOrOne},
    {"sun", TokSun, OpSun, ArgsZeroOrOne},
    {"effectoff", TokEffectOff, OpEffectOff, ArgsZeroOrOne},
    {"quake", TokQuake, OpQuake, ArgsZeroOrOne},
    {"film", TokFilm, OpFilm, ArgsZeroOrOne},
    {"wing", TokWing, OpWing, ArgsZeroOrOne},
    {"colorfilter", TokColorFilter, OpColorFilter, ArgsOneOrMore},
    {"fadein", TokFadeIn, OpFadeIn, ArgsOneOrMore},
    {"fadeout", TokFadeOut, OpFadeOut, ArgsOneOrMore},
    {"fade", TokFade, OpFade, ArgsOneOrMore},
    {"black", TokBlack, OpBlack, ArgsZeroOrOne},
    {"blackin", TokBlackIn, OpBlackIn, ArgsZeroOrOne},
    {"blackout", TokBlackOut, OpBlackOut, ArgsZeroOrOne},
    {"white", TokWhite, OpWhite, ArgsZeroOrOne},
    {"whitein", TokWhiteIn, OpWhiteIn, ArgsZeroOrOne},
    {"whiteout", TokWhiteOut, OpWhiteOut, ArgsZeroOrOne},
    {"half", TokHalf, -1, ArgsNotCommand},
    {"reverse", TokReverse, OpReverse, ArgsZeroOrOne},
    {"sidebaron", TokSidebarOn, OpSidebarOn, ArgsZeroOrOne},
    {"sidebaroff", TokSidebarOff, OpSidebarOff, ArgsZeroOrOne},
    {"openwindow", TokOpenWindow, OpOpenWindow, ArgsZeroOrOne},
    {"closewindow", TokCloseWindow, OpCloseWindow, ArgsZeroOrOne},
    {"setbutton", TokSetButton, OpSetButton, ArgsOneOrMore},
    {"getbutton", TokGetButton, OpGetButtonReset, ArgsZeroOrOne},
    {"clearbutton", TokClearButton, OpClearButton, ArgsZeroOrOne},
    {"checkcg", TokCheckCg, OpCheckCg, ArgsOneOrMore},
    {"checkscene", TokCheckScene, OpCheckScene, ArgsOneOrMore},
    {"setscene", TokSetScene, OpSetScene, ArgsOneOrMore},
    {"cgmode", TokCgMode, OpCgMode, ArgsOneOrMore},
    {"cgmodeend", TokCgModeEnd, OpCgModeEnd, ArgsZeroOrOne},
    {"scenemode", TokSceneMode, OpSceneMode, ArgsOneOrMore},
    {"scenemodeend", TokSceneModeEnd, OpSceneModeEnd, ArgsZeroOrOne},
    {"load", TokLoad, OpLoadScreen, ArgsZeroOrOne},
    {"quickload", TokQuickLoad, OpQuickLoad, ArgsZeroOrOne},
    {"autoplayon", TokAutoPlayOn, OpAutoPlayOn, ArgsZeroOrOne},
    {"autoplayoff", TokAutoPlayOff, OpAutoPlayOff, ArgsZeroOrOne},
    {"bgc", TokBgc, OpBgc, ArgsOneOrMore},
    {"quit", TokQuit, OpQuit, ArgsZeroOrOne},
    {"setglobalflag", TokSetGlobalFlag, OpSetGlobalFlag, ArgsOneOrMore},
    {"getglobalflag", TokGetGlobalFlag, OpGetGlobalFlag, ArgsOneOrMore},
};
static_assert(sizeof kKeywords / sizeof kKeywords[0] == 83);

constexpr int kTokenCount = TokBadChar + 1;
constexpr int kMaxFileName = 1024; // 1023 bytes and the NUL
constexpr int kMaxIncludeLine = 1023;
// Deeper than any real script nests expressions or statements; keeps the parser's recursion
// far from the machine stack's end on hostile input.
constexpr int kMaxNesting = 200;
constexpr int kStringPiece = 64;
constexpr int kTextPiece = 256;
constexpr int kNovelTextPiece = 512;

// The command keyword of each token, or null.
const Keyword* gCommandOf[kTokenCount];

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
    int pushback = -1;
    bool hasPushback = false;
    bool open = false;
};
SourceState gSrc;

struct Token {
    int32_t kind = TokEndOfFile;
    bool isWord = false;
    char word[kMaxNameBytes + 1] = "";
    int32_t number = 0;
    ScriptAddr text = kNoAddr;
    ScriptAddr symbolData = kNoAddr;
    bool unget = false;
};
Token gTok;

int gNovelLeading = 0;   // line feeds before a novel text block: 0, then 2 for the rest of the run
bool gNovelFlag = false; // compile-time novel mode, in source order
bool gUseNovelMode = false;
SourceLoader gLoader = nullptr;

ScriptAddr gScope = kNoAddr;

// The function being compiled.
struct FunctionState {
    ScriptAddr head = kNoAddr;
    ScriptAddr tail = kNoAddr;
    int labels = 0;
    int64_t slots = 0;
};
FunctionState gFn;
int gDepth = 0;
bool gAbort = false; // nesting too deep or the code area full: the compile ends quietly
std::vector<ScriptAddr> gFunctions;

constexpr bool IsTrail(int c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }
constexpr bool IsLeadByte(int c) { return c >= 0 && Sjis::IsLead(static_cast<uint8_t>(c)); }
constexpr bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
constexpr bool IsDigit(int c) { return c >= '0' && c <= '9'; }
constexpr bool IsSpace(int c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

void CopyName(char* dst, const char* src)
{
    Sjis::CopyBounded(dst, kMaxFileName, src);
}

// --- Errors -----------------------------------------------------------------------------------

void ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReportError(const char* format, ...)
{
    if (gAbort || ScriptMemory::Overflowed()) {
        ScriptMemory::SetError();
        return;
    }
    va_list args;
    va_start(args, format);
    ScriptMemory::ReportErrorV(format, args);
    va_end(args);
}

void Error(const char* utf8Message) { ReportError("%s", SJ(utf8Message)); }

void SourcePosition(const char** fileName, int* line)
{
    *fileName = gSrc.fileName;
    *line = gSrc.line;
}

bool Failed() { return ScriptMemory::HasError(); }
bool Stopped() { return gAbort || ScriptMemory::Overflowed(); }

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
}

// The next byte of the source, 0-255, or -1 at the end. A CR LF is delivered as its LF; a lone
// CR is dropped. Line numbers count the line feeds.
int ReadChar()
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
int GetChar()
{
    if (gSrc.hasPushback) return TakePushback();
    int c = ReadChar();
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

void SkipSpace()
{
    int c;
    do c = GetChar();
    while (IsSpace(c));
    UngetChar(c);
}

bool OpenSource(const char* name)
{
    gSrc = SourceState();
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

} // namespace

// --- Symbols and scopes -----------------------------------------------------------------------

uint32_t HashName(const char* name)
{
    uint32_t sum = 0;
    for (int i = 0; i < kMaxNameBytes && name[i]; i++)
        sum += static_cast<uint32_t>(static_cast<uint8_t>(name[i])) << (8 * (i % 4));
    return sum % kScopeBuckets;
}

namespace {

bool SameName(ScriptAddr stored, const char* name)
{
    return strncmp(ScriptMemory::At<char>(stored), name, kMaxNameBytes) == 0;
}

// A NUL-terminated copy of at most 32 bytes of name in the code area.
ScriptAddr CopyNameToCode(const char* name)
{
    const size_t len = strnlen(name, kMaxNameBytes);
    const ScriptAddr copy = ScriptMemory::Alloc(static_cast<uint32_t>(len + 1));
    if (copy != kNoAddr) memcpy(ScriptMemory::At<char>(copy), name, len);
    return copy;
}

bool PushScope()
{
    const ScriptAddr scope = ScriptMemory::Alloc(sizeof(ScriptScope));
    if (scope == kNoAddr) return false;
    ScriptMemory::At<ScriptScope>(scope)->enclosing = gScope;
    gScope = scope;
    return true;
}

void PopScope()
{
    if (gScope != kNoAddr) gScope = ScriptMemory::At<ScriptScope>(gScope)->enclosing;
}

ScriptAddr NewSymbol(const char* name, int32_t kind, ScriptAddr data)
{
    const ScriptAddr sym = ScriptMemory::Alloc(sizeof(ScriptSymbol));
    if (sym == kNoAddr) return kNoAddr;
    const ScriptAddr copy = CopyNameToCode(name);
    if (copy == kNoAddr) return kNoAddr;
    ScriptSymbol* s = ScriptMemory::At<ScriptSymbol>(sym);
    s->name = copy;
    s->kind = kind;
    s->data = data;
    return sym;
}

// False when the current scope already holds the name. With no scope (a refused allocation,
// already reported) nothing is declared.
bool Declare(const char* name, int32_t kind, ScriptAddr data)
{
    if (gScope == kNoAddr) return true;
    ScriptAddr* link = &ScriptMemory::At<ScriptScope>(gScope)->buckets[HashName(name)];
    while (*link != kNoAddr) {
        ScriptSymbol* s = ScriptMemory::At<ScriptSymbol>(*link);
        if (SameName(s->name, name)) return false;
        link = &s->next;
    }
    const ScriptAddr sym = NewSymbol(name, kind, data);
    // The allocation may not move the block, so the link stays valid.
    if (sym != kNoAddr) *link = sym;
    return true;
}

bool LookupIn(const char* name, int32_t* kind, ScriptAddr* data, ScriptAddr scope, bool outward)
{
    const uint32_t bucket = HashName(name);
    for (; scope != kNoAddr; scope = ScriptMemory::At<ScriptScope>(scope)->enclosing) {
        for (ScriptAddr a = ScriptMemory::At<ScriptScope>(scope)->buckets[bucket]; a != kNoAddr;) {
            const ScriptSymbol* s = ScriptMemory::At<ScriptSymbol>(a);
            if (SameName(s->name, name)) {
                if (kind) *kind = s->kind;
                if (data) *data = s->data;
                return true;
            }
            a = s->next;
        }
        if (!outward) break;
    }
    return false;
}

bool Lookup(const char* name, int32_t* kind, ScriptAddr* data) { return LookupIn(name, kind, data, gScope, true); }

void RegisterKeywords()
{
    for (const Keyword& k : kKeywords) {
        Declare(k.name, k.token, kNoAddr);
        if (k.opcode >= 0) gCommandOf[k.token] = &k;
    }
}

// --- Lexer ------------------------------------------------------------------------------------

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

void ReadWord()
{
    int n = 0;
    int c = GetChar();
    while (IsLetter(c) || IsDigit(c)) {
        if (n < kMaxNameBytes) gTok.word[n++] = static_cast<char>(c);
        c = GetChar();
    }
    gTok.word[n] = 0;
    UngetChar(c);
    gTok.isWord = true;
    int32_t kind = TokNewIdentifier;
    ScriptAddr data = kNoAddr;
    if (Lookup(gTok.word, &kind, &data)) {
        gTok.kind = kind;
        gTok.symbolData = data;
    } else {
        gTok.kind = TokNewIdentifier;
    }
}

void ReadNumber()
{
    int64_t value = 0;
    bool tooBig = false;
    int c = GetChar();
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
    SkipSpace();
    const int c = GetChar();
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
    UngetChar(c);
    if (IsLetter(c)) ReadWord();
    else if (IsDigit(c)) ReadNumber();
    else ReadOperator();
}

void UngetToken() { gTok.unget = true; }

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

// --- Code generation --------------------------------------------------------------------------

ScriptAddr Emit(int32_t opcode, int32_t operand = 0, int32_t operand2 = 0, ScriptAddr pointer = kNoAddr)
{
    const ScriptAddr a = ScriptMemory::Alloc(sizeof(ScriptNode));
    if (a == kNoAddr) return kNoAddr;
    ScriptNode* n = ScriptMemory::At<ScriptNode>(a);
    n->opcode = opcode;
    n->operand = operand;
    n->operand2 = operand2;
    n->pointer = pointer;
    if (gFn.tail != kNoAddr) ScriptMemory::At<ScriptNode>(gFn.tail)->next = a;
    else gFn.head = a;
    gFn.tail = a;
    return a;
}

void SetLastOpcode(int32_t opcode)
{
    if (gFn.tail != kNoAddr) ScriptMemory::At<ScriptNode>(gFn.tail)->opcode = opcode;
}

int32_t LastOpcode() { return gFn.tail != kNoAddr ? ScriptMemory::At<ScriptNode>(gFn.tail)->opcode : -1; }

int NewLabel() { return gFn.labels++; }
void EmitLabel(int label) { Emit(OpLabel, label); }

constexpr bool IsJump(int32_t op) { return op == OpJump || op == OpJumpIfFalse || op == OpJumpIfTrue; }

// Unlinks every label node, binding each to the first instruction after its run of labels,
// and points every jump at its label's instruction. Returns the head of the finished list.
ScriptAddr ResolveLabels()
{
    if (gFn.labels == 0) return gFn.head;
    const ScriptAddr table = ScriptMemory::Alloc(static_cast<uint32_t>(gFn.labels) * sizeof(ScriptAddr));
    if (table == kNoAddr) return gFn.head;
    ScriptAddr* target = ScriptMemory::At<ScriptAddr>(table);
    std::vector<int32_t> pending;
    ScriptAddr prev = kNoAddr;
    for (ScriptAddr a = gFn.head; a != kNoAddr;) {
        ScriptNode* n = ScriptMemory::At<ScriptNode>(a);
        const ScriptAddr next = n->next;
        if (n->opcode == OpLabel) {
            pending.push_back(n->operand);
            if (prev != kNoAddr) ScriptMemory::At<ScriptNode>(prev)->next = next;
            else gFn.head = next;
            if (gFn.tail == a) gFn.tail = prev;
        } else {
            for (int32_t label : pending)
                if (label >= 0 && label < gFn.labels) target[label] = a;
            pending.clear();
            prev = a;
        }
        a = next;
    }
    for (ScriptAddr a = gFn.head; a != kNoAddr;) {
        ScriptNode* n = ScriptMemory::At<ScriptNode>(a);
        if (IsJump(n->opcode) && n->operand >= 0 && n->operand < gFn.labels) n->pointer = target[n->operand];
        a = n->next;
    }
    return gFn.head;
}

// --- Parser -----------------------------------------------------------------------------------

// Bounds the recursion of expressions and statement lists.
struct Nesting {
    bool ok;
    Nesting()
    {
        ok = ++gDepth <= kMaxNesting;
        if (!ok && !gAbort) {
            Error("入れ子が深すぎます");
            gAbort = true;
        }
    }
    ~Nesting() { gDepth--; }
};

void ParseExpression();
void ParseAssignment(bool& lvalue);
void ParseLogicalOr(bool& lvalue);
void ParseStatement(int breakLabel, int continueLabel);

void ParseVariable()
{
    const ScriptVariable var = gTok.symbolData != kNoAddr ? *ScriptMemory::At<ScriptVariable>(gTok.symbolData)
                                                          : ScriptVariable{0, StorageScalar};
    NextToken();
    if (var.storage == StorageArray || var.storage == StorageRefParam) {
        if (gTok.kind == TokLeftBracket) {
            ParseExpression();
            if (gTok.kind != TokRightBracket) Error("] がありません");
            else NextToken();
        } else {
            Emit(OpPushConst, kConstInt, 0);
        }
    }
    Emit(OpLoadVar, var.slot, var.storage);
}

void ParseCall()
{
    const ScriptAddr fnAddr = gTok.symbolData;
    char name[kMaxNameBytes + 1];
    memcpy(name, gTok.word, sizeof name);
    NextToken();
    if (gTok.kind != TokLeftParen) {
        Error("関数呼び出しに ( がありません");
        return;
    }
    const ScriptFunction* fn = ScriptMemory::AtOrNull<ScriptFunction>(fnAddr);
    const int paramCount = fn ? fn->paramCount : 0;
    int count = 0;
    if (paramCount == 0) {
        NextToken();
    } else {
        for (;;) {
            if (fn->byValue[count] == 0) {
                bool lvalue = true;
                ParseLogicalOr(lvalue);
                if (lvalue && LastOpcode() == OpLoadVar) {
                    SetLastOpcode(OpLoadAddress);
                } else {
                    ReportError(SJ("%s の呼び出し:第%d引数は参照渡しでなければならない"), name, count + 1);
                }
            } else {
                ParseExpression();
            }
            count++;
            if (gTok.kind != TokComma || count >= paramCount) break;
        }
    }
    if (gTok.kind != TokRightParen) {
        Error("関数呼び出しが ) で終結していません");
        return;
    }
    if (count != paramCount) Error("関数呼び出しにおける引数の個数が間違っています");
    Emit(OpCall, count, 0, fnAddr);
    NextToken();
}

void ParsePrimary(bool& lvalue)
{
    NextToken();
    switch (gTok.kind) {
    case TokNumber:
        Emit(OpPushConst, kConstInt, gTok.number);
        lvalue = false;
        NextToken();
        return;
    case TokString:
        Emit(OpPushConst, kConstString, 0, gTok.text);
        lvalue = false;
        NextToken();
        return;
    case TokVariable:
        ParseVariable();
        return;
    case TokFunction:
        lvalue = false;
        ParseCall();
        return;
    case TokLeftParen:
        lvalue = false;
        ParseExpression();
        if (gTok.kind != TokRightParen) Error(") がありません");
        else NextToken();
        return;
    case TokGetSelect:
        lvalue = false;
        Emit(OpGetSelect, 0);
        NextToken();
        return;
    case TokCheckCg:
    case TokCheckScene: {
        // In an expression the arguments stand in parentheses: checkcg("cg01") yields 1 or 0.
        lvalue = false;
        const ScriptOpcode op = gTok.kind == TokCheckCg ? OpCheckCg : OpCheckScene;
        NextToken();
        if (gTok.kind != TokLeftParen) {
            Error("( がありません");
            return;
        }
        int count = 0;
        NextToken();
        if (gTok.kind != TokRightParen) {
            UngetToken();
            do {
                ParseExpression();
                count++;
            } while (gTok.kind == TokComma && !Stopped());
        }
        if (gTok.kind != TokRightParen) Error(") がありません");
        else NextToken();
        Emit(op, count);
        return;
    }
    case TokGetButton:
        lvalue = false;
        Emit(OpGetButtonReset, 0);
        Emit(OpGetButton, 0);
        NextToken();
        return;
    default:
        lvalue = false;
        Error("式に不正な要素が含まれています");
        return;
    }
}

void ParseUnary(bool& lvalue)
{
    int minus = 0;
    NextToken();
    while (gTok.kind == TokMinus) {
        minus++;
        NextToken();
    }
    UngetToken();
    ParsePrimary(lvalue);
    if (minus > 0) lvalue = false;
    for (int i = 0; i < minus && !Stopped(); i++) Emit(OpNeg);
}

void ParseMultiplicative(bool& lvalue)
{
    ParseUnary(lvalue);
    for (;;) {
        const int32_t op = gTok.kind == TokStar ? OpMul : gTok.kind == TokSlash ? OpDiv : gTok.kind == TokPercent ? OpMod : -1;
        if (op < 0) return;
        lvalue = false;
        ParseUnary(lvalue);
        Emit(op);
    }
}

void ParseAdditive(bool& lvalue)
{
    ParseMultiplicative(lvalue);
    for (;;) {
        const int32_t op = gTok.kind == TokPlus ? OpAdd : gTok.kind == TokMinus ? OpSub : -1;
        if (op < 0) return;
        lvalue = false;
        ParseMultiplicative(lvalue);
        Emit(op);
    }
}

void ParseRelational(bool& lvalue)
{
    ParseAdditive(lvalue);
    while (gTok.kind >= TokLess && gTok.kind <= TokGreaterEqual) {
        const int32_t token = gTok.kind;
        lvalue = false;
        ParseAdditive(lvalue);
        Emit(OpCompare, token);
    }
}

void ParseEquality(bool& lvalue)
{
    ParseRelational(lvalue);
    while (gTok.kind == TokEqual || gTok.kind == TokNotEqual) {
        const int32_t token = gTok.kind;
        lvalue = false;
        ParseRelational(lvalue);
        Emit(OpCompare, token);
    }
}

void ParseLogicalAnd(bool& lvalue)
{
    ParseEquality(lvalue);
    while (gTok.kind == TokAndAnd) {
        lvalue = false;
        const int label = NewLabel();
        Emit(OpJumpIfFalse, label, 1);
        ParseEquality(lvalue);
        EmitLabel(label);
    }
}

void ParseLogicalOr(bool& lvalue)
{
    Nesting nesting;
    if (!nesting.ok) return;
    ParseLogicalAnd(lvalue);
    while (gTok.kind == TokOrOr) {
        lvalue = false;
        const int label = NewLabel();
        Emit(OpJumpIfTrue, label, 1);
        ParseLogicalAnd(lvalue);
        EmitLabel(label);
    }
}

void ParseAssignment(bool& lvalue)
{
    Nesting nesting;
    if (!nesting.ok) return;
    ParseLogicalOr(lvalue);
    if (gTok.kind != TokAssign) return;
    if (lvalue) SetLastOpcode(OpLoadAddress);
    else Error("非左辺値への代入");
    bool right = true;
    ParseAssignment(right);
    Emit(OpStore);
    lvalue = false;
}

void ParseExpression()
{
    bool lvalue = true;
    ParseAssignment(lvalue);
}

// "var" a, b[N], ... ";"
void ParseVar()
{
    for (;;) {
        NextToken();
        if (!gTok.isWord) {
            Error("変数宣言には識別子が必要");
            return;
        }
        char name[kMaxNameBytes + 1];
        memcpy(name, gTok.word, sizeof name);
        int32_t storage = StorageScalar;
        int64_t size = 1;
        NextToken();
        if (gTok.kind == TokLeftBracket) {
            NextToken();
            if (gTok.kind != TokNumber || gTok.number < 1) {
                Error("配列の宣言が間違っています");
                return;
            }
            size = gTok.number;
            NextToken();
            if (gTok.kind != TokRightBracket) {
                Error("配列宣言に ] がありません");
                return;
            }
            storage = StorageArray;
            NextToken();
        }
        // A call builds its frame on the value stack: every slot of the function must fit there,
        // with room left above them for the values its statements push.
        if (gFn.slots + size > static_cast<int64_t>(ScriptMemory::kStackValues - kFrameWorkingRoom)) {
            Error("変数が多すぎます");
            return;
        }
        const ScriptAddr var = ScriptMemory::Alloc(sizeof(ScriptVariable));
        if (var == kNoAddr) return;
        *ScriptMemory::At<ScriptVariable>(var) = ScriptVariable{static_cast<int32_t>(gFn.slots), storage};
        if (!Declare(name, TokVariable, var)) {
            ReportError(SJ("識別子 %s の宣言が重複しています"), name);
            return;
        }
        gFn.slots += size;
        if (gTok.kind == TokComma) continue;
        if (gTok.kind != TokSemicolon) Error("変数宣言文が ; で終結していません");
        return;
    }
}

void ParseIf(int breakLabel, int continueLabel)
{
    ParseExpression();
    if (gTok.kind != TokThen) {
        Error("if文のテスト式の後に then がありません");
        return;
    }
    const int skip = NewLabel();
    Emit(OpJumpIfFalse, skip, 0);
    ParseStatement(breakLabel, continueLabel);
    if (Failed()) return;
    NextToken();
    if (gTok.kind == TokElse) {
        const int end = NewLabel();
        Emit(OpJump, end);
        EmitLabel(skip);
        ParseStatement(breakLabel, continueLabel);
        EmitLabel(end);
    } else {
        UngetToken();
        EmitLabel(skip);
    }
}

void ParseWhile()
{
    const int head = NewLabel();
    const int exit = NewLabel();
    EmitLabel(head);
    ParseExpression();
    if (gTok.kind != TokDo) {
        Error("while文のテスト式の後に do がありません");
        return;
    }
    Emit(OpJumpIfFalse, exit, 0);
    ParseStatement(exit, head);
    Emit(OpJump, head);
    EmitLabel(exit);
}

void ParsePrint()
{
    int count = 0;
    do {
        ParseExpression();
        count++;
    } while (gTok.kind == TokComma && !Stopped());
    if (gTok.kind != TokSemicolon) Error("print文が ; で終っていません");
    Emit(OpPrint, count);
}

void ParseReturn()
{
    ParseExpression();
    if (gTok.kind != TokSemicolon) Error("return文が ; で終っていません");
    Emit(OpReturn);
}

void ParseTextStatement()
{
    if (gNovelFlag) ReadNovelTextBlock();
    else ReadTextBlock();
    Emit(OpPushConst, kConstString, 0, gTok.text);
    Emit(OpPrint, 1);
    Emit(OpNextLine, 0);
}

// Arguments of a command and its ";"; returns their number.
int ParseCommandArguments(const Keyword& k)
{
    int count = 0;
    if (k.form == ArgsZeroOrOne) {
        NextToken();
        if (gTok.kind == TokSemicolon) return 0;
        UngetToken();
        ParseExpression();
        count = 1;
    } else {
        do {
            ParseExpression();
            count++;
        } while (gTok.kind == TokComma && !Stopped());
    }
    if (gTok.kind != TokSemicolon) ReportError(SJ("%s文が ; で終っていません"), k.name);
    return count;
}

void ParseCommand(const Keyword& k)
{
    if (k.token == TokNovelMode && !gUseNovelMode) return; // the keyword alone; ";" is an empty statement
    const int count = ParseCommandArguments(k);
    switch (k.token) {
    case TokNovelMode:
        Emit(OpNovelMode, count);
        gNovelFlag = true;
        return;
    case TokNormalMode:
        Emit(OpNormalMode, count);
        gNovelFlag = false;
        return;
    case TokWait:
        Emit(OpWaitSet, count);
        Emit(OpWaitCount, 0);
        return;
    case TokGetButton:
        // As a statement the value it yields has no reader: drop it.
        Emit(OpGetButtonReset, count);
        Emit(OpGetButton, 0);
        Emit(OpPop);
        return;
    case TokGetSelect:
    case TokCheckCg:
    case TokCheckScene:
        Emit(k.opcode, count);
        Emit(OpPop);
        return;
    default:
        Emit(k.opcode, count);
        return;
    }
}

void ParseOneStatement(int breakLabel, int continueLabel, bool& scopePushed)
{
    switch (gTok.kind) {
    case TokSemicolon: return;
    case TokBegin: ParseStatement(breakLabel, continueLabel); return;
    case TokDef: Error("関数定義がENDで終了していません"); return;
    case TokVar:
        if (!scopePushed) scopePushed = PushScope();
        ParseVar();
        return;
    case TokIf: ParseIf(breakLabel, continueLabel); return;
    case TokElse: Error("無効なelse文です"); return;
    case TokWhile: ParseWhile(); return;
    case TokBreak:
        if (breakLabel < 0) Error("この文脈でbreak文は使えません");
        else Emit(OpJump, breakLabel);
        return;
    case TokContinue:
        if (continueLabel < 0) Error("この文脈でcontinue文は使えません");
        else Emit(OpJump, continueLabel);
        return;
    case TokPrint: ParsePrint(); return;
    case TokReturn: ParseReturn(); return;
    case TokText: ParseTextStatement(); return;
    default: break;
    }
    if (gTok.kind >= 0 && gTok.kind < kTokenCount && gCommandOf[gTok.kind]) {
        ParseCommand(*gCommandOf[gTok.kind]);
        return;
    }
    UngetToken();
    ParseExpression();
    if (gTok.kind != TokSemicolon) Error("式文が ; で終了していません");
    Emit(OpPop);
}

// A statement list up to its "end"; the first "var" in it opens the list's scope.
void ParseStatement(int breakLabel, int continueLabel)
{
    Nesting nesting;
    if (!nesting.ok) return;
    bool scopePushed = false;
    for (;;) {
        NextToken();
        if (gTok.kind == TokEnd) break;
        ParseOneStatement(breakLabel, continueLabel, scopePushed);
        if (Failed()) break;
    }
    if (scopePushed) PopScope();
}

bool ParseParameters(ScriptFunction* fn)
{
    NextToken();
    if (gTok.kind != TokLeftParen) {
        Error(" ( が必要です");
        return false;
    }
    NextToken();
    if (gTok.kind == TokRightParen) return true;
    for (;;) {
        if (!gTok.isWord) {
            Error("仮引数名が識別子ではありません");
            return false;
        }
        if (fn->paramCount == kMaxParams) {
            Error("仮引数が多すぎます");
            return false;
        }
        char name[kMaxNameBytes + 1];
        memcpy(name, gTok.word, sizeof name);
        NextToken();
        bool byRef = false;
        if (gTok.kind == TokAmpersand) {
            byRef = true;
            NextToken();
        }
        const ScriptAddr var = ScriptMemory::Alloc(sizeof(ScriptVariable));
        if (var == kNoAddr) return false;
        *ScriptMemory::At<ScriptVariable>(var) =
            ScriptVariable{static_cast<int32_t>(gFn.slots), byRef ? StorageRefParam : StorageScalar};
        if (!Declare(name, TokVariable, var)) {
            ReportError(SJ("%s の重複宣言"), name);
            return false;
        }
        gFn.slots++;
        fn->byValue[fn->paramCount++] = byRef ? 0 : 1;
        if (gTok.kind == TokComma) {
            NextToken();
            continue;
        }
        if (gTok.kind != TokRightParen) {
            Error("仮引数宣言部が ) で終っていません");
            return false;
        }
        return true;
    }
}

void ParseFunction()
{
    NextToken();
    if (gTok.kind != TokNewIdentifier) {
        if (gTok.isWord) ReportError(SJ("識別子 %s は関数名として認められません"), gTok.word);
        else Error("関数名は識別子でなければなりません");
        return;
    }
    char name[kMaxNameBytes + 1];
    memcpy(name, gTok.word, sizeof name);
    const ScriptAddr nameCopy = CopyNameToCode(name);
    const ScriptAddr fnAddr = ScriptMemory::Alloc(sizeof(ScriptFunction));
    if (nameCopy == kNoAddr || fnAddr == kNoAddr) return;
    ScriptFunction* fn = ScriptMemory::At<ScriptFunction>(fnAddr);
    fn->name = nameCopy;
    Declare(name, TokFunction, fnAddr);
    gFunctions.push_back(fnAddr);

    gFn = FunctionState();
    const bool scopePushed = PushScope();
    if (ParseParameters(fn)) ParseStatement(-1, -1);
    Emit(OpPushConst, kConstInt, 0);
    Emit(OpReturn);
    if (scopePushed) PopScope();
    fn->code = ResolveLabels();
    fn->slotCount = static_cast<int32_t>(gFn.slots);
}

void ResetState()
{
    gTok = Token();
    gNovelLeading = 0;
    gNovelFlag = false;
    gScope = kNoAddr;
    gFn = FunctionState();
    gDepth = 0;
    gAbort = false;
    gFunctions.clear();
    ScriptMemory::ClearError();
    ScriptMemory::SetSourcePosition(&SourcePosition);
}

bool Begin(const char* fileName)
{
    ResetState();
    if (!ScriptMemory::IsReady()) {
        ScriptMemory::SetError();
        return false;
    }
    if (!OpenSource(fileName)) return false;
    if (!PushScope()) return false;
    RegisterKeywords();
    return !Stopped();
}

} // namespace

ScriptFunction* CompileFile(const char* scriptName)
{
    char fileName[kMaxFileName];
    CopyName(fileName, (std::string(scriptName ? scriptName : "") + ".txt").c_str());
    if (!Begin(fileName)) {
        CloseSource();
        return nullptr;
    }
    for (;;) {
        NextToken();
        if (Failed()) break;
        if (gTok.kind == TokEndOfFile) break;
        if (gTok.kind == TokDef) ParseFunction();
        else Error("関数定義ではありません");
        if (Failed()) break;
    }
    CloseSource();

    int32_t kind = 0;
    ScriptAddr data = kNoAddr;
    if (!Lookup("main", &kind, &data) || kind != TokFunction || data == kNoAddr) {
        Error("main関数が定義されていません");
        return nullptr;
    }
    ScriptFunction* main = ScriptMemory::At<ScriptFunction>(data);
    if (main->paramCount != 0) Error("main関数は引数無しで宣言して下さい");
    return main;
}

void SetUseNovelMode(bool on) { gUseNovelMode = on; }
void SetSourceLoader(SourceLoader loader) { gLoader = loader; }

int FunctionCount() { return static_cast<int>(gFunctions.size()); }

ScriptFunction* FunctionAt(int index)
{
    if (index < 0 || index >= FunctionCount()) return nullptr;
    return ScriptMemory::At<ScriptFunction>(gFunctions[index]);
}

bool OpenForTokens(const char* fileName)
{
    if (Begin(fileName)) return true;
    CloseSource();
    return false;
}

TokenInfo NextTokenInfo()
{
    NextToken();
    if (gTok.kind == TokText) {
        if (gNovelFlag) ReadNovelTextBlock();
        else ReadTextBlock();
    }
    TokenInfo info{};
    info.kind = gTok.kind;
    info.isWord = gTok.isWord;
    info.number = gTok.kind == TokNumber ? gTok.number : 0;
    if (gTok.isWord) info.text = gTok.word;
    else if (gTok.kind == TokString) info.text = ScriptMemory::AtOrNull<char>(gTok.text);
    info.line = gSrc.line;
    info.file = gSrc.fileName;
    return info;
}

void CloseTokens() { CloseSource(); }

} // namespace CScriptCompiler
