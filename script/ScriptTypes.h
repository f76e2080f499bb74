// The records of the script language shared by the compiler and the virtual machine: tokens,
// opcodes, storage kinds, value types, and the layout of nodes, functions, values, scopes and
// symbols inside the script memory. Every address these records keep is a ScriptAddr: a 32-bit
// offset from the start of the script memory block (see ScriptMemory.h), so the machine state
// is a plain copy on a 64-bit build.
#pragma once
#include <cstdint>

// Offset from the start of the script memory. 0 means "none" for every node, function, text,
// scope and symbol field (the code area starts at 16 KB, so no code-area block sits at 0); a
// ValueRef to the first stack value is the one address that is legitimately 0.
using ScriptAddr = uint32_t;
constexpr ScriptAddr kNoAddr = 0;

// --- The command table -------------------------------------------------------------------------
//
// Every command of the language is one row here, and nothing else names it: the token and opcode
// enums below, the keywords the lexer knows, the statements and expressions the parser reads, the
// names of the listings, the way the machine takes the arguments and the Host entry it calls are
// all made from these rows. A row:
//
//   keyword, token, token number, opcode, opcode number,
//   form     how the statement reads its arguments: ZeroOrOne, OneOrMore, or NoStatement
//   then     an opcode emitted after it with no arguments (the wait that follows it), or NoOpcode
//   value    whether it yields a number: as a statement the number is dropped; in an expression a
//            ZeroOrOne command stands alone ("getselect") and a OneOrMore one takes its
//            arguments in parentheses ("checkcg("ev01")")
//   args     how the machine takes the arguments: Handler (the Host handler gets them), Notice
//            (dropped, then the Host entry is called), Effect (dropped; the Host entry is called
//            only when there were none), Gather (the gathering rule), Take (taken off; the
//            dispatch reads them), Keep (left on the stack while the command waits)
//   entry    the Host entry of Handler, Notice and Effect rows, else none
//
// The language's own keywords (no opcode of their own) are the first list, the opcodes that no
// keyword names (the language's own, and the second halves of "wait" and "getbutton") the last.

#define SABLE_SCRIPT_KEYWORDS(X) \
    X("def", TokDef, 5) X("begin", TokBegin, 6) X("end", TokEnd, 7) X("var", TokVar, 8) X("if", TokIf, 9) \
    X("then", TokThen, 10) X("else", TokElse, 11) X("while", TokWhile, 12) X("do", TokDo, 13) \
    X("break", TokBreak, 14) X("continue", TokContinue, 15) X("return", TokReturn, 17)

// clang-format off
#define SABLE_SCRIPT_COMMANDS(X) \
    X("print",         TokPrint,          16, OpPrint,          17, OneOrMore,   NoOpcode,    false, Handler, ShowMessage) \
    X("include",       TokInclude,        40, OpInclude,        19, OneOrMore,   NoOpcode,    false, Handler, CmdInclude) \
    X("novelmode",     TokNovelMode,      41, OpNovelMode,      20, ZeroOrOne,   NoOpcode,    false, Take,    none) \
    X("normalmode",    TokNormalMode,     42, OpNormalMode,     21, ZeroOrOne,   NoOpcode,    false, Take,    none) \
    X("nextpage",      TokNextPage,       43, OpNextPage,       22, ZeroOrOne,   NoOpcode,    false, Take,    none) \
    X("nextline",      TokNextLine,       44, OpNextLine,       23, ZeroOrOne,   NoOpcode,    false, Keep,    none) \
    X("keywait",       TokKeyWait,        45, OpKeyWait,        24, ZeroOrOne,   NoOpcode,    false, Keep,    none) \
    X("wait",          TokWait,           46, OpWaitSet,        25, ZeroOrOne,   OpWaitCount, false, Handler, CmdWait) \
    X("select",        TokSelect,         47, OpSelect,         27, OneOrMore,   NoOpcode,    false, Handler, CmdSelect) \
    X("getselect",     TokGetSelect,      48, OpGetSelect,      28, ZeroOrOne,   NoOpcode,    true,  Keep,    none) \
    X("movie",         TokMovie,          49, OpMovie,          29, OneOrMore,   NoOpcode,    false, Handler, CmdMovie) \
    X("stopmovie",     TokStopMovie,      50, OpStopMovie,      30, ZeroOrOne,   NoOpcode,    false, Take,    none) \
    X("bgm",           TokBgm,            51, OpBgm,            31, OneOrMore,   NoOpcode,    false, Handler, CmdBgm) \
    X("bgmonce",       TokBgmOnce,        52, OpBgmOnce,        32, OneOrMore,   NoOpcode,    false, Handler, CmdBgmOnce) \
    X("stopbgm",       TokStopBgm,        53, OpStopBgm,        33, ZeroOrOne,   NoOpcode,    false, Notice,  FadeOutBgm) \
    X("se",            TokSe,             54, OpSe,             34, OneOrMore,   NoOpcode,    false, Handler, CmdSe) \
    X("loopse",        TokLoopSe,         55, OpLoopSe,         35, OneOrMore,   NoOpcode,    false, Handler, CmdLoopSe) \
    X("stopse",        TokStopSe,         56, OpStopSe,         36, ZeroOrOne,   NoOpcode,    false, Handler, CmdStopSe) \
    X("voice",         TokVoice,          57, OpVoice,          37, OneOrMore,   NoOpcode,    false, Take,    none) \
    X("voiceprefix",   TokVoicePrefix,    58, OpVoicePrefix,    38, OneOrMore,   NoOpcode,    false, Handler, CmdVoicePrefix) \
    X("voiceonce",     TokVoiceOnce,      59, OpVoiceOnce,      39, OneOrMore,   NoOpcode,    false, Gather,  none) \
    X("picture",       TokPicture,        60, OpPicture,        40, OneOrMore,   NoOpcode,    false, Handler, CmdPicture) \
    X("overlap",       TokOverlap,        61, OpOverlap,        41, OneOrMore,   NoOpcode,    false, Handler, CmdOverlap) \
    X("clearpicture",  TokClearPicture,   62, OpClearPicture,   42, ZeroOrOne,   NoOpcode,    false, Take,    none) \
    X("move",          TokMove,           63, OpMove,           43, OneOrMore,   NoOpcode,    false, Handler, CmdMove) \
    X("setkey",        TokSetKey,         64, OpSetKey,         44, OneOrMore,   NoOpcode,    false, Handler, CmdSetKey) \
    X("camera",        TokCamera,         65, OpCamera,         45, OneOrMore,   NoOpcode,    false, Handler, CmdCamera) \
    X("leaf",          TokLeaf,           66, OpLeaf,           46, ZeroOrOne,   NoOpcode,    false, Effect,  StartLeaf) \
    X("snow",          TokSnow,           67, OpSnow,           47, ZeroOrOne,   NoOpcode,    false, Effect,  StartSnow) \
    X("rain",          TokRain,           68, OpRain,           48, ZeroOrOne,   NoOpcode,    false, Effect,  StartRain) \
    X("crowd",         TokCrowd,          69, OpCrowd,          49, ZeroOrOne,   NoOpcode,    false, Effect,  StartCrowd) \
    X("crowdshadow",   TokCrowdShadow,    70, OpCrowdShadow,    50, ZeroOrOne,   NoOpcode,    false, Effect,  StartCrowdShadow) \
    X("sun",           TokSun,            71, OpSun,            51, ZeroOrOne,   NoOpcode,    false, Effect,  StartSun) \
    X("effectoff",     TokEffectOff,      72, OpEffectOff,      52, ZeroOrOne,   NoOpcode,    false, Notice,  StopAllEffects) \
    X("quake",         TokQuake,          73, OpQuake,          53, ZeroOrOne,   NoOpcode,    false, Take,    none) \
    X("film",          TokFilm,           74, OpFilm,           54, ZeroOrOne,   NoOpcode,    false, Effect,  StartFilm) \
    X("wing",          TokWing,           75, OpWing,           55, ZeroOrOne,   NoOpcode,    false, Effect,  StartWing) \
    X("colorfilter",   TokColorFilter,    76, OpColorFilter,    56, OneOrMore,   NoOpcode,    false, Gather,  none) \
    X("fadein",        TokFadeIn,         77, OpFadeIn,         57, OneOrMore,   NoOpcode,    false, Handler, CmdFadeIn) \
    X("fadeout",       TokFadeOut,        78, OpFadeOut,        58, OneOrMore,   NoOpcode,    false, Handler, CmdFadeOut) \
    X("fade",          TokFade,           79, OpFade,           59, OneOrMore,   NoOpcode,    false, Handler, CmdFade) \
    X("black",         TokBlack,          80, OpBlack,          60, ZeroOrOne,   NoOpcode,    false, Handler, CmdBlack) \
    X("blackin",       TokBlackIn,        81, OpBlackIn,        61, ZeroOrOne,   NoOpcode,    false, Handler, CmdBlackIn) \
    X("blackout",      TokBlackOut,       82, OpBlackOut,       62, ZeroOrOne,   NoOpcode,    false, Handler, CmdBlackOut) \
    X("white",         TokWhite,          83, OpWhite,          63, ZeroOrOne,   NoOpcode,    false, Handler, CmdWhite) \
    X("whitein",       TokWhiteIn,        84, OpWhiteIn,        64, ZeroOrOne,   NoOpcode,    false, Handler, CmdWhiteIn) \
    X("whiteout",      TokWhiteOut,       85, OpWhiteOut,       65, ZeroOrOne,   NoOpcode,    false, Handler, CmdWhiteOut) \
    X("half",          TokHalf,           86, OpHalf,           66, NoStatement, NoOpcode,    false, Take,    none) \
    X("reverse",       TokReverse,        87, OpReverse,        67, ZeroOrOne,   NoOpcode,    false, Gather,  none) \
    X("sidebaron",     TokSidebarOn,      88, OpSidebarOn,      68, ZeroOrOne,   NoOpcode,    false, Take,    none) \
    X("sidebaroff",    TokSidebarOff,     89, OpSidebarOff,     69, ZeroOrOne,   NoOpcode,    false, Take,    none) \
    X("openwindow",    TokOpenWindow,     90, OpOpenWindow,     70, ZeroOrOne,   NoOpcode,    false, Notice,  CmdOpenWindow) \
    X("closewindow",   TokCloseWindow,    91, OpCloseWindow,    71, ZeroOrOne,   NoOpcode,    false, Notice,  CmdCloseWindow) \
    X("setbutton",     TokSetButton,      92, OpSetButton,      72, OneOrMore,   NoOpcode,    false, Handler, CmdSetButton) \
    X("getbutton",     TokGetButton,      93, OpGetButtonReset, 73, ZeroOrOne,   OpGetButton, true,  Notice,  ResetButtonResult) \
    X("clearbutton",   TokClearButton,    95, OpClearButton,    75, ZeroOrOne,   NoOpcode,    false, Take,    none) \
    X("checkcg",       TokCheckCg,        97, OpCheckCg,        76, OneOrMore,   NoOpcode,    true,  Gather,  none) \
    X("checkscene",    TokCheckScene,     98, OpCheckScene,     77, OneOrMore,   NoOpcode,    true,  Gather,  none) \
    X("setscene",      TokSetScene,       99, OpSetScene,       78, OneOrMore,   NoOpcode,    false, Gather,  none) \
    X("cgmode",        TokCgMode,        100, OpCgMode,         79, OneOrMore,   NoOpcode,    false, Take,    none) \
    X("cgmodeend",     TokCgModeEnd,     101, OpCgModeEnd,      80, ZeroOrOne,   NoOpcode,    false, Notice,  CgClose) \
    X("scenemode",     TokSceneMode,     102, OpSceneMode,      81, OneOrMore,   NoOpcode,    false, Take,    none) \
    X("scenemodeend",  TokSceneModeEnd,  103, OpSceneModeEnd,   82, ZeroOrOne,   NoOpcode,    false, Notice,  SceneClose) \
    X("load",          TokLoad,          104, OpLoadScreen,     83, ZeroOrOne,   NoOpcode,    false, Take,    none) \
    X("quickload",     TokQuickLoad,     105, OpQuickLoad,      84, ZeroOrOne,   NoOpcode,    false, Take,    none) \
    X("autoplayon",    TokAutoPlayOn,    106, OpAutoPlayOn,     85, ZeroOrOne,   NoOpcode,    false, Handler, CmdAutoPlayOn) \
    X("autoplayoff",   TokAutoPlayOff,   107, OpAutoPlayOff,    86, ZeroOrOne,   NoOpcode,    false, Take,    none) \
    X("bgc",           TokBgc,           108, OpBgc,            87, OneOrMore,   NoOpcode,    false, Handler, CmdBgc) \
    X("quit",          TokQuit,          109, OpQuit,           90, ZeroOrOne,   NoOpcode,    false, Notice,  Quit) \
    X("setglobalflag", TokSetGlobalFlag, 110, OpSetGlobalFlag,  88, OneOrMore,   NoOpcode,    false, Take,    none) \
    X("getglobalflag", TokGetGlobalFlag, 111, OpGetGlobalFlag,  89, OneOrMore,   NoOpcode,    false, Take,    none)

// Opcodes no keyword names: opcode, number, how the machine takes a command's arguments (Core for
// the language's own opcodes).
#define SABLE_SCRIPT_PLAIN_OPCODES(X) \
    X(OpLoadVar, 0, Core) X(OpLoadAddress, 1, Core) X(OpPushConst, 2, Core) X(OpPop, 3, Core) \
    X(OpStore, 4, Core) X(OpAdd, 5, Core) X(OpSub, 6, Core) X(OpMul, 7, Core) X(OpDiv, 8, Core) \
    X(OpMod, 9, Core) X(OpNeg, 10, Core) X(OpCompare, 11, Core) X(OpReturn, 12, Core) X(OpJump, 13, Core) \
    X(OpJumpIfFalse, 14, Core) X(OpJumpIfTrue, 15, Core) X(OpCall, 16, Core) \
    X(OpLabel, 18, Take) X(OpWaitCount, 26, Keep) X(OpGetButton, 74, Keep)
// clang-format on

// Token kinds. No token has the number 94.
enum ScriptToken : int32_t {
    TokNewIdentifier = 0,
    TokNumber = 1,
    TokString = 2,
    TokVariable = 3,
    TokFunction = 4,
    TokPlus = 18,
    TokMinus = 19,
    TokStar = 20,
    TokSlash = 21,
    TokPercent = 22,
    TokLeftParen = 23,
    TokRightParen = 24,
    TokLeftBracket = 25,
    TokRightBracket = 26,
    TokComma = 27,
    TokSemicolon = 28,
    TokAssign = 29,
    TokAmpersand = 30,
    TokAndAnd = 31,
    TokOrOr = 32,
    TokEqual = 33,
    TokNotEqual = 34,
    TokLess = 35,
    TokLessEqual = 36,
    TokGreater = 37,
    TokGreaterEqual = 38,
    TokEndOfFile = 39,
    TokText = 96,
    // A byte that begins no token; distinct from every real kind so that no parser takes it
    // for an identifier.
    TokBadChar = 112,
#define SABLE_TOKEN_OF_KEYWORD(keyword, token, number) token = number,
#define SABLE_TOKEN_OF_COMMAND(keyword, token, number, ...) token = number,
    SABLE_SCRIPT_KEYWORDS(SABLE_TOKEN_OF_KEYWORD) SABLE_SCRIPT_COMMANDS(SABLE_TOKEN_OF_COMMAND)
#undef SABLE_TOKEN_OF_KEYWORD
#undef SABLE_TOKEN_OF_COMMAND
};

// Instruction codes. 0-16 are the language itself, 17-90 the commands.
enum ScriptOpcode : int32_t {
#define SABLE_OPCODE_OF_COMMAND(keyword, token, tokenNumber, opcode, number, ...) opcode = number,
#define SABLE_OPCODE_PLAIN(opcode, number, args) opcode = number,
    SABLE_SCRIPT_COMMANDS(SABLE_OPCODE_OF_COMMAND) SABLE_SCRIPT_PLAIN_OPCODES(SABLE_OPCODE_PLAIN)
#undef SABLE_OPCODE_OF_COMMAND
#undef SABLE_OPCODE_PLAIN
};
constexpr int32_t kOpcodeCount = 91;
constexpr int32_t kNoOpcode = -1;

// How a command statement reads its arguments, and how the machine takes them (see the table).
enum class CommandForm : uint8_t { ZeroOrOne, OneOrMore, NoStatement };
enum class CommandArgs : uint8_t { Core, Handler, Notice, Effect, Gather, Take, Keep };

// One row of the command table as the compiler, the listings and the machine read it.
struct ScriptCommand {
    const char* keyword;
    int32_t token;
    int32_t opcode;
    CommandForm form;
    int32_t then;
    bool value;
    CommandArgs args;
};

#define SABLE_COMMAND_ROW(keyword, token, tokenNumber, opcode, number, form, then, value, args, entry) \
    ScriptCommand{keyword, token, opcode, CommandForm::form, then, value, CommandArgs::args},
#define NoOpcode kNoOpcode
inline constexpr ScriptCommand kScriptCommands[] = {SABLE_SCRIPT_COMMANDS(SABLE_COMMAND_ROW)};
#undef NoOpcode
#undef SABLE_COMMAND_ROW
inline constexpr int kScriptCommandCount = sizeof kScriptCommands / sizeof kScriptCommands[0];

// The language's own keywords.
struct ScriptKeyword {
    const char* keyword;
    int32_t token;
};
#define SABLE_KEYWORD_ROW(keyword, token, number) ScriptKeyword{keyword, token},
inline constexpr ScriptKeyword kScriptKeywords[] = {SABLE_SCRIPT_KEYWORDS(SABLE_KEYWORD_ROW)};
#undef SABLE_KEYWORD_ROW
inline constexpr int kScriptKeywordCount = sizeof kScriptKeywords / sizeof kScriptKeywords[0];

// The name of each opcode in the listings: its enumerator without "Op".
#define SABLE_OPCODE_NAME_OF_COMMAND(keyword, token, tokenNumber, opcode, number, ...) names[number] = &#opcode[2];
#define SABLE_OPCODE_NAME_PLAIN(opcode, number, args) names[number] = &#opcode[2];
struct ScriptOpcodeNames {
    const char* names[kOpcodeCount] = {};
    constexpr ScriptOpcodeNames()
    {
        SABLE_SCRIPT_COMMANDS(SABLE_OPCODE_NAME_OF_COMMAND)
        SABLE_SCRIPT_PLAIN_OPCODES(SABLE_OPCODE_NAME_PLAIN)
    }
};
#undef SABLE_OPCODE_NAME_OF_COMMAND
#undef SABLE_OPCODE_NAME_PLAIN
inline constexpr ScriptOpcodeNames kScriptOpcodeNames;

// The counts agree: 83 keywords, and every opcode from 0 to 90 named exactly once (a number
// given twice leaves another without a name).
static_assert(kScriptKeywordCount + kScriptCommandCount == 83);
constexpr bool EveryOpcodeNamedOnce()
{
    int count = 0;
#define SABLE_COUNT_COMMAND(...) count++;
#define SABLE_COUNT_PLAIN(...) count++;
    SABLE_SCRIPT_COMMANDS(SABLE_COUNT_COMMAND) SABLE_SCRIPT_PLAIN_OPCODES(SABLE_COUNT_PLAIN)
#undef SABLE_COUNT_COMMAND
#undef SABLE_COUNT_PLAIN
    if (count != kOpcodeCount) return false;
    for (const char* name : kScriptOpcodeNames.names)
        if (!name) return false;
    return true;
}
static_assert(EveryOpcodeNamedOnce(), "the command table and the plain opcodes must name 0-90 once each");
constexpr bool TokensDistinct()
{
    bool seen[TokBadChar + 1] = {};
    for (const ScriptKeyword& k : kScriptKeywords) {
        if (k.token < 0 || k.token > TokBadChar || seen[k.token]) return false;
        seen[k.token] = true;
    }
    for (const ScriptCommand& c : kScriptCommands) {
        if (c.token < 0 || c.token > TokBadChar || seen[c.token]) return false;
        seen[c.token] = true;
    }
    return !seen[94] && !seen[TokText] && !seen[TokEndOfFile];
}
static_assert(TokensDistinct(), "every keyword has a token of its own");

// How a variable's slot is used; also operand2 of OpLoadVar / OpLoadAddress.
enum ScriptStorage : int32_t {
    StorageScalar = 1,
    StorageArray = 2,    // N consecutive slots
    StorageRefParam = 4, // the slot holds a ValueRef
};

enum ScriptValueType : uint8_t {
    ValueInt = 0,
    ValueString = 1, // value: ScriptAddr of a NUL-terminated Shift-JIS text
    ValueRef = 2,    // value: ScriptAddr of a ScriptValue (a variable's slot)
};

// OpPushConst operand: what the node pushes.
constexpr int32_t kConstInt = 1;    // operand2 is the integer
constexpr int32_t kConstString = 2; // pointer is the text

// One instruction: five 32-bit words.
struct ScriptNode {
    ScriptAddr next;  // following node of the function, kNoAddr after the last
    int32_t opcode;   // ScriptOpcode
    int32_t operand;  // slot, argument count, label number, comparison token or constant kind
    int32_t operand2; // storage kind, integer constant, or push flag of a short-circuit jump
    ScriptAddr pointer; // jump target node, called ScriptFunction, or text
};
static_assert(sizeof(ScriptNode) == 20);

constexpr int kMaxParams = 10;

// One function per "def".
struct ScriptFunction {
    ScriptAddr code;     // first node of the body
    ScriptAddr name;     // NUL-terminated copy of the name
    int32_t slotCount;   // parameters plus every local slot, arrays counted by their size
    int32_t paramCount;
    int32_t byValue[kMaxParams]; // per parameter: 1 by value, 0 by reference
};
static_assert(sizeof(ScriptFunction) == 56);

// One stack value. The push operations write the type byte alone; the three bytes after it
// carry no meaning (a store copies all eight bytes).
struct ScriptValue {
    uint8_t type;     // ScriptValueType
    uint8_t spare[3];
    int32_t value;    // ValueInt: the integer; ValueString / ValueRef: a ScriptAddr
};
static_assert(sizeof(ScriptValue) == 8);

constexpr int kScopeBuckets = 31;

// A name scope of the compiler.
struct ScriptScope {
    ScriptAddr enclosing; // scope current when this one was pushed; kNoAddr for the global one
    ScriptAddr buckets[kScopeBuckets]; // heads of the ScriptSymbol chains
};
static_assert(sizeof(ScriptScope) == 128);

struct ScriptSymbol {
    ScriptAddr next; // next symbol of the same bucket
    ScriptAddr name; // copy of the name
    int32_t kind;    // keyword token, TokVariable or TokFunction
    ScriptAddr data; // ScriptVariable, ScriptFunction, or kNoAddr for a keyword
};
static_assert(sizeof(ScriptSymbol) == 16);

struct ScriptVariable {
    int32_t slot;    // index from the frame base of the function's call
    int32_t storage; // ScriptStorage
};
static_assert(sizeof(ScriptVariable) == 8);

// Significant bytes of a name; longer words are cut here.
constexpr int kMaxNameBytes = 32;
