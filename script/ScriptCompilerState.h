// What the files of the script compiler share and nothing else includes: the token the lexer
// hands the parser, the error reports, the source reader's and the lexer's entry points, and
// the symbol table's scopes.
//
// CScriptCompiler.cpp  code generation, the parser, the source lines of the code and the compile
// ScriptLexer.cpp      the source reader (files, "@" includes, line numbers, comments), the
//                      error reports and the lexer with its text blocks
// ScriptSymbols.cpp    the symbol table: scopes, declarations and look-ups
#pragma once
#include "script/CScriptCompiler.h"
#include "script/ScriptTypes.h"

#include <cstdint>

namespace CScriptCompiler {

constexpr int kMaxFileName = 1024; // 1023 bytes and the NUL

// --- Compile state (CScriptCompiler.cpp) ----------------------------------------------------------

extern bool gAbort;      // nesting too deep or the code area full: the compile ends quietly
extern bool gNovelFlag;  // compile-time novel mode, in source order

// --- Source reader, errors and lexer (ScriptLexer.cpp) --------------------------------------------

struct Token {
    int32_t kind = TokEndOfFile;
    bool isWord = false;
    char word[kMaxNameBytes + 1] = "";
    int32_t number = 0;
    ScriptAddr text = kNoAddr;
    ScriptAddr symbolData = kNoAddr;
    bool unget = false;
};
extern Token gTok;
extern int gNovelLeading; // line feeds before a novel text block: 0, then 2 for the rest of the run

// A file name copied whole or cut on a character boundary to kMaxFileName bytes.
void CopyName(char* dst, const char* src);

// The compile error box with the source position. Only the first error of a compile is shown:
// after it the parsers unwind without a word.
void ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Error(const char* utf8Message);
void SourcePosition(const char** fileName, int* line);
// An error about what should have followed the previous token (a missing ";"): reported at the
// line where that token ended, not where the parser noticed. The format is Shift-JIS, as
// ReportError's; ErrorAfterPrevious takes a UTF-8 literal.
void ReportErrorAfterPrevious(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ErrorAfterPrevious(const char* utf8Message);
// An error shown at a position the parser kept.
void ErrorAt(const char* fileName, int line, const char* utf8Message);
bool Failed();
bool Stopped();

// Loads the main file (the box when it cannot be read); CloseSource drops the buffers.
bool OpenSource(const char* name);
void CloseSource();

// The next token into gTok; UngetToken makes the next NextToken keep it.
void NextToken();
void UngetToken();
// The text block after a TokText token, into gTok as a TokString.
void ReadTextBlock();
void ReadNovelTextBlock();

// --- Symbol table (ScriptSymbols.cpp) -------------------------------------------------------------

extern ScriptAddr gScope; // the innermost scope

// A NUL-terminated copy of at most 32 bytes of name in the code area.
ScriptAddr CopyNameToCode(const char* name);
bool PushScope();
void PopScope();
// False when the current scope already holds the name. With no scope (a refused allocation,
// already reported) nothing is declared.
bool Declare(const char* name, int32_t kind, ScriptAddr data);
// The name's kind and data, searched from the innermost scope outward.
bool Lookup(const char* name, int32_t* kind, ScriptAddr* data);
// The same for a word of length bytes (at most 32) that the lexer has just read.
bool LookupWord(const char* name, int length, int32_t* kind, ScriptAddr* data);

} // namespace CScriptCompiler
