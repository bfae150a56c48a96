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

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "platform/os.h"
#include "platform/posix/find_cache.h"

namespace {

// Opening a FIFO or device for reading would block or do worse: open without blocking, then
// accept regular files only. The flag stays set: it has no effect on a regular file, whose
// reads and writes wait for the disk whatever it says.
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
    return fd;
}

// The day's stream writes to its descriptor itself, so that opening the stream asks the system
// nothing more (fdopen would query the descriptor's flags, and the first buffered write its
// size): the bytes of a sequence go out in one write when the stream is closed.
ssize_t StreamWrite(void* cookie, const char* bytes, size_t count) {
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);  // a short count tells the stream of the failure
}

int StreamClose(void* cookie) {
    return close(static_cast<int>(reinterpret_cast<intptr_t>(cookie)));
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
    cookie_io_functions_t functions{};
    functions.write = StreamWrite;
    functions.close = StreamClose;
    std::FILE* stream =
        fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), "ab", functions);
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
    // Reading a file that was written since it was last read costs an update of its access
    // time, which nothing here uses: the purge's stamp is read just after each write. Only the
    // file's owner may ask for that to be left out; once refused, the process asks no more.
    static std::atomic<bool> noAccessTimeRefused{false};
    if (!noAccessTimeRefused.load(std::memory_order_relaxed)) {
        int fd = OpenRegular(path, posixFlags | O_NOATIME, mode);
        if (fd >= 0 || errno != EPERM) {
            return fd;
        }
        noAccessTimeRefused.store(true, std::memory_order_relaxed);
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
    if (path == nullptr || path[0] == '\0' || unlink(path) != 0) {
        return -1;
    }
    FindCacheNoteUnlinked(path);
    return 0;
}
