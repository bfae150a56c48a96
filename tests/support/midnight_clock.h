// The clock of the midnight cases of tests and benchmarks: 2024-03-05 23:59:59 before the
// midnight, 2024-03-06 00:00:00 after it.
#pragma once

#include "os/os.h"

namespace testutil {

inline tarvo::OsLocalTime MidnightTime(bool after) {
    return tarvo::OsLocalTime{2024,
                              3,
                              static_cast<int16_t>(after ? 3 : 2),
                              static_cast<int16_t>(after ? 6 : 5),
                              static_cast<int16_t>(after ? 0 : 23),
                              static_cast<int16_t>(after ? 0 : 59),
                              static_cast<int16_t>(after ? 0 : 59),
                              0};
}

}  // namespace testutil
