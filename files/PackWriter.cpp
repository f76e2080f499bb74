// Building PACK archives: header, index records, then the data blocks.
#include "files/PackWriter.h"

#include "files/AtomicFile.h"
#include "files/LzssEncoder.h"
#include "files/KilnFile.h"

#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace PackWriter {

namespace {

// Lays an archive out in one growing byte vector. Room for the header and all index records is
// reserved first; then each entry's record is filled in and its data block appended, so a block's
// offset is the vector's length at that moment. Keys and checksums come from the functions the
// lookup side uses, which keeps both in step. WriteFile refuses shared keys before it builds and
// writes, while Build alone accepts them. Integers go in low byte first, into space that must
// already exist.
void PutLe32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

} // namespace

std::vector<std::pair<size_t, size_t>> Clashes(const std::vector<Entry>& entries)
{
    std::vector<std::pair<size_t, size_t>> clashes;
    std::unordered_map<uint32_t, size_t> firstWithKey;
    for (size_t i = 0; i < entries.size(); ++i) {
        // emplace keeps the first index for a key, so entries 0, 3 and 5 with one key give (0, 3)
        // and (0, 5), not (3, 5).
        const auto [it, fresh] = firstWithKey.emplace(KilnFile::NameKey(entries[i].name.c_str()), i);
        if (!fresh) clashes.emplace_back(it->second, i);
    }
    return clashes;
}

// The result is moved into *archive only at the end, so a failure leaves *archive as it was.
bool Build(const std::vector<Entry>& entries, std::vector<uint8_t>* archive, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    const uint64_t indexEnd = KilnFile::kPackHeaderBytes + uint64_t(entries.size()) * KilnFile::kPackRecordBytes;
    if (entries.size() > UINT32_MAX || indexEnd > UINT32_MAX) return fail("too many entries");
    std::vector<uint8_t> out(size_t(indexEnd), 0);
    memcpy(out.data(), "PACK", 4);
    PutLe32(out, 4, uint32_t(entries.size()));

    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (e.name.empty() || e.name.size() >= KilnFile::kPackNameBytes)
            return fail("the name \"" + e.name + "\" does not fit in 63 bytes");
        char norm[KilnFile::kFieldSize];
        if (!KilnFile::NormalizeName(norm, sizeof norm, e.name.c_str())) return fail("bad name " + e.name);

        std::vector<uint8_t> coded;
        const std::vector<uint8_t>* stored = &e.bytes;
        if (e.lzss) {
            if (e.bytes.size() > UINT32_MAX) return fail(e.name + " is too large to code");
            coded = LZSS::Encode(e.bytes.data(), e.bytes.size());
            stored = &coded;
        }
        // With two entries the first block starts at 8 + 2 * 76 = 160; if it stores 10 bytes, the
        // second starts at 174.
        const uint64_t offset = out.size();
        if (offset + 4 + stored->size() > UINT32_MAX) return fail("the archive passes 4 GB");

        const size_t rec = KilnFile::kPackHeaderBytes + i * KilnFile::kPackRecordBytes;
        // The name is stored as given, while the key comes from its normalised form. The rest of
        // the field is already zero, which supplies the NUL.
        memcpy(out.data() + rec, e.name.data(), e.name.size());
        PutLe32(out, rec + 64, KilnFile::Crc32(norm, strlen(norm)));
        PutLe32(out, rec + 68, uint32_t(offset));
        PutLe32(out, rec + 72, uint32_t(stored->size()));

        // Resizing can move the storage, so records and blocks are addressed by index, not by kept
        // pointers.
        out.resize(size_t(offset) + 4 + stored->size());
        PutLe32(out, size_t(offset), KilnFile::Crc32(stored->data(), stored->size()));
        if (!stored->empty()) memcpy(out.data() + offset + 4, stored->data(), stored->size());
    }
    *archive = std::move(out);
    return true;
}

bool WriteFile(const char* osPath, const std::vector<Entry>& entries, std::string* error)
{
    const std::vector<std::pair<size_t, size_t>> clashes = Clashes(entries);
    if (!clashes.empty()) {
        const auto [a, b] = clashes.front();
        if (error) *error = "\"" + entries[a].name + "\" and \"" + entries[b].name + "\" would be found by one key";
        return false;
    }
    std::vector<uint8_t> archive;
    if (!Build(entries, &archive, error)) return false;
    // Cleared so that an old error is not reported when the write fails without setting errno.
    errno = 0;
    if (!AtomicFile::Write(osPath, archive.data(), archive.size())) {
        // Saved at once, as building the message may change errno.
        const int err = errno;
        if (error) *error = std::string("cannot write ") + osPath + ": " + (err ? strerror(err) : "write failed");
        return false;
    }
    return true;
}

} // namespace PackWriter
