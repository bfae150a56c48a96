#include "tests/support/time_zone.h"

#include <stdlib.h>
#include <time.h>

#include <string>

namespace testutil {

bool SetTimeZone(const char* zone) {
    static bool saved = false;
    static bool hadZone = false;
    static std::string before;
    if (!saved) {
        const char* current = getenv("TZ");
        hadZone = current != nullptr;
        before = hadZone ? current : "";
        saved = true;
    }
    if (zone != nullptr) {
        setenv("TZ", zone, 1);
    } else if (hadZone) {
        setenv("TZ", before.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    return true;
}

}  // namespace testutil
