// The lock's holds on Win32 are not watched: the named mutex's calls cannot be wrapped at link
// time as flock is on POSIX, and Holds() says so with a count of 0.
#include "bench/holds.h"

namespace bench {

void ResetHolds() {}

HoldTimes Holds() {
    return HoldTimes{};
}

}  // namespace bench
