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

// Token kinds. No token has the number 94.
enum ScriptToken : int32_t {
    TokNewIdentifier = 0,
    TokNumber = 1,
    TokString = 2,
    TokVariable = 3,
    TokFunction = 4,
    TokDef = 5,
    TokBegin = 6,
    TokEnd = 7,
    TokVar = 8,
    TokIf = 9,
    TokThen = 10,
    TokElse = 11,
    TokWhile = 12,
    TokDo = 13,
    TokBreak = 14,
    TokContinue = 15,
    TokPrint = 16,
    TokReturn = 17,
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
    TokInclude = 40,
    TokNovelMode = 41,
    TokNormalMode = 42,
    TokNextPage = 43,
    TokNextLine = 44,
    TokKeyWait = 45,
    TokWait = 46,
    TokSelect = 47,
    TokGetSelect = 48,
    TokMovie = 49,
    TokStopMovie = 50,
    TokBgm = 51,
    TokBgmOnce = 52,
    TokStopBgm = 53,
    TokSe = 54,
    TokLoopSe = 55,
    TokStopSe = 56,
    TokVoice = 57,
    TokVoicePrefix = 58,
    TokVoiceOnce = 59,
    TokPicture = 60,
    TokOverlap = 61,
    TokClearPicture = 62,
    TokMove = 63,
    TokSetKey = 64,
    TokCamera = 65,
    TokLeaf = 66,
    TokSnow = 67,
    TokRain = 68,
    TokCrowd = 69,
    TokCrowdShadow = 70,
    TokSun = 71,
    TokEffectOff = 72,
    TokQuake = 73,
    TokFilm = 74,
    TokWing = 75,
    TokColorFilter = 76,
    TokFadeIn = 77,
    TokFadeOut = 78,
    TokFade = 79,
    TokBlack = 80,
    TokBlackIn = 81,
    TokBlackOut = 82,
    TokWhite = 83,
    TokWhiteIn = 84,
    TokWhiteOut = 85,
    TokHalf = 86,
    TokReverse = 87,
    TokSidebarOn = 88,
    TokSidebarOff = 89,
    TokOpenWindow = 90,
    TokCloseWindow = 91,
    TokSetButton = 92,
    TokGetButton = 93,
    TokClearButton = 95,
    TokText = 96,
    TokCheckCg = 97,
    TokCheckScene = 98,
    TokSetScene = 99,
    TokCgMode = 100,
    TokCgModeEnd = 101,
    TokSceneMode = 102,
    TokSceneModeEnd = 103,
    TokLoad = 104,
    TokQuickLoad = 105,
    TokAutoPlayOn = 106,
    TokAutoPlayOff = 107,
    TokBgc = 108,
    TokQuit = 109,
    TokSetGlobalFlag = 110,
    TokGetGlobalFlag = 111,
    // A byte that begins no token; distinct from every real kind so that no parser takes it
    // for an identifier.
    TokBadChar = 112,
};

// Instruction codes. 0-16 are the language itself, 17-90 the commands.
enum ScriptOpcode : int32_t {
    OpLoadVar = 0,
    OpLoadAddress = 1,
    OpPushConst = 2,
    OpPop = 3,
    OpStore = 4,
    OpAdd = 5,
    OpSub = 6,
    OpMul = 7,
    OpDiv = 8,
    OpMod = 9,
    OpNeg = 10,
    OpCompare = 11,
    OpReturn = 12,
    OpJump = 13,
    OpJumpIfFalse = 14,
    OpJumpIfTrue = 15,
    OpCall = 16,
    OpPrint = 17,
    OpLabel = 18,
    OpInclude = 19,
    OpNovelMode = 20,
    OpNormalMode = 21,
    OpNextPage = 22,
    OpNextLine = 23,
    OpKeyWait = 24,
    OpWaitSet = 25,
    OpWaitCount = 26,
    OpSelect = 27,
    OpGetSelect = 28,
    OpMovie = 29,
    OpStopMovie = 30,
    OpBgm = 31,
    OpBgmOnce = 32,
    OpStopBgm = 33,
    OpSe = 34,
    OpLoopSe = 35,
    OpStopSe = 36,
    OpVoice = 37,
    OpVoicePrefix = 38,
    OpVoiceOnce = 39,
    OpPicture = 40,
    OpOverlap = 41,
    OpClearPicture = 42,
    OpMove = 43,
    OpSetKey = 44,
    OpCamera = 45,
    OpLeaf = 46,
    OpSnow = 47,
    OpRain = 48,
    OpCrowd = 49,
    OpCrowdShadow = 50,
    OpSun = 51,
    OpEffectOff = 52,
    OpQuake = 53,
    OpFilm = 54,
    OpWing = 55,
    OpColorFilter = 56,
    OpFadeIn = 57,
    OpFadeOut = 58,
    OpFade = 59,
    OpBlack = 60,
    OpBlackIn = 61,
    OpBlackOut = 62,
    OpWhite = 63,
    OpWhiteIn = 64,
    OpWhiteOut = 65,
    OpHalf = 66,
    OpReverse = 67,
    OpSidebarOn = 68,
    OpSidebarOff = 69,
    OpOpenWindow = 70,
    OpCloseWindow = 71,
    OpSetButton = 72,
    OpGetButtonReset = 73,
    OpGetButton = 74,
    OpClearButton = 75,
    OpCheckCg = 76,
    OpCheckScene = 77,
    OpSetScene = 78,
    OpCgMode = 79,
    OpCgModeEnd = 80,
    OpSceneMode = 81,
    OpSceneModeEnd = 82,
    OpLoadScreen = 83,
    OpQuickLoad = 84,
    OpAutoPlayOn = 85,
    OpAutoPlayOff = 86,
    OpBgc = 87,
    OpSetGlobalFlag = 88,
    OpGetGlobalFlag = 89,
    OpQuit = 90,
};
constexpr int32_t kOpcodeCount = 91;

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
