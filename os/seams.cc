// Every seamed primitive calls through one pointer that starts at the real implementation.
#include "os/seams.h"

#include "os/native.h"
#include "os/seam_pointer.h"

namespace tarvo {

namespace {

constinit Seam<LocalTimeFn> localTime{NativeGetLocalTime, NativeGetLocalTime};
constinit Seam<WallClockFn> wallClock{NativeWallClockNs, NativeWallClockNs};
constinit Seam<CreateNamedMutexFn> createNamedMutex{NativeCreateNamedMutex, NativeCreateNamedMutex};

}  // namespace

void OsGetLocalTime(OsLocalTime* out) {
    localTime.Get()(out);
}
int64_t OsWallClockNs() {
    return wallClock.Get()();
}
OsHandle OsCreateNamedMutex(const char* name) {
    return createNamedMutex.Get()(name);
}

LocalTimeFn SeamSetLocalTime(LocalTimeFn fn) {
    return localTime.Set(fn);
}
WallClockFn SeamSetWallClock(WallClockFn fn) {
    return wallClock.Set(fn);
}
CreateNamedMutexFn SeamSetCreateNamedMutex(CreateNamedMutexFn fn) {
    return createNamedMutex.Set(fn);
}

}  // namespace tarvo
