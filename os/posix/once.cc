// One-time initialisation on POSIX: pthread_once; and the calling thread's word. A thread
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

namespace {

// A forked child's thread keeps the word of the thread that forked, which was in no record.
thread_local uintptr_t threadWord = 0;

}  // namespace

uintptr_t OsThreadWord() {
    return threadWord;
}

void OsSetThreadWord(uintptr_t word) {
    threadWord = word;
}

}  // namespace tarvo
