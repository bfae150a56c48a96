// One-time initialisation on Win32: the system's InitOnceExecuteOnce, which keeps nothing of
// the calling thread and needs no kernel handle.
#include "os/win32/windows_lean.h"

#include "os/os.h"

namespace tarvo {

static_assert(sizeof(INIT_ONCE) <= sizeof(OsOnceFlag::state), "an INIT_ONCE fits the flag");
static_assert(alignof(INIT_ONCE) <= alignof(OsOnceFlag), "and is aligned as the flag is");

namespace {

BOOL CALLBACK RunInit(PINIT_ONCE, PVOID parameter, PVOID*) {
    (*static_cast<void (**)()>(parameter))();
    return TRUE;
}

}  // namespace

void OsRunOnce(OsOnceFlag* flag, void (*init)()) {
    // A zeroed INIT_ONCE is INIT_ONCE_STATIC_INIT; the storage of the flag holds it.
    InitOnceExecuteOnce(reinterpret_cast<PINIT_ONCE>(flag->state), RunInit, &init, nullptr);
}

}  // namespace tarvo
