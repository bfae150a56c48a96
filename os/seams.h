// Seams through which tests steer the clock and replace the primitives that the logger's core
// calls; services/seams.h holds those of the installation's services, logfiles/find.h the
// purge's lookups.
//
// Production code never branches on a seam: each operation listed here always calls through
// one function pointer that starts out at the real implementation. Setting a seam to null
// restores the real implementation. Each setter returns the previous function.
#pragma once

#include "os/os.h"

using LocalTimeFn = void (*)(OsLocalTime* out);
using CreateNamedMutexFn = OsHandle (*)(const char* name);

LocalTimeFn SeamSetLocalTime(LocalTimeFn fn);
CreateNamedMutexFn SeamSetCreateNamedMutex(CreateNamedMutexFn fn);
