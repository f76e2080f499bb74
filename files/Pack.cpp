// PACK archive lookups, entry loads and streams, name keys, and LZSS unpacking of whole files.
#include "files/Pack.h"

#include "files/KilnFile.h"
#include "files/Lzss.h"
#include "platform/KilnLog.h"
#include "platform/KilnMemory.h"
#include "platform/ShiftJis.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <new>

namespace KilnFile {

namespace {

// Turns a name into a CRC key, scans an archive's index for that key and hands out the entry as a
// checked, decoded buffer or as a stream over its stored bytes. Both routes normalise the name,
// open the archive and take the position from FindPackEntry, whose offset is that of the block's
// CRC, so the data begins 4 bytes later. Nothing is cached between calls: the index is read again
// for each lookup. The descriptor is closed before returning unless a stream takes it over.
constexpr uint32_t kPoolTag = 0xFFFF;

uint32_t ReadLe32(const uint8_t* p)
{
    // Built byte by byte, so p needs no alignment and the host's byte order does not matter. The
    // casts keep a high p[3] from being shifted into the sign bit of an int.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void LogBlock(const char* redText)
{
    KilnLog::Line(" {");
    KilnLog::Error("%s", redText);
    KilnLog::Line("} ");
}

void ClearOut(void** buffer, size_t* size)
{
    if (buffer) *buffer = nullptr;
    if (size) *size = 0;
}

} // namespace

PackEntry ReadPackRecord(const uint8_t* record)
{
    PackEntry e{};
    memcpy(e.name, record, sizeof e.name);
    e.name[sizeof e.name - 1] = 0;
    e.key = ReadLe32(record + kPackNameBytes);
    e.offset = ReadLe32(record + kPackNameBytes + 4);
    e.size = ReadLe32(record + kPackNameBytes + 8);
    return e;
}

bool NormalizeName(char* dst, size_t cap, const char* name)
{
    if (!dst || cap == 0) return false;
    dst[0] = 0;
    if (!name) return false;
    size_t n = 0;
    for (const char* p = name; *p;) {
        const size_t len = Sjis::CharLen(p);
        // The last byte of dst is kept for the NUL: with cap 4, "ABC" fits and a fourth character
        // fails.
        if (n + len > cap - 1) {
            dst[0] = 0;
            return false;
        }
        // The second byte of a pair can have the value of an ASCII letter, such as 0x61. Folding
        // it to 0x41 would make another character, so pairs skip the mapping.
        if (len == 2) {
            dst[n++] = p[0];
            dst[n++] = p[1];
        } else {
            char c = *p;
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            else if (c == '/') c = '\\';
            dst[n++] = c;
        }
        p += len;
    }
    dst[n] = 0;
    return true;
}

uint32_t Crc32(const void* bytes, size_t length)
{
    // Returns before bytes is looked at, so the null data pointer of an empty vector is accepted.
    if (length == 0) return 0;
    return uint32_t(crc32_z(0, static_cast<const Bytef*>(bytes), length));
}

// An empty name also gives 0, so a result of 0 does not by itself tell that the name was refused.
uint32_t NameKey(const char* name)
{
    char norm[kFieldSize];
    if (!NormalizeName(norm, sizeof norm, name)) return 0;
    return Crc32(norm, strlen(norm));
}

// Only the keys are compared, never the stored names, so the caller must pass a name that went
// through NormalizeName. The outs are written only on success.
bool FindPackEntry(int fd, const char* normalizedName, uint32_t* offset, uint32_t* size)
{
    if (fd < 0 || !normalizedName) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size < 0) return false;
    const uint64_t fileSize = uint64_t(st.st_size);

    uint8_t header[kPackHeaderBytes];
    if (!ReadAt(fd, 0, header, sizeof header) || memcmp(header, "PACK", 4) != 0) return false;
    const uint64_t count = ReadLe32(header + 4);
    // The product is 64-bit: even a count of 0xFFFFFFFF gives 326417514420 bytes without wrapping.
    const uint64_t indexBytes = count * kPackRecordBytes;
    if (count == 0) return false;
    // Tested before the allocation, so a damaged count cannot ask for more memory than the file
    // has bytes. Two records, for example, need 8 + 152 = 160 bytes.
    if (kPackHeaderBytes + indexBytes > fileSize) {
        KilnLog::Error("KilnFile: the index of %llu entries does not fit in the archive (%llu bytes)",
                       static_cast<unsigned long long>(count), static_cast<unsigned long long>(fileSize));
        return false;
    }
    uint8_t* index = static_cast<uint8_t*>(KILN_ALLOC(size_t(indexBytes), kPoolTag));
    if (!index) {
        LogAllocFailure(size_t(indexBytes));
        return false;
    }
    bool found = false;
    if (ReadAt(fd, kPackHeaderBytes, index, size_t(indexBytes))) {
        const uint32_t key = Crc32(normalizedName, strlen(normalizedName));
        for (uint64_t i = 0; i < count; ++i) {
            const PackEntry e = ReadPackRecord(index + i * kPackRecordBytes);
            if (e.key != key) continue;
            const uint32_t o = e.offset;
            const uint32_t s = e.size;
            // The data block is the stored CRC and the s bytes; all of it must lie in the file.
            if (uint64_t(o) + 4 + s > fileSize) {
                KilnLog::Error("KilnFile: the entry %s passes the end of the archive", normalizedName);
                // The search ends here with found still false; a later record with the same key is
                // not tried.
                break;
            }
            if (offset) *offset = o;
            if (size) *size = s;
            found = true;
            break;
        }
    }
    KilnMemory::QuickFree(index);
    return found;
}

// The CRC covers the bytes as stored, so it is checked before decoding; *size is the length after
// decoding. On success the caller owns *buffer.
bool LoadFromPack(const char* name, const char* archivePath, void** buffer, size_t* size)
{
    ClearOut(buffer, size);
    char norm[kFieldSize] = {};
    if (!NormalizeName(norm, sizeof norm, name) || !archivePath) return false;
    const int fd = OpenReadOnly(archivePath);
    if (fd < 0) return false;

    uint32_t offset = 0;
    uint32_t stored = 0;
    bool ok = FindPackEntry(fd, norm, &offset, &stored);
    // With a null buffer nothing of the data block is read, its CRC is not checked and *size stays
    // 0 even when the entry exists.
    if (!ok || !buffer) {
        close(fd);
        return ok;
    }
    uint8_t crcBytes[4];
    ok = ReadAt(fd, offset, crcBytes, sizeof crcBytes);
    void* data = nullptr;
    if (ok) {
        data = KILN_ALLOC(stored, kPoolTag);
        if (!data) {
            LogAllocFailure(stored);
            ok = false;
        }
    }
    if (ok && !ReadAt(fd, uint64_t(offset) + 4, data, stored)) {
        KilnLog::Error("KilnFile: the entry %s of %s cannot be read", name, archivePath);
        ok = false;
    }
    if (ok && Crc32(data, stored) != ReadLe32(crcBytes)) {
        LogBlock(SJ("　　ファイルのCRCが一致しません"));
        ok = false;
    }
    close(fd);
    if (!ok) {
        KilnMemory::QuickFree(data);
        return false;
    }
    size_t bytes = stored;
    *buffer = data;
    // On failure UnpackLzss has already freed the data and nulled *buffer, and *size still holds
    // the 0 from ClearOut.
    if (!UnpackLzss(buffer, &bytes)) return false;
    if (size) *size = bytes;
    return true;
}

KilnFileStream* OpenInPack(const char* name, const char* archivePath)
{
    char norm[kFieldSize] = {};
    if (!NormalizeName(norm, sizeof norm, name) || !archivePath) return nullptr;
    const int fd = OpenReadOnly(archivePath);
    if (fd < 0) return nullptr;
    struct stat st {};
    uint32_t offset = 0;
    uint32_t stored = 0;
    KilnFileStream* stream = nullptr;
    if (fstat(fd, &st) == 0 && FindPackEntry(fd, norm, &offset, &stored))
        stream = new (std::nothrow) KilnFileStream;
    // Also reached when fstat or the lookup failed, since stream is then still null.
    if (!stream) {
        close(fd);
        return nullptr;
    }
    stream->fd = fd;
    stream->inPack = 1;
    stream->base = uint64_t(offset) + 4;
    stream->size = stored;
    // Positions count from the start of the archive, not of the entry, so the stream starts at
    // base. The times below are those of the archive file.
    stream->position = stream->base;
    stream->changeTime = st.st_ctim;
    stream->accessTime = st.st_atim;
    stream->writeTime = st.st_mtim;
    return stream;
}

bool UnpackLzss(void** buffer, size_t* size)
{
    if (!buffer || !size || !*buffer) return true;
    const int64_t decoded = LZSS::GetDecodedSize(*buffer, *size);
    // A negative size marks data that is not unpacked: it stays in place and counts as success,
    // which lets plain entries through LoadFromPack.
    if (decoded < 0) return true;

    void* out = nullptr;
    // The size claimed by the header is weighed against the coded bytes behind it before memory of
    // that size is requested.
    bool ok = LZSS::CanFill(*size - LZSS::kHeaderBytes, uint64_t(decoded));
    if (ok) {
        out = KILN_ALLOC(size_t(decoded), kPoolTag);
        if (!out) {
            LogAllocFailure(size_t(decoded));
            KilnMemory::QuickFree(*buffer);
            ClearOut(buffer, size);
            return false;
        }
        ok = LZSS::Decode(*buffer, *size, out, size_t(decoded));
    }
    // The input is released only after decoding has read it, and on success and failure alike.
    KilnMemory::QuickFree(*buffer);
    if (!ok) {
        KilnMemory::QuickFree(out);
        ClearOut(buffer, size);
        LogBlock(SJ("　　ファイルのデコードに失敗"));
        return false;
    }
    *buffer = out;
    *size = size_t(decoded);
    return true;
}

} // namespace KilnFile
