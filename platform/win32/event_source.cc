// The event-log source registration of this process, on the local machine.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/native.h"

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
