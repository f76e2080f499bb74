// Temporary file, fsync, rename: the standard way to replace a file whole.
#include "files/AtomicFile.h"

#include "platform/KilnLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace AtomicFile {

namespace {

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
        KilnLog::Error("AtomicFile: %s is read-only; not written", path);
        return {};
    }
    std::string temp = target + ".tmpXXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        KilnLog::Error("AtomicFile: cannot create a temporary file for %s (%s)", path, strerror(errno));
        return {};
    }
    // Keep the old file's permissions where there is one; a new file gets the usual 0644.
    struct stat old {};
    fchmod(fd, stat(path, &old) == 0 ? (old.st_mode & 07777) : 0644);

    const bool ok = WriteAll(fd, static_cast<const unsigned char*>(data), size) && fsync(fd) == 0;
    const int closed = close(fd);
    if (!ok || closed != 0) {
        KilnLog::Error("AtomicFile: cannot write %s (%s)", path, strerror(errno));
        unlink(temp.c_str());
        return {};
    }
    return temp;
}

bool Commit(const std::string& staged, const char* requested)
{
    const std::string target = Target(requested);
    if (staged.empty() || rename(staged.c_str(), target.c_str()) != 0) {
        KilnLog::Error("AtomicFile: cannot write %s (%s)", target.c_str(), strerror(errno));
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

bool Write(const char* path, const void* data, size_t size)
{
    const std::string staged = Stage(path, data, size);
    return !staged.empty() && Commit(staged, path);
}

} // namespace AtomicFile
