// Whole-file reads of the image library by resource path (a folder, a backslash and a file
// name): the loose file, else the entry of the folder's pack. The buffer comes from the
// KilnMemory pool and is freed by the caller with KilnMemory::QuickFree.
#pragma once
#include <cstddef>

namespace DibResource {

bool Load(const char* path, void** buffer, size_t* size);

} // namespace DibResource
