// Steers the library's local clock for the life of the object: every capture of the date and
// time reads the moment last set. The real clock is back once the object is gone.
#pragma once

#include "os/os.h"
#include "support/timerec.h"

namespace testutil {

using namespace tarvo;

class SteeredClock {
  public:
    SteeredClock();
    ~SteeredClock();
    SteeredClock(const SteeredClock&) = delete;
    SteeredClock& operator=(const SteeredClock&) = delete;

    void Set(const OsLocalTime& now);
    void Set(int year, int month, int day, int hour = 12, int minute = 0, int second = 0);
};

// The library's local clock as a record, as a write sequence is given it.
TimeRecord ClockNow();

// Moves the library's wall clock on for the life of the object, as though the time had passed:
// a mark of a file taken after Pass finds the file's last change that much older, with no wait.
// Pass also waits for the file system's timestamps to tick, so that a change made after it
// never bears the stamp of one made before it. The real clock is back once the object is gone.
class MovedWallClock {
  public:
    MovedWallClock();
    ~MovedWallClock();
    MovedWallClock(const MovedWallClock&) = delete;
    MovedWallClock& operator=(const MovedWallClock&) = delete;

    void Pass(int ms);
};

}  // namespace testutil
