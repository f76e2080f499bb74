// The file layer: the path record, the five-step search, read-only streams, temporary copies,
// and system names turned into paths on this machine (with cached folder listings).
#include "files/KilnFile.h"

#include "platform/KilnLog.h"
#include "platform/KilnMemory.h"
#include "platform/ShiftJis.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace KilnFile {

namespace {

// --- The path record ----------------------------------------------------------------------------

struct KilnFilePaths {
    // Each field holds NUL-terminated text of at most 255 bytes. root and the category folders are
    // written by StoreFolder and end in a backslash, so a name can be appended directly; pack is a
    // file name without one.
    char root[kFieldSize];
    char pack[kFieldSize];
    char category[kCategoryCount + 1][kFieldSize];  // [0] stays empty
};

// Every search reads this record without a lock, so the paths must not be changed while another
// thread loads or opens files.
KilnFilePaths gPaths;

// Entry 0 belongs to category 1, which is why SetDefaults reads entry c - 1; the order must follow
// the KilnFileCategory values.
const char* const kDefaultCategories[kCategoryCount] = {
    "texture", "model", "shader", "font", "sound", "music", "audio", "media", "data",
};

constexpr uint32_t kPoolTag = 0xFFFF;

// True when the text's last character is a single-byte backslash (not a Shift-JIS trail byte).
bool EndsWithSeparator(const char* text)
{
    // The walk goes forward from the start because a final 0x5C byte can be the trail byte of a
    // pair, as in 0x83 0x5C, and only whole-character steps tell that from a real backslash. Empty
    // text leaves last null and gives false.
    const char* last = nullptr;
    for (const char* p = text; *p; p = Sjis::Next(p)) last = p;
    return last && Sjis::CharLen(last) == 1 && *last == '\\';
}

// The folder rule: a trailing backslash unless there is one; "" becomes "\". Refused when the
// result would not fit in the field.
bool StoreFolder(char (&field)[kFieldSize], const char* folder)
{
    // The length is checked before the first write, so a refused folder leaves the field as it
    // was. 254 bytes plus an added backslash just fit; 255 bytes fit only when the text already
    // ends in a separator.
    size_t length = strlen(folder);
    const bool addSeparator = !EndsWithSeparator(folder);
    if (length + (addSeparator ? 1 : 0) > kFieldSize - 1) return false;
    memcpy(field, folder, length);
    if (addSeparator) field[length++] = '\\';
    field[length] = 0;
    return true;
}

// root + name where a folder stored as "\" (the empty folder) adds nothing: on this machine a
// leading separator would mean the file system's root.
std::string Join(const char* folder, const std::string& name)
{
    if (strcmp(folder, "\\") == 0) return name;
    return std::string(folder) + name;
}

// A category out of range, 0 included, acts as the empty folder, so Join drops it and the
// loose-file steps look in the root alone. CategoryPath returns "" for the same input instead.
const char* CategoryFolder(int category)
{
    return (category >= 1 && category <= kCategoryCount) ? gPaths.category[category] : "\\";
}

// True tells the caller to stop. A null name is refused too, and Load, Open and FindPlainFile rely
// on that when they build a std::string from the name straight afterwards.
bool RefuseUnsafe(const char* name)
{
    if (IsSafeName(name)) return false;
    KilnLog::Error("KilnFile: refused the name %s (absolute or with a \"..\" part)", name ? name : "(null)");
    return true;
}

// --- OS names -----------------------------------------------------------------------------------

struct FolderListing {
    // Identity and change time of the folder when its names were read. FindIgnoringCase compares
    // them with a fresh stat, so a replaced or changed folder is read again.
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec readAt{};
    std::vector<std::string> names;  // sorted, so a case-insensitive match is the same every time
};

// Held for a whole lookup, because FindIgnoringCase works through a reference into the map, which
// Shutdown would otherwise be able to clear under it.
std::mutex gListingLock;
std::unordered_map<std::string, FolderListing> gListings;

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The caller holds gListingLock and passes the stat it took before this reading. Since that
// earlier time is what gets stored, a change made during the reading shows up as a different time
// at the next lookup. If the folder cannot be opened, the old listing stays untouched.
bool ReadListing(const std::string& folder, const struct stat& st, FolderListing& listing)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    listing.names.clear();
    while (const dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        listing.names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(listing.names.begin(), listing.names.end());
    listing.device = st.st_dev;
    listing.inode = st.st_ino;
    listing.modified = st.st_mtim;
    clock_gettime(CLOCK_REALTIME, &listing.readAt);
    return true;
}

// Compares a system name's part with a name on disk, ignoring the case of single-byte ASCII
// letters only: both bytes of a Shift-JIS pair must match exactly.
bool EqualsIgnoringCase(const std::string& part, const std::string& onDisk, bool shiftJis)
{
    // Equal sizes let one index serve both texts, the second byte of a pair included. The pairs
    // 0x83 0x41 and 0x83 0x61 are different characters although their trail bytes are the codes of
    // A and a. UTF-8 names come with shiftJis false and go byte by byte, so only their ASCII
    // letters are folded.
    if (part.size() != onDisk.size()) return false;
    for (size_t i = 0; i < part.size();) {
        const size_t len = shiftJis ? Sjis::CharLen(part.data() + i, part.size() - i) : 1;
        if (len == 2) {
            if (part[i] != onDisk[i] || part[i + 1] != onDisk[i + 1]) return false;
        } else {
            unsigned char a = static_cast<unsigned char>(part[i]);
            unsigned char b = static_cast<unsigned char>(onDisk[i]);
            if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
            if (a != b) return false;
        }
        i += len;
    }
    return true;
}

// A name in the folder that equals part ignoring case, or "".
std::string FindIgnoringCase(const std::string& folder, const std::string& part, bool shiftJis)
{
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    std::lock_guard<std::mutex> guard(gListingLock);
    FolderListing& listing = gListings[folder];
    // A new map entry has zeroed fields and no names, so it counts as out of date and is read. An
    // empty folder is read again at each lookup for the same reason.
    const bool current = listing.device == st.st_dev && listing.inode == st.st_ino &&
                         SameTime(listing.modified, st.st_mtim) && !listing.names.empty();
    if (!current && !ReadListing(folder, st, listing)) return {};
    auto search = [&]() -> std::string {
        // The first match in sorted order wins: with both Logo.png and logo.png on disk, LOGO.PNG
        // finds Logo.png, because capitals sort first.
        for (const std::string& name : listing.names)
            if (EqualsIgnoringCase(part, name, shiftJis)) return name;
        return {};
    };
    std::string found = search();
    // Folder times are coarse: a listing read within a couple of seconds of the folder's last
    // change may have missed a file made in the same tick, so a miss reads it again.
    if (found.empty() && current && listing.readAt.tv_sec - listing.modified.tv_sec < 2 &&
        ReadListing(folder, st, listing))
        found = search();
    return found;
}

// lstat does not follow links, so a link whose target is gone still counts as an existing name.
bool Exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

bool HasHighBytes(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The UTF-8 form of a Shift-JIS part, or "" when it has none (plain ASCII, or undecodable).
std::string Utf8Form(const std::string& part)
{
    if (!HasHighBytes(part)) return {};
    std::string utf8 = Sjis::ToUtf8(part);
    // An extra question mark in the result is taken as a character that could not be decoded.
    // Counting bytes is enough, since 0x3F lies below the Shift-JIS trail bytes, which start at
    // 0x40.
    if (std::count(utf8.begin(), utf8.end(), '?') != std::count(part.begin(), part.end(), '?')) return {};
    return utf8 == part ? std::string() : utf8;
}

// The exact test comes first, so a correctly spelled name needs no listing and wins over a
// neighbour that differs only in case. A ".." passes through unchanged: refusing it is the work of
// IsSafeName, not of this method.
std::string ResolvePart(const std::string& folder, const std::string& part)
{
    // The prefix is empty for "." and a lone slash for the root, so joined paths get neither a
    // "./" nor a double slash.
    const std::string prefix = folder == "." ? std::string() : (folder == "/" ? folder : folder + "/");
    if (part == "." || part == ".." || Exists(prefix + part)) return part;
    std::string match = FindIgnoringCase(folder, part, true);
    if (!match.empty()) return match;
    const std::string utf8 = Utf8Form(part);
    if (utf8.empty()) return part;
    if (Exists(prefix + utf8)) return utf8;
    match = FindIgnoringCase(folder, utf8, false);
    return match.empty() ? utf8 : match;
}

// The parts of a system name, split at single-byte backslashes and slashes. A slash is never
// the trail byte of a pair, so a lead byte before one stays a byte of its own: taken as a pair
// it would hide the slash from the ".." check and then reach this machine as a separator.
std::vector<std::string> SplitParts(const char* name)
{
    std::vector<std::string> parts;
    std::string current;
    for (const char* p = name; *p;) {
        const size_t len = Sjis::CharLen(p) == 2 && p[1] == '/' ? 1 : Sjis::CharLen(p);
        if (len == 1 && (*p == '\\' || *p == '/')) {
            // Empty parts are dropped, so leading, doubled and trailing separators vanish:
            // "\a\\b\" gives a and b. ToOsPath and IsSafeName therefore test for a leading
            // separator themselves.
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current.append(p, len);
        }
        p += len;
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

// --- Temporary copies ---------------------------------------------------------------------------

std::string gTempFolder;
// Never reset, so copies with the same base name still get different file names.
int gExtractCounter = 0;

// The folder is made on first use and kept until RemoveTempFolder. An empty result means it could
// not be made; the next call tries again.
const std::string& TempFolder()
{
    if (gTempFolder.empty()) {
        const char* base = getenv("TMPDIR");
        // mkdtemp replaces the six X characters in place and creates the folder with access for
        // its owner only.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/sablewick-XXXXXX";
        if (mkdtemp(pattern.data())) gTempFolder = pattern;
        else KilnLog::Error("KilnFile: cannot make a temporary folder (%s)", strerror(errno));
    }
    return gTempFolder;
}

// Unlinking plain files is enough, because ExtractToTemp makes nothing else here, and rmdir needs
// the folder empty. Clearing the name lets a later ExtractToTemp start a new folder.
void RemoveTempFolder()
{
    if (gTempFolder.empty()) return;
    if (DIR* dir = opendir(gTempFolder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
            unlink((gTempFolder + "/" + entry->d_name).c_str());
        }
        closedir(dir);
    }
    rmdir(gTempFolder.c_str());
    gTempFolder.clear();
}

// The last part of a system name.
std::string BaseName(const char* name)
{
    // The split cuts at both kinds of separator, so the result contains none and ExtractToTemp can
    // append it without leaving its folder.
    std::vector<std::string> parts = SplitParts(name);
    return parts.empty() ? std::string() : parts.back();
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped; an interrupted
// call is simply repeated.
bool WriteAll(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

void SetDefaults()
{
    // Zeroing the record also empties category[0], which no later step writes.
    memset(&gPaths, 0, sizeof gPaths);
    StoreFolder(gPaths.root, "data");
    Sjis::CopyBounded(gPaths.pack, kFieldSize, "data.bin");
    for (int c = 1; c <= kCategoryCount; ++c) StoreFolder(gPaths.category[c], kDefaultCategories[c - 1]);
}

// Fills the record during static initialisation, so the searches have the default paths even
// before Init is called.
struct PathsAtStart {
    PathsAtStart() { SetDefaults(); }
} gPathsAtStart;

} // namespace

// --- Start and stop -----------------------------------------------------------------------------

bool Init(const char* root, const char* pack)
{
    KilnLog::Heading("%s", SJ("KilnFileクラスの初期化"));
    SetDefaults();
    // When just one argument is null, its default is used. If SetRootPath refuses the pair, the
    // defaults set above stay in force.
    if (!root && !pack) return true;
    return SetRootPath(root ? root : "data", pack ? pack : "data.bin");
}

void Shutdown()
{
    KilnLog::Heading("%s", SJ("KilnFileクラスの解放"));
    {
        std::lock_guard<std::mutex> guard(gListingLock);
        gListings.clear();
    }
    RemoveTempFolder();
}

// --- The path record ----------------------------------------------------------------------------

bool SetRootPath(const char* folder, const char* pack)
{
    if (!folder || !pack) return false;
    if (RefuseUnsafe(folder) || RefuseUnsafe(pack)) return false;
    // The folder is built in a local field so that both texts have passed their checks before
    // either is stored; otherwise a pack name that is too long would leave a new root with the old
    // pack.
    char root[kFieldSize];
    if (!StoreFolder(root, folder) || strlen(pack) > kFieldSize - 1) {
        KilnLog::Error("KilnFile: the folder %s or the pack %s is too long", folder, pack);
        return false;
    }
    memcpy(gPaths.root, root, kFieldSize);
    memset(gPaths.pack, 0, kFieldSize);
    memcpy(gPaths.pack, pack, strlen(pack));
    return true;
}

bool SetCategoryPath(int category, const char* folder)
{
    if (category < 1 || category > kCategoryCount || !folder || RefuseUnsafe(folder)) return false;
    // StoreFolder does not touch the field when it refuses, so the category keeps its old folder.
    if (!StoreFolder(gPaths.category[category], folder)) {
        KilnLog::Error("KilnFile: the folder %s is too long", folder);
        return false;
    }
    return true;
}

const char* RootPath() { return gPaths.root; }
const char* PackPath() { return gPaths.pack; }
const char* CategoryPath(int category)
{
    return (category >= 1 && category <= kCategoryCount) ? gPaths.category[category] : "";
}

// --- Names at the OS boundary -------------------------------------------------------------------

std::string ToOsPath(const char* name)
{
    if (!name || !*name) return {};
    const bool absolute = name[0] == '\\' || name[0] == '/';
    std::string path = absolute ? "/" : "";
    for (const std::string& part : SplitParts(name)) {
        // Each part is looked up in the folder resolved so far, so corrected spellings carry down.
        // With texture/logo.png on disk, "Texture\LOGO.PNG" becomes texture and then
        // texture/logo.png.
        const std::string folder = path.empty() ? "." : path;
        const std::string resolved = ResolvePart(folder, part);
        if (!path.empty() && path.back() != '/') path += '/';
        path += resolved;
    }
    return path.empty() ? std::string(absolute ? "/" : ".") : path;
}

bool IsSafeName(const char* name)
{
    if (!name) return false;
    if (name[0] == '\\' || name[0] == '/') return false;
    // Setting bit 0x20 folds capitals onto small letters: C is 0x43 and becomes 0x63, so "C:" and
    // "c:" are both refused.
    const unsigned char first = static_cast<unsigned char>(name[0]);
    if (((first | 0x20) >= 'a' && (first | 0x20) <= 'z') && name[1] == ':') return false;
    // Whole parts are compared, so "a..b" passes and "a\..\b" does not. ToOsPath uses the same
    // split and so sees the same parts. The empty name has no parts and passes, which lets
    // SetRootPath accept "".
    for (const std::string& part : SplitParts(name))
        if (part == "..") return false;
    return true;
}

// --- Plain descriptors --------------------------------------------------------------------------

int OpenReadOnly(const char* name)
{
    if (!name) return -1;
    const std::string path = ToOsPath(name);
    if (path.empty()) return -1;
    // O_NOATIME keeps reads from touching the file's access time where we own the file.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    // O_NONBLOCK matters for named pipes: without it the open would wait for a writer before the
    // regular-file test below could turn the pipe away.
    int fd = open(path.c_str(), flags | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = open(path.c_str(), flags);
    if (fd < 0) return -1;
    struct stat st {};
    // The open descriptor is tested rather than the path, so the file checked is the one that will
    // be read even if the name is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool ReadAt(int fd, uint64_t offset, void* destination, size_t count)
{
    // pread leaves the descriptor's own position alone, so calls may come in any order of offsets.
    // A count of 0 succeeds without reading; after a failure the destination may be partly filled.
    uint8_t* p = static_cast<uint8_t*>(destination);
    while (count > 0) {
        const ssize_t n = pread(fd, p, count, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        offset += uint64_t(n);
        count -= size_t(n);
    }
    return true;
}

void LogAllocFailure(size_t bytes)
{
    KilnLog::Line(" {");
    KilnLog::Error(SJ("　　ファイル展開用メモリ確保に失敗 [%.5lfKB]"), double(bytes) / 1024.0);
    KilnLog::Line("} ");
}

// --- Whole files --------------------------------------------------------------------------------

bool LoadPlain(const char* path, void** buffer, size_t* size)
{
    // Cleared before anything can fail, so after a failed open, allocation or read the caller
    // finds null and 0.
    if (buffer) *buffer = nullptr;
    if (size) *size = 0;
    const int fd = OpenReadOnly(path);
    if (fd < 0) return false;
    if (!buffer) {
        close(fd);
        return true;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        close(fd);
        return false;
    }
    const size_t bytes = size_t(st.st_size);
    void* data = KILN_ALLOC(bytes, kPoolTag);
    if (!data) {
        LogAllocFailure(bytes);
        close(fd);
        return false;
    }
    const bool read = ReadAt(fd, 0, data, bytes);
    close(fd);
    if (!read) {
        KilnLog::Error("KilnFile: %s could not be read whole", path);
        KilnMemory::QuickFree(data);
        return false;
    }
    size_t loaded = bytes;
    *buffer = data;
    // loaded goes in as the file's size and is passed by address along with the buffer, since
    // decoding can change both. The caller's size is therefore set only afterwards.
    if (!UnpackLzss(buffer, &loaded)) return false;
    if (size) *size = loaded;
    return true;
}

bool Load(int category, const char* name, void** buffer, size_t* size)
{
    if (buffer) *buffer = nullptr;
    if (size) *size = 0;
    if (RefuseUnsafe(name)) return false;
    const std::string n = name;
    // With the default record, category 1 and logo.png, the steps try data\logo.png, the entry
    // logo.png in data.bin, data\texture\logo.png, the entry texture\logo.png, and logo.png
    // itself. The first success ends the search; a loose file that opens but cannot be read whole
    // lets it go on.
    const std::string inCategory = Join(gPaths.root, Join(CategoryFolder(category), n));
    return LoadPlain(Join(gPaths.root, n).c_str(), buffer, size) ||
           LoadFromPack(name, gPaths.pack, buffer, size) ||
           LoadPlain(inCategory.c_str(), buffer, size) ||
           LoadFromPack((CategoryFolder(category) + n).c_str(), gPaths.pack, buffer, size) ||
           LoadPlain(name, buffer, size);
}

// --- Streams ------------------------------------------------------------------------------------

KilnFileStream* OpenPlain(const char* path)
{
    const int fd = OpenReadOnly(path);
    if (fd < 0) return nullptr;
    struct stat st {};
    // The window's size is a 32-bit field, so a file of 4 GiB or more is refused rather than shown
    // cut short.
    if (fstat(fd, &st) != 0 || uint64_t(st.st_size) > UINT32_MAX) {
        if (st.st_size > 0) KilnLog::Error("KilnFile: %s is too large for a stream", path);
        close(fd);
        return nullptr;
    }
    KilnFileStream* stream = new (std::nothrow) KilnFileStream;
    if (!stream) {
        close(fd);
        return nullptr;
    }
    // base, position and inPack keep their zero defaults, which makes the window the whole file.
    // From here the stream owns the descriptor, and Close gives up both.
    stream->fd = fd;
    stream->size = uint32_t(st.st_size);
    stream->changeTime = st.st_ctim;
    stream->accessTime = st.st_atim;
    stream->writeTime = st.st_mtim;
    return stream;
}

KilnFileStream* Open(int category, const char* name)
{
    if (RefuseUnsafe(name)) return nullptr;
    const std::string n = name;
    // The steps must keep the order of Load, or one name could load from one place and stream from
    // another.
    KilnFileStream* s = OpenPlain(Join(gPaths.root, n).c_str());
    if (!s) s = OpenInPack(name, gPaths.pack);
    if (!s) s = OpenPlain(Join(gPaths.root, Join(CategoryFolder(category), n)).c_str());
    if (!s) s = OpenInPack((CategoryFolder(category) + n).c_str(), gPaths.pack);
    if (!s) s = OpenPlain(name);
    return s;
}

size_t Read(KilnFileStream* stream, size_t count, void* destination)
{
    if (!stream || stream->fd < 0 || !destination) return 0;
    // position is absolute, so it is compared with base + size. With base 1000, size 300 and
    // position 1250, a request for 100 bytes is cut to 50 and cannot run into whatever follows in
    // the archive.
    const uint64_t end = stream->base + stream->size;
    if (stream->position >= end) return 0;
    const size_t wanted = size_t(std::min<uint64_t>(count, end - stream->position));
    uint8_t* p = static_cast<uint8_t*>(destination);
    size_t done = 0;
    while (done < wanted) {
        const ssize_t n = pread(stream->fd, p + done, wanted - done, off_t(stream->position + done));
        if (n < 0 && errno == EINTR) continue;
        // An error or early end still returns and counts the bytes already read.
        if (n <= 0) break;
        done += size_t(n);
    }
    stream->position += done;
    return done;
}

bool Seek(KilnFileStream* stream, int64_t offset, int origin)
{
    if (!stream || stream->fd < 0) return false;
    // Offsets this large can only miss the window; refusing them first keeps the sum exact.
    constexpr int64_t kFar = int64_t(1) << 40;
    if (offset > kFar || offset < -kFar) return false;
    const int64_t base = int64_t(stream->base);
    // With base 1000 and size 300, an offset of -20 from the end gives 1280. The end itself, 1300,
    // is a valid target, and Read then returns 0.
    const int64_t end = base + int64_t(stream->size);
    int64_t target = int64_t(stream->position);
    if (origin == kSeekCurrent) target += offset;
    else if (origin == kSeekStart) target = base + offset;
    else if (origin == kSeekEnd) target = end + offset;
    if (target < base || target > end) return false;
    stream->position = uint64_t(target);
    return true;
}

uint32_t Tell(const KilnFileStream* stream)
{
    // Read and Seek keep position between base and base + size, so the difference fits in 32 bits.
    return stream ? uint32_t(stream->position - stream->base) : 0;
}

void Close(KilnFileStream* stream)
{
    if (!stream) return;
    if (stream->fd >= 0) close(stream->fd);
    delete stream;
}

// --- Lookups and copies -------------------------------------------------------------------------

bool FindPlainFile(int category, std::string* pathOut, const char* name)
{
    if (RefuseUnsafe(name)) return false;
    const std::string n = name;
    const std::string tries[3] = {Join(gPaths.root, n), Join(gPaths.root, Join(CategoryFolder(category), n)), n};
    for (const std::string& path : tries) {
        // Written before each attempt, so after a failure it holds the bare name. It is a system
        // name that still needs ToOsPath before the OS can use it.
        if (pathOut) *pathOut = path;
        const int fd = OpenReadOnly(path.c_str());
        if (fd >= 0) {
            close(fd);
            return true;
        }
    }
    return false;
}

bool ExistsInPack(int category, const char* name)
{
    if (!name) return false;
    const int fd = OpenReadOnly(gPaths.pack);
    if (fd < 0) return false;
    char norm[kFieldSize];
    // One descriptor serves both lookups. A name that NormalizeName rejects counts as not found
    // and leads on to the category form.
    bool found = NormalizeName(norm, sizeof norm, name) && FindPackEntry(fd, norm, nullptr, nullptr);
    if (!found) {
        const std::string inCategory = CategoryFolder(category) + std::string(name);
        found = NormalizeName(norm, sizeof norm, inCategory.c_str()) && FindPackEntry(fd, norm, nullptr, nullptr);
    }
    close(fd);
    return found;
}

bool ExtractToTemp(int category, const char* name, std::string* osPathOut)
{
    // Open refuses a null name, so BaseName below can rely on having one.
    KilnFileStream* stream = Open(category, name);
    if (!stream) return false;
    const std::string base = BaseName(name);
    const std::string& folder = TempFolder();
    if (base.empty() || folder.empty()) {
        Close(stream);
        return false;
    }
    const std::string utf8 = Utf8Form(base);
    char prefix[16];
    // Four digits are a minimum width: the first copy of sound\voice.wav is named 0000_voice.wav,
    // and the 16 bytes hold the number even at ten digits.
    snprintf(prefix, sizeof prefix, "%04d_", gExtractCounter++);
    const std::string path = folder + "/" + prefix + (utf8.empty() ? base : utf8);

    // O_EXCL makes the open fail if the name is already taken, so no existing file is overwritten.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        KilnLog::Error("KilnFile: cannot create %s (%s)", path.c_str(), strerror(errno));
        Close(stream);
        return false;
    }
    // Static to keep 64 KB off the stack. All calls share it, as they share the counter, so they
    // must not overlap.
    static uint8_t block[64 * 1024];
    bool ok = true;
    for (;;) {
        const size_t n = Read(stream, sizeof block, block);
        if (n == 0) break;
        if (!WriteAll(fd, block, n)) {
            ok = false;
            break;
        }
    }
    ok = ok && Tell(stream) == stream->size;  // a file cut short while copying is no copy
    // close stands on the left so that it runs even when the copy has failed, and its own error,
    // which can report a late write failure, spoils the copy too.
    ok = (close(fd) == 0) && ok;
    Close(stream);
    if (!ok) {
        KilnLog::Error("KilnFile: the copy of %s to %s failed", name, path.c_str());
        unlink(path.c_str());
        return false;
    }
    if (osPathOut) *osPathOut = path;
    return true;
}

} // namespace KilnFile
