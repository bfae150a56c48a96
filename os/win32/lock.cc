// The library's own locks on Win32: slim reader/writer locks, taken exclusively.
#include "os/win32/windows_lean.h"

#include "os/os.h"

namespace tarvo {

static_assert(sizeof(SRWLOCK) <= sizeof(OsLock::state), "an SRWLOCK fits the lock");
static_assert(alignof(SRWLOCK) <= alignof(OsLock), "and is aligned as the lock is");

// A zeroed SRWLOCK is SRWLOCK_INIT; the storage of the lock holds it.
void OsLock::lock() {
    AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(state));
}

bool OsLock::try_lock() {
    return TryAcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(state)) != 0;
}

void OsLock::unlock() {
    ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(state));
}

}  // namespace tarvo
