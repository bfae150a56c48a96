// The event-log source registration of this process.
#include <cstring>
#include <new>

#include "platform/native.h"
#include "platform/posix/event_source.h"

OsHandle NativeRegisterEventSource(const char* sourceName) {
    if (sourceName == nullptr) {
        return nullptr;
    }
    auto* source = new (std::nothrow) PosixEventSource{};
    if (source == nullptr) {
        return nullptr;
    }
    std::strncpy(source->identifier, sourceName, sizeof source->identifier - 1);
    return source;
}

void NativeDeregisterEventSource(OsHandle source) {
    delete static_cast<PosixEventSource*>(source);
}
