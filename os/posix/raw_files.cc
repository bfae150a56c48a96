// Raw file handles on POSIX: descriptors opened with the effects that CreateFileA has for the
// same rights and dispositions.
//
// Read-data and write-data rights become O_RDONLY, O_WRONLY or O_RDWR; open-existing opens
// only an existing file, create-always creates or empties it, open-always opens or creates it.
// POSIX has no share modes: the share mode is accepted and has no effect, so any number of
// descriptors may have the file open for any access at the same time.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/os.h"

namespace tarvo {

namespace {

int Descriptor(OsRawFile file) {
    return file >= 0 && file <= INT32_MAX ? static_cast<int>(file) : -1;
}

// A position that the transfer left, as a synchronous handle keeps it.
void PositionBehind(int fd, uint64_t offset, ssize_t transferred) {
    lseek(fd, static_cast<off_t>(offset + static_cast<uint64_t>(transferred)), SEEK_SET);
}

}  // namespace

OsRawFile OsRawOpen(const char* path, uint32_t access, uint32_t /*share: none on POSIX*/,
                    uint32_t disposition) {
    if (path == nullptr || path[0] == '\0') {
        return kOsRawNone;
    }
    bool read = (access & kOsRawReadData) != 0;
    bool write = (access & kOsRawWriteData) != 0;
    int flags = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    if (disposition == kOsRawCreateAlways) {
        flags |= O_CREAT | O_TRUNC;
    } else if (disposition == kOsRawOpenAlways) {
        flags |= O_CREAT;
    } else if (disposition != kOsRawOpenExisting) {
        return kOsRawNone;
    }
    int fd;
    do {
        fd = open(path, flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return kOsRawNone;
    }
    // CreateFileA opens no directory without backup semantics.
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return kOsRawNone;
    }
    return fd;
}

uint32_t OsRawSeek(OsRawFile file, int32_t distance, int origin) {
    int fd = Descriptor(file);
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    off_t before = lseek(fd, 0, SEEK_CUR);
    off_t position = lseek(fd, static_cast<off_t>(distance), whence);
    if (position < 0) {
        return kOsRawSeekFailed;
    }
    // Without a high part a position must fit in 32 bits; otherwise the seek fails and the
    // position stays where it was.
    if (static_cast<uint64_t>(position) > kOsRawSeekFailed) {
        lseek(fd, before, SEEK_SET);
        return kOsRawSeekFailed;
    }
    return static_cast<uint32_t>(position);
}

int OsRawRead(OsRawFile file, void* buffer, uint32_t count, uint32_t* transferred) {
    *transferred = 0;
    ssize_t n;
    do {
        n = read(Descriptor(file), buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return 0;
    }
    *transferred = static_cast<uint32_t>(n);
    return 1;
}

int OsRawWrite(OsRawFile file, const void* data, uint32_t count, uint32_t* transferred) {
    *transferred = 0;
    ssize_t n;
    do {
        n = write(Descriptor(file), data, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return 0;
    }
    *transferred = static_cast<uint32_t>(n);
    return 1;
}

int OsRawReadAt(OsRawFile file, void* buffer, uint32_t count, uint64_t offset,
                uint32_t* transferred) {
    *transferred = 0;
    int fd = Descriptor(file);
    ssize_t n;
    do {
        n = pread(fd, buffer, count, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    // A read at or behind the end of the file fails, as it does with an overlapped record.
    if (n < 0 || (n == 0 && count > 0)) {
        return 0;
    }
    PositionBehind(fd, offset, n);
    *transferred = static_cast<uint32_t>(n);
    return 1;
}

int OsRawWriteAt(OsRawFile file, const void* data, uint32_t count, uint64_t offset,
                 uint32_t* transferred) {
    *transferred = 0;
    int fd = Descriptor(file);
    ssize_t n;
    do {
        n = pwrite(fd, data, count, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return 0;
    }
    PositionBehind(fd, offset, n);
    *transferred = static_cast<uint32_t>(n);
    return 1;
}

int OsRawClose(OsRawFile file) {
    int fd = Descriptor(file);
    return fd >= 0 && close(fd) == 0 ? 1 : 0;
}

}  // namespace tarvo
