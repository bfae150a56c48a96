#include "tests/support/time_zone.h"

namespace testutil {

bool SetTimeZone(const char* /*zone*/) {
    return false;
}

bool UnsetTimeZone() {
    return false;
}

bool CLibraryLocalTime(int64_t /*second*/, LocalParts* /*parts*/) {
    return false;
}

bool PlatformLocalTime(int64_t /*second*/, LocalParts* /*parts*/) {
    return false;
}

}  // namespace testutil
