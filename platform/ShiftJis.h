// Shift-JIS (code page 932) helpers: every string inside the system is Shift-JIS; these walk it
// by character and convert it at the OS boundary (window title, message boxes, file names, log).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Sjis {

// A lead byte starts a two-byte character.
constexpr bool IsLead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFE); }

// Length in bytes of the character at p: 0 at the NUL, 2 for a lead byte followed by a
// non-NUL trail byte, else 1 (a lone lead byte before the NUL counts as one byte).
inline size_t CharLen(const char* p)
{
    const uint8_t c = static_cast<uint8_t>(p[0]);
    if (c == 0) return 0;
    if (IsLead(c) && p[1] != 0) return 2;
    return 1;
}

// Same rule inside a bounded buffer of n bytes (no NUL needed): never reads past p + n.
inline size_t CharLen(const char* p, size_t n)
{
    if (n == 0) return 0;
    const uint8_t c = static_cast<uint8_t>(p[0]);
    if (IsLead(c) && n >= 2 && p[1] != 0) return 2;
    return 1;
}

// Pointer to the next character (stays at the NUL).
inline const char* Next(const char* p) { return p + CharLen(p); }

// Copies at most cap-1 bytes of src into dst and terminates it, never splitting a pair.
// Returns the bytes copied (without the NUL). cap 0 writes nothing.
size_t CopyBounded(char* dst, size_t cap, const char* src);

// Ends the text of a fixed field of size bytes inside it, keeping whole characters: the last
// byte becomes the terminator, and a lead byte left alone before the end (which would take the
// terminator as its trail) goes too. For fields read from a file, which could hold anything.
void TerminateField(char* field, size_t size);

// CP932 to UTF-8 and back through iconv. Undecodable bytes become '?'.
std::string ToUtf8(std::string_view sjis);
std::string FromUtf8(std::string_view utf8);

// The Shift-JIS form of a UTF-8 literal, converted once and kept for the whole run, so that the
// system's own Japanese texts can be written readably in the sources: SJ("初期化エラー").
const char* SJ(const char* utf8Literal);

// ASCII-only case folding, leaving trail bytes of two-byte characters untouched.
void ToLowerAscii(char* s);
void ToUpperAscii(char* s);

} // namespace Sjis

using Sjis::SJ;
