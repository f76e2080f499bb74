// Shift-JIS walking and conversion (iconv, code page 932).
#include "platform/ShiftJis.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace Sjis {

// Copies, trims, converts and case-folds Shift-JIS text without breaking two-byte characters. The
// walkers advance by CharLen from the start of the text, because a trail byte can have the value
// of an ASCII letter or a lead byte and looks no different on its own. ToUtf8, FromUtf8 and SJ all
// go through Convert; SJ alone keeps state, a cache behind a mutex.
size_t CopyBounded(char* dst, size_t cap, const char* src)
{
    if (cap == 0) return 0;
    size_t n = 0;
    const char* p = src ? src : "";
    while (*p) {
        const size_t len = CharLen(p);
        // With cap 4 and two two-byte characters, the second fails 2 + 2 > 3 and is dropped whole.
        if (n + len > cap - 1) break;
        memcpy(dst + n, p, len);
        n += len;
        p += len;
    }
    dst[n] = 0;
    return n;
}

void TerminateField(char* field, size_t size)
{
    if (!field || size == 0) return;
    field[size - 1] = 0;
    const size_t len = strlen(field);
    size_t i = 0;
    while (i < len) {
        const size_t step = CharLen(field + i, len - i);
        // A lead byte at the very end has length 1; stopping on it lets the terminator overwrite
        // it.
        if (step == 1 && IsLead(static_cast<uint8_t>(field[i]))) break;
        i += step;
    }
    field[i] = 0;
}

static std::string Convert(const char* to, const char* from, std::string_view in)
{
    std::string out;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        out.assign(in);
        return out;
    }
    out.resize(in.size() * 4 + 4);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            const size_t used = static_cast<size_t>(dst - out.data());
            out.resize(out.size() * 2);
            // resize may move the buffer, so dst is rebuilt from its offset.
            dst = out.data() + used;
            dstLeft = out.size() - used;
            continue;
        }
        // An invalid or incomplete sequence: emit '?' for one byte and go on.
        if (dstLeft == 0) {
            const size_t used = static_cast<size_t>(dst - out.data());
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = out.size() - used;
        }
        *dst++ = '?';
        --dstLeft;
        ++src;
        --srcLeft;
    }
    out.resize(static_cast<size_t>(dst - out.data()));
    iconv_close(cd);
    return out;
}

std::string ToUtf8(std::string_view sjis) { return Convert("UTF-8", "CP932", sjis); }
std::string FromUtf8(std::string_view utf8) { return Convert("CP932", "UTF-8", utf8); }

const char* SJ(const char* utf8Literal)
{
    static std::mutex lock;
    static std::unordered_map<const void*, std::string> cache;
    std::lock_guard<std::mutex> guard(lock);
    // Looked up by address, not by text, so the argument must be storage whose text stays the same
    // for the whole run, as a literal's does. Entries are never erased and a rehash does not move
    // them, so returned pointers stay valid.
    auto it = cache.find(utf8Literal);
    if (it == cache.end()) it = cache.emplace(utf8Literal, FromUtf8(utf8Literal)).first;
    return it->second.c_str();
}

void ToLowerAscii(char* s)
{
    for (char* p = s; *p;) {
        const size_t len = CharLen(p);
        // The length test protects trail bytes: in 0x83 0x41 the second byte equals 'A' but
        // belongs to the pair.
        if (len == 1 && *p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
        p += len;
    }
}

void ToUpperAscii(char* s)
{
    for (char* p = s; *p;) {
        const size_t len = CharLen(p);
        if (len == 1 && *p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
        p += len;
    }
}

} // namespace Sjis
