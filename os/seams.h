// Seams through which tests steer the clock and replace the primitives that the logger's core
// calls; services/seams.h holds those of the installation's services, logfiles/find.h the
// purge's lookups.
//
// Production code never branches on a seam: each operation listed here always calls through
// one function pointer that starts out at the real implementation. Setting a seam to null
// restores the real implementation. Each setter returns the previous function.
#pragma once

#include <cstdint>

#include "os/os.h"

namespace tarvo {

using LocalTimeFn = void (*)(OsLocalTime* out);
using WallClockFn = int64_t (*)();
using CreateNamedMutexFn = OsHandle (*)(const char* name);

LocalTimeFn SeamSetLocalTime(LocalTimeFn fn);
// Tests move the wall clock on through this seam rather than wait: marks of files judge a file
// changed shortly before them by this clock.
WallClockFn SeamSetWallClock(WallClockFn fn);
CreateNamedMutexFn SeamSetCreateNamedMutex(CreateNamedMutexFn fn);

}  // namespace tarvo
