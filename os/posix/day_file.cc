// The day's file on POSIX: its append stream and the existence test before each piece.
//
// The alarm directory may be writable by other accounts, so nothing the logger writes may
// follow a symbolic link planted there: the open refuses a link in the file's place, and only a
// regular file is written.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "os/change_watch.h"
#include "os/os.h"
#include "os/posix/regular_file.h"

namespace {

// The day's file is opened and tested for existence for every record. Once its name was found
// to lead to a regular file, the name is watched: while nothing is told of its entry (created,
// removed, renamed or changed in its rights) it still leads to that file, and a look at what
// was told up to now answers the test. The same look vouches for a stream opened through the
// name since the file was found regular, which then needs no examination of its own.
struct AppendCookie {
    int fd;
    bool regular;  // the descriptor is known to write a regular file
};

struct NameMemo {
    std::mutex lock;
    std::string path;
    ChangeWatchMark mark{-1, 0};  // taken before the name was last found to lead to a file
    bool regular = false;         // a descriptor opened through it since then wrote a regular file
    AppendCookie* waiting = nullptr;  // the stream opened through it that no test vouched for yet
};

NameMemo& Names() {
    // Never destroyed: used until the end. A forked child finds its lock free.
    static NameMemo* memo = OsMakeStateKeptAcrossFork<NameMemo>();
    return *memo;
}

// Made as the library loads, before any thread can hold its lock.
[[maybe_unused]] const bool namesMade = (Names(), true);

// The day's stream writes to its descriptor itself, so that opening the stream asks the system
// nothing more (fdopen would query the descriptor's flags, and the first buffered write its
// size): the bytes of a sequence go out in one write when the stream is closed. Nothing goes to
// a descriptor that is not known to write a regular file.
ssize_t StreamWrite(void* opaque, const char* bytes, size_t count) {
    auto* cookie = static_cast<AppendCookie*>(opaque);
    {
        std::lock_guard<std::mutex> guard(Names().lock);
        if (!cookie->regular && IsRegularFile(cookie->fd)) {
            cookie->regular = true;
        }
        if (!cookie->regular) {
            errno = EINVAL;
            return 0;
        }
    }
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(cookie->fd, bytes + done, count - done);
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

int StreamClose(void* opaque) {
    auto* cookie = static_cast<AppendCookie*>(opaque);
    {
        NameMemo& memo = Names();
        std::lock_guard<std::mutex> guard(memo.lock);
        if (memo.waiting == cookie) {
            memo.waiting = nullptr;
        }
    }
    int result = close(cookie->fd);
    delete cookie;
    return result;
}

}  // namespace

uint32_t OsLastError() {
    return static_cast<uint32_t>(errno);
}

std::FILE* OsOpenAppendStream(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return nullptr;
    }
    NameMemo& memo = Names();
    bool vouched;
    {
        std::lock_guard<std::mutex> guard(memo.lock);
        vouched = memo.path == path && memo.regular;
    }
    // The watch before the open: a change of the entry after it is told.
    const ChangeWatchMark mark =
        vouched ? ChangeWatchMark{-1, 0} : ChangeWatchStart(path, WatchScope::kEntry);
    // Unless the watch vouches for the name, a FIFO or device in the file's place is refused.
    const int flags = O_WRONLY | O_APPEND | O_CREAT;
    int fd = vouched ? OpenWithoutFollowing(path, flags, 0666) : OpenRegularFile(path, flags, 0666);
    if (fd < 0) {
        return nullptr;
    }
    auto* cookie = new (std::nothrow) AppendCookie{fd, !vouched};
    if (cookie == nullptr) {
        close(fd);
        return nullptr;
    }
    cookie_io_functions_t functions{};
    functions.write = StreamWrite;
    functions.close = StreamClose;
    std::FILE* stream = fopencookie(cookie, "ab", functions);
    if (stream == nullptr) {
        close(fd);
        delete cookie;
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(memo.lock);
    if (vouched) {
        memo.waiting = cookie;
    } else if (mark.subject >= 0) {
        memo.path = path;
        memo.mark = mark;
        memo.regular = true;
        memo.waiting = nullptr;
    }
    return stream;
}

int OsFileExists(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return 0;
    }
    NameMemo& memo = Names();
    {
        std::lock_guard<std::mutex> guard(memo.lock);
        if (memo.path == path && ChangeWatchUnchangedNow(memo.mark)) {
            if (memo.waiting != nullptr && memo.regular) {
                memo.waiting->regular = true;  // opened through the name while it led there
            }
            return 1;
        }
    }
    // The watch before the test: a removal after the test is told.
    const ChangeWatchMark mark = ChangeWatchStart(path, WatchScope::kEntry);
    const bool exists = access(path, F_OK) == 0;
    std::lock_guard<std::mutex> guard(memo.lock);
    if (memo.path == path) {
        memo.path.clear();  // changed: the name must be found regular anew
        memo.regular = false;
    }
    if (exists && mark.subject >= 0) {
        memo.path = path;
        memo.mark = mark;
    }
    return exists ? 1 : 0;
}
