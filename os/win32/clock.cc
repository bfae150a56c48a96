// The local wall clock, a monotonic clock and the wall clock since the epoch, on Win32.
#include "os/win32/windows_lean.h"

#include "os/native.h"
#include "os/win32/local_time.h"

namespace tarvo {

namespace {

// FILETIME counts 100 ns from 1601-01-01; this many of them lie before 1970-01-01.
constexpr int64_t kFileTimeToUnixEpoch = 116444736000000000LL;

}  // namespace

void NativeGetLocalTime(OsLocalTime* out) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    LocalTimeFromSystemTime(now, out);
}

int64_t OsMonotonicNs() {
    // The frequency is fixed at boot and cheap to ask for, so no static keeps it.
    LARGE_INTEGER value{};
    QueryPerformanceFrequency(&value);  // never fails on XP and later
    const LONGLONG frequency = value.QuadPart;
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    // Whole seconds and the rest apart, so that the product does not overflow.
    int64_t seconds = counter.QuadPart / frequency;
    int64_t rest = counter.QuadPart % frequency;
    return seconds * 1000000000 + rest * 1000000000 / frequency;
}

int64_t NativeWallClockNs() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);  // the clock that file times are stamped from
    uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return (static_cast<int64_t>(ticks) - kFileTimeToUnixEpoch) * 100;
}

}  // namespace tarvo
