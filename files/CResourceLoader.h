// CResourceLoader: a resource path (a folder, a backslash and a file name) read whole, as the
// loose file at that path or else as the bare file name inside the pack named after the folder
// ("parts\a.tga": the file parts\a.tga, else the entry a.tga of parts.bin). The folder in the
// path alone decides where to look; the file layer's path record is not used.
#pragma once
#include <cstddef>

namespace CResourceLoader {

// True when the file was read; the buffer (decoded when it is an LZSS container) comes from the
// work-memory pool and is freed by the caller with KilnMemory::QuickFree. On failure no buffer
// is left and *buffer is null. Absolute paths and paths with a ".." part are refused.
bool Load(const char* path, void** buffer, size_t* size);

// The pack and entry a path is looked up in when there is no loose file (exposed for tests):
// the folder without its separator and ".bin", and the file name with its extension.
void SplitPackPath(const char* path, char* pack, size_t packCap, char* entry, size_t entryCap);

} // namespace CResourceLoader
