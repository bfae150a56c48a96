// What a reader of the day files needs from the platform: the names of a directory, the local
// clock of any moment and back (skipped and repeated hours of both hemispheres), and a watch of
// the directory that a follower of a growing file waits on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "os/os.h"
#include "tests/support/test_util.h"
#include "tests/support/time_zone.h"

using namespace tarvo;

namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

// ---- The names of a directory ----------------------------------------------------------------

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OsListDirectory, GivesEveryEntryButTheDotsOrTheSystemsError) {
    TempDir dir;
    fs::create_directory(dir.File("full"));
    testutil::WriteFile(dir.File("full/240101.EVT"), "a");
    testutil::WriteFile(dir.File("full/240102.EVT"), "");
    testutil::WriteFile(dir.File("full/.hidden"), "b");
    fs::create_directory(dir.File("full/sub"));
    fs::create_directory(dir.File("empty"));
    const uint32_t missing = OsNativePathStyle() == PathStyle::kPosix ? 2u /* ENOENT */
                                                                      : 3u /* PATH_NOT_FOUND */;
    struct Case {
        const char* name;
        uint32_t error;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"full", 0, {".hidden", "240101.EVT", "240102.EVT", "sub"}},
        {"empty", 0, {}},
        {"missing", missing, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> names = {"left from before"};
        EXPECT_EQ(OsListDirectory(dir.File(c.name).c_str(), &names), c.error);
        EXPECT_EQ(Sorted(names), c.names);
    }
    // A trailing separator names the same directory.
    std::vector<std::string> names;
    EXPECT_EQ(OsListDirectory((dir.File("full") + "/").c_str(), &names), 0u);
    EXPECT_EQ(names.size(), 4u);
}

// ---- The local clock of any moment, and back ----------------------------------------------------

OsLocalTime Wall(int year, int month, int day, int hour, int minute, int second) {
    OsLocalTime local{};
    local.year = static_cast<int16_t>(year);
    local.month = static_cast<int16_t>(month);
    local.day = static_cast<int16_t>(day);
    local.hour = static_cast<int16_t>(hour);
    local.minute = static_cast<int16_t>(minute);
    local.second = static_cast<int16_t>(second);
    return local;
}

std::vector<int64_t> ToUtc(const OsLocalTime& local) {
    int64_t utc[2] = {-1, -1};
    const int count = OsLocalTimeToUtc(local, utc);
    EXPECT_GE(count, 0);
    EXPECT_LE(count, 2);
    return std::vector<int64_t>(utc, utc + std::clamp(count, 0, 2));
}

bool SameWallClock(const OsLocalTime& a, const OsLocalTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

// Each moment converts back to the wall-clock time, and the wall-clock time to its moments.
void ExpectBothWays(const OsLocalTime& local, const std::vector<int64_t>& moments) {
    EXPECT_EQ(ToUtc(local), moments);
    for (int64_t moment : moments) {
        OsLocalTime back{};
        OsUtcToLocalTime(moment, &back);
        EXPECT_TRUE(SameWallClock(back, local))
            << moment << " gives " << back.year << "-" << back.month << "-" << back.day << " "
            << back.hour << ":" << back.minute << ":" << back.second;
        EXPECT_EQ(back.milliseconds, 0);
    }
}

// Every moment of a year, a few hours apart, is among the moments of its own wall-clock time.
void ExpectRoundTripsThrough(int64_t from, int64_t to, int64_t step) {
    int failures = 0;
    for (int64_t moment = from; moment < to && failures < 5; moment += step) {
        OsLocalTime local{};
        OsUtcToLocalTime(moment, &local);
        const std::vector<int64_t> back = ToUtc(local);
        if (std::find(back.begin(), back.end(), moment) == back.end()) {
            ADD_FAILURE() << moment << " is not among the moments of its wall-clock time";
            ++failures;
        }
    }
}

constexpr int64_t k2024 = 1704067200;  // 2024-01-01 00:00:00 UTC
constexpr int64_t k2025 = 1735689600;

class ZoneTable : public ::testing::Test {
  protected:
    void TearDown() override { testutil::SetTimeZone(nullptr); }
};

TEST_F(ZoneTable, SkippedRepeatedAndPlainHoursOfBothHemispheres) {
    if (!testutil::SetTimeZone("UTC0")) {
        GTEST_SKIP() << "the local clock follows the system's zone here";
    }
    struct Case {
        const char* zone;
        OsLocalTime local;
        std::vector<int64_t> moments;
    };
    const Case cases[] = {
        {"Europe/Berlin", Wall(2024, 3, 31, 2, 30, 0), {}},
        {"Europe/Berlin", Wall(2024, 10, 27, 2, 30, 0), {1729989000, 1729992600}},
        {"Europe/Berlin", Wall(2024, 7, 1, 12, 0, 0), {1719828000}},
        {"Europe/Berlin", Wall(2024, 1, 15, 12, 0, 0), {1705316400}},
        {"Australia/Sydney", Wall(2024, 4, 7, 2, 30, 0), {1712417400, 1712421000}},
        {"Australia/Sydney", Wall(2024, 10, 6, 2, 30, 0), {}},
        {"Australia/Sydney", Wall(2024, 1, 15, 12, 0, 0), {1705280400}},
        {"America/New_York", Wall(2024, 3, 10, 2, 30, 0), {}},
        {"America/New_York", Wall(2024, 11, 3, 1, 30, 0), {1730611800, 1730615400}},
        {"America/New_York", Wall(2024, 7, 4, 9, 15, 30), {1720098930}},
        // The standard offset moved back, with no summer time either side.
        {"Europe/Moscow", Wall(2014, 10, 26, 1, 30, 0), {1414272600, 1414276200}},
        // Half an hour repeats.
        {"Australia/Lord_Howe", Wall(2024, 4, 7, 1, 45, 0), {1712414700, 1712416500}},
        {"UTC0", Wall(2024, 2, 29, 23, 59, 59), {1709251199}},
        {"UTC0", Wall(2024, 3, 31, 2, 30, 0), {1711852200}},
        // No such day.
        {"UTC0", Wall(2023, 2, 29, 12, 0, 0), {}},
        {"UTC0", Wall(2024, 13, 1, 12, 0, 0), {}},
        {"UTC0", Wall(2024, 4, 31, 0, 0, 0), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.zone << " " << c.local.year << "-" << c.local.month << "-" << c.local.day
                     << " " << c.local.hour << ":" << c.local.minute);
        testutil::SetTimeZone(c.zone);
        ExpectBothWays(c.local, c.moments);
    }
    for (const char* zone : {"Europe/Berlin", "Australia/Sydney", "America/New_York", "UTC0"}) {
        SCOPED_TRACE(zone);
        testutil::SetTimeZone(zone);
        ExpectRoundTripsThrough(k2024, k2025, 3 * 3600 + 17 * 60 + 11);
    }
}

// In whatever zone the machine runs: the moment now converts to the local clock's reading, and
// moments of a year come back from their wall-clock times.
TEST(OsUtcToLocalTime, AgreesWithTheLocalClockAndComesBack) {
    bool compared = false;
    for (int attempt = 0; attempt < 10 && !compared; ++attempt) {
        OsLocalTime clock{};
        OsGetLocalTime(&clock);
        const int64_t now = OsWallClockNs() / 1000000000;
        OsLocalTime converted{};
        OsUtcToLocalTime(now, &converted);
        if (converted.second == clock.second) {
            EXPECT_TRUE(SameWallClock(converted, clock));
            EXPECT_EQ(converted.weekday, clock.weekday);
            ExpectBothWays(converted, ToUtc(converted));
            const std::vector<int64_t> back = ToUtc(converted);
            EXPECT_NE(std::find(back.begin(), back.end(), now), back.end());
            compared = true;
        }
    }
    EXPECT_TRUE(compared) << "no two readings within one second";
    ExpectRoundTripsThrough(k2024, k2025, 17 * 3600 + 13 * 60 + 7);
}

// ---- The watch of a directory ------------------------------------------------------------------

void Append(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
}

struct Watch {
    explicit Watch(const std::string& directory) : handle(OsWatchDirectory(directory.c_str())) {}
    ~Watch() { OsCloseDirectoryWatch(handle); }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    OsHandle handle;
};

// A change made by another thread while the wait blocks wakes it well within the bound.
TEST(OsDirectoryWatch, AFileMadeOrGrownWakesTheWait) {
    struct Case {
        const char* name;
        void (*change)(const TempDir&);
    };
    const Case cases[] = {
        {"made", [](const TempDir& dir) { testutil::WriteFile(dir.File("240101.EVT"), "x"); }},
        {"grown", [](const TempDir& dir) { Append(dir.File("old.EVT"), "more"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testutil::WriteFile(dir.File("old.EVT"), "first");
        Watch watch(dir.path());
        ASSERT_NE(watch.handle, nullptr);
        std::thread changer([&] {
            testutil::SleepMs(100);
            c.change(dir);
        });
        const int64_t start = OsMonotonicNs();
        const int woke = OsWaitForDirectoryChange(watch.handle, 2000);
        const int64_t waitedMs = (OsMonotonicNs() - start) / 1000000;
        changer.join();
        EXPECT_EQ(woke, 1);
        EXPECT_LT(waitedMs, 2000);
    }
}

TEST(OsDirectoryWatch, AWaitWithNoChangeTimesOut) {
    TempDir dir;
    Watch watch(dir.path());
    ASSERT_NE(watch.handle, nullptr);
    const int64_t start = OsMonotonicNs();
    EXPECT_EQ(OsWaitForDirectoryChange(watch.handle, 150), 0);
    EXPECT_GE((OsMonotonicNs() - start) / 1000000, 140);
    EXPECT_EQ(OsWaitForDirectoryChange(watch.handle, 0), 0);
}

// What changes after one wait returned, before the next begins, makes the next return at once.
TEST(OsDirectoryWatch, AChangeBetweenTwoWaitsIsNotLost) {
    TempDir dir;
    testutil::WriteFile(dir.File("240101.EVT"), "first");
    Watch watch(dir.path());
    ASSERT_NE(watch.handle, nullptr);
    Append(dir.File("240101.EVT"), "second");
    ASSERT_EQ(OsWaitForDirectoryChange(watch.handle, 2000), 1);
    // Let what that change told arrive and be taken up, so that the next wake is the next change.
    testutil::SleepMs(300);
    int settled = 1;
    for (int round = 0; round < 20 && settled == 1; ++round) {
        settled = OsWaitForDirectoryChange(watch.handle, 0);
    }
    ASSERT_EQ(settled, 0) << "the watch keeps telling of a change that was taken up";
    Append(dir.File("240101.EVT"), "third");
    testutil::SleepMs(300);
    EXPECT_EQ(OsWaitForDirectoryChange(watch.handle, 0), 1);
}

TEST(OsDirectoryWatch, AMissingDirectoryCannotBeWatched) {
    TempDir dir;
    EXPECT_EQ(OsWatchDirectory(dir.File("missing").c_str()), nullptr);
    EXPECT_EQ(OsWaitForDirectoryChange(nullptr, 0), -1);
    OsCloseDirectoryWatch(nullptr);
}

// Once the directory itself is gone the watch says so, instead of waiting in vain.
TEST(OsDirectoryWatch, TheRemovalOfTheDirectoryEndsTheWatch) {
    if (OsNativePathStyle() != PathStyle::kPosix) {
        GTEST_SKIP() << "Win32 tells the removal of a watched directory its own way";
    }
    TempDir dir;
    fs::create_directory(dir.File("watched"));
    Watch watch(dir.File("watched"));
    ASSERT_NE(watch.handle, nullptr);
    fs::remove(dir.File("watched"));
    EXPECT_EQ(OsWaitForDirectoryChange(watch.handle, 2000), 1);
    EXPECT_EQ(OsWaitForDirectoryChange(watch.handle, 2000), -1);
}

}  // namespace
