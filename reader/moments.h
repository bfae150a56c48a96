// The moments of the universal clock that the entries' wall-clock times stand for. A day file
// holds local wall-clock times; where the clocks went back, an hour's times stand for two
// moments each, and the file's order tells which: each file keeps the latest moment of its
// entries so far, and an entry of the repeated hour whose first moment lies well before it is
// of the second pass. Every entry read advances the
// file's clock, selected or not, so that an entry gets the same moment whatever is shown.
#pragma once

#include <cstdint>

#include "logfiles/day_file_reader.h"

namespace tarvo {

// What a file's reading remembers: the moment of its last entry, and the conversion of the
// wall-clock hour it was in.
struct RealClock {
    int64_t last = INT64_MIN;    // the last entry's moment; INT64_MIN before the first
    int64_t latest = INT64_MIN;  // the latest moment of the entries so far
    int64_t hour = INT64_MIN;    // the wall-clock hour converted (as if universal, in seconds)
    bool hourPlain = false;      // that hour stands for one stretch of moments, at hourOffset
    int64_t hourOffset = 0;      // seconds the wall clock is ahead of the universal clock
};

// Seconds since the epoch of the entry's wall-clock moment, taking it as the next entry of the
// file whose clock this is. A time the clocks skipped is reckoned as if the hour before had
// gone on; one that the system cannot convert (a year before its calendar) as universal time.
int64_t NextRealMoment(const DayFileMoment& moment, RealClock* clock);

}  // namespace tarvo
