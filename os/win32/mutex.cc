// The machine-wide named mutex on Win32: a kernel mutex.
//
// Its access list gives every account only what taking and releasing needs (SYNCHRONIZE and
// MUTEX_MODIFY_STATE); full rights stay with the creating account, LocalSystem and the
// Administrators. The kernel hands a mutex whose owning thread ended without releasing it to
// the next waiter, which sees WAIT_ABANDONED and owns it from then on.
//
// A Win32 mutex may be taken again by the thread that owns it, a POSIX one may not. The
// library never takes it recursively: one hold covers one daily-file sequence, and nothing
// inside that sequence waits for the mutex again.
#include <cstdio>

#include "os/native.h"
#include "os/win32/security.h"

namespace tarvo {

namespace {

// What every account may do with the mutex, and what this process asks for.
constexpr DWORD kUseRights = SYNCHRONIZE | MUTEX_MODIFY_STATE;

}  // namespace

OsHandle NativeCreateNamedMutex(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    ObjectSecurity security;
    if (!BuildObjectSecurity(&security, kUseRights, MUTEX_ALL_ACCESS)) {
        return nullptr;
    }
    // CreateMutexA would ask for MUTEX_ALL_ACCESS when the mutex exists already, which the
    // access list rightly refuses to every account but the creator's; ask for the rights of
    // use alone. A mutex that another process made is simply opened (ERROR_ALREADY_EXISTS).
    // An empty name makes a mutex of this process alone.
    HANDLE mutex =
        CreateMutexExA(&security.attributes, name[0] != '\0' ? name : nullptr, 0, kUseRights);
    return mutex;
}

int OsWaitMutex(OsHandle mutex) {
    if (mutex == nullptr) {
        return -1;
    }
    DWORD result = WaitForSingleObject(static_cast<HANDLE>(mutex), INFINITE);
    // WAIT_ABANDONED: the previous owner ended without releasing; this thread owns it now.
    return (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ? 0 : -1;
}

int NativeWaitMutexFor(OsHandle mutex, int64_t timeoutMs) {
    if (mutex == nullptr) {
        return -1;
    }
    const DWORD wait =
        timeoutMs <= 0 ? 0 : static_cast<DWORD>(timeoutMs < 0x7fffffff ? timeoutMs : 0x7fffffff);
    DWORD result = WaitForSingleObject(static_cast<HANDLE>(mutex), wait);
    if (result == WAIT_TIMEOUT) {
        return 1;
    }
    return (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ? 0 : -1;
}

void OsDescribeMutex(OsHandle mutex, const char* name, char* text, size_t size) {
    if (text == nullptr || size == 0) {
        return;
    }
    // The system does not tell who owns a mutex: the report names the object alone.
    (void)mutex;
    std::snprintf(text, size, "%s", name != nullptr ? name : "");
}

bool OsRecordNeedsMutex() {
    return true;
}

int OsReleaseMutex(OsHandle mutex) {
    if (mutex == nullptr) {
        return 0;
    }
    return ReleaseMutex(static_cast<HANDLE>(mutex)) ? 1 : 0;
}

void OsCloseMutex(OsHandle mutex) {
    if (mutex != nullptr) {
        CloseHandle(static_cast<HANDLE>(mutex));
    }
}

}  // namespace tarvo
