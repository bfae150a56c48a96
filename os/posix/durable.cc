// Durable files on POSIX: fsync of the file and of its directory around a rename, O_APPEND with
// fdatasync, and flock.
#include "os/durable.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "os/posix/regular_file.h"
#include "os/posix/write_whole.h"

namespace tarvo {

namespace {

uint32_t Error() {
    return static_cast<uint32_t>(errno != 0 ? errno : EIO);
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool SyncDirectory(const std::string& directory) {
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

// Overwrites the whole content of an open file with zeros and flushes it.
void ZeroOut(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return;
    }
    char zeros[4096] = {};
    for (off_t at = 0; at < info.st_size;) {
        const size_t piece = static_cast<size_t>(
            std::min<off_t>(static_cast<off_t>(sizeof zeros), info.st_size - at));
        const ssize_t n = pwrite(fd, zeros, piece, at);
        if (n <= 0) {
            break;
        }
        at += n;
    }
    fsync(fd);
}

// Writes data into a new file fresh (whatever a crash left there before goes), flushed to the
// disk, and puts it in path's place: renamed over it, or with mustBeNew linked where nothing is.
// The directory is flushed after. mode 0: the process's default mode of a new file.
uint32_t PlaceNewContent(const char* path, const std::string& fresh, const void* data, size_t size,
                         bool mustBeNew, mode_t mode) {
    unlink(fresh.c_str());  // what a crash left of an earlier rewrite
    const int fd =
        OpenWithoutFollowing(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode != 0 ? mode : 0666);
    uint32_t error = 0;
    if (fd < 0) {
        error = Error();
    } else {
        if ((mode != 0 && fchmod(fd, mode) != 0) ||
            !WriteWhole(fd, static_cast<const char*>(data), size) || fsync(fd) != 0) {
            error = Error();
        }
        close(fd);
    }
    if (error == 0) {
        // link() refuses an existing name where rename() would replace it.
        const int placed = mustBeNew ? link(fresh.c_str(), path) : rename(fresh.c_str(), path);
        if (placed != 0) {
            error = Error();
        } else if (mustBeNew) {
            unlink(fresh.c_str());
        }
    }
    if (error != 0) {
        unlink(fresh.c_str());
    } else if (!SyncDirectory(DirectoryOf(path))) {
        error = Error();
    }
    return error;
}

}  // namespace

uint32_t OsReplaceFileWhole(const char* path, const void* data, size_t size) {
    // The new file's name is this process's own, so that two writers never share it.
    const std::string fresh = std::string(path) + "." + std::to_string(getpid()) + ".new";
    return PlaceNewContent(path, fresh, data, size, false, 0);
}

bool OsErrorIsMissingFile(uint32_t error) {
    return error == ENOENT;
}

uint32_t OsReplaceFileDurably(const char* path, const void* data, size_t size, bool mustBeNew) {
    const int old = mustBeNew ? -1 : OpenRegularFile(path, O_RDWR, 0);
    const uint32_t error =
        PlaceNewContent(path, std::string(path) + ".new", data, size, mustBeNew, 0600);
    if (old >= 0) {
        if (error == 0) {
            ZeroOut(old);
        }
        close(old);
    }
    return error;
}

uint32_t OsAppendDurably(const char* path, const void* data, size_t size) {
    const int fd = OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, 0640);
    if (fd < 0) {
        return Error();
    }
    uint32_t error = 0;
    if (!WriteWhole(fd, static_cast<const char*>(data), size) || fdatasync(fd) != 0) {
        error = Error();
    }
    close(fd);
    return error;
}

OsRawFile OsTryLockFile(const char* path) {
    const int fd = OpenRegularFile(path, O_RDWR | O_CREAT, 0600);
    if (fd < 0) {
        return kOsRawNone;
    }
    int locked;
    do {
        locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return kOsRawNone;
    }
    return fd;
}

uint32_t OsLockHeldError() {
    return EWOULDBLOCK;
}

}  // namespace tarvo
