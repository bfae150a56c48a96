/*
 * Changes the process's time zone and converts seconds to local time in two ways, by the C library
 * and by LocalZoneConvert, into the same LocalParts so that the results can be compared. The zone
 * in force before the first change is kept in SetTimeZone, and passing it null brings that zone
 * back.
 */
#include "tests/support/time_zone.h"

#include <stdlib.h>
#include <time.h>

#include <string>

#include "os/posix/local_zone.h"

using namespace tarvo;

namespace testutil {

bool SetTimeZone(const char* zone) {
    static bool saved = false;
    static bool hadZone = false;
    static std::string before;
    if (!saved) {
        const char* current = getenv("TZ");
        // Kept apart from the text because an unset TZ and an empty one are different settings.
        hadZone = current != nullptr;
        before = hadZone ? current : "";
        saved = true;
    }
    if (zone != nullptr) {
        setenv("TZ", zone, 1);
    } else if (hadZone) {
        setenv("TZ", before.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    // localtime_r need not look at TZ by itself, so the change is announced here.
    tzset();
    return true;
}

bool UnsetTimeZone() {
    SetTimeZone("UTC0");  // saves the zone from before
    unsetenv("TZ");
    tzset();
    return true;
}

namespace {

LocalParts PartsOf(const tm& local) {
    LocalParts parts;
    // tm_year counts from 1900, so 124 becomes 2024; the month stays 0 to 11.
    parts.year = static_cast<int64_t>(local.tm_year) + 1900;
    parts.month = local.tm_mon;
    parts.day = local.tm_mday;
    parts.hour = local.tm_hour;
    parts.minute = local.tm_min;
    parts.second = local.tm_sec;
    parts.weekday = local.tm_wday;
    parts.yearDay = local.tm_yday;
    // A negative tm_isdst means unknown and counts as no daylight time.
    parts.daylight = local.tm_isdst > 0 ? 1 : 0;
    parts.offset = local.tm_gmtoff;
    return parts;
}

}  // namespace

bool CLibraryLocalTime(int64_t second, LocalParts* parts) {
    const time_t at = static_cast<time_t>(second);
    tm local{};
    if (localtime_r(&at, &local) == nullptr) {
        return false;
    }
    *parts = PartsOf(local);
    return true;
}

bool PlatformLocalTime(int64_t second, LocalParts* parts) {
    tm local{};
    if (!LocalZoneConvert(static_cast<time_t>(second), &local)) {
        return false;
    }
    *parts = PartsOf(local);
    return true;
}

}  // namespace testutil
