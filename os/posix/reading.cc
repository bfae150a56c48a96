// What a reader of the day files needs from POSIX: a directory's names, the local clock at any
// moment, and a watch of the alarm directory over inotify.
#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "os/os.h"
#include "os/posix/local_time.h"

namespace tarvo {

namespace {

struct DirectoryWatch {
    int fd = -1;
    bool lost = false;  // the directory went away, and with it the watch
};

// Closes a directory stream at the end of the scope.
struct DirCloser {
    DIR* dir;
    ~DirCloser() { closedir(dir); }
};

// Reads what the queue holds. True when something was read; lost is set once the kernel
// dropped the watch (the directory was removed or moved away).
bool Drain(DirectoryWatch* watch) {
    bool any = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t got = read(watch->fd, buffer, sizeof buffer);
        if (got <= 0) {
            return any;  // EAGAIN once empty
        }
        any = true;
        size_t at = 0;
        while (at + sizeof(inotify_event) <= static_cast<size_t>(got)) {
            inotify_event event{};
            std::memcpy(&event, buffer + at, sizeof event);
            if ((event.mask & IN_IGNORED) != 0) {
                watch->lost = true;
            }
            at += sizeof(inotify_event) + event.len;
        }
    }
}

}  // namespace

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

void OsUtcToLocalTime(int64_t utcSeconds, OsLocalTime* out) {
    *out = OsLocalTime{};
    const time_t moment = static_cast<time_t>(utcSeconds);
    tm local{};
    if (localtime_r(&moment, &local) == nullptr || local.tm_year + 1900 > INT16_MAX ||
        local.tm_year + 1900 < 1) {
        return;
    }
    LocalTimeFromTm(local, out);
}

OsHandle OsWatchDirectory(const char* directory) {
    if (directory == nullptr) {
        return nullptr;
    }
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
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
    watch->fd = fd;
    return watch;
}

int OsWaitForDirectoryChange(OsHandle handle, int timeoutMs) {
    auto* watch = static_cast<DirectoryWatch*>(handle);
    if (watch == nullptr) {
        return -1;
    }
    if (watch->lost) {
        return -1;
    }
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
            left = static_cast<int>((rest + 999999) / 1000000);
        }
    }
}

void OsCloseDirectoryWatch(OsHandle handle) {
    auto* watch = static_cast<DirectoryWatch*>(handle);
    if (watch == nullptr) {
        return;
    }
    close(watch->fd);
    delete watch;
}

}  // namespace tarvo
