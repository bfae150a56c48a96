// The time zone of this process's local clock, for tests of the clock itself.
#pragma once

#include <cstdint>
#include <string>

namespace testutil {

// Gives the process the time zone of a TZ text (null: the zone it had before the first call).
// False where the local clock does not follow the process's TZ setting (Win32 reads the
// system's zone).
bool SetTimeZone(const char* zone);

// Removes TZ, so that the system's zone applies; false where the clock does not follow TZ.
bool UnsetTimeZone();

// A second since the epoch in local time.
struct LocalParts {
    int64_t year = 0;
    int month = 0;  // 0 to 11
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 0;
    int yearDay = 0;
    int daylight = 0;
    long offset = 0;  // seconds east of UTC
};
bool operator==(const LocalParts& a, const LocalParts& b);
std::string Describe(const LocalParts& parts);

// The local time of a second in the process's zone as the C library converts it (localtime_r),
// and as the platform's own conversion does. False where there is no such conversion.
bool CLibraryLocalTime(int64_t second, LocalParts* parts);
bool PlatformLocalTime(int64_t second, LocalParts* parts);

}  // namespace testutil
