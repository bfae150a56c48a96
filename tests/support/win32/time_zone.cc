#include "tests/support/time_zone.h"

namespace testutil {

bool SetTimeZone(const char* /*zone*/) {
    return false;
}

}  // namespace testutil
