// The LSD form: header, running-key scrambling, atomic write and checked read.
#include "files/LsdFile.h"

#include "files/AtomicFile.h"
#include "files/KilnFile.h"
#include "platform/KilnLog.h"
#include "runtime/GameState.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

// Stores a block of bytes behind an 8-byte header and gives it back only when the header and size
// match. Writing assembles header and scrambled data in memory and passes the whole file on at
// once; reading checks first, loads into a temporary buffer and unscrambles into the caller's
// memory last. The starting key is not stored, so both sides must pass the same one.
static_assert(sizeof(GameState) == LsdFile::kQuickSaveBytes, "the quick save holds one game state");

namespace LsdFile {

namespace {

constexpr char kMagic[4] = {'L', 'S', 'D', 0};

// Swapping twice restores the byte (0x4C, 0xC4, 0x4C), so both directions share this.
uint8_t Swap(uint8_t v) { return uint8_t((v >> 4) | (v << 4)); }

} // namespace

void Scramble(const void* in, void* out, size_t n, uint8_t key)
{
    const uint8_t* s = static_cast<const uint8_t*>(in);
    uint8_t* d = static_cast<uint8_t*>(out);
    // The key steps by one per byte and wraps after 255. With key 0x10, byte 0x41 becomes 0x51 and
    // is stored as 0x15; the next byte uses 0x11.
    for (size_t i = 0; i < n; ++i, ++key) d[i] = Swap(uint8_t(s[i] ^ key));
}

void Unscramble(const void* in, void* out, size_t n, uint8_t key)
{
    const uint8_t* s = static_cast<const uint8_t*>(in);
    uint8_t* d = static_cast<uint8_t*>(out);
    // The steps run in reverse, swap before XOR: 0x15 gives 0x51, then 0x41 with key 0x10.
    for (size_t i = 0; i < n; ++i, ++key) d[i] = uint8_t(Swap(s[i]) ^ key);
}

bool Write(const char* path, const void* data, uint32_t length, uint8_t key)
{
    if (!path || (length > 0 && !data)) return false;
    std::vector<uint8_t> file(kHeaderBytes + length);
    memcpy(file.data(), kMagic, 4);
    for (int i = 0; i < 4; ++i) file[4 + size_t(i)] = uint8_t(length >> (8 * i));
    Scramble(data, file.data() + kHeaderBytes, length, key);
    return AtomicFile::Write(KilnFile::ToOsPath(path).c_str(), file.data(), file.size());
}

bool Read(const char* path, void* data, uint32_t length, uint8_t key)
{
    if (!path || !data) return false;
    const int fd = KilnFile::OpenReadOnly(path);
    if (fd < 0) return false;  // no quick save yet: nothing to say
    struct stat st {};
    uint8_t header[kHeaderBytes] = {};
    std::vector<uint8_t> stored;
    bool ok = fstat(fd, &st) == 0 && KilnFile::ReadAt(fd, 0, header, sizeof header);
    // This text also serves a failed data read further down, since the checks between replace it
    // only when they clear ok.
    const char* fault = "cannot be read";
    if (ok && memcmp(header, kMagic, 4) != 0) {
        ok = false;
        fault = "has no LSD header";
    }
    const uint32_t storedLength = uint32_t(header[4]) | (uint32_t(header[5]) << 8) |
                                  (uint32_t(header[6]) << 16) | (uint32_t(header[7]) << 24);
    // The file size is compared as well, so a file cut short or with extra bytes at its end is
    // refused.
    if (ok && (storedLength != length || uint64_t(st.st_size) != kHeaderBytes + uint64_t(length))) {
        ok = false;
        fault = "does not hold exactly the expected length";
    }
    if (ok) {
        stored.resize(length);
        ok = KilnFile::ReadAt(fd, kHeaderBytes, stored.data(), length);
    }
    close(fd);
    if (!ok) {
        KilnLog::Error("LsdFile: %s %s (%u bytes expected)", path, fault, length);
        return false;
    }
    Unscramble(stored.data(), data, length, key);
    return true;
}

} // namespace LsdFile
