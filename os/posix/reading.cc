// What a reader of the day files needs from POSIX: a directory's names, the local clock at any
// moment, and a watch of the alarm directory over inotify.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "os/os.h"
#include "os/posix/local_time.h"
#include "os/posix/regular_file.h"

namespace tarvo {

namespace {

// The state behind the OsHandle that OsWatchDirectory gives out and OsCloseDirectoryWatch frees.
// Drain only ever sets the two flags: lost stays set for good, and namesChanged stays until
// OsDirectoryNamesChanged reports it.
struct DirectoryWatch {
    // Non-blocking, which Drain needs: its last read must fail on an empty queue instead of
    // waiting.
    int fd = -1;
    bool lost = false;          // the directory went away, and with it the watch
    bool namesChanged = false;  // names came or went since the caller last asked
};

// The events that tell of names that came or went, or of events the kernel could not keep.
constexpr uint32_t kNameEvents =
    IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_Q_OVERFLOW | IN_IGNORED;

// Closes a directory stream at the end of the scope.
struct DirCloser {
    // Must not be null: closedir gets it unchecked, so a closer is made only after opendir
    // succeeded.
    DIR* dir;
    ~DirCloser() { closedir(dir); }
};

// Reads what the queue holds. True when something was read; lost is set once the kernel
// dropped the watch (the directory was removed or moved away).
bool Drain(DirectoryWatch* watch) {
    bool any = false;
    // Has to hold at least one event with the longest file name, or read fails with EINVAL.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t got = read(watch->fd, buffer, sizeof buffer);
        if (got <= 0) {
            return any;  // EAGAIN once empty
        }
        any = true;
        size_t at = 0;
        while (at + sizeof(inotify_event) <= static_cast<size_t>(got)) {
            // Copied out, so the fields are read from an aligned object wherever the event starts
            // in the buffer.
            inotify_event event{};
            std::memcpy(&event, buffer + at, sizeof event);
            if ((event.mask & IN_IGNORED) != 0) {
                watch->lost = true;
            }
            if ((event.mask & kNameEvents) != 0) {
                watch->namesChanged = true;
            }
            // The name behind an event varies in length and len counts its padding: with a 16-byte
            // header and a len of 16, the next event starts 32 bytes on.
            at += sizeof(inotify_event) + event.len;
        }
    }
}

}  // namespace

// Names come in readdir's order, unsorted. On every error that follows the null check the list is
// left empty, so a partial listing is never taken for a whole one.
uint32_t OsListDirectory(const char* directory, std::vector<std::string>* names) {
    if (directory == nullptr || names == nullptr) {
        return EINVAL;
    }
    names->clear();
    DIR* dir = opendir(directory);
    if (dir == nullptr) {
        return static_cast<uint32_t>(errno);
    }
    DirCloser closer{dir};
    try {
        for (;;) {
            // readdir returns null both at the end and on failure; only an errno cleared
            // beforehand tells the two apart after the loop.
            errno = 0;
            const dirent* entry = readdir(dir);
            if (entry == nullptr) {
                break;
            }
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
                continue;
            }
            names->emplace_back(entry->d_name);
        }
    } catch (const std::bad_alloc&) {
        names->clear();
        return ENOMEM;
    }
    if (errno != 0) {
        const int error = errno;
        names->clear();
        return static_cast<uint32_t>(error);
    }
    return 0;
}

// A moment that cannot be converted leaves the cleared value, which OsLocalTimeToUtc recognises by
// its month of 0.
void OsUtcToLocalTime(int64_t utcSeconds, OsLocalTime* out) {
    *out = OsLocalTime{};
    const time_t moment = static_cast<time_t>(utcSeconds);
    tm local{};
    // tm_year counts from 1900, so the years 1 to 32767 pass and anything outside them counts as
    // not convertible.
    if (localtime_r(&moment, &local) == nullptr || local.tm_year + 1900 > INT16_MAX ||
        local.tm_year + 1900 < 1) {
        return;
    }
    LocalTimeFromTm(local, out);
}

// On false neither output is touched. The offset is in seconds east of UTC, such as 3600 for a
// zone one hour ahead.
bool OsZoneAbbreviation(int64_t utcSeconds, char* name, size_t size, int64_t* offsetSeconds) {
    const time_t moment = static_cast<time_t>(utcSeconds);
    tm local{};
    if (size == 0 || localtime_r(&moment, &local) == nullptr || local.tm_zone == nullptr ||
        local.tm_zone[0] == '\0') {
        return false;
    }
    const size_t length = std::strlen(local.tm_zone);
    // The terminator needs room too: "CEST" takes a size of 5, and a shorter buffer is refused
    // rather than given a cut name.
    if (length >= size) {
        return false;
    }
    std::memcpy(name, local.tm_zone, length + 1);
    *offsetSeconds = local.tm_gmtoff;
    return true;
}

OsHandle OsWatchDirectory(const char* directory) {
    if (directory == nullptr) {
        return nullptr;
    }
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    // IN_MODIFY and IN_CLOSE_WRITE wake a waiter but are not in kNameEvents, so a file that merely
    // grows does not count as a change of names. IN_ONLYDIR makes the call fail on anything but a
    // directory.
    constexpr uint32_t kMask = IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                               IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (inotify_add_watch(fd, directory, kMask) < 0) {
        close(fd);
        return nullptr;
    }
    auto* watch = new (std::nothrow) DirectoryWatch;
    if (watch == nullptr) {
        close(fd);
        return nullptr;
    }
    // From here the watch owns the descriptor; the failures above had to close it themselves.
    watch->fd = fd;
    return watch;
}

// Gives 1 after a change, 0 when the time is up, -1 when the watch is null, lost or failing. A
// negative timeout waits without limit. The call that reads the loss itself still returns 1; the
// next one returns -1.
int OsWaitForDirectoryChange(OsHandle handle, int timeoutMs) {
    auto* watch = static_cast<DirectoryWatch*>(handle);
    if (watch == nullptr) {
        return -1;
    }
    if (watch->lost) {
        return -1;
    }
    // A fixed end on the monotonic clock, so that interrupted polls do not lengthen the wait.
    const int64_t deadline = OsMonotonicNs() + static_cast<int64_t>(timeoutMs) * 1000000;
    int left = timeoutMs;
    for (;;) {
        pollfd ready{watch->fd, POLLIN, 0};
        const int polled = poll(&ready, 1, timeoutMs < 0 ? -1 : left);
        if (polled > 0) {
            // Whatever the queue holds is one change to the caller; what comes after the read
            // stays queued for the next wait.
            if (Drain(watch)) {
                return 1;
            }
        } else if (polled == 0) {
            return 0;
        } else if (errno != EINTR) {
            return -1;
        }
        if (timeoutMs >= 0) {
            const int64_t rest = deadline - OsMonotonicNs();
            if (rest <= 0) {
                return 0;
            }
            // Rounded up: 1,200,000 ns left become 2 ms. Rounding down would turn the last
            // fraction into a timeout of 0 and end the wait early.
            left = static_cast<int>((rest + 999999) / 1000000);
        }
    }
}

// Takes the queued events itself, so a later wait does not wake for them. A null or lost watch
// always answers 1, which makes the caller list the directory again rather than trust old names.
int OsDirectoryNamesChanged(OsHandle handle) {
    auto* watch = static_cast<DirectoryWatch*>(handle);
    if (watch == nullptr) {
        return 1;
    }
    Drain(watch);
    const bool changed = watch->namesChanged || watch->lost;
    watch->namesChanged = false;
    return changed ? 1 : 0;
}

namespace {

OsFileKind KindOfMode(mode_t mode) {
    if (S_ISREG(mode)) {
        return OsFileKind::kRegular;
    }
    if (S_ISDIR(mode)) {
        return OsFileKind::kDirectory;
    }
    if (S_ISLNK(mode)) {
        return OsFileKind::kLink;
    }
    if (S_ISFIFO(mode)) {
        return OsFileKind::kFifo;
    }
    if (S_ISSOCK(mode)) {
        return OsFileKind::kSocket;
    }
    if (S_ISCHR(mode)) {
        return OsFileKind::kCharDevice;
    }
    if (S_ISBLK(mode)) {
        return OsFileKind::kBlockDevice;
    }
    return OsFileKind::kOther;
}

// An inode number is unique only within its device, hence the pair.
OsFileId IdOf(const struct stat& status) {
    return OsFileId{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

}  // namespace

// A return of 0 does not mean that a file is open: for anything but a regular file only the kind
// is told and file stays kOsRawNone. An open descriptor is the caller's to close.
uint32_t OsOpenToRead(const char* path, bool noFollow, OsReadableFile* out) {
    *out = OsReadableFile{kOsRawNone, OsFileKind::kOther, 0, OsFileId{}};
    if (path == nullptr || path[0] == '\0') {
        return ENOENT;
    }
    // O_NONBLOCK keeps the open of a FIFO without a writer from hanging.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    const int fd =
        noFollow ? OpenWithoutFollowing(path, O_RDONLY | O_NOCTTY, 0) : open(path, flags);
    if (fd < 0) {
        // Saved first, because the stat below may overwrite errno.
        const int error = errno;
        struct stat status {};
        // A link in the name's place (O_NOFOLLOW), or a socket, which cannot be opened.
        if ((error == ELOOP || error == ENXIO || error == EOPNOTSUPP) &&
            (noFollow ? lstat(path, &status) : stat(path, &status)) == 0 &&
            !S_ISREG(status.st_mode)) {
            out->kind = KindOfMode(status.st_mode);
            return 0;
        }
        return static_cast<uint32_t>(error);
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        const int error = errno;
        close(fd);
        return static_cast<uint32_t>(error);
    }
    out->kind = KindOfMode(status.st_mode);
    out->id = IdOf(status);
    // A directory or FIFO does open for reading, so it is sorted out here.
    if (out->kind != OsFileKind::kRegular) {
        close(fd);
        return 0;
    }
    out->file = fd;
    out->size = static_cast<uint64_t>(status.st_size);
    return 0;
}

uint32_t OsInspectOpenFile(OsRawFile file, uint64_t* size, OsFileId* id) {
    struct stat status {};
    if (fstat(static_cast<int>(file), &status) != 0) {
        return static_cast<uint32_t>(errno);
    }
    *size = static_cast<uint64_t>(status.st_size);
    *id = IdOf(status);
    return 0;
}

// Follows symbolic links, so the id is that of the target.
uint32_t OsIdentityOfPath(const char* path, OsFileId* id) {
    struct stat status {};
    if (path == nullptr || stat(path, &status) != 0) {
        return path == nullptr ? ENOENT : static_cast<uint32_t>(errno);
    }
    *id = IdOf(status);
    return 0;
}

// Skips holes: if the first 65536 bytes of a larger file are a hole, offset 0 gives 65536. Finding
// data also moves the descriptor's position there, so a sequential read afterwards must seek
// first.
uint64_t OsNextDataAt(OsRawFile file, uint64_t offset, uint64_t size) {
    if (offset >= size) {
        return offset;
    }
    const off_t data = lseek(static_cast<int>(file), static_cast<off_t>(offset), SEEK_DATA);
    if (data < 0) {
        // ENXIO: nothing but a hole up to the end; anything else: the system cannot tell.
        return errno == ENXIO ? size : offset;
    }
    return static_cast<uint64_t>(data) < offset ? offset : static_cast<uint64_t>(data);
}

void OsCloseDirectoryWatch(OsHandle handle) {
    auto* watch = static_cast<DirectoryWatch*>(handle);
    if (watch == nullptr) {
        return;
    }
    // Closing the inotify descriptor also removes its watch in the kernel.
    close(watch->fd);
    delete watch;
}

}  // namespace tarvo
