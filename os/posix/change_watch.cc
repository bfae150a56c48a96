// The change watch on POSIX: one inotify queue per process.
//
// A watched path is followed along its whole way from the root: every directory on the way is
// watched for the entry that leads on (created, removed, renamed or changed in its rights), the
// path's own file for its content and attributes, and a directory path also for every entry
// added to, removed from or renamed in it. What the queue tells is taken in when a window
// opens, and a path of which anything was told counts as changed until its cache marks it
// anew. Of a directory watched as an object, the names added to it and removed from it are
// kept as the queue tells them (ChangeWatchNamesSince), and the directory stays watched: a
// cache of its listing can then catch up with what changed by name, instead of reading the
// directory again. Anything else told of it or of its way ends what those names can tell. The
// kernel queues a change while the call that makes it runs, so a change made before the window
// opened is in the queue by then.
//
// Only what the queue can tell in full is watched: an absolute path without a symbolic link,
// "." or ".." on its way, on a file system of this machine (a network file system tells
// nothing of the changes that other machines make). A queue that overflowed lost what it was
// told: every path then counts as changed. The queue tells nothing of a file system mounted
// over a directory on a watched way, or taken away from under it: the process's table of
// mounts is watched beside the queue, and any change of it makes every path count as changed
// and be watched anew along its way. A process that cannot watch its mounts watches nothing.
// A forked child starts without a queue, since the parent's one is shared with it. A path that
// cannot be watched is tried again only after a while, so that a cache checking it by its stamp
// pays nothing more for the watch.
//
// The library's unload gives the queue back while other threads may still be checking marks.
// The queue's descriptors are used only while the watch's lock is held, so they are closed only
// while it is held: by the unload when it finds the lock free, else by the thread that holds it,
// as it lets it go (or by the next one to take it). A descriptor number is therefore never used
// after its close, when another open may have been given it. The same hold makes every path
// count as changed, so that a check made later, also one within a window without the lock,
// falls back to the file's stamp; and until the next load no queue is opened anew.
#include <errno.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "os/change_watch.h"
#include "os/os.h"

namespace tarvo {

namespace {

constexpr size_t kMaxSubjects = 32;

// An entry of a directory on the way changed: it may now lead elsewhere.
constexpr uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;
// The watched object itself went, moved, or its file system was unmounted.
constexpr uint32_t kGoneEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
// A name came into a directory, or left it.
constexpr uint32_t kNameAdded = IN_CREATE | IN_MOVED_TO;
constexpr uint32_t kNameRemoved = IN_DELETE | IN_MOVED_FROM;

// A name change of a watched directory, with the subject's count of changes that it made.
struct NameTold {
    uint64_t generation;
    bool added;
    std::string name;
};

// A watched path. What a check reads of it is atomic, so that a check within a window, which
// takes in nothing new, needs no lock: the counts of changes only ever grow.
struct Subject {
    std::string path;
    WatchScope scope = WatchScope::kObject;
    std::atomic<bool> watched{false};
    std::atomic<uint64_t> generation{1};
    int64_t refusedUntilNs = 0;  // a path the queue cannot follow is not tried again before this
    // The name changes of a directory, in the order told, which tell every change of its names
    // after the count namesFrom (kept under the watch's lock, at most kChangeWatchNamesKept).
    uint64_t namesFrom = 1;
    std::vector<NameTold> names;
};

// How long a path that cannot be watched is left to its stamp before it is tried again: the
// way to a file changes seldom, and trying costs a system call for every directory on it.
constexpr int64_t kRefusalNs = 10000000000;

// What one watch descriptor tells of one subject: events of the named entry, or, with an empty
// name, events of the watched object itself or of any of its entries. The interest of a
// directory watched as an object in its own entries keeps their names.
struct Interest {
    int wd;
    size_t subject;
    std::string name;
    uint32_t events;
    bool keepsNames = false;
};

struct WatchState {
    OsLock lock;
    int fd GUARDED_BY(lock) = -1;  // the queue
    // The process's table of mounts, which tells of a change as it polls.
    int mounts GUARDED_BY(lock) = -1;
    // Tells whether the queue holds anything or the mounts changed.
    int poller GUARDED_BY(lock) = -1;
    bool unavailable GUARDED_BY(lock) = false;  // the system refused a queue: nothing is watched
    std::atomic<bool> detached{false};          // from the library's unload to its next load
    std::array<Subject, kMaxSubjects> subjects;
    size_t subjectCount GUARDED_BY(lock) = 0;
    std::vector<Interest> interests GUARDED_BY(lock);
    uint64_t eventsTakenIn GUARDED_BY(lock) = 0;  // for tests and benchmarks
};

// A queue that holds more than this when it is looked at (another process removed thousands of
// files from a watched directory) is not read: it is closed, and every path watched anew at its
// next mark, so that catching up costs no more than reading the directories again. It holds
// what one purge pass of another process tells (500 removals of names up to 100 bytes), which
// a listing's cache takes in by name.
constexpr int kLongestQueueRead = 65536;

void StartAfreshInChild();

// Made at the first use and never destroyed: used until the very end. Its lock is taken within
// the caches' own.
constinit OsStateHome<WatchState> watchHome;

WatchState& State() {
    return OsStateOf<watchHome, ForkLockLevel::kInner, StartAfreshInChild>();
}

// Made as the library loads, before any thread can hold its lock.
[[maybe_unused]] const bool stateMade = (State(), true);

thread_local bool inWindow = false;

// Neither this nor what calls it allocates: a forked child forgets everything in its fork
// handler. What the names told ends here: a mark taken before cannot be caught up by them.
void Unwatch(Subject& subject) {
    subject.watched.store(false, std::memory_order_release);
    subject.namesFrom = subject.generation.fetch_add(1, std::memory_order_acq_rel) + 1;
    subject.names.clear();
}

// A name added to or removed from a directory that keeps its names, or an entry's attributes
// changed (which no listing of names shows): the directory stays watched, and its count of
// changes moves on.
void NoteName(Subject& subject, uint32_t mask, const std::string& name) {
    const uint64_t generation = subject.generation.fetch_add(1, std::memory_order_acq_rel) + 1;
    if ((mask & (kNameAdded | kNameRemoved)) == 0) {
        return;
    }
    if (subject.names.size() >= kChangeWatchNamesKept) {
        // The older half is let go: a mark taken before the last of them reads the directory.
        const size_t dropped = subject.names.size() / 2;
        subject.namesFrom = subject.names[dropped - 1].generation;
        subject.names.erase(subject.names.begin(),
                            subject.names.begin() + static_cast<std::ptrdiff_t>(dropped));
    }
    subject.names.push_back(NameTold{generation, (mask & kNameAdded) != 0, name});
}

void Forget(WatchState& state, size_t subject) REQUIRES(state.lock) {
    std::erase_if(state.interests,
                  [subject](const Interest& interest) { return interest.subject == subject; });
    Unwatch(state.subjects[subject]);
}

// Every path counts as changed, and is watched anew along its way at its next mark.
void ForgetAll(WatchState& state) REQUIRES(state.lock) {
    state.interests.clear();
    for (size_t subject = 0; subject < state.subjectCount; ++subject) {
        Unwatch(state.subjects[subject]);
    }
}

void CloseQueue(WatchState& state) REQUIRES(state.lock) {
    for (int* fd : {&state.fd, &state.mounts, &state.poller}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

// After the unload the queue goes with the first hold of the lock that sees it: nothing then
// watches the paths, so every one counts as changed.
void CloseIfDetached(WatchState& state) REQUIRES(state.lock) {
    if (state.detached.load(std::memory_order_relaxed) && state.fd >= 0) {
        CloseQueue(state);
        ForgetAll(state);
    }
}

// A hold of the watch's lock, within which alone the queue's descriptors are used.
struct SCOPED_CAPABILITY WatchHold {
    explicit WatchHold(WatchState& held) ACQUIRE(held.lock) : state(held) {
        state.lock.lock();
        CloseIfDetached(state);
    }
    ~WatchHold() RELEASE() {
        CloseIfDetached(state);
        state.lock.unlock();
    }
    WatchHold(const WatchHold&) = delete;
    WatchHold& operator=(const WatchHold&) = delete;
    WatchState& state;
};

// The parent's queue is shared with a forked child: the child starts without one. The fork's
// handlers hold the lock meanwhile, which the analysis of locks does not follow.
void StartAfreshInChild() NO_THREAD_SAFETY_ANALYSIS {
    WatchState& state = State();
    CloseQueue(state);
    ForgetAll(state);
}

// File systems whose changes this machine's kernel makes itself, and so can tell of.
bool IsLocalFileSystem(const char* path) {
    struct statfs info {};
    if (statfs(path, &info) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
        case 0x01021994:  // tmpfs
        case 0x858458F6:  // ramfs
        case 0xF2F52010:  // f2fs
        case 0x794C7630:  // overlay
            return true;
        default:
            return false;
    }
}

bool AddInterest(WatchState& state, size_t subject, const std::string& object,
                 const std::string& name, uint32_t events, bool directory, bool keepsNames = false)
    REQUIRES(state.lock) {
    if (!IsLocalFileSystem(object.c_str())) {
        return false;
    }
    uint32_t mask = events | IN_DELETE_SELF | IN_MOVE_SELF | IN_MASK_ADD | IN_DONT_FOLLOW;
    if (directory) {
        mask |= IN_ONLYDIR;
    }
    int wd = inotify_add_watch(state.fd, object.c_str(), mask);
    if (wd < 0) {
        return false;
    }
    state.interests.push_back(Interest{wd, subject, name, events, keepsNames});
    return true;
}

// Watches the path along its whole way. Each directory is watched before the entry in it is
// examined, so that an entry replaced after its examination is told of.
bool Register(WatchState& state, size_t subject) REQUIRES(state.lock) {
    const std::string& path = state.subjects[subject].path;
    if (path.empty() || path[0] != '/') {
        return false;
    }
    std::vector<std::string> parts;
    for (size_t start = 1; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string part = path.substr(start, end - start);
        if (part == "." || part == "..") {
            return false;
        }
        if (!part.empty()) {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string directory = "/";
    if (parts.empty()) {
        // The root itself: it cannot be replaced, only its entries change.
        return state.subjects[subject].scope == WatchScope::kEntry ||
               AddInterest(state, subject, directory, "", kEntryEvents, true, true);
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!AddInterest(state, subject, directory, parts[i], kEntryEvents, true)) {
            return false;
        }
        std::string next = directory + (directory.size() > 1 ? "/" : "") + parts[i];
        struct stat info {};
        if (lstat(next.c_str(), &info) != 0) {
            // Not there yet: the entry's creation will be told.
            return errno == ENOENT;
        }
        if (S_ISLNK(info.st_mode)) {
            return false;
        }
        if (i + 1 < parts.size() && !S_ISDIR(info.st_mode)) {
            return true;  // the rest of the way cannot exist while this entry stays
        }
        if (i + 1 == parts.size()) {
            if (state.subjects[subject].scope == WatchScope::kEntry) {
                return true;  // the entry's events come from its directory
            }
            if (S_ISDIR(info.st_mode)) {
                return AddInterest(state, subject, next, "", kEntryEvents, true, true);
            }
            return AddInterest(state, subject, next, "", IN_MODIFY | IN_ATTRIB, false);
        }
        directory = next;
    }
    return true;
}

// One event as the queue tells it: the name of an entry, empty for the watched object itself.
struct Told {
    int wd;
    uint32_t mask;
    std::string name;
};

bool Concerns(const Interest& interest, const Told& told) {
    if ((told.mask & kGoneEvents) != 0) {
        return true;
    }
    if ((told.mask & interest.events) == 0) {
        return false;
    }
    return interest.name.empty() || told.name == interest.name;
}

void TakeIn(WatchState& state, const Told& told) REQUIRES(state.lock) {
    if ((told.mask & IN_Q_OVERFLOW) != 0) {
        // What was lost may have moved any way elsewhere: every path is watched anew.
        ForgetAll(state);
        return;
    }
    static_assert(kMaxSubjects <= 32, "a subject's bit fits the word");
    uint32_t changed = 0;
    uint32_t named = 0;
    // An entry of a directory that keeps its names, told by its name.
    const bool byName = !told.name.empty() && (told.mask & kGoneEvents) == 0;
    for (const Interest& interest : state.interests) {
        if (interest.wd == told.wd && Concerns(interest, told)) {
            (interest.keepsNames && byName ? named : changed) |= 1u << interest.subject;
        }
    }
    for (size_t subject = 0; subject < state.subjectCount; ++subject) {
        if ((changed & (1u << subject)) != 0) {
            // Watched anew at its next mark, since the way may lead elsewhere now.
            Forget(state, subject);
        } else if ((named & (1u << subject)) != 0) {
            NoteName(state.subjects[subject], told.mask, told.name);
        }
    }
}

// Opens the queue with its watch of the mounts; false when either cannot be had.
bool OpenQueue(WatchState& state) REQUIRES(state.lock) {
    state.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    state.mounts = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    state.poller = epoll_create1(EPOLL_CLOEXEC);
    epoll_event queue{};
    queue.events = EPOLLIN;
    queue.data.fd = state.fd;
    epoll_event mounts{};
    mounts.events = EPOLLPRI;
    mounts.data.fd = state.mounts;
    if (state.fd < 0 || state.mounts < 0 || state.poller < 0 ||
        epoll_ctl(state.poller, EPOLL_CTL_ADD, state.fd, &queue) != 0 ||
        epoll_ctl(state.poller, EPOLL_CTL_ADD, state.mounts, &mounts) != 0) {
        CloseQueue(state);
        return false;
    }
    return true;
}

void Drain(WatchState& state) REQUIRES(state.lock) {
    epoll_event ready[2];
    int count;
    do {
        count = epoll_wait(state.poller, ready, 2, 0);
    } while (count < 0 && errno == EINTR);
    bool told = count < 0;  // a poller that fails cannot be trusted: the queue is read anyway
    for (int i = 0; i < count; ++i) {
        if (ready[i].data.fd == state.mounts) {
            ForgetAll(state);  // a file system came or went: any way may lead elsewhere now
        } else {
            told = true;
        }
    }
    if (!told) {
        return;
    }
    int pending = 0;
    if (ioctl(state.fd, FIONREAD, &pending) == 0 && pending > kLongestQueueRead) {
        CloseQueue(state);
        ForgetAll(state);
        return;
    }
    alignas(inotify_event) char buffer[4096 + sizeof(inotify_event) + 256];
    for (;;) {
        ssize_t n = read(state.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;  // EAGAIN: nothing more has been told
        }
        size_t at = 0;
        const size_t total = static_cast<size_t>(n);
        while (at + sizeof(inotify_event) <= total) {
            inotify_event event{};
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof(inotify_event);
            size_t room = total - at - sizeof(inotify_event);
            size_t length = event.len < room ? event.len : room;
            TakeIn(state, Told{event.wd, event.mask, std::string(name, strnlen(name, length))});
            ++state.eventsTakenIn;
            at += sizeof(inotify_event) + event.len;
        }
    }
}

}  // namespace

ChangeWatchMark ChangeWatchStart(const char* path, WatchScope scope) {
    ChangeWatchMark mark{-1, 0};
    if (path == nullptr || path[0] != '/') {
        return mark;
    }
    WatchState& state = State();
    WatchHold hold(state);
    if (state.unavailable || state.detached.load(std::memory_order_relaxed)) {
        return mark;
    }
    if (state.fd < 0 && !OpenQueue(state)) {
        state.unavailable = true;
        return mark;
    }
    std::string key(path);
    while (key.size() > 1 && key.back() == '/') {
        key.pop_back();
    }
    const int64_t now = OsMonotonicNs();
    size_t subject = 0;
    while (subject < state.subjectCount &&
           (state.subjects[subject].path != key || state.subjects[subject].scope != scope)) {
        ++subject;
    }
    if (subject < state.subjectCount && !state.subjects[subject].watched.load() &&
        state.subjects[subject].refusedUntilNs > now) {
        return mark;
    }
    // What was told so far first: a path whose watch has ended gives up its place below.
    Drain(state);
    if (subject == state.subjectCount) {
        // A path no longer watched (and not kept as refused) gives up its place; its count of
        // changes goes on, so that no mark of the old path can match the new one.
        subject = 0;
        while (subject < state.subjectCount && (state.subjects[subject].watched.load() ||
                                                state.subjects[subject].refusedUntilNs > now)) {
            ++subject;
        }
        if (subject < state.subjectCount || state.subjectCount < kMaxSubjects) {
            state.subjectCount = subject < state.subjectCount ? state.subjectCount : subject + 1;
            state.subjects[subject].path = key;
            state.subjects[subject].scope = scope;
            state.subjects[subject].refusedUntilNs = 0;
        } else {
            return mark;
        }
    }
    if (!state.subjects[subject].watched.load()) {
        Forget(state, subject);
        if (!Register(state, subject)) {
            Forget(state, subject);
            state.subjects[subject].refusedUntilNs = now + kRefusalNs;
            return mark;
        }
        state.subjects[subject].watched.store(true, std::memory_order_release);
    }
    mark.subject = static_cast<int32_t>(subject);
    mark.generation = state.subjects[subject].generation.load();
    return mark;
}

namespace {

bool Unchanged(const ChangeWatchMark& mark, bool now) {
    if (mark.subject < 0 || static_cast<size_t>(mark.subject) >= kMaxSubjects) {
        return false;
    }
    WatchState& state = State();
    if (now || !inWindow) {
        // Outside a window every check takes in what was told up to now.
        WatchHold hold(state);
        if (state.fd >= 0) {
            Drain(state);
        }
    }
    const Subject& subject = state.subjects[static_cast<size_t>(mark.subject)];
    return subject.watched.load(std::memory_order_acquire) &&
           subject.generation.load(std::memory_order_acquire) == mark.generation;
}

}  // namespace

bool ChangeWatchUnchanged(const ChangeWatchMark& mark) {
    return Unchanged(mark, false);
}

bool ChangeWatchUnchangedNow(const ChangeWatchMark& mark) {
    return Unchanged(mark, true);
}

bool ChangeWatchNamesSince(const ChangeWatchMark& mark, std::vector<ChangeWatchNameChange>* changes,
                           ChangeWatchMark* after) {
    changes->clear();
    if (mark.subject < 0 || static_cast<size_t>(mark.subject) >= kMaxSubjects) {
        return false;
    }
    WatchState& state = State();
    WatchHold hold(state);
    if (!inWindow && state.fd >= 0) {
        Drain(state);
    }
    const Subject& subject = state.subjects[static_cast<size_t>(mark.subject)];
    const uint64_t generation = subject.generation.load(std::memory_order_acquire);
    if (!subject.watched.load(std::memory_order_acquire) || mark.generation < subject.namesFrom ||
        mark.generation > generation) {
        return false;
    }
    auto told = std::upper_bound(
        subject.names.begin(), subject.names.end(), mark.generation,
        [](uint64_t generation, const NameTold& name) { return generation < name.generation; });
    for (; told != subject.names.end(); ++told) {
        changes->push_back(ChangeWatchNameChange{told->added, told->name});
    }
    *after = ChangeWatchMark{mark.subject, generation};
    return true;
}

uint64_t ChangeWatchEventsTakenIn() {
    WatchState& state = State();
    WatchHold hold(state);
    return state.eventsTakenIn;
}

void ChangeWatchWindowBegin() {
    WatchState& state = State();
    WatchHold hold(state);
    if (state.fd >= 0) {
        Drain(state);
    }
    inWindow = true;
}

void ChangeWatchWindowEnd() {
    inWindow = false;
}

void ChangeWatchDetach() {
    WatchState& state = State();
    state.detached.store(true, std::memory_order_relaxed);
    // A thread that holds the lock now closes the queue as it lets the lock go.
    if (state.lock.try_lock()) {
        CloseIfDetached(state);
        state.lock.unlock();
    }
}

void ChangeWatchAttach() {
    State().detached.store(false, std::memory_order_relaxed);
}

}  // namespace tarvo
