// Every seamed primitive calls through one pointer that starts at the real implementation.
#include "os/seams.h"

#include "os/native.h"

namespace tarvo {

TARVO_SEAMS_os(TARVO_SEAM_DEFINE)

    void OsGetLocalTime(OsLocalTime* out) {
    seamLocalTime.Get()(out);
}
int64_t OsWallClockNs() {
    return seamWallClock.Get()();
}
OsHandle OsCreateNamedMutex(const char* name) {
    return seamCreateNamedMutex.Get()(name);
}

int OsWaitMutexFor(OsHandle mutex, int64_t timeoutMs) {
    return seamWaitMutexFor.Get()(mutex, timeoutMs);
}

}  // namespace tarvo
