// The process's time zone, read by the library itself: the conversion of a second since the
// epoch to local time takes no lock of the C library's (localtime_r takes the C library's
// time-zone lock on every call, and a child forked while another thread held it would wait for
// it for ever).
//
// The zone is the one that TZ names, as the C library reads it: a zone file (TZif, its table of
// transitions and, past the table, the rule of its footer), else a rule written in TZ itself
// ("EST5EDT,M3.2.0,M11.1.0"); without TZ the file /etc/localtime; UTC where none of them
// can be had. The zone is read as the library loads, and again when TZ names another one.
#pragma once

#include <time.h>

namespace tarvo {

// Reads the zone that TZ names now, unless it is the one already read.
void LocalZoneAttach();

// TZ as the calling thread's note of the environment holds it (os/posix/environment.cc): false
// when no note with a whole walk is open, and TZ must be read from the environment.
bool NotedTimeZone(const char** tz);

// The local time of a second in the current zone: every field of local but tm_zone, which is
// null. False when the year does not fit the record.
bool LocalZoneConvert(time_t second, tm* local);

}  // namespace tarvo
