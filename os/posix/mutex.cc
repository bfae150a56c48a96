// The machine-wide named mutex on POSIX.
//
// Across processes: an exclusive flock on a file in /dev/shm, the directory of POSIX shared
// objects. The directory is sticky, so only the file's owner can remove or replace it; the
// file is read-only for everyone (a shared lock needs no write access), so no account can
// change it; it is opened without following a link and without blocking on anything planted
// in its place, and must be a regular file. Only a file that this process created gets its
// mode: one found there is used as it is, and refused when it has a second name, which would
// make the lock one on some other file. The kernel drops the lock of a process that ends, so
// the next waiter takes over from a holder that was killed.
//
// Within a process: a robust mutex orders the threads, since a flock belongs to the open file
// description that every thread of the process shares. A thread that ends while it owns the
// mutex releases it as it ends, so that the next waiter takes over, in this process or in
// another (the flock would otherwise stay with the process for as long as it lives).
//
// A forked child shares its parent's open file description, and with it the parent's flock;
// the child therefore opens the file anew, so that parent and child exclude each other.
//
// A process that ends unloads the library while its other threads may still be waiting for
// the mutex or holding it. Closing therefore only marks the mutex closed: the file is closed
// once the last thread that was waiting or holding has released it, a thread that comes later
// is refused, and the mutex's memory is never freed.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "os/native.h"
#include "os/posix/regular_file.h"
#include "os/thread_safety.h"

namespace tarvo {

namespace {

constexpr char kObjectDirectory[] = "/dev/shm";

struct PosixNamedMutex {
    pthread_mutex_t threads;
    std::atomic<pthread_t> owner;
    std::atomic<bool> owned;
    // Twice the number of threads between their wait and their release, plus 1 once closed.
    std::atomic<uint32_t> users;
    std::atomic<bool> finished;  // closed and its file closed
    int fd;  // -1 for an unnamed mutex, which orders the threads of this process only
    // A named mutex whose file a forked child could not open again: it refuses every wait, as
    // the threads of the child alone would exclude no other process.
    bool lost;
    char path[300];
    PosixNamedMutex* next;
    PosixNamedMutex* previous;
};

constexpr uint32_t kClosed = 1;
constexpr uint32_t kUser = 2;

// The lock of the registry below. A pthread mutex rather than an OsLock: a forked child makes
// it anew in place (a thread of the parent may have held it as the process forked), which
// pthread_mutex_init does without constructing anything.
struct CAPABILITY("mutex") RegistryLock {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    void lock() ACQUIRE() { pthread_mutex_lock(&mutex); }
    void unlock() RELEASE() { pthread_mutex_unlock(&mutex); }
};

// Every open mutex, so that a forked child can reopen their files, and every closed one,
// which stays allocated.
struct MutexRegistryState {
    RegistryLock lock;
    PosixNamedMutex* open GUARDED_BY(lock) = nullptr;
    PosixNamedMutex* closed GUARDED_BY(lock) = nullptr;
    pthread_once_t forkHandlerOnce = PTHREAD_ONCE_INIT;
};

// constinit: ready before any code of the library runs, whatever module makes the first mutex.
constinit MutexRegistryState mutexRegistry;

void FinishClosing(PosixNamedMutex* mutex) {
    if (mutex->finished.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    if (mutex->fd >= 0) {
        close(mutex->fd);
        mutex->fd = -1;
    }
}

void Leave(PosixNamedMutex* mutex) {
    if (mutex->users.fetch_sub(kUser, std::memory_order_acq_rel) - kUser == kClosed) {
        FinishClosing(mutex);  // the last user of a closed mutex
    }
}

// A thread begins to use the mutex; false once it is closed.
bool Enter(PosixNamedMutex* mutex) {
    if ((mutex->users.fetch_add(kUser, std::memory_order_acq_rel) & kClosed) != 0) {
        Leave(mutex);
        return false;
    }
    return true;
}

// Creates the lock file, or opens the one that stands at path; -1 when what stands there is
// not a regular file of one name.
int OpenLockFile(const char* path) {
    // A file removed between the two opens below is made anew; a few rounds are plenty.
    for (int round = 0; round < 4; ++round) {
        struct stat info {};
        int fd = OpenRegularFile(path, O_RDONLY | O_CREAT | O_EXCL, 0444, &info);
        if (fd >= 0) {
            // Made here: whatever the umask, every user must be able to open it, and nobody to
            // write it.
            if ((info.st_mode & 07777) != 0444) {
                fchmod(fd, 0444);
            }
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
        fd = OpenRegularFile(path, O_RDONLY, 0, &info);
        if (fd >= 0 && info.st_nlink == 1) {
            return fd;
        }
        if (fd >= 0) {
            close(fd);
            if (info.st_nlink > 1) {
                return -1;  // another name leads to the same file
            }
        } else if (errno != ENOENT) {
            return -1;
        }
    }
    return -1;
}

int InitThreadMutex(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) {
        return -1;
    }
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    int result = pthread_mutex_init(mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    return result == 0 ? 0 : -1;
}

// The registry is read without its lock, which was just made anew: the analysis of locks cannot
// tell that no other thread is left.
void ReopenInChild() NO_THREAD_SAFETY_ANALYSIS {
    // Only the forking thread lives on in the child: no other thread owns anything here.
    pthread_mutex_init(&mutexRegistry.lock.mutex, nullptr);
    for (PosixNamedMutex* mutex = mutexRegistry.open; mutex != nullptr; mutex = mutex->next) {
        InitThreadMutex(&mutex->threads);
        mutex->owned.store(false);
        mutex->users.store(0);
        if (mutex->fd >= 0) {
            close(mutex->fd);
            mutex->fd = OpenLockFile(mutex->path);
            mutex->lost = mutex->fd < 0;
        }
    }
}

void InstallForkHandler() {
    pthread_atfork(nullptr, nullptr, ReopenInChild);
}

// A holder keeps the mutex for one record, some microseconds. A waiter asleep in the kernel
// costs its holder a wake-up at every release, and the wake-up takes longer than the record:
// under load the mutex would pass on more slowly than one process alone writes. A waiter
// therefore first asks again and again, for about as long as a queue of waiters takes to pass
// the mutex on, and only then sleeps until it is released. Between two asks it waits on the
// clock, without a system call, for a gap that grows from a quarter of a microsecond to a few
// (with a jitter, so that waiters do not ask in step); once the gap is at its longest it also
// gives its processor up, should the holder be waiting for one.
// Asks for the flock once without waiting: 1 when taken, 0 while another holds it, -1 when the
// lock cannot be had at all (errno tells why).
int AskOnce(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return 1;
    }
    return errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

// Asks as described above for about 2 ms, or until the deadline of the monotonic clock when
// that comes sooner. False when the lock was not had (errno: EWOULDBLOCK while another held
// it).
bool TakeWithoutSleeping(int fd, int64_t deadlineNs = INT64_MAX) {
    constexpr int64_t kAskForNs = 2000000;
    constexpr int64_t kFirstGapNs = 250;
    constexpr int64_t kLongestGapNs = 4000;
    int64_t until = 0;
    int64_t gap = kFirstGapNs;
    for (;;) {
        const int asked = AskOnce(fd);
        if (asked != 0) {
            return asked > 0;
        }
        const int64_t now = OsMonotonicNs();
        if (until == 0) {
            until = now + kAskForNs < deadlineNs ? now + kAskForNs : deadlineNs;
        }
        if (now >= until) {
            errno = EWOULDBLOCK;
            return false;
        }
        const int64_t resume = now + gap + now % gap;
        while (OsMonotonicNs() < resume) {
        }
        if (gap < kLongestGapNs) {
            gap *= 2;
        } else {
            sched_yield();
        }
    }
}

// The mutexes that this thread owns, released should the thread end owning them.
struct OwnedByThread {
    std::array<PosixNamedMutex*, 8> mutexes{};  // more at once are left to the robust mutex
    ~OwnedByThread() {
        for (PosixNamedMutex* mutex : mutexes) {
            if (mutex != nullptr) {
                OsReleaseMutex(mutex);
            }
        }
    }
};

thread_local OwnedByThread ownedByThread;

void NoteOwned(PosixNamedMutex* mutex) {
    for (PosixNamedMutex*& slot : ownedByThread.mutexes) {
        if (slot == nullptr) {
            slot = mutex;
            return;
        }
    }
}

void NoteReleased(PosixNamedMutex* mutex) {
    for (PosixNamedMutex*& slot : ownedByThread.mutexes) {
        if (slot == mutex) {
            slot = nullptr;
        }
    }
}

}  // namespace

OsHandle NativeCreateNamedMutex(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    pthread_once(&mutexRegistry.forkHandlerOnce, InstallForkHandler);
    auto* mutex = new (std::nothrow) PosixNamedMutex{};
    if (mutex == nullptr) {
        return nullptr;
    }
    mutex->fd = -1;
    mutex->lost = false;
    mutex->owned.store(false);
    mutex->users.store(0);
    mutex->finished.store(false);
    if (name[0] != '\0') {
        // A name is "/" and one component, as GlobalObjectName makes it.
        if (name[0] != '/' || std::strchr(name + 1, '/') != nullptr || name[1] == '\0' ||
            std::strlen(name) > 255) {
            delete mutex;
            return nullptr;
        }
        std::snprintf(mutex->path, sizeof mutex->path, "%s%s", kObjectDirectory, name);
        mutex->fd = OpenLockFile(mutex->path);
        if (mutex->fd < 0) {
            delete mutex;
            return nullptr;
        }
    }
    if (InitThreadMutex(&mutex->threads) != 0) {
        if (mutex->fd >= 0) {
            close(mutex->fd);
        }
        delete mutex;
        return nullptr;
    }
    mutexRegistry.lock.lock();
    mutex->next = mutexRegistry.open;
    if (mutexRegistry.open != nullptr) {
        mutexRegistry.open->previous = mutex;
    }
    mutexRegistry.open = mutex;
    mutexRegistry.lock.unlock();
    return mutex;
}

int OsWaitMutex(OsHandle handle) {
    auto* mutex = static_cast<PosixNamedMutex*>(handle);
    if (mutex == nullptr || mutex->lost || !Enter(mutex)) {
        return -1;
    }
    int result = pthread_mutex_lock(&mutex->threads);
    if (result == EOWNERDEAD) {
        // The owning thread ended without releasing: this thread takes over. The process
        // still holds the flock through its open file description.
        pthread_mutex_consistent(&mutex->threads);
    } else if (result != 0) {
        Leave(mutex);
        return -1;
    }
    if (mutex->fd >= 0 && !TakeWithoutSleeping(mutex->fd)) {
        while (flock(mutex->fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                pthread_mutex_unlock(&mutex->threads);
                Leave(mutex);
                return -1;
            }
        }
    }
    mutex->owner.store(pthread_self(), std::memory_order_relaxed);
    mutex->owned.store(true, std::memory_order_release);
    NoteOwned(mutex);
    return 0;
}

namespace {

// Takes the flock by the deadline of the monotonic clock: asked again and again at first, as
// TakeWithoutSleeping does, then at gaps of a millisecond.
bool TakeByDeadline(int fd, int64_t deadlineNs) {
    if (TakeWithoutSleeping(fd, deadlineNs)) {
        return true;
    }
    if (errno != EWOULDBLOCK) {
        return false;
    }
    for (int64_t now = OsMonotonicNs(); now < deadlineNs; now = OsMonotonicNs()) {
        const int64_t gap = deadlineNs - now < 1000000 ? deadlineNs - now : 1000000;
        timespec pause{0, static_cast<long>(gap)};
        nanosleep(&pause, nullptr);
        const int asked = AskOnce(fd);
        if (asked != 0) {
            return asked > 0;
        }
    }
    errno = EWOULDBLOCK;
    return false;
}

// The threads' mutex by the deadline (0: one try); 0, EBUSY/ETIMEDOUT, or another error.
int LockThreadsBy(PosixNamedMutex* mutex, int64_t timeoutMs) {
    if (timeoutMs <= 0) {
        return pthread_mutex_trylock(&mutex->threads);
    }
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += static_cast<time_t>(timeoutMs / 1000);
    until.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000;
    if (until.tv_nsec >= 1000000000) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000;
    }
    int result;
    do {
        result = pthread_mutex_timedlock(&mutex->threads, &until);
    } while (result == EINTR);
    return result;
}

}  // namespace

int NativeWaitMutexFor(OsHandle handle, int64_t timeoutMs) {
    auto* mutex = static_cast<PosixNamedMutex*>(handle);
    if (mutex == nullptr || mutex->lost || !Enter(mutex)) {
        return -1;
    }
    const int64_t deadline = OsMonotonicNs() + (timeoutMs > 0 ? timeoutMs : 0) * 1000000;
    int result = LockThreadsBy(mutex, timeoutMs);
    if (result == EOWNERDEAD) {
        pthread_mutex_consistent(&mutex->threads);  // taken over, as OsWaitMutex does
    } else if (result == EBUSY || result == ETIMEDOUT) {
        Leave(mutex);
        return 1;
    } else if (result != 0) {
        Leave(mutex);
        return -1;
    }
    if (mutex->fd >= 0 && !TakeByDeadline(mutex->fd, deadline)) {
        const bool held = errno == EWOULDBLOCK || errno == EINTR;
        pthread_mutex_unlock(&mutex->threads);
        Leave(mutex);
        return held ? 1 : -1;
    }
    mutex->owner.store(pthread_self(), std::memory_order_relaxed);
    mutex->owned.store(true, std::memory_order_release);
    NoteOwned(mutex);
    return 0;
}

void OsDescribeMutex(OsHandle handle, const char* name, char* text, size_t size) {
    if (text == nullptr || size == 0) {
        return;
    }
    auto* mutex = static_cast<PosixNamedMutex*>(handle);
    std::snprintf(text, size, "%s", name != nullptr ? name : "");
    if (mutex == nullptr || mutex->fd < 0) {
        return;  // a mutex of this process alone has no file
    }
    struct stat info {};
    long holder = -1;
    if (mutex->fd >= 0 && fstat(mutex->fd, &info) == 0) {
        // Each line of /proc/locks names a lock: "1: FLOCK  ADVISORY  WRITE 1234 08:02:5678 0 EOF";
        // a waiter's line has "->" after the number. Read a line at a time, at most 4,096 lines.
        char wanted[64];
        std::snprintf(wanted, sizeof wanted, "%02x:%02x:%lu", major(info.st_dev),
                      minor(info.st_dev), static_cast<unsigned long>(info.st_ino));
        if (std::FILE* locks = std::fopen("/proc/locks", "re")) {
            char line[256];
            for (int lines = 0; lines < 4096 && holder < 0 && std::fgets(line, sizeof line, locks);
                 ++lines) {
                char kind[16] = "";
                long pid = -1;
                char file[64] = "";
                if (std::strstr(line, "->") == nullptr &&
                    std::sscanf(line, "%*d: %15s %*s %*s %ld %63s", kind, &pid, file) == 3 &&
                    std::strcmp(kind, "FLOCK") == 0 && std::strcmp(file, wanted) == 0) {
                    holder = pid;
                }
            }
            std::fclose(locks);
        }
    }
    if (holder > 0) {
        std::snprintf(text, size, "%s (held by process %ld)", mutex->path, holder);
    } else {
        std::snprintf(text, size, "%s", mutex->path);
    }
}

bool OsRecordNeedsMutex() {
    return false;
}

int OsReleaseMutex(OsHandle handle) {
    auto* mutex = static_cast<PosixNamedMutex*>(handle);
    if (mutex == nullptr || !mutex->owned.load(std::memory_order_acquire) ||
        !pthread_equal(mutex->owner.load(std::memory_order_relaxed), pthread_self())) {
        return 0;
    }
    NoteReleased(mutex);
    mutex->owned.store(false, std::memory_order_relaxed);
    int unlocked = 1;
    if (mutex->fd >= 0 && flock(mutex->fd, LOCK_UN) != 0) {
        unlocked = 0;
    }
    if (pthread_mutex_unlock(&mutex->threads) != 0) {
        unlocked = 0;
    }
    Leave(mutex);
    return unlocked;
}

void OsCloseMutex(OsHandle handle) {
    auto* mutex = static_cast<PosixNamedMutex*>(handle);
    if (mutex == nullptr) {
        return;
    }
    mutexRegistry.lock.lock();
    if (mutex->previous != nullptr) {
        mutex->previous->next = mutex->next;
    } else {
        mutexRegistry.open = mutex->next;
    }
    if (mutex->next != nullptr) {
        mutex->next->previous = mutex->previous;
    }
    mutex->next = mutexRegistry.closed;
    mutex->previous = nullptr;
    mutexRegistry.closed = mutex;
    mutexRegistry.lock.unlock();
    if (mutex->users.fetch_or(kClosed, std::memory_order_acq_rel) == 0) {
        FinishClosing(mutex);  // nobody waits for it or holds it
    }
}

}  // namespace tarvo
