// One-time initialisation on POSIX: pthread_once; and the calling thread's identity. A thread
// cancelled in the middle of init leaves it to the next caller, and a child forked meanwhile runs
// it anew.
#include <pthread.h>

#include "os/os.h"

namespace tarvo {

static_assert(sizeof(pthread_once_t) <= sizeof(OsOnceFlag::state), "a pthread_once_t fits");
static_assert(alignof(pthread_once_t) <= alignof(OsOnceFlag), "and is aligned as the flag is");
static_assert(PTHREAD_ONCE_INIT == 0, "a zeroed flag is one whose initialisation has not run");

void OsRunOnce(OsOnceFlag* flag, void (*init)()) {
    pthread_once(reinterpret_cast<pthread_once_t*>(flag->state), init);
}

uint64_t OsCurrentThreadId() {
    // The address of the thread's control block: unique among live threads, never 0.
    static_assert(sizeof(pthread_t) <= sizeof(uint64_t), "a thread's identity fits");
    return static_cast<uint64_t>(pthread_self());
}

}  // namespace tarvo
