// Low-level files on POSIX: the descriptors of the purge's stamp, and the removal of files.
//
// Every pass opens the stamp, reads it, writes it and closes it again. The descriptor of a file
// opened for reading and writing is therefore kept when it is closed, and lent to the next open
// of the same path for as long as the file there is provably the one it was opened on
// (OsFileUnchangedSince of the mark taken before the open): the lent descriptor reads and writes
// the file as it is then, from the start, exactly as a new one would; while the file is
// unchanged, its first bytes are those that the first read gave. A path removed through OsUnlink
// gives its descriptor up.
//
// The library's unload gives the kept descriptor back while other threads may still be logging.
// Its number is used only while the kept descriptor's lock is held, or by the one open it is lent
// to, so it is closed only while that lock is held: by the unload when it finds the lock free,
// else by the thread that holds it, as it lets it go (or by the next one to take it); a lent
// descriptor is closed when it is given back. A number is therefore never used after its close,
// when another open may have been given it. Until the next load nothing is kept anew.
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
#include <cstring>
#include <mutex>
#include <string>

#include "os/os.h"
#include "os/posix/find_cache.h"
#include "os/posix/kept_descriptor.h"
#include "os/posix/regular_file.h"

namespace {

// The file's first bytes as a read from its start gave them: the stamp is read whole by every
// pass, and while the file is unchanged since the mark they are what a read would give.
struct FileHead {
    int length = -1;     // -1: nothing is known
    unsigned asked = 0;  // fewer bytes than asked for: the file ends there
    unsigned char bytes[64];
};

// The descriptor kept for the next open of its path, and the one open that may become it.
struct KeptDescriptor {
    std::mutex lock;
    int fd = -1;
    bool lent = false;
    bool dropOnClose = false;  // its path was removed while it was lent
    off_t position = 0;        // the lent descriptor's position: it reads and writes at offsets
    std::string path;
    OsFileMark mark{};
    FileHead head;
    int candidate = -1;
    std::string candidatePath;
    OsFileMark candidateMark{};
    FileHead candidateHead;
    bool candidateMoved = false;        // read, written or moved since it was opened
    std::atomic<bool> detached{false};  // from the library's unload to its next load
};

// Remembers what a read from the start gave, when it fits.
void Remember(FileHead* head, const void* buffer, unsigned asked, ssize_t got) {
    head->length = -1;
    if (got >= 0 && asked <= sizeof head->bytes) {
        std::memcpy(head->bytes, buffer, static_cast<size_t>(got));
        head->length = static_cast<int>(got);
        head->asked = asked;
    }
}

// The bytes a read of count bytes from the start would give, or -1 when they are not known.
int Recall(const FileHead& head, void* buffer, unsigned count) {
    if (head.length < 0) {
        return -1;
    }
    const unsigned length = static_cast<unsigned>(head.length);
    if (count > length && length == head.asked) {
        return -1;  // the file may go on behind what was read
    }
    const unsigned given = count < length ? count : length;
    std::memcpy(buffer, head.bytes, given);
    return static_cast<int>(given);
}

KeptDescriptor& Kept() {
    // Never destroyed: used until the end. A forked child finds its lock free.
    static KeptDescriptor* kept = OsMakeStateKeptAcrossFork<KeptDescriptor>();
    return *kept;
}

// Made as the library loads, before any thread can hold its lock.
[[maybe_unused]] const bool keptMade = (Kept(), true);

// After the unload the kept descriptor goes with the first hold of the lock that sees it, or,
// while it is lent, as it is given back.
void DropIfDetached(KeptDescriptor& kept) {
    if (!kept.detached.load(std::memory_order_relaxed) || kept.fd < 0) {
        return;
    }
    if (kept.lent) {
        kept.dropOnClose = true;
        return;
    }
    close(kept.fd);
    kept.fd = -1;
    kept.head.length = -1;
}

// A hold of the kept descriptor's lock, within which alone its number is used (but by the open
// it is lent to).
struct KeptHold {
    explicit KeptHold(KeptDescriptor& held) : kept(held) {
        kept.lock.lock();
        DropIfDetached(kept);
    }
    ~KeptHold() { LetGo(); }
    KeptHold(const KeptHold&) = delete;
    KeptHold& operator=(const KeptHold&) = delete;
    void LetGo() {
        if (holding) {
            DropIfDetached(kept);
            holding = false;
            kept.lock.unlock();
        }
    }
    KeptDescriptor& kept;
    bool holding = true;
};

bool IsLent(KeptDescriptor& kept, int fd) {
    return fd >= 0 && fd == kept.fd && kept.lent;
}

int LendKept(const char* path) {
    KeptDescriptor& kept = Kept();
    KeptHold hold(kept);
    if (kept.fd < 0 || kept.lent || kept.path != path || !OsFileUnchangedSince(path, &kept.mark)) {
        return -1;
    }
    kept.lent = true;
    kept.position = 0;
    return kept.fd;
}

void NoteCandidate(int fd, const char* path, const OsFileMark& mark) {
    KeptDescriptor& kept = Kept();
    KeptHold hold(kept);
    kept.candidate = fd;
    kept.candidatePath = path;
    kept.candidateMark = mark;
    kept.candidateHead.length = -1;
    kept.candidateMoved = false;
}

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
    static std::atomic<bool> noAccessTimeRefused{false};
    if (!noAccessTimeRefused.load(std::memory_order_relaxed)) {
        int fd = OpenRegularFile(path, posixFlags | O_NOATIME, mode);
        if (fd >= 0 || errno != EPERM) {
            return fd;
        }
        noAccessTimeRefused.store(true, std::memory_order_relaxed);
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
    const bool keepable = posixFlags == O_RDWR;
    OsFileMark mark{};
    if (keepable) {
        int lent = LendKept(path);
        if (lent >= 0) {
            return lent;
        }
        mark = OsMarkFile(path);
    }
    int fd = OpenLow(path, posixFlags, permission);
    if (keepable && fd >= 0) {
        NoteCandidate(fd, path, mark);
    }
    return fd;
}

int OsLowRead(int fd, void* buffer, unsigned count) {
    KeptDescriptor& kept = Kept();
    KeptHold hold(kept);
    const bool lent = IsLent(kept, fd);
    if (lent && kept.position == 0) {
        int known = Recall(kept.head, buffer, count);
        if (known >= 0) {
            kept.position = known;
            return known;
        }
    }
    const bool fresh = fd >= 0 && fd == kept.candidate && !kept.candidateMoved;
    ssize_t n;
    do {
        n = lent ? pread(fd, buffer, count, kept.position) : read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (lent && kept.position == 0) {
        Remember(&kept.head, buffer, count, n);
    } else if (fresh) {
        Remember(&kept.candidateHead, buffer, count, n);
    }
    if (fd >= 0 && fd == kept.candidate) {
        kept.candidateMoved = true;
    }
    if (lent && n > 0) {
        kept.position += n;
    }
    return static_cast<int>(n);
}

int OsLowWrite(int fd, const void* buffer, unsigned count) {
    KeptDescriptor& kept = Kept();
    KeptHold hold(kept);
    const bool lent = IsLent(kept, fd);
    if (lent) {
        kept.head.length = -1;
    } else if (fd >= 0 && fd == kept.candidate) {
        kept.candidateMoved = true;
        kept.candidateHead.length = -1;
    }
    ssize_t n;
    do {
        n = lent ? pwrite(fd, buffer, count, kept.position) : write(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (lent && n > 0) {
        kept.position += n;
    }
    return static_cast<int>(n);
}

long OsLowSeek(int fd, long offset, int origin) {
    KeptDescriptor& kept = Kept();
    KeptHold hold(kept);
    if (IsLent(kept, fd)) {
        off_t base = 0;
        if (origin == 1) {
            base = kept.position;
        } else if (origin == 2) {
            struct stat info {};
            if (fstat(fd, &info) != 0) {
                return -1;
            }
            base = info.st_size;
        }
        if (offset < 0 && base < -offset) {
            return -1;  // before the start, as lseek refuses it
        }
        kept.position = base + offset;
        return static_cast<long>(kept.position);
    }
    if (fd >= 0 && fd == kept.candidate) {
        kept.candidateMoved = true;
    }
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    off_t position = lseek(fd, offset, whence);
    return position < 0 ? -1 : static_cast<long>(position);
}

int OsLowClose(int fd) {
    KeptDescriptor& kept = Kept();
    KeptHold hold(kept);
    if (IsLent(kept, fd)) {
        kept.lent = false;
        if (!kept.dropOnClose) {
            return 0;
        }
        kept.fd = -1;
        kept.dropOnClose = false;
    } else if (fd >= 0 && fd == kept.fd) {
        return -1;  // closed once already: the kept descriptor is not the caller's to close
    } else if (fd >= 0 && fd == kept.candidate) {
        // Kept from now on, in place of the one kept so far unless that one is lent; after the
        // unload, closed.
        kept.candidate = -1;
        if (!kept.lent && !kept.detached.load(std::memory_order_relaxed)) {
            if (kept.fd >= 0) {
                close(kept.fd);
            }
            kept.fd = fd;
            kept.path = kept.candidatePath;
            kept.mark = kept.candidateMark;
            kept.head = kept.candidateHead;
            kept.dropOnClose = false;
            return 0;
        }
    }
    hold.LetGo();
    return close(fd) == 0 ? 0 : -1;
}

int OsUnlink(const char* path) {
    if (path == nullptr || path[0] == '\0' || unlink(path) != 0) {
        return -1;
    }
    FindCacheNoteUnlinked(path);
    KeptDescriptor& kept = Kept();
    KeptHold hold(kept);
    if (kept.fd >= 0 && kept.path == path) {
        if (kept.lent) {
            kept.dropOnClose = true;
        } else {
            close(kept.fd);
            kept.fd = -1;
        }
    }
    if (kept.candidate >= 0 && kept.candidatePath == path) {
        kept.candidate = -1;
    }
    return 0;
}

void KeptDescriptorDetach() {
    KeptDescriptor& kept = Kept();
    kept.detached.store(true, std::memory_order_relaxed);
    // A thread that holds the lock now closes the descriptor as it lets the lock go.
    if (kept.lock.try_lock()) {
        DropIfDetached(kept);
        kept.lock.unlock();
    }
}

void KeptDescriptorAttach() {
    Kept().detached.store(false, std::memory_order_relaxed);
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
