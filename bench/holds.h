// The holds of the machine-wide lock as one writer process saw them: how long the lock was held
// from the moment it was taken to the unlock, and what the call that took it and the unlock
// cost. Where the lock's calls can be watched (the POSIX build wraps flock at link time), and
// only while TARVO_BENCH_HOLDS is set, so that no other measurement pays for the watching.
#pragma once

#include <cstdint>

namespace bench {

struct HoldTimes {
    int64_t holds = 0;  // 0 where the holds are not watched
    double takeNs = 0;  // the call that took the lock, on average
    double holdNs = 0;
    double releaseNs = 0;
};

// Forgets the holds seen so far in this process.
void ResetHolds();

// The holds seen since the last reset.
HoldTimes Holds();

}  // namespace bench
