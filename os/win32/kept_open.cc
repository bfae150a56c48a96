// What the Win32 backend keeps open from one call to the next: nothing but the thread word's TLS
// slot. Every search, file and stream is closed by the call that opened it, and the mutex and the
// event source are the library's own, closed by its unload.
#include "os/win32/windows_lean.h"

#include <atomic>

#include "os/os.h"

namespace tarvo {
namespace {

// The thread word's slot, TLS_OUT_OF_INDEXES while the library is not attached.
struct ThreadWordState {
    std::atomic<DWORD> slot{TLS_OUT_OF_INDEXES};
};
constinit ThreadWordState threadWordState;

}  // namespace

void OsPlatformDetach() {
    const DWORD slot = threadWordState.slot.exchange(TLS_OUT_OF_INDEXES, std::memory_order_acq_rel);
    if (slot != TLS_OUT_OF_INDEXES) {
        TlsFree(slot);
    }
}

void OsPlatformAttach() {
    // Without a slot every settings lookup checks by itself: slower, never wrong.
    const DWORD slot = TlsAlloc();
    const DWORD old = threadWordState.slot.exchange(slot, std::memory_order_acq_rel);
    if (old != TLS_OUT_OF_INDEXES) {
        TlsFree(old);
    }
}

uintptr_t OsThreadWord() {
    const DWORD slot = threadWordState.slot.load(std::memory_order_acquire);
    if (slot == TLS_OUT_OF_INDEXES) {
        return 0;
    }
    const DWORD error = GetLastError();  // TlsGetValue sets it to ERROR_SUCCESS
    const auto word = reinterpret_cast<uintptr_t>(TlsGetValue(slot));
    SetLastError(error);
    return word;
}

void OsSetThreadWord(uintptr_t word) {
    const DWORD slot = threadWordState.slot.load(std::memory_order_acquire);
    if (slot != TLS_OUT_OF_INDEXES) {
        const DWORD error = GetLastError();
        TlsSetValue(slot, reinterpret_cast<void*>(word));
        SetLastError(error);
    }
}

}  // namespace tarvo
