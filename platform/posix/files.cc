// Files on POSIX: the append stream of the day's file, the existence test, and the low-level
// descriptors of the purge's stamp.
//
// The alarm directory may be writable by other accounts, so nothing the logger writes may
// follow a symbolic link planted there: both opens refuse a link in the file's place, and a
// descriptor is only ever given for a regular file.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/os.h"

namespace {

// Opening a FIFO or device for reading would block or do worse: open without blocking, then
// accept regular files only.
int OpenRegular(const char* path, int flags, mode_t mode) {
    int fd = open(path, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
    if (fd < 0) {
        return -1;
    }
    struct stat info{};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    int status = fcntl(fd, F_GETFL);
    if (status >= 0) {
        fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    }
    return fd;
}

}  // namespace

std::FILE* OsOpenAppendStream(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return nullptr;
    }
    int fd = OpenRegular(path, O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* stream = fdopen(fd, "ab");
    if (stream == nullptr) {
        close(fd);
    }
    return stream;
}

int OsFileExists(const char* path) {
    return path != nullptr && path[0] != '\0' && access(path, F_OK) == 0;
}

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
    mode_t mode = 0;
    if (permission & kLowPermRead) {
        mode |= 0444;
    }
    if (permission & kLowPermWrite) {
        mode |= 0222;
    }
    return OpenRegular(path, posixFlags, mode);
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

int OsLowClose(int fd) { return close(fd) == 0 ? 0 : -1; }

int OsUnlink(const char* path) {
    return path != nullptr && path[0] != '\0' && unlink(path) == 0 ? 0 : -1;
}
