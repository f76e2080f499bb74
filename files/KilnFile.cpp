// The file layer's path record, search order, streams and OS names (first cut).
#include "files/KilnFile.h"

namespace KilnFile {

bool Init(const char*, const char*) { return true; }
void Shutdown() {}
bool SetRootPath(const char*, const char*) { return false; }
bool SetCategoryPath(int, const char*) { return false; }
const char* RootPath() { return ""; }
const char* PackPath() { return ""; }
const char* CategoryPath(int) { return ""; }
std::string ToOsPath(const char* name) { return name ? name : ""; }
bool IsSafeName(const char*) { return false; }
bool LoadPlain(const char*, void**, size_t*) { return false; }
bool Load(int, const char*, void**, size_t*) { return false; }
KilnFileStream* OpenPlain(const char*) { return nullptr; }
KilnFileStream* Open(int, const char*) { return nullptr; }
size_t Read(KilnFileStream*, size_t, void*) { return 0; }
bool Seek(KilnFileStream*, int64_t, int) { return false; }
uint32_t Tell(const KilnFileStream*) { return 0; }
void Close(KilnFileStream*) {}
bool FindPlainFile(int, std::string*, const char*) { return false; }
bool ExistsInPack(int, const char*) { return false; }
bool ExtractToTemp(int, const char*, std::string*) { return false; }

} // namespace KilnFile
