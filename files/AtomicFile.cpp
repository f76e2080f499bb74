// Temporary file, fsync, rename: the standard way to replace a file whole.
#include "files/AtomicFile.h"

#include "platform/KilnLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace AtomicFile {

namespace {

// Why the last write failed, for the callers' boxes.
std::string gLastError;

// Logs the failure and keeps its reason (errno as it stood when the failure was seen).
void Fail(const char* what, const char* path, int error)
{
    gLastError = strerror(error);
    KilnLog::Error("AtomicFile: %s %s (%s)", what, path, gLastError.c_str());
}

bool WriteAll(int fd, const unsigned char* p, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Keeps the folder's entry durable too, so a crash after the rename keeps the new file.
void SyncFolder(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// The file to replace: a link is followed, so that its target gets the new bytes and the
// link stays a link.
std::string Target(const char* path)
{
    char resolved[PATH_MAX];
    struct stat link {};
    if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode) && realpath(path, resolved)) return resolved;
    return path;
}

// A file the user made read-only (no write bit, or not writable by us) is kept as it is,
// not replaced behind their back: renaming over it would succeed even so.
bool IsReadOnly(const char* path)
{
    struct stat st {};
    if (stat(path, &st) != 0) return false;
    return (st.st_mode & 0222) == 0 || access(path, W_OK) != 0;
}

} // namespace

std::string Stage(const char* requested, const void* data, size_t size)
{
    const std::string target = Target(requested);
    const char* path = target.c_str();
    if (IsReadOnly(path)) {
        gLastError = "read-only";
        KilnLog::Error("AtomicFile: %s is read-only; not written", path);
        return {};
    }
    std::string temp = target + kTemporarySuffix;
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        Fail("cannot create a temporary file for", path, errno);
        return {};
    }
    // Keep the old file's permissions where there is one; a new file gets the usual 0644.
    struct stat old {};
    fchmod(fd, stat(path, &old) == 0 ? (old.st_mode & 07777) : 0644);

    const bool ok = WriteAll(fd, static_cast<const unsigned char*>(data), size) && fsync(fd) == 0;
    const int error = errno;
    const int closed = close(fd);
    if (!ok || closed != 0) {
        Fail("cannot write", path, ok ? errno : error);
        unlink(temp.c_str());
        return {};
    }
    return temp;
}

bool Commit(const std::string& staged, const char* requested)
{
    const std::string target = Target(requested);
    if (staged.empty()) return false; // Stage has said why
    if (rename(staged.c_str(), target.c_str()) != 0) {
        Fail("cannot write", target.c_str(), errno);
        Discard(staged);
        return false;
    }
    SyncFolder(target);
    return true;
}

void Discard(const std::string& staged)
{
    if (!staged.empty()) unlink(staged.c_str());
}

const char* LastError() { return gLastError.c_str(); }

bool IsTemporaryOf(const char* name, const char* base)
{
    // The writer's names: the file's own name, ".tmp", and the six letters or digits mkstemp
    // put in place of the X's.
    const size_t baseLength = strlen(base), suffixLength = sizeof kTemporarySuffix - 1;
    if (strlen(name) != baseLength + suffixLength || strncmp(name, base, baseLength) != 0) return false;
    const char* suffix = name + baseLength;
    const size_t fixed = suffixLength - 6; // ".tmp"
    if (strncmp(suffix, kTemporarySuffix, fixed) != 0) return false;
    for (size_t i = fixed; i < suffixLength; ++i) {
        const char c = suffix[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

int RemoveTemporaries(const char* folder, bool (*isTarget)(const char* base))
{
    DIR* dir = opendir(folder);
    if (!dir) return 0;
    int removed = 0;
    const size_t suffixLength = sizeof kTemporarySuffix - 1;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        const size_t length = strlen(name);
        if (length <= suffixLength) continue;
        const std::string base(name, length - suffixLength);
        if (!IsTemporaryOf(name, base.c_str()) || !isTarget(base.c_str())) continue;
        // Only files: a folder or a link of that name is not the writer's.
        struct stat st {};
        if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (unlinkat(dirfd(dir), name, 0) == 0) {
            KilnLog::Line("AtomicFile: removed %s/%s, left by a write that was cut off", folder, name);
            ++removed;
        } else {
            KilnLog::Error("AtomicFile: cannot remove %s/%s (%s)", folder, name, strerror(errno));
        }
    }
    closedir(dir);
    return removed;
}

bool Write(const char* path, const void* data, size_t size)
{
    const std::string staged = Stage(path, data, size);
    return !staged.empty() && Commit(staged, path);
}

} // namespace AtomicFile
