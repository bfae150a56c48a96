// From a local wall-clock time back to the moments of the universal clock, over the backend's
// conversion the other way.
//
// A wall-clock time read as if it were universal time lies off the true moment by the zone's
// offset at that moment, and no zone is more than a day off. So the offsets in force within
// thirty hours either side of it are the only ones that can apply; each one gives a candidate
// moment, and a candidate counts when it converts back to the same wall-clock time. A time the
// clocks skipped has no such candidate, a time that repeats has two. The search asks the system
// for nothing but the conversion the other way, so both backends share it, and it does not rest
// on how a C library reads a guess of whether summer time is in force.
#include <algorithm>
#include <utility>

#include "os/os.h"

namespace tarvo {

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The wall-clock time read as if it were universal time.
int64_t AsIfUniversal(const OsLocalTime& local) {
    return DaysFromCivil(local.year, local.month, local.day) * 86400 + local.hour * 3600 +
           local.minute * 60 + local.second;
}

bool SameWallClock(const OsLocalTime& a, const OsLocalTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

// The offsets are sampled this far apart: no zone keeps an offset for less time than that.
constexpr int64_t kSampleStep = 6 * 3600;
constexpr int kSamplesEachSide = 5;  // thirty hours
constexpr int kMaxOffsets = 2 * kSamplesEachSide + 1;

}  // namespace

int OsLocalTimeToUtc(const OsLocalTime& local, int64_t utc[2]) {
    if (local.month < 1 || local.month > 12 || local.day < 1 || local.day > 31 || local.hour < 0 ||
        local.hour > 23 || local.minute < 0 || local.minute > 59 || local.second < 0 ||
        local.second > 59) {
        return 0;
    }
    const int64_t wall = AsIfUniversal(local);
    int64_t offsets[kMaxOffsets];
    int offsetCount = 0;
    for (int sample = -kSamplesEachSide; sample <= kSamplesEachSide; ++sample) {
        const int64_t moment = wall + sample * kSampleStep;
        OsLocalTime there{};
        OsUtcToLocalTime(moment, &there);
        if (there.month == 0) {
            continue;  // beyond what the system converts
        }
        const int64_t offset = AsIfUniversal(there) - moment;
        if (std::find(offsets, offsets + offsetCount, offset) == offsets + offsetCount) {
            offsets[offsetCount++] = offset;
        }
    }
    // Offsets are found in the order they came into force, and a time repeats only where the
    // offset went down, so the moments come earliest first; distinct offsets, distinct moments.
    int count = 0;
    for (int i = 0; i < offsetCount && count < 2; ++i) {
        const int64_t moment = wall - offsets[i];
        OsLocalTime back{};
        OsUtcToLocalTime(moment, &back);
        if (SameWallClock(back, local)) {
            utc[count++] = moment;
        }
    }
    if (count == 2 && utc[0] > utc[1]) {
        std::swap(utc[0], utc[1]);  // a zone that moved twice within the day
    }
    return count;
}

const char* OsFileKindName(OsFileKind kind) {
    switch (kind) {
        case OsFileKind::kRegular:
            return "a regular file";
        case OsFileKind::kDirectory:
            return "a directory";
        case OsFileKind::kLink:
            return "a symbolic link";
        case OsFileKind::kFifo:
            return "a FIFO";
        case OsFileKind::kSocket:
            return "a socket";
        case OsFileKind::kCharDevice:
            return "a character device";
        case OsFileKind::kBlockDevice:
            return "a block device";
        case OsFileKind::kOther:
            break;
    }
    return "a special file";
}

}  // namespace tarvo
