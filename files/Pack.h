// PACK archives: an index of 76-byte records keyed by the CRC-32 of each entry's normalised
// name, then the entries' data blocks (a CRC-32 of the stored bytes, then the bytes). This half
// of the file layer finds entries, verifies and hands them out, and decodes LZSS containers in
// whole-file loads. Every index is checked against the archive's size before it is trusted.
#pragma once
#include <cstddef>
#include <cstdint>

struct KilnFileStream;

namespace KilnFile {

constexpr uint32_t kPackHeaderBytes = 8;   // "PACK" and the entry count
constexpr uint32_t kPackRecordBytes = 76;  // one index record
constexpr uint32_t kPackNameBytes = 64;    // the record's name field (not read by the system)

// One index record as it lies in the archive (little-endian).
struct PackEntry {
    char name[kPackNameBytes];
    uint32_t key;     // CRC-32 of the normalised name
    uint32_t offset;  // of the data block from the start of the archive
    uint32_t size;    // stored bytes (the block holds a CRC-32 before them)
};
static_assert(sizeof(PackEntry) == kPackRecordBytes);

// One index record from its kPackRecordBytes stored bytes; the name field's last byte is made
// a NUL, so the name is always a terminated text.
PackEntry ReadPackRecord(const uint8_t* record);

// The key's input: ASCII a-z to upper case, "/" to "\", Shift-JIS pairs copied unchanged (a
// lone lead byte before the NUL is copied as one byte). False, with dst empty, when the result
// does not fit in cap bytes with its NUL.
bool NormalizeName(char* dst, size_t cap, const char* name);
// CRC-32 of zlib and PNG; a length of 0 gives 0.
uint32_t Crc32(const void* bytes, size_t length);
// CRC-32 of the normalised name (0 when it cannot be normalised).
uint32_t NameKey(const char* name);

// Looks a normalised name up in the open archive fd: true and the first matching record's offset
// and size (either out may be null). False for a bad magic, an index that does not fit in the
// file, a failed read, or a matching entry whose data block passes the end of the file.
bool FindPackEntry(int fd, const char* normalizedName, uint32_t* offset, uint32_t* size);
// The entry's bytes out of the archive at archivePath (a system name), CRC-checked and decoded
// when they are an LZSS container. buffer null tests that the entry exists.
bool LoadFromPack(const char* name, const char* archivePath, void** buffer, size_t* size);
// A read-only stream over the entry's stored bytes (no CRC check, no decoding), or null.
KilnFileStream* OpenInPack(const char* name, const char* archivePath);
// Replaces an LZSS container in *buffer by its decoded bytes; other data stays as it is. On a
// failure both buffers are freed, *buffer is null and *size 0.
bool UnpackLzss(void** buffer, size_t* size);

} // namespace KilnFile
