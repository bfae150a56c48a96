#include "reader/moments.h"

#include "os/os.h"
#include "reader/entries.h"

namespace tarvo {

namespace {

// How far a writer's stamps may stand out of order in its file (each is taken before the
// machine-wide mutex): an entry of the repeated hour this much before the latest one so far is
// still of the first pass.
constexpr int64_t kOutOfOrder = 60;

int64_t AsIfUniversal(const DayFileMoment& m) {
    return DaysOfDate(m.year, m.month, m.day) * 86400 + m.hour * 3600 + m.minute * 60 + m.second;
}

// The moment of a wall-clock time the clocks skipped, as the offset in force before the skip
// gives it. The skip began after the moment 16 hours before the time read as universal time:
// no zone is more than 14 hours ahead. A time the system cannot convert at all is taken as
// universal time, so that such times still keep their distances.
int64_t AsTheHourBeforeGoesOn(int64_t wall) {
    const int64_t before = wall - 16 * 3600;
    OsLocalTime there{};
    OsUtcToLocalTime(before, &there);
    if (there.month == 0) {
        return wall;
    }
    const DayFileMoment m{there.year, there.month,  there.day,
                          there.hour, there.minute, there.second};
    return wall - (AsIfUniversal(m) - before);
}

}  // namespace

int64_t NextRealMoment(const DayFileMoment& moment, RealClock* clock) {
    const int64_t wall = AsIfUniversal(moment);
    const int64_t hour = wall - (wall % 3600 + 3600) % 3600;
    if (hour != clock->hour) {
        // An hour whose first and last second each stand for one moment, at one offset, stands
        // for one stretch: no zone changes its clocks twice within an hour.
        clock->hour = hour;
        clock->hourPlain = false;
        DayFileMoment first = moment, end = moment;
        first.minute = first.second = 0;
        end.minute = end.second = 59;
        int64_t atFirst[2] = {0, 0}, atEnd[2] = {0, 0};
        if (OsLocalTimeToUtc(LocalOf(first), atFirst) == 1 &&
            OsLocalTimeToUtc(LocalOf(end), atEnd) == 1 &&
            hour - atFirst[0] == hour + 3599 - atEnd[0]) {
            clock->hourPlain = true;
            clock->hourOffset = hour - atFirst[0];
        }
    }
    int64_t real;
    if (clock->hourPlain) {
        real = wall - clock->hourOffset;
    } else {
        int64_t candidates[2] = {0, 0};
        const int count = OsLocalTimeToUtc(LocalOf(moment), candidates);
        if (count == 0) {
            real = AsTheHourBeforeGoesOn(wall);
        } else if (count == 2 && clock->latest != INT64_MIN &&
                   candidates[0] < clock->latest - kOutOfOrder) {
            real = candidates[1];  // the first pass is over
        } else {
            real = candidates[0];
        }
    }
    clock->last = real;
    clock->latest = real > clock->latest ? real : clock->latest;
    return real;
}

}  // namespace tarvo
