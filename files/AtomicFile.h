// Whole-file writes that never leave a half-written file: the bytes go to a temporary file in
// the same folder, are flushed to disk and then renamed over the old file. A failed write
// leaves the old file as it was, is logged, and reports false.
#pragma once
#include <cstddef>
#include <string>

namespace AtomicFile {

// The temporary file beside "name" is "name" followed by this, its X's made unique.
constexpr char kTemporarySuffix[] = ".tmpXXXXXX";

// path is an OS path (slashes, UTF-8 or raw bytes as the file system takes them).
bool Write(const char* path, const void* data, size_t size);
inline bool Write(const std::string& path, const std::string& bytes)
{
    return Write(path.c_str(), bytes.data(), bytes.size());
}

// Two steps, for files that must change together: Stage writes the bytes to a temporary file
// beside path and flushes it (the temporary file's path, or "" when it cannot be written, logged);
// Commit renames it over path and makes the folder's entry durable; Discard removes it.
std::string Stage(const char* path, const void* data, size_t size);
bool Commit(const std::string& staged, const char* path);
void Discard(const std::string& staged);

// Why the last failed write failed ("read-only", or the system's text such as "File too large"),
// for a box that tells the player.
const char* LastError();

// Whether name (a bare file name) is a temporary file of this writer for the file base: base,
// ".tmp" and six letters or digits. A writer killed between its two steps leaves such a file.
bool IsTemporaryOf(const char* name, const char* base);
// Removes the regular files of folder that are temporary files of a file whose name isTarget
// accepts, and nothing else. Returns how many were removed (each is logged).
int RemoveTemporaries(const char* folder, bool (*isTarget)(const char* base));

} // namespace AtomicFile
