// The lock's holds on POSIX: the driver is linked with --wrap=flock, so that every flock call
// of the library and of the floors passes here.
#include "bench/holds.h"

#include <sys/file.h>
#include <time.h>

#include <cstdlib>

extern "C" int __real_flock(int fd, int operation);

namespace bench {
namespace {

// One hold is followed at a time, whatever the descriptor. The environment is read whenever a
// HoldCounts is built.
struct HoldCounts {
    bool watched = std::getenv("TARVO_BENCH_HOLDS") != nullptr;
    int64_t takenAt = 0;  // 0 while the lock is not held
    int64_t holds = 0;
    int64_t takeNs = 0;
    int64_t holdNs = 0;
    int64_t releaseNs = 0;
};

HoldCounts counts;

int64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

void ResetHolds() {
    // Kept aside because the fresh HoldCounts would look at the environment again. Clearing
    // takenAt also drops a hold still open, so its unlock is not counted.
    const bool watched = counts.watched;
    counts = HoldCounts{};
    counts.watched = watched;
}

HoldTimes Holds() {
    HoldTimes times;
    times.holds = counts.holds;
    // Without a finished hold the averages stay 0 and nothing is divided by zero.
    if (counts.holds > 0) {
        const double holds = static_cast<double>(counts.holds);
        times.takeNs = static_cast<double>(counts.takeNs) / holds;
        times.holdNs = static_cast<double>(counts.holdNs) / holds;
        times.releaseNs = static_cast<double>(counts.releaseNs) / holds;
    }
    return times;
}

}  // namespace bench

// A take from 100 to 130 and an unlock from 530 to 550 add 30 to takeNs, 400 to holdNs and 20 to
// releaseNs. Unwatched calls go straight through without reading the clock.
extern "C" int __wrap_flock(int fd, int operation) {
    using bench::counts;
    if (!counts.watched) {
        return __real_flock(fd, operation);
    }
    const int64_t start = bench::NowNs();
    const int result = __real_flock(fd, operation);
    const int64_t end = bench::NowNs();
    if ((operation & LOCK_UN) != 0) {
        if (counts.takenAt != 0) {
            counts.holdNs += start - counts.takenAt;
            counts.releaseNs += end - start;
            ++counts.holds;
            counts.takenAt = 0;
        }
    } else if (result == 0 && (operation & LOCK_EX) != 0) {
        // Only a successful exclusive lock starts a hold; shared locks and failed tries leave the
        // counts alone.
        counts.takeNs += end - start;
        counts.takenAt = end;
    }
    return result;
}
