// The local clock's fields from the system's SYSTEMTIME.
#pragma once

#include "os/os.h"
#include "os/win32/windows_lean.h"

namespace tarvo {

// Copies field by field and converts no time zone, so the caller must pass a time that is already
// local. The narrowing casts lose nothing: SYSTEMTIME's years end at 30827, below int16_t's 32767.
inline void LocalTimeFromSystemTime(const SYSTEMTIME& local, OsLocalTime* out) {
    out->year = static_cast<int16_t>(local.wYear);
    out->month = static_cast<int16_t>(local.wMonth);
    out->weekday = static_cast<int16_t>(local.wDayOfWeek);  // 0 = Sunday
    out->day = static_cast<int16_t>(local.wDay);
    out->hour = static_cast<int16_t>(local.wHour);
    out->minute = static_cast<int16_t>(local.wMinute);
    out->second = static_cast<int16_t>(local.wSecond);
    out->milliseconds = static_cast<int16_t>(local.wMilliseconds);
}

}  // namespace tarvo
