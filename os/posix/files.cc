// Low-level files on POSIX: the runtime's descriptors over the system's own, and the removal of
// files. Each call is the system call it names; nothing is kept from one call to the next.
//
// The alarm directory may be writable by other accounts, so nothing the logger writes may
// follow a symbolic link planted there: a link in the file's place is refused, and a descriptor
// is only ever given for a regular file.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "os/os.h"
#include "os/posix/regular_file.h"

namespace tarvo {

namespace {

struct LowFileState {
    // The kernel refused to leave the access time alone: the process asks no more.
    std::atomic<bool> noAccessTimeRefused{false};
};

constinit LowFileState lowFiles;

int OpenLow(const char* path, int posixFlags, int permission) {
    mode_t mode = 0;
    if (permission & kLowPermRead) {
        mode |= 0444;
    }
    if (permission & kLowPermWrite) {
        mode |= 0222;
    }
    // Reading a file that was written since it was last read costs an update of its access
    // time, which nothing here uses: the purge's stamp is read just after each write. Only the
    // file's owner may ask for that to be left out; once refused, the process asks no more.
    if (!lowFiles.noAccessTimeRefused.load(std::memory_order_relaxed)) {
        int fd = OpenRegularFile(path, posixFlags | O_NOATIME, mode);
        if (fd >= 0 || errno != EPERM) {
            return fd;
        }
        lowFiles.noAccessTimeRefused.store(true, std::memory_order_relaxed);
    }
    return OpenRegularFile(path, posixFlags, mode);
}

}  // namespace

int OsLowOpen(const char* path, int flags, int /*share: POSIX has no share modes*/,
              int permission) {
    if (path == nullptr || path[0] == '\0') {
        return -1;
    }
    int posixFlags;
    if (flags & kLowWriteOnly) {
        posixFlags = O_WRONLY;
    } else if (flags & kLowReadWrite) {
        posixFlags = O_RDWR;
    } else {
        posixFlags = O_RDONLY;
    }
    if (flags & kLowAppend) {
        posixFlags |= O_APPEND;
    }
    if (flags & kLowCreate) {
        posixFlags |= O_CREAT;
    }
    if (flags & kLowTruncate) {
        posixFlags |= O_TRUNC;
    }
    if (flags & kLowExclusive) {
        posixFlags |= O_EXCL;
    }
    return OpenLow(path, posixFlags, permission);
}

int OsLowRead(int fd, void* buffer, unsigned count) {
    ssize_t n;
    do {
        n = read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

int OsLowWrite(int fd, const void* buffer, unsigned count) {
    ssize_t n;
    do {
        n = write(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

long OsLowSeek(int fd, long offset, int origin) {
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    off_t position = lseek(fd, offset, whence);
    return position < 0 ? -1 : static_cast<long>(position);
}

int OsLowClose(int fd) {
    return close(fd) == 0 ? 0 : -1;
}

int OsUnlink(const char* path) {
    return path == nullptr || path[0] == '\0' || unlink(path) != 0 ? -1 : 0;
}

// The configuration files and catalogues may lie in directories that other accounts write: a
// FIFO there would hold the open until a writer came, and a device such as /dev/zero would
// feed the read without end. Only a regular file is read; O_NONBLOCK has no effect on one.
std::FILE* OsOpenReadStream(const char* path, int textMode) {
    if (path == nullptr || path[0] == '\0') {
        return nullptr;
    }
    int fd;
    do {
        fd = OpenRegularTarget(path, O_RDONLY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* stream = fdopen(fd, textMode != 0 ? "r" : "rb");
    if (stream == nullptr) {
        close(fd);
    }
    return stream;
}

}  // namespace tarvo
