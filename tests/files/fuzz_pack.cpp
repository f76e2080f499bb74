// Fuzzes the PACK index and entry reader: the input is an archive, looked up under a few names
// (the first records can be given the names' keys, so found entries are exercised too).
#include "files/KilnFile.h"
#include "platform/KilnMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int fd = memfd_create("pack-fuzz", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0) return 0;
    const char* names[] = {"a", "A.TGA", "x.txt", "\x95\x5C"};

    // Random keys almost never match a name, so when the last byte is odd the keys of the
    // records that lie in the input are set to the names' keys and the entry readers run too.
    std::vector<uint8_t> archive(data, data + size);
    if (size > 0 && (data[size - 1] & 1)) {
        for (size_t i = 0; KilnFile::kPackHeaderBytes + (i + 1) * KilnFile::kPackRecordBytes <= size && i < 8; ++i) {
            const uint32_t key = KilnFile::NameKey(names[i % 4]);
            memcpy(&archive[KilnFile::kPackHeaderBytes + i * KilnFile::kPackRecordBytes + 64], &key, 4);
        }
    }
    if (ftruncate(fd, 0) != 0 || pwrite(fd, archive.data(), size, 0) != ssize_t(size)) return 0;

    for (const char* name : names) {
        void* buffer = nullptr;
        size_t bytes = 0;
        if (KilnFile::LoadFromPack(name, path.c_str(), &buffer, &bytes)) KilnMemory::QuickFree(buffer);
        KilnFile::LoadFromPack(name, path.c_str(), nullptr, nullptr);
        if (KilnFileStream* s = KilnFile::OpenInPack(name, path.c_str())) {
            uint8_t block[256];
            while (KilnFile::Read(s, sizeof block, block) > 0) {
            }
            KilnFile::Close(s);
        }
    }
    return 0;
}
