// The time zone of this process's local clock, for tests of the clock itself.
#pragma once

namespace testutil {

// Gives the process the time zone of a TZ text (null: the zone it had before the first call).
// False where the local clock does not follow the process's TZ setting (Win32 reads the
// system's zone).
bool SetTimeZone(const char* zone);

}  // namespace testutil
