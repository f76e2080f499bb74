// packtool: makes a PACK archive from a folder (optionally LZSS-coding the entries), lists one,
// and unpacks one into a folder.
//
//   packtool pack [-z] [-r] FOLDER ARCHIVE.bin   files of FOLDER (-r: and its subfolders, named
//                                                with backslashes); -z codes every entry except
//                                                streamed kinds (.lag .ogg .mp3 .mpg ...)
//   packtool list ARCHIVE.bin
//   packtool unpack [--raw] ARCHIVE.bin FOLDER   --raw keeps LZSS containers as stored
//
// Names on disk are UTF-8 and are stored in Shift-JIS; unpacking turns them back. A name with a
// character Shift-JIS lacks, or two names that differ only by letter case, are refused and no
// archive is written.
#include "files/AtomicFile.h"
#include "files/KilnFile.h"
#include "files/Lzss.h"
#include "files/PackWriter.h"
#include "platform/ShiftJis.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Packs a folder into an archive and reads one back, holding the contents in memory meanwhile.
// Pack turns each path into a Shift-JIS name, checks the names as a whole, then loads the bytes
// and passes the entries to PackWriter. List and Unpack share ReadArchive, which checks that the
// index fits in the file; the bounds of the entries are then checked one by one before their data
// is read. An entry is stored as a 4-byte little-endian CRC followed by its data. Pack stops at
// the first file it cannot read, while Unpack skips a bad entry and goes on.
const char* const kStreamedExtensions[] = {".lag", ".ogg", ".mp3", ".wma", ".mpg", ".mpeg", ".avi", ".wmv", ".mp4"};

bool IsStreamed(const fs::path& path)
{
    std::string ext = path.extension().string();
    // tolower is undefined for a negative char, so bytes above 0x7F go in as unsigned. "VOICE.OGG"
    // becomes ".ogg" and matches.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* e : kStreamedExtensions)
        if (ext == e) return true;
    return false;
}

// The whole file; false with the reason (strerror) in *why.
bool ReadWholeFile(const fs::path& path, std::vector<uint8_t>* out, std::string* why)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        *why = strerror(errno);
        return false;
    }
    out->clear();
    uint8_t block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) out->insert(out->end(), block, block + n);
    // errno is taken before fclose can change it; fread returning 0 does not tell an error from
    // the end of the file, ferror does.
    const int err = ferror(f) ? errno : 0;
    fclose(f);
    if (err) *why = strerror(err);
    return err == 0;
}

bool IsUtf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The high bits of the first byte give the length: 0xE3 >> 4 is 14, so three bytes. A byte
        // such as 0x82 fits no pattern, gives 0 and fails.
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// A relative path on disk as the system names it: Shift-JIS with backslashes. False when a
// UTF-8 part has a character Shift-JIS lacks: the converter would put '?' in its place, and
// two such names would then be one entry.
bool SystemName(const fs::path& relative, std::string* name)
{
    name->clear();
    for (const fs::path& part : relative) {
        std::string p = part.string();
        if (IsUtf8(p)) {
            const std::string sjis = Sjis::FromUtf8(p);
            if (Sjis::ToUtf8(sjis) != p) return false;
            p = sjis;
        }
        if (!name->empty()) *name += '\\';
        *name += p;
    }
    return true;
}

int Pack(const fs::path& folder, const fs::path& archive, bool lzss, bool recursive)
{
    std::vector<fs::path> files;
    std::error_code ec;
    if (recursive) {
        // The ec forms report a folder that cannot be read instead of throwing. An error ends the
        // loop and is caught below, so a half-read folder gives no archive.
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file()) files.push_back(it->path());
    } else {
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            if (it->is_regular_file()) files.push_back(it->path());
    }
    if (ec) {
        fprintf(stderr, "packtool: cannot read %s: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }
    // Directory order is unspecified; sorting gives the same entry order on each run. From here on
    // entries[i] belongs to files[i], which the indices from Clashes rely on.
    std::sort(files.begin(), files.end());
    // Every name is checked before anything is read, so that one run lists every bad name.
    std::vector<PackWriter::Entry> entries(files.size());
    int badNames = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!SystemName(fs::relative(files[i], folder), &entries[i].name)) {
            fprintf(stderr, "packtool: %s: the name has a character Shift-JIS cannot write; rename the file\n",
                    files[i].c_str());
            ++badNames;
        }
    }
    // Clashes are looked for only once each name has been converted, since a refused name is left
    // incomplete and could match another by mistake.
    if (!badNames) {
        for (const auto& [a, b] : PackWriter::Clashes(entries)) {
            fprintf(stderr, "packtool: %s and %s would be stored under one key (names are matched ignoring case); rename one\n",
                    files[a].c_str(), files[b].c_str());
            ++badNames;
        }
    }
    if (badNames) {
        fprintf(stderr, "packtool: %s not written\n", archive.c_str());
        return 1;
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const fs::path& file = files[i];
        PackWriter::Entry& e = entries[i];
        std::string why;
        if (!ReadWholeFile(file, &e.bytes, &why)) {
            fprintf(stderr, "packtool: cannot read %s: %s\n", file.c_str(), why.c_str());
            return 1;
        }
        e.lzss = lzss && !IsStreamed(file);
        // Coded data is known by its first four bytes, so a file stored as it is but beginning
        // with them would be taken for coded. It is still packed.
        if (!e.lzss && e.bytes.size() >= 4 && memcmp(e.bytes.data(), "LZSS", 4) == 0)
            fprintf(stderr, "packtool: note: %s begins with \"LZSS\" and will be decoded when loaded\n", file.c_str());
    }
    std::string error;
    if (!PackWriter::WriteFile(archive.c_str(), entries, &error)) {
        fprintf(stderr, "packtool: %s\n", error.c_str());
        return 1;
    }
    printf("%zu entries -> %s\n", entries.size(), archive.c_str());
    return 0;
}

// Built byte by byte, so the host's byte order and the alignment of p do not matter: 01 02 00 00
// gives 513. The casts come before the shifts because p[3] << 24 can overflow an int.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// The checked index of an archive in memory; false with a message when it is damaged.
bool ReadIndex(const std::vector<uint8_t>& a, std::vector<KilnFile::PackEntry>* out)
{
    if (a.size() < KilnFile::kPackHeaderBytes || memcmp(a.data(), "PACK", 4) != 0) {
        fprintf(stderr, "packtool: not a PACK archive\n");
        return false;
    }
    const uint64_t count = Le32(&a[4]);
    // count is 64 bits wide, so a huge value from the file cannot wrap the product to a small one
    // that seems to fit.
    if (KilnFile::kPackHeaderBytes + count * KilnFile::kPackRecordBytes > a.size()) {
        fprintf(stderr, "packtool: the index of %llu entries does not fit in the file\n", (unsigned long long)count);
        return false;
    }
    for (uint64_t i = 0; i < count; ++i)
        out->push_back(KilnFile::ReadPackRecord(&a[KilnFile::kPackHeaderBytes + i * KilnFile::kPackRecordBytes]));
    return true;
}

// The archive's bytes and checked index; false with a message.
bool ReadArchive(const fs::path& archivePath, std::vector<uint8_t>* a, std::vector<KilnFile::PackEntry>* index)
{
    std::string why;
    if (!ReadWholeFile(archivePath, a, &why)) {
        fprintf(stderr, "packtool: cannot read %s: %s\n", archivePath.c_str(), why.c_str());
        return false;
    }
    return ReadIndex(*a, index);
}

int List(const fs::path& archivePath)
{
    std::vector<uint8_t> a;
    std::vector<KilnFile::PackEntry> index;
    if (!ReadArchive(archivePath, &a, &index)) return 1;
    for (const KilnFile::PackEntry& e : index) {
        // The sum is made in 64 bits. In 32 bits an offset of 4294967292 plus 4 would wrap to 0
        // and pass for an entry at the start of the file.
        const bool inside = uint64_t(e.offset) + 4 + e.size <= a.size();
        const bool crc = inside && KilnFile::Crc32(&a[e.offset + 4], e.size) == Le32(&a[e.offset]);
        const bool lz = inside && LZSS::GetDecodedSize(&a[e.offset + 4], e.size) >= 0;
        printf("%08x %10u %10u %s%s %s\n", e.key, e.offset, e.size, lz ? "lzss " : "", !inside ? "PAST-END" : crc ? "ok" : "BAD-CRC",
               Sjis::ToUtf8(e.name).c_str());
    }
    return 0;
}

int Unpack(const fs::path& archivePath, const fs::path& folder, bool raw)
{
    std::vector<uint8_t> a;
    std::vector<KilnFile::PackEntry> index;
    if (!ReadArchive(archivePath, &a, &index)) return 1;
    int failures = 0;
    for (size_t i = 0; i < index.size(); ++i) {
        const KilnFile::PackEntry& e = index[i];
        std::string name = e.name[0] ? std::string(e.name) : "entry_" + std::to_string(i);
        // The name comes from the archive and becomes a path below folder, so it is tested before
        // use.
        if (!KilnFile::IsSafeName(name.c_str())) {
            fprintf(stderr, "packtool: skipped the unsafe name %s\n", Sjis::ToUtf8(name).c_str());
            ++failures;
            continue;
        }
        // The CRC covers the bytes as stored, coded or not, so it is checked before decoding. The
        // bounds come first, as Crc32 would otherwise read outside the archive.
        if (uint64_t(e.offset) + 4 + e.size > a.size() || KilnFile::Crc32(&a[e.offset + 4], e.size) != Le32(&a[e.offset])) {
            fprintf(stderr, "packtool: %s is damaged\n", Sjis::ToUtf8(name).c_str());
            ++failures;
            continue;
        }
        const uint8_t* stored = &a[e.offset + 4];
        std::vector<uint8_t> bytes(stored, stored + e.size);
        const int64_t decoded = LZSS::GetDecodedSize(stored, e.size);
        if (!raw && decoded >= 0) {
            // The decoded size is a claim read from the entry; it is tested before a buffer of
            // that size is allocated.
            if (!LZSS::CanFill(e.size - LZSS::kHeaderBytes, uint64_t(decoded))) {
                fprintf(stderr, "packtool: %s: bad LZSS size\n", Sjis::ToUtf8(name).c_str());
                ++failures;
                continue;
            }
            bytes.assign(size_t(decoded), 0);
            if (!LZSS::Decode(stored, e.size, bytes.data(), bytes.size())) {
                fprintf(stderr, "packtool: %s: LZSS decoding failed\n", Sjis::ToUtf8(name).c_str());
                ++failures;
                continue;
            }
        }
        fs::path out = folder;
        std::string part;
        // Goes by characters, not bytes, because the second byte of a Shift-JIS character can be
        // 0x5C, the code of the backslash: 0x83 0x5C is one character, and a byte search would
        // split it.
        for (const char* p = name.c_str();; p = Sjis::Next(p)) {
            const bool separator = *p && Sjis::CharLen(p) == 1 && (*p == '\\' || *p == '/');
            if (!*p || separator) {
                // Runs at the end of the name too, which adds the file name itself. Empty parts
                // are dropped, so two separators in a row add no folder.
                if (!part.empty()) out /= Sjis::ToUtf8(part);
                part.clear();
                if (!*p) break;
            } else {
                part.append(p, Sjis::CharLen(p));
            }
        }
        std::error_code ec;
        fs::create_directories(out.parent_path(), ec);
        if (ec) {
            fprintf(stderr, "packtool: %s: cannot make the folder %s: %s\n", Sjis::ToUtf8(name).c_str(),
                    out.parent_path().c_str(), ec.message().c_str());
            ++failures;
            continue;
        }
        // Cleared so that a failure which sets no errno is reported as "write failed" and not with
        // the reason of an earlier call.
        errno = 0;
        if (!AtomicFile::Write(out.c_str(), bytes.data(), bytes.size())) {
            const int err = errno;
            fprintf(stderr, "packtool: %s: cannot write %s: %s\n", Sjis::ToUtf8(name).c_str(), out.c_str(),
                    err ? strerror(err) : "write failed");
            ++failures;
            continue;
        }
    }
    printf("%zu entries, %d failed\n", index.size(), failures);
    return failures ? 1 : 0;
}

int Usage()
{
    fprintf(stderr,
            "usage: packtool pack [-z] [-r] FOLDER ARCHIVE.bin\n"
            "       packtool list ARCHIVE.bin\n"
            "       packtool unpack [--raw] ARCHIVE.bin FOLDER\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    std::vector<std::string> args;
    bool lzss = false, recursive = false, raw = false;
    // Switches may stand anywhere after the command; one the command does not use is ignored, as
    // -z is by list. An unrecognised one is taken as a path.
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-z") lzss = true;
        else if (a == "-r") recursive = true;
        else if (a == "--raw") raw = true;
        else args.push_back(a);
    }
    if (command == "pack" && args.size() == 2) return Pack(args[0], args[1], lzss, recursive);
    if (command == "list" && args.size() == 1) return List(args[0]);
    if (command == "unpack" && args.size() == 2) return Unpack(args[0], args[1], raw);
    return Usage();
}
