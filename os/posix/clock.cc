// The local wall clock: the real-time clock converted to local time in the process's zone,
// without a lock of the C library's (os/posix/local_zone.h).
#include <time.h>

#include "os/native.h"
#include "os/posix/local_time.h"
#include "os/posix/local_zone.h"

namespace tarvo {

void NativeGetLocalTime(OsLocalTime* out) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    LocalZoneConvert(now.tv_sec, &local);
    LocalTimeFromTm(local, out);
    out->milliseconds = static_cast<int16_t>(now.tv_nsec / 1000000);
}

int64_t OsMonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t NativeWallClockNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace tarvo
