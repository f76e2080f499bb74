// DibResource: the image library's road to the resource loader.
#include "diblib/DibResource.h"

#include "diblib/Dib.h"
#include "platform/KilnMemory.h"
#include "platform/ShiftJis.h"

#include <cstdio>
#include <string>

namespace DibResource {

bool Load(const char* path, void** buffer, size_t* size)
{
    *buffer = nullptr;
    *size = 0;
    if (!path) return false;
    std::string os(path);
    for (size_t i = 0; i < os.size();) {
        const size_t n = Sjis::CharLen(os.data() + i, os.size() - i);
        if (n == 1 && os[i] == '\\') os[i] = '/';
        i += n ? n : 1;
    }
    FILE* f = fopen(os.c_str(), "rb");
    if (!f) return false;
    bool ok = false;
    if (fseek(f, 0, SEEK_END) == 0) {
        const long end = ftell(f);
        if (end >= 0 && static_cast<unsigned long>(end) <= kDibMaxBytes * 2 && fseek(f, 0, SEEK_SET) == 0) {
            void* data = KILN_ALLOC(static_cast<size_t>(end), kDibWorkTag);
            if (data && fread(data, 1, static_cast<size_t>(end), f) == static_cast<size_t>(end)) {
                *buffer = data;
                *size = static_cast<size_t>(end);
                ok = true;
            } else {
                KilnMemory::QuickFree(data);
            }
        }
    }
    fclose(f);
    return ok;
}

} // namespace DibResource
