// The platform's local clock: the local date and time as the C library gives them, and a change
// of time zone followed at once, also by a record.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <vector>

#include "os/os.h"
#include "services/services.h"
#include "tests/support/time_zone.h"

using namespace tarvo;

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
// Outside a record, and in a record, which takes the zone from its note of the environment
// (each reading in a record of its own: the zone set before it begins is its zone).
TEST(LocalClock, FollowsANewTimeZoneAtOnce) {
    if (!testutil::SetTimeZone("UTC0")) {
        GTEST_SKIP() << "the local clock follows the system's zone here";
    }
    for (bool inRecord : {false, true}) {
        auto read = [inRecord](OsLocalTime* clock) {
            if (inRecord) {
                SettingsScope record;
                OsGetLocalTime(clock);
            } else {
                OsGetLocalTime(clock);
            }
        };
        bool compared = false;
        for (int attempt = 0; attempt < 10 && !compared; ++attempt) {
            testutil::SetTimeZone("UTC0");
            OsLocalTime utc{};
            read(&utc);
            testutil::SetTimeZone("EAST-5");
            OsLocalTime east{};
            read(&east);
            if (utc.second == east.second && utc.minute == east.minute) {
                EXPECT_EQ((utc.hour + 5) % 24, east.hour) << (inRecord ? "in a record" : "");
                compared = true;
            }
        }
        EXPECT_TRUE(compared) << "no two readings within one second";
    }
    testutil::SetTimeZone(nullptr);
}

// Instants from 1890 to 2110, a little more than three days apart, every quarter of an hour of
// 2024 and of 2075 (past the tables of the zone files), and every second of the minute around
// the leap second at the end of 2016 (as a zone with leap seconds counts them).
std::vector<int64_t> ComparedSeconds() {
    std::vector<int64_t> seconds;
    for (int64_t t = -2524521600; t < 4417977600; t += 3 * 86400 + 3671) {
        seconds.push_back(t);
    }
    for (int64_t start : {int64_t{1704067200}, int64_t{3313526400}}) {
        for (int64_t t = start; t < start + 366 * 86400; t += 900) {
            seconds.push_back(t);
        }
    }
    for (int64_t t = 1483228800; t < 1483228880; ++t) {
        seconds.push_back(t);
    }
    return seconds;
}

// Converts every second in each zone (null: TZ unset) with the C library and with the platform,
// and names the first mismatches of each zone.
void ExpectConversionsAsTheCLibrarys(const std::vector<const char*>& zones) {
    const std::vector<int64_t> seconds = ComparedSeconds();
    for (const char* zone : zones) {
        if (zone != nullptr) {
            testutil::SetTimeZone(zone);
        } else {
            testutil::UnsetTimeZone();
        }
        int mismatches = 0;
        for (int64_t second : seconds) {
            testutil::LocalParts expected;
            testutil::LocalParts converted;
            ASSERT_TRUE(testutil::CLibraryLocalTime(second, &expected));
            ASSERT_TRUE(testutil::PlatformLocalTime(second, &converted));
            if (!(expected == converted) && ++mismatches <= 3) {
                ADD_FAILURE() << (zone != nullptr ? zone : "(TZ unset)") << " at " << second
                              << ": the C library " << testutil::Describe(expected)
                              << ", the platform " << testutil::Describe(converted);
            }
        }
        EXPECT_EQ(0, mismatches) << (zone != nullptr ? zone : "(TZ unset)");
    }
    testutil::SetTimeZone(nullptr);
}

bool ConvertsItself() {
    testutil::LocalParts probe;
    return testutil::SetTimeZone("UTC0") && testutil::PlatformLocalTime(0, &probe);
}

// The platform's own conversion agrees with the C library's, field by field, in every kind of
// zone: zone files with and without daylight time, both hemispheres, odd offsets, a daylight
// time behind standard time, times past a file's table (its footer's rule), rules written in TZ,
// UTC, no TZ at all, a zone that does not exist, and one that counts leap seconds.
TEST(LocalClock, ConvertsAsTheCLibraryDoesInEveryKindOfZone) {
    if (!ConvertsItself()) {
        GTEST_SKIP() << "the local clock follows the system's zone here";
    }
    ExpectConversionsAsTheCLibrarys({
        "America/New_York",
        "Europe/Berlin",
        "Australia/Sydney",
        "Pacific/Chatham",
        "Asia/Kolkata",
        "America/Sao_Paulo",
        "Africa/Casablanca",
        "Europe/Dublin",
        "Asia/Hebron",
        "America/St_Johns",
        "Antarctica/Troll",
        "UTC",
        "Etc/GMT+5",
        ":Europe/Paris",
        "/usr/share/zoneinfo/Asia/Tokyo",
        "right/Europe/London",
        nullptr,  // TZ unset
        "",
        "Nowhere/Atlantis",
        "EST5EDT,M3.2.0,M11.1.0",
        "<+0330>-3:30",
        "AEST-10AEDT,M10.1.0,M4.1.0/3",
        "IST-1GMT0,M10.5.0,M3.5.0/1",
        "XXX3YYY,J60/25,300/-1",
        "NZST-12NZDT-13,M9.5.0,M4.1.0/3",
        "EAST-5",
    });
}

// A rule with a change that cannot be read: the daylight time runs by what was read of it, as in
// the C library. Each fault of the date, of its time and of what follows, in the first change
// and in the second.
TEST(LocalClock, TakesAnInvalidRuleAsTheCLibraryDoes) {
    if (!ConvertsItself()) {
        GTEST_SKIP() << "the local clock follows the system's zone here";
    }
    ExpectConversionsAsTheCLibrarys({
        "CET-1CEST,M3.0.0,M10.5.0",   // week 0
        "CET-1CEST,M3.5.7,M10.5.0",   // weekday 7
        "CET-1CEST,M13.5.0,M10.5.0",  // month 13
        "CET-1CEST,M3.5,M10.5.0",     // a field missing
        "CET-1CEST,M3.5.0,M10.0.0",
        "CET-1CEST,M3.5.0,M13.5.0",
        "CET-1CEST,M3.5.0,M10.5.9/3",
        "CET-1CEST,M3.5.0/,M10.5.0",
        "CET-1CEST,M3.5.0,M10.5.0/",
        "CET-1CEST,M3.5.0x,M10.5.0",
        "CET-1CEST,J,M10.5.0",
        "CET-1CEST,J0,J300",
        "CET-1CEST,366,M10.5.0",
        "CET-1CEST,Q",
        "AEST-10AEDT,M10.0.0,M4.1.0/3",
    });
}

}  // namespace
