// The real implementations behind the seams of the primitives, one set per platform. Only os/
// and services/ see this.
#pragma once

#include <cstdint>

#include "os/os.h"

namespace tarvo {

void NativeGetLocalTime(OsLocalTime* out);
int64_t NativeWallClockNs();
OsHandle NativeCreateNamedMutex(const char* name);
int NativeWaitMutexFor(OsHandle mutex, int64_t timeoutMs);

}  // namespace tarvo
