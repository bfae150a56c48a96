// The event-log source registration of this process.
//
// A registration is only an identifier, and a released one stays allocated: a process that
// ends unloads the library while its other threads may still be reporting through the handle
// they read before, and they must read a valid identifier. Registrations are kept in a list
// that is never freed (one for each load of the library).
#include <atomic>
#include <cstring>
#include <new>

#include "services/native.h"
#include "services/posix/event_source.h"

namespace tarvo {

namespace {

struct EventSourceState {
    std::atomic<PosixEventSource*> released{nullptr};  // the newest, linked to the older ones
};

constinit EventSourceState eventSources;

}  // namespace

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

void NativeDeregisterEventSource(OsHandle handle) {
    auto* source = static_cast<PosixEventSource*>(handle);
    if (source == nullptr) {
        return;
    }
    source->releasedNext = eventSources.released.load(std::memory_order_relaxed);
    while (!eventSources.released.compare_exchange_weak(
        source->releasedNext, source, std::memory_order_release, std::memory_order_relaxed)) {
    }
}

}  // namespace tarvo
