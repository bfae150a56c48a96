// The local clock's fields from the C library's broken-down time.
#pragma once

#include <time.h>

#include "os/os.h"

namespace tarvo {

inline void LocalTimeFromTm(const tm& local, OsLocalTime* out) {
    out->year = static_cast<int16_t>(local.tm_year + 1900);
    out->month = static_cast<int16_t>(local.tm_mon + 1);
    out->weekday = static_cast<int16_t>(local.tm_wday);
    out->day = static_cast<int16_t>(local.tm_mday);
    out->hour = static_cast<int16_t>(local.tm_hour);
    out->minute = static_cast<int16_t>(local.tm_min);
    out->second = static_cast<int16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);  // no leap second
}

}  // namespace tarvo
