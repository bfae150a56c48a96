// Steers the library's local clock for the life of the object: every capture of the date and
// time reads the moment last set. The real clock is back once the object is gone.
#pragma once

#include "os/os.h"
#include "support/timerec.h"

namespace testutil {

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

}  // namespace testutil
