// The resource loader: the loose file at a resource path, else its entry in the folder's pack.
#include "files/CResourceLoader.h"

#include "files/KilnFile.h"
#include "platform/KilnLog.h"
#include "platform/ShiftJis.h"

#include <cstring>
#include <string>

namespace CResourceLoader {

void SplitPackPath(const char* path, char* pack, size_t packCap, char* entry, size_t entryCap)
{
    if (packCap) pack[0] = 0;
    if (entryCap) entry[0] = 0;
    if (!path) return;
    const char* start = path;
    if (((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':') start += 2;  // drive
    // The folder ends at the last single-byte separator (a Shift-JIS trail byte 0x5C is not one).
    const char* nameStart = start;
    for (const char* p = start; *p; p = Sjis::Next(p))
        if (Sjis::CharLen(p) == 1 && (*p == '\\' || *p == '/')) nameStart = p + 1;
    std::string packName(start, nameStart > start ? size_t(nameStart - start - 1) : 0);
    packName += ".bin";
    Sjis::CopyBounded(pack, packCap, packName.c_str());
    Sjis::CopyBounded(entry, entryCap, nameStart);
}

bool Load(const char* path, void** buffer, size_t* size)
{
    if (buffer) *buffer = nullptr;
    if (size) *size = 0;
    if (!path || !buffer) return false;
    if (!KilnFile::IsSafeName(path)) {
        KilnLog::Error("CResourceLoader: refused the path %s (absolute or with a \"..\" part)", path);
        return false;
    }
    if (KilnFile::LoadPlain(path, buffer, size)) return true;
    char pack[KilnFile::kFieldSize];
    char entry[KilnFile::kFieldSize];
    SplitPackPath(path, pack, sizeof pack, entry, sizeof entry);
    if (strlen(path) >= KilnFile::kFieldSize) return false;  // the pack or entry would be cut short
    return KilnFile::LoadFromPack(entry, pack, buffer, size);
}

} // namespace CResourceLoader
