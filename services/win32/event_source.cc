// The event-log source registration of this process, on the local machine.
#include "os/win32/windows_lean.h"

#include "services/native.h"

namespace tarvo {

OsHandle NativeRegisterEventSource(const char* sourceName) {
    if (sourceName == nullptr) {
        return nullptr;
    }
    return RegisterEventSourceA(nullptr, sourceName);
}

void NativeDeregisterEventSource(OsHandle source) {
    if (source != nullptr) {
        DeregisterEventSource(static_cast<HANDLE>(source));
    }
}

}  // namespace tarvo
