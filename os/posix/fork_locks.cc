// The library's locks across a fork: one set of fork handlers takes them all in a fixed order
// (the outer level first), so that no two handlers can take two locks in the order opposite
// to the code's.
//
// Registering takes no lock: a cache's lock is registered when the cache is made, which may
// happen while another cache's lock is held, and the fork handlers hold those. Each lock is
// made and registered as its module is loaded, before any thread can hold it; a lock
// registered while a fork is under way is not part of that fork.
#include <pthread.h>

#include <array>
#include <atomic>
#include <cstddef>

#include "os/os.h"

namespace tarvo {

namespace {

struct KeptLock {
    OsLock* lock;
    ForkLockLevel level;
    void (*inChild)();
};

constexpr size_t kMaxLocks = 32;

struct ForkLockState {
    std::array<KeptLock, kMaxLocks> locks{};
    std::atomic<size_t> reserved{0};
    std::atomic<size_t> published{0};  // locks[0, published) are complete
    // How many the fork under way took: written and read by the forking thread only, while it
    // holds every one of them.
    size_t takenForFork = 0;
};

// constinit: modules register their locks as they are loaded, in whatever order, so the table
// must be ready before any code runs.
constinit ForkLockState forkLocks;

// The fork's handlers take every lock before it and give them back after it, in the parent and
// the child: a hold that spans functions, which the analysis of locks does not follow.
void TakeAll() NO_THREAD_SAFETY_ANALYSIS {
    const size_t count = forkLocks.published.load(std::memory_order_acquire);
    for (ForkLockLevel level :
         {ForkLockLevel::kOutermost, ForkLockLevel::kOuter, ForkLockLevel::kInner}) {
        for (size_t i = 0; i < count; ++i) {
            if (forkLocks.locks[i].level == level) {
                forkLocks.locks[i].lock->lock();
            }
        }
    }
    // Only now: a fork of another thread may not change it until this one has let go.
    forkLocks.takenForFork = count;
}

void ReleaseAll() NO_THREAD_SAFETY_ANALYSIS {
    for (size_t i = forkLocks.takenForFork; i > 0; --i) {
        forkLocks.locks[i - 1].lock->unlock();
    }
}

void InChild() {
    for (size_t i = 0; i < forkLocks.takenForFork; ++i) {
        if (forkLocks.locks[i].inChild != nullptr) {
            forkLocks.locks[i].inChild();
        }
    }
    ReleaseAll();
}

// Installed as the library loads, never while a lock of the library's is held.
[[maybe_unused]] const int handlersInstalled = pthread_atfork(TakeAll, ReleaseAll, InChild);

}  // namespace

void OsKeepLockAcrossFork(OsLock* lock, ForkLockLevel level, void (*inChild)()) {
    if (lock == nullptr) {
        return;
    }
    const size_t slot = forkLocks.reserved.fetch_add(1, std::memory_order_acq_rel);
    if (slot >= kMaxLocks) {
        return;
    }
    forkLocks.locks[slot] = KeptLock{lock, level, inChild};
    // Published in the order reserved: an earlier registration completes without waiting.
    while (forkLocks.published.load(std::memory_order_acquire) != slot) {
    }
    forkLocks.published.store(slot + 1, std::memory_order_release);
}

}  // namespace tarvo
