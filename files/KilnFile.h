// KilnFile: the one file layer every data file is read through. It owns the process-wide path
// record (root folder, current pack, nine category folders), the five-step search (loose file
// before pack entry), whole-file loads with LZSS decoding, read-only streams over a loose file
// or one archive entry, temporary copies for players that need a real file, and the turning of
// a system name (Shift-JIS, backslashes) into a path on this machine.
//
// Names inside the system keep their backslashes; only ToOsPath turns them into slashes and
// matches each part case-insensitively against the folders on disk. Buffers handed out come
// from the work-memory pool and are freed by the caller with KilnMemory::QuickFree.
#pragma once
#include <cstddef>
#include <cstdint>
#include <time.h>
#include <string>

#include "files/Pack.h"

// Category folders of the path record (0 is no category and cannot be set).
enum KilnFileCategory : int {
    KilnFileNone = 0,
    KilnFileTexture = 1,
    KilnFileModel = 2,
    KilnFileShader = 3,
    KilnFileFont = 4,
    KilnFileSound = 5,
    KilnFileMusic = 6,
    KilnFileAudio = 7,
    KilnFileMedia = 8,
    KilnFileData = 9,
};

// An open read-only stream that sees exactly one loose file or one archive entry.
struct KilnFileStream {
    int fd = -1;            // read-only file descriptor
    int32_t inPack = 0;     // 1 for an archive entry, 0 for a loose file
    uint64_t base = 0;      // absolute offset of the first readable byte
    uint32_t size = 0;      // bytes in the window
    uint64_t position = 0;  // absolute offset of the next byte read
    timespec changeTime{};  // the file's times when it was opened (stat)
    timespec accessTime{};
    timespec writeTime{};
};

namespace KilnFile {

constexpr size_t kFieldSize = 256;   // every text field of the path record, NUL included
constexpr int kCategoryCount = 9;

// Seek origins.
constexpr int kSeekCurrent = 0;
constexpr int kSeekStart = 1;
constexpr int kSeekEnd = 2;

// --- Start and stop ---------------------------------------------------------------------------

// Sets the initial path record (root "data", pack "data.bin", the nine category folders), then
// the given root folder and pack. False when root or pack is refused (too long or unsafe).
bool Init(const char* root, const char* pack);
// Forgets the folder listings and removes the private folder of temporary copies.
void Shutdown();

// --- The path record --------------------------------------------------------------------------

// Stores both (a backslash is appended to the folder unless it ends in one; "" becomes "\").
// False, and nothing changes, when a text does not fit its 256-byte field or is not a safe name.
bool SetRootPath(const char* folder, const char* pack);
// Stores the category's folder by the same rule. False for category 0 or out of 1-9.
bool SetCategoryPath(int category, const char* folder);

// The stored texts (for tests and the debug window).
const char* RootPath();
const char* PackPath();
const char* CategoryPath(int category);

// --- Names at the OS boundary -----------------------------------------------------------------

// A system name turned into a path on this machine: backslashes (never a Shift-JIS trail byte)
// become slashes, and each part is matched against its folder: the bytes as they are, then
// ignoring ASCII letter case, then the part's UTF-8 form (exactly, then ignoring case). A part
// that matches nothing is kept (in its UTF-8 form when it has one), so new files can be created.
std::string ToOsPath(const char* name);
// False for names that could leave the game's folder: absolute ("\x", "/x", "C:..."), or with a
// ".." part. Names from scripts and data files must pass it before they are used.
bool IsSafeName(const char* name);

// --- Plain descriptors (the helpers every reader of the layer shares) -------------------------

// Opens a system name read-only; -1 when it cannot be opened or is not a regular file.
int OpenReadOnly(const char* name);
// Reads exactly count bytes at offset, continuing short reads; false on an error or an early end.
bool ReadAt(int fd, uint64_t offset, void* destination, size_t count);
// The log entry of a buffer that could not be had from the pool.
void LogAllocFailure(size_t bytes);

// --- Whole files ------------------------------------------------------------------------------

// Reads a whole loose file (then decodes it when it is an LZSS container). buffer null only tests
// that the file can be opened. size may be null.
bool LoadPlain(const char* path, void** buffer, size_t* size);
// Whole-file load in the search order: root + name, pack entry name, root + category + name,
// pack entry category + name, name as passed. Unsafe names are refused.
bool Load(int category, const char* name, void** buffer, size_t* size);

// --- Streams ----------------------------------------------------------------------------------

// Stream over a whole loose file, or null.
KilnFileStream* OpenPlain(const char* path);
// Stream in the search order of Load (entries are never decoded), or null.
KilnFileStream* Open(int category, const char* name);
// Reads at most count bytes without passing the window's end; returns the count really read
// (0 at the end, on an error, or for a null stream).
size_t Read(KilnFileStream* stream, size_t count, void* destination);
// Origin 0 current, 1 start of the window, 2 end of the window. True when the target lies inside
// the window (its end included); otherwise the position stays and the result is false.
bool Seek(KilnFileStream* stream, int64_t offset, int origin);
// Position relative to the window's start.
uint32_t Tell(const KilnFileStream* stream);
// Closes the descriptor and frees the record; null accepted.
void Close(KilnFileStream* stream);

// --- Lookups and copies -----------------------------------------------------------------------

// True when a loose file is found (root + name, root + category + name, name); pathOut gets the
// system name tried last (may be null).
bool FindPlainFile(int category, std::string* pathOut, const char* name);
// True when the current archive has an entry for name or for category folder + name.
bool ExistsInPack(int category, const char* name);
// Copies the file found by Open into a new file of the run's private temporary folder, named
// "%04d_" and the base name; osPathOut gets its OS path. The player deletes it when done.
bool ExtractToTemp(int category, const char* name, std::string* osPathOut);

} // namespace KilnFile
