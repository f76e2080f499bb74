// Fuzzes the names that come from scripts and data files on their way to the file system: a
// name that passes the safety check must turn into a relative path without a ".." part, the
// pack key must fit its field, and the resource path split must keep both halves terminated
// and cut the entry between characters.
#include "files/CResourceLoader.h"
#include "files/KilnFile.h"
#include "platform/ShiftJis.h"

#include <algorithm>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string name(reinterpret_cast<const char*>(data), size);
    name = name.c_str(); // up to the first NUL, as a C text would be read
    if (name.size() > 1024) return 0;

    if (KilnFile::IsSafeName(name.c_str())) {
        const std::string path = KilnFile::ToOsPath(name.c_str());
        if (!path.empty() && path[0] == '/') __builtin_trap();
        size_t start = 0;
        while (start <= path.size()) {
            const size_t end = std::min(path.find('/', start), path.size());
            if (path.compare(start, end - start, "..") == 0 && end - start == 2) __builtin_trap();
            start = end + 1;
        }
    }

    char norm[KilnFile::kFieldSize];
    if (KilnFile::NormalizeName(norm, sizeof norm, name.c_str())) {
        if (strlen(norm) >= sizeof norm) __builtin_trap();
    } else if (norm[0] != 0) {
        __builtin_trap();
    }

    char pack[32];
    char entry[16];
    CResourceLoader::SplitPackPath(name.c_str(), pack, sizeof pack, entry, sizeof entry);
    if (strnlen(pack, sizeof pack) == sizeof pack || strnlen(entry, sizeof entry) == sizeof entry) __builtin_trap();
    // The entry is the name's last part, cut between characters.
    const char* last = name.c_str();
    if (((last[0] | 0x20) >= 'a' && (last[0] | 0x20) <= 'z') && last[1] == ':') last += 2; // drive
    for (const char* p = last; *p; p += Sjis::CharLen(p))
        if (Sjis::CharLen(p) == 1 && (*p == '\\' || *p == '/')) last = p + 1;
    if (strncmp(entry, last, strlen(entry)) != 0) __builtin_trap();
    size_t at = 0;
    while (at < strlen(entry)) at += Sjis::CharLen(last + at);
    if (at != strlen(entry)) __builtin_trap();
    return 0;
}
