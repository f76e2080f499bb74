// CScriptCompiler: code generation and the recursive-descent parser that writes each function's
// ScriptNode list into the code area, the table from code to source lines, and the compile
// itself. The keywords and commands it reads are the command table of ScriptTypes.h; the source
// reader and the lexer are in ScriptLexer.cpp, the symbol table in ScriptSymbols.cpp. All state
// is module-level: one compilation per run.
#include "script/CScriptCompiler.h"

#include "platform/ShiftJis.h"
#include "script/ScriptCompilerState.h"
#include "script/ScriptMemory.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace CScriptCompiler {

bool gAbort = false;
bool gNovelFlag = false;

namespace {

// --- Compile state --------------------------------------------------------------------------------

constexpr int kTokenCount = TokBadChar + 1;
// Deeper than any real script nests expressions or statements; keeps the parser's recursion
// far from the machine stack's end on hostile input.
constexpr int kMaxNesting = 200;

// The command of each token, or null (from the command table).
const ScriptCommand* gCommandOf[kTokenCount];

bool gUseNovelMode = false;

// The function being compiled.
struct FunctionState {
    ScriptAddr head = kNoAddr;
    ScriptAddr tail = kNoAddr;
    int labels = 0;
    int64_t slots = 0;
};
FunctionState gFn;
int gDepth = 0;
std::vector<ScriptAddr> gFunctions;
// Where each function's name stands, in gFunctions' order.
struct DefPosition {
    int32_t file; // index into gSourceFiles
    int32_t line;
};
std::vector<DefPosition> gFunctionLines;

// Where each statement's code came from, for the machine's run-time errors: an entry at the
// first node emitted for a new source position; a node belongs to the last entry at or before
// it (nodes are laid out in the order they are emitted).
struct LineEntry {
    ScriptAddr node;
    int32_t line;
    int32_t file; // index into gSourceFiles
};
std::vector<LineEntry> gLines;
std::vector<std::string> gSourceFiles;
int32_t gStatementLine = 0;
int32_t gStatementFile = -1;

// Makes the reader's position the one of the code emitted from now on.
void MarkStatement()
{
    const char* file = nullptr;
    int line = 0;
    SourcePosition(&file, &line);
    if (gStatementFile < 0 || gSourceFiles[gStatementFile] != file) {
        gStatementFile = -1;
        for (size_t i = 0; i < gSourceFiles.size(); i++)
            if (gSourceFiles[i] == file) gStatementFile = static_cast<int32_t>(i);
        if (gStatementFile < 0) {
            gSourceFiles.emplace_back(file);
            gStatementFile = static_cast<int32_t>(gSourceFiles.size() - 1);
        }
    }
    gStatementLine = line;
}

// The language's keywords and the commands, each declared in the global scope with its token.
void RegisterKeywords()
{
    for (const ScriptKeyword& k : kScriptKeywords) Declare(k.keyword, k.token, kNoAddr);
    for (const ScriptCommand& c : kScriptCommands) {
        Declare(c.keyword, c.token, kNoAddr);
        if (c.form != CommandForm::NoStatement) gCommandOf[c.token] = &c;
    }
}

// --- Code generation --------------------------------------------------------------------------

ScriptAddr Emit(int32_t opcode, int32_t operand = 0, int32_t operand2 = 0, ScriptAddr pointer = kNoAddr)
{
    const ScriptAddr a = ScriptMemory::AllocUnfilled(sizeof(ScriptNode));
    if (a == kNoAddr) return kNoAddr;
    ScriptNode* n = ScriptMemory::At<ScriptNode>(a);
    n->next = kNoAddr;
    n->opcode = opcode;
    n->operand = operand;
    n->operand2 = operand2;
    n->pointer = pointer;
    if (gFn.tail != kNoAddr) ScriptMemory::At<ScriptNode>(gFn.tail)->next = a;
    else gFn.head = a;
    gFn.tail = a;
    if (gLines.empty() || gLines.back().line != gStatementLine || gLines.back().file != gStatementFile)
        gLines.push_back(LineEntry{a, gStatementLine, gStatementFile});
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
void ParseStatementBody(int breakLabel, int continueLabel, bool& scopePushed);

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

const ScriptCommand* CommandOf(int32_t token)
{
    return token >= 0 && token < kTokenCount ? gCommandOf[token] : nullptr;
}

// A command that yields a number, inside an expression: alone when it takes at most one
// argument ("getselect"), else with its arguments in parentheses ("checkcg("ev01")").
void ParseCommandValue(const ScriptCommand& c)
{
    int count = 0;
    NextToken();
    if (c.form == CommandForm::OneOrMore) {
        if (gTok.kind != TokLeftParen) {
            Error("( がありません");
            return;
        }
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
    }
    Emit(c.opcode, count);
    if (c.then != kNoOpcode) Emit(c.then, 0);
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
    default:
        lvalue = false;
        if (const ScriptCommand* c = CommandOf(gTok.kind); c && c->value) {
            ParseCommandValue(*c);
            return;
        }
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
        if (gTok.kind != TokSemicolon) ErrorAfterPrevious("変数宣言文が ; で終結していません");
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

void ParseReturn()
{
    ParseExpression();
    if (gTok.kind != TokSemicolon) ErrorAfterPrevious("return文が ; で終っていません");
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
int ParseCommandArguments(const ScriptCommand& k)
{
    int count = 0;
    if (k.form == CommandForm::ZeroOrOne) {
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
    if (gTok.kind != TokSemicolon) ReportErrorAfterPrevious(SJ("%s文が ; で終っていません"), k.keyword);
    return count;
}

// A command statement: its arguments, its opcode, the opcode that follows it, and a drop of the
// number it yields (as a statement nothing reads it).
void ParseCommand(const ScriptCommand& k)
{
    if (k.token == TokNovelMode && !gUseNovelMode) return; // the keyword alone; ";" is an empty statement
    const int count = ParseCommandArguments(k);
    Emit(k.opcode, count);
    if (k.then != kNoOpcode) Emit(k.then, 0);
    if (k.value) Emit(OpPop);
    // The text blocks after it are read as novel or normal text, in source order.
    if (k.token == TokNovelMode) gNovelFlag = true;
    if (k.token == TokNormalMode) gNovelFlag = false;
}

void ParseOneStatement(int breakLabel, int continueLabel, bool& scopePushed)
{
    // The code of a statement carries its first line; what an enclosing statement emits after
    // a nested one (the jump back of a loop, the jump over an else) carries the enclosing one's.
    const int32_t outerLine = gStatementLine, outerFile = gStatementFile;
    MarkStatement();
    ParseStatementBody(breakLabel, continueLabel, scopePushed);
    gStatementLine = outerLine;
    gStatementFile = outerFile;
}

void ParseStatementBody(int breakLabel, int continueLabel, bool& scopePushed)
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
    case TokReturn: ParseReturn(); return;
    case TokText: ParseTextStatement(); return;
    default: break;
    }
    if (const ScriptCommand* c = CommandOf(gTok.kind)) {
        ParseCommand(*c);
        return;
    }
    UngetToken();
    ParseExpression();
    if (gTok.kind != TokSemicolon) ErrorAfterPrevious("式文が ; で終了していません");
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
        if (gTok.kind == TokEndOfFile) {
            // Named where the last statement ended: the "end" belongs after it.
            ErrorAfterPrevious("関数定義がENDで終了していません");
            break;
        }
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
    MarkStatement();
    const DefPosition defLine{gStatementFile, gStatementLine};
    const ScriptAddr nameCopy = CopyNameToCode(name);
    const ScriptAddr fnAddr = ScriptMemory::Alloc(sizeof(ScriptFunction));
    if (nameCopy == kNoAddr || fnAddr == kNoAddr) return;
    ScriptFunction* fn = ScriptMemory::At<ScriptFunction>(fnAddr);
    fn->name = nameCopy;
    Declare(name, TokFunction, fnAddr);
    gFunctions.push_back(fnAddr);
    gFunctionLines.push_back(defLine);

    gFn = FunctionState();
    const bool scopePushed = PushScope();
    if (ParseParameters(fn)) ParseStatement(-1, -1);
    MarkStatement(); // the return at the "end"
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
    gFunctionLines.clear();
    gLines.clear();
    gSourceFiles.clear();
    gStatementLine = 0;
    gStatementFile = -1;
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

    // After an error the script was not read to its end: whether it holds a main is unknown.
    int32_t kind = 0;
    ScriptAddr data = kNoAddr;
    const bool found = Lookup("main", &kind, &data) && kind == TokFunction && data != kNoAddr;
    if (!found) {
        // Named at the script's last token: there is no line of main to name.
        if (!Failed()) ErrorAfterPrevious("main関数が定義されていません");
        return nullptr;
    }
    ScriptFunction* main = ScriptMemory::At<ScriptFunction>(data);
    if (main->paramCount != 0) {
        for (size_t i = 0; i < gFunctions.size(); i++)
            if (gFunctions[i] == data)
                ErrorAt(gSourceFiles[gFunctionLines[i].file].c_str(), gFunctionLines[i].line,
                        "main関数は引数無しで宣言して下さい");
    }
    return main;
}

bool SourceOf(ScriptAddr node, const char** file, int* line)
{
    if (gLines.empty() || node < gLines.front().node || node >= ScriptMemory::Top()) return false;
    const auto after = std::upper_bound(gLines.begin(), gLines.end(), node,
                                        [](ScriptAddr a, const LineEntry& e) { return a < e.node; });
    const LineEntry& e = *(after - 1);
    if (e.file < 0 || e.file >= static_cast<int32_t>(gSourceFiles.size())) return false;
    *file = gSourceFiles[e.file].c_str();
    *line = e.line;
    return true;
}

void SetUseNovelMode(bool on) { gUseNovelMode = on; }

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
    SourcePosition(&info.file, &info.line);
    return info;
}

void CloseTokens() { CloseSource(); }

} // namespace CScriptCompiler
