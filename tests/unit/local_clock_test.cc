// The platform's local clock: the local date and time as the C library gives them, and a change
// of time zone followed at once.
#include <gtest/gtest.h>

#include <ctime>

#include "platform/os.h"
#include "tests/support/time_zone.h"

namespace {

// Reads the local clock twice around the C library's conversion, until both readings fall into
// the same second.
bool ReadTogether(OsLocalTime* clock, std::tm* library) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        OsLocalTime before{};
        OsGetLocalTime(&before);
        std::time_t now = std::time(nullptr);
        std::tm* converted = std::localtime(&now);
        OsLocalTime after{};
        OsGetLocalTime(&after);
        if (converted != nullptr && before.second == after.second &&
            before.second == converted->tm_sec && before.minute == after.minute) {
            *clock = after;
            *library = *converted;
            return true;
        }
    }
    return false;
}

TEST(LocalClock, AgreesWithTheLibrarysLocalTime) {
    OsLocalTime clock{};
    std::tm library{};
    ASSERT_TRUE(ReadTogether(&clock, &library));
    EXPECT_EQ(library.tm_year + 1900, clock.year);
    EXPECT_EQ(library.tm_mon + 1, clock.month);
    EXPECT_EQ(library.tm_mday, clock.day);
    EXPECT_EQ(library.tm_wday, clock.weekday);
    EXPECT_EQ(library.tm_hour, clock.hour);
    EXPECT_EQ(library.tm_min, clock.minute);
    EXPECT_GE(clock.milliseconds, 0);
    EXPECT_LE(clock.milliseconds, 999);
}

// Readings within one second, before and after a change of zone, differ by the zones' offset.
TEST(LocalClock, FollowsANewTimeZoneAtOnce) {
    if (!testutil::SetTimeZone("UTC0")) {
        GTEST_SKIP() << "the local clock follows the system's zone here";
    }
    bool compared = false;
    for (int attempt = 0; attempt < 10 && !compared; ++attempt) {
        testutil::SetTimeZone("UTC0");
        OsLocalTime utc{};
        OsGetLocalTime(&utc);
        testutil::SetTimeZone("EAST-5");
        OsLocalTime east{};
        OsGetLocalTime(&east);
        if (utc.second == east.second && utc.minute == east.minute) {
            EXPECT_EQ((utc.hour + 5) % 24, east.hour);
            compared = true;
        }
    }
    testutil::SetTimeZone(nullptr);
    EXPECT_TRUE(compared) << "no two readings within one second";
}

}  // namespace
