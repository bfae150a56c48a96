// The event-log source registration of this process.
//
// A registration is only an identifier, and a released one stays allocated: a process that
// ends unloads the library while its other threads may still be reporting through the handle
// they read before, and they must read a valid identifier. Registrations are kept in a list
// that is never freed (one for each load of the library).
#include <cstring>
#include <mutex>
#include <new>

#include "platform/native.h"
#include "platform/posix/event_source.h"

namespace {

struct Registrations {
    std::mutex lock;
    PosixEventSource* released = nullptr;
};

Registrations& Kept() {
    // Never destroyed: used until the very end. A forked child finds its lock free.
    static Registrations* kept = OsMakeStateKeptAcrossFork<Registrations>();
    return *kept;
}

// Made as the library loads, before any thread can hold its lock.
[[maybe_unused]] const bool keptMade = (Kept(), true);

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
    Registrations& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.lock);
    source->releasedNext = kept.released;
    kept.released = source;
}
