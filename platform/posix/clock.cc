// The local wall clock: the real-time clock converted to local time.
//
// A record reads the local clock several times, always within the same second or two, and the
// conversion to local time costs more than reading the clock: each thread keeps the conversion
// of the last second it converted. The same second always converts to the same local time
// while the time zone stays; a new zone (tzset) gives new zone names and offsets, which make
// the kept conversion unusable.
#include <time.h>

#include "platform/native.h"

namespace {

struct LocalSecond {
    time_t second = -1;
    long zoneOffset = 0;
    const char* zoneNames[2] = {nullptr, nullptr};
    tm local{};
};

thread_local LocalSecond lastConverted;

void ToLocal(time_t second, tm* local) {
    LocalSecond& last = lastConverted;
    if (last.second == second && last.zoneOffset == timezone && last.zoneNames[0] == tzname[0] &&
        last.zoneNames[1] == tzname[1]) {
        *local = last.local;
        return;
    }
    localtime_r(&second, local);
    // Read after the conversion, which sets the zone up on its first use.
    last.second = second;
    last.zoneOffset = timezone;
    last.zoneNames[0] = tzname[0];
    last.zoneNames[1] = tzname[1];
    last.local = *local;
}

}  // namespace

void NativeGetLocalTime(OsLocalTime* out) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ToLocal(now.tv_sec, &local);
    out->year = static_cast<int16_t>(local.tm_year + 1900);
    out->month = static_cast<int16_t>(local.tm_mon + 1);
    out->weekday = static_cast<int16_t>(local.tm_wday);
    out->day = static_cast<int16_t>(local.tm_mday);
    out->hour = static_cast<int16_t>(local.tm_hour);
    out->minute = static_cast<int16_t>(local.tm_min);
    out->second = static_cast<int16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    out->milliseconds = static_cast<int16_t>(now.tv_nsec / 1000000);
}

int64_t OsMonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t OsWallClockNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
