// The purge of expired dated files: the walk from the start date back to the stamp, the stamp
// file in all its states, the files that match and those that never do, and the reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "logfiles/find.h"
#include "logfiles/purge.h"
#include "os/change_watch.h"
#include "os/os.h"
#include "os/seams.h"
#include "tests/support/test_util.h"
#include "tests/support/undeletable.h"

using namespace tarvo;

namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

struct Date {
    int year;
    int month;
    int day;
};

// 0 = Sunday.
int Weekday(const Date& date) {
    static const int offsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    int year = date.month < 3 ? date.year - 1 : date.year;
    return (year + year / 4 - year / 100 + year / 400 + offsets[date.month - 1] + date.day) % 7;
}

OsLocalTime steeredNow{};
void SteeredClock(OsLocalTime* out) {
    *out = steeredNow;
}

void SetToday(const Date& today) {
    steeredNow = OsLocalTime{static_cast<int16_t>(today.year),
                             static_cast<int16_t>(today.month),
                             static_cast<int16_t>(Weekday(today)),
                             static_cast<int16_t>(today.day),
                             10,
                             30,
                             0,
                             0};
}

// The patterns looked up, whole and without their directory part, and the reports noted.
std::vector<std::string> patterns;
std::vector<std::string> lookups;
std::vector<std::string> reports;
FindFirstFn realFindFirst = nullptr;

OsHandle RecordingFindFirst(const char* pattern, OsFindMatch* match) {
    std::string whole(pattern);
    patterns.push_back(whole);
    size_t cut = whole.find_last_of("/\\");
    lookups.push_back(cut == std::string::npos ? whole : whole.substr(cut + 1));
    return realFindFirst(pattern, match);
}

// One pass, and the report it noted for its caller to show.
void Pass(int16_t days, char letter, const char* directory, const char* stampName) {
    PurgeExpiredFiles(days, letter, directory, stampName);
    char code[3];
    if (TakeCleanupReport(code) != 0) {
        reports.push_back(std::string("ERROR: cleanup - ") + code);
    }
}

using testutil::StampBytes;
std::string StampBytes(const Date& date, int weekday) {
    return testutil::StampBytes(date.day, date.month, date.year, weekday);
}

// Month patterns from year-month backwards, count of them.
std::vector<std::string> MonthPatterns(int year, int month, int count) {
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%02d%02d*.A*", year % 100, month);
        result.emplace_back(text);
        if (--month == 0) {
            month = 12;
            --year;
        }
    }
    return result;
}

const char kStamp[] = "EvtStamp.del";

// The names in the directory apart from the stamp, sorted.
std::vector<std::string> FilesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        if (name != kStamp) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

void CreateFiles(const TempDir& dir, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        testutil::WriteFile(dir.File(name), "alarm data");
    }
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

std::string CeReport() {
    return "ERROR: cleanup - ce";
}

void ClearRecords() {
    patterns.clear();
    lookups.clear();
    reports.clear();
}

class Purge : public ::testing::Test {
  protected:
    void SetUp() override {
        ClearRecords();
        // A report that an earlier sequence of this process noted and nobody showed is not
        // this test's.
        char earlier[3];
        TakeCleanupReport(earlier);
        SeamSetFindFirst(nullptr);
        realFindFirst = SeamSetFindFirst(RecordingFindFirst);
        SeamSetLocalTime(SteeredClock);
    }
    void TearDown() override {
        SeamSetFindFirst(nullptr);
        SeamSetLocalTime(nullptr);
    }
    static void Run(const TempDir& dir, int16_t days = 31) {
        Pass(days, 'A', dir.path().c_str(), "EvtStamp");
    }
};

// Letter A and days 31 (a retention period of 30) throughout.
TEST_F(Purge, PassesWalkFromTheStartDateBackToTheStamp) {
    struct Row {
        const char* name;
        Date today;
        std::optional<Date> stampBefore;
        std::vector<std::string> filesBefore;
        std::vector<std::string> lookups;
        std::vector<std::string> filesAfter;
        Date stampAfter;
    };
    const Row rows[] = {
        {"same day as the last pass: one lookup",
         {2024, 3, 31},
         Date{2024, 2, 28},
         {"240227.ALM", "240229.ALM"},
         {"240228*.A*"},
         {"240227.ALM", "240229.ALM"},
         {2024, 2, 28}},
        {"a new day expired: each day looked up until empty",
         {2024, 4, 1},
         Date{2024, 2, 28},
         {"240228.ALM", "240229.ALM", "240301.ALM", "240229.EVT"},
         {"240229*.A*", "240229*.A*", "240228*.A*", "240228*.A*"},
         {"240229.EVT", "240301.ALM"},
         {2024, 2, 29}},
        {"first pass: the year before, month by month",
         {2024, 3, 31},
         std::nullopt,
         {},
         MonthPatterns(2024, 2, 12),
         {},
         {2024, 2, 28}},
        {"stamp after the start date: the walk ends at once",
         {2024, 3, 31},
         Date{2025, 1, 1},
         {"240227.ALM", "240228.ALM"},
         {"240228*.A*", "240228*.A*"},
         {"240227.ALM"},
         {2024, 2, 28}},
        {"across the year 2000, with the stale month lookups",
         {2000, 2, 2},
         Date{1999, 12, 30},
         {"000101.ALM", "991229.ALM", "991230.ALM", "991231.ALM"},
         {"000101*.A*", "000101*.A*", "9912*.A*", "991231*.A*", "9912*.A*", "991231*.A*",
          "9912*.A*", "991230*.A*", "9912*.A*", "991230*.A*"},
         {"991229.ALM"},
         {2000, 1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        ClearRecords();
        SetToday(row.today);
        if (row.stampBefore) {
            testutil::WriteFile(dir.File(kStamp), StampBytes(*row.stampBefore, 3));
        }
        CreateFiles(dir, row.filesBefore);

        Run(dir);

        EXPECT_EQ(lookups, row.lookups);
        EXPECT_EQ(FilesIn(dir.path()), Sorted(row.filesAfter));
        EXPECT_EQ(testutil::ReadFile(dir.File(kStamp)),
                  StampBytes(row.stampAfter, Weekday(row.today)));
        EXPECT_TRUE(reports.empty());
    }
}

// Whatever happens to the stamp between two passes is what the next pass reads, however the
// platform opens it (a descriptor may be kept from one pass to the next).
TEST_F(Purge, NextPassReadsTheStampAsItIsThen) {
    const Date today{2024, 3, 31};
    const std::string older = StampBytes({2024, 2, 26}, 0);
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> change;
        std::vector<std::string> lookups;
    };
    const std::vector<Case> cases = {
        {"rewritten in place",
         [&](const TempDir& dir) { testutil::WriteFile(dir.File(kStamp), older); },
         {"240228*.A*", "240227*.A*", "240226*.A*"}},
        {"replaced by a rename",
         [&](const TempDir& dir) {
             testutil::WriteFile(dir.File("stamp.new"), older);
             fs::rename(dir.File("stamp.new"), dir.File(kStamp));
         },
         {"240228*.A*", "240227*.A*", "240226*.A*"}},
        {"removed", [](const TempDir& dir) { fs::remove(dir.File(kStamp)); },
         MonthPatterns(2024, 2, 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        SetToday(today);
        Run(dir);
        Run(dir);
        c.change(dir);
        ClearRecords();
        Run(dir);
        EXPECT_EQ(lookups, c.lookups);
        EXPECT_EQ(testutil::ReadFile(dir.File(kStamp)), StampBytes({2024, 2, 28}, Weekday(today)));
        EXPECT_TRUE(reports.empty());
    }
}

// A pass that asked the system nothing is not made again while nothing it rests on changed;
// any such change between two records is seen by the next pass.
TEST_F(Purge, PassThatAskedNothingIsMadeAgainOnlyAfterAChange) {
    const Date today{2024, 3, 31};
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> change;
        int16_t days;
        std::vector<std::string> lookups;
        std::vector<std::string> filesAfter;
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](const TempDir&) {}, 31, {}, {"240301.ALM"}},
        {"a file of the start date made",
         [](const TempDir& dir) { CreateFiles(dir, {"240228.ALM"}); },
         31,
         {"240228*.A*", "240228*.A*"},
         {"240301.ALM"}},
        {"the stamp set back in place",
         [](const TempDir& dir) {
             testutil::WriteFile(dir.File(kStamp), StampBytes({2024, 2, 26}, 0));
         },
         31,
         {"240228*.A*", "240227*.A*", "240226*.A*"},
         {"240301.ALM"}},
        {"the next day",
         [](const TempDir&) {
             SetToday({2024, 4, 1});
         },
         31,
         {"240229*.A*", "240228*.A*"},
         {"240301.ALM"}},
        {"another period", [](const TempDir&) {}, 30, {"240229*.A*", "240228*.A*"}, {"240301.ALM"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        SetToday(today);
        CreateFiles(dir, {"240301.ALM"});
        for (int pass = 0; pass < 4; ++pass) {
            Run(dir);
        }
        c.change(dir);
        ClearRecords();
        Run(dir, c.days);
        OsFileMark probe = OsMarkFile(dir.path().c_str());
        if (c.lookups.empty() && OsFileUnchangedSince(dir.path().c_str(), &probe) == 0) {
            // Where nothing tells of changes, every pass looks the directory up.
            EXPECT_EQ(lookups, std::vector<std::string>{"240228*.A*"});
        } else {
            EXPECT_EQ(lookups, c.lookups);
        }
        EXPECT_EQ(FilesIn(dir.path()), Sorted(c.filesAfter));
        EXPECT_TRUE(reports.empty());
    }
}

// A day of more files than one pass deletes: each pass deletes its share and leaves the stamp
// standing for the same start (a fresh stamp gets the stop date it stood for), so that the next
// goes on over the same range; the one that deletes the last writes the stamp.
TEST_F(Purge, ManyExpiredFilesAreDeletedOverSeveralPassesAndOnlyTheLastWritesTheStamp) {
    const Date today{2024, 3, 31};
    const struct {
        const char* what;
        std::string stampBefore;  // empty: none
        std::string stampWhilePutOff;
    } cases[] = {
        {"a stamp of the day before", StampBytes({2024, 2, 27}, 0), StampBytes({2024, 2, 27}, 0)},
        // 365 days before the start date, 2024-02-28.
        {"no stamp", "", StampBytes({2023, 2, 28}, 0)},
    };
    constexpr int kFiles = 1200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetToday(today);
        TempDir dir;
        if (!c.stampBefore.empty()) {
            testutil::WriteFile(dir.File(kStamp), c.stampBefore);
        }
        for (int i = 0; i < kFiles; ++i) {
            testutil::WriteFile(dir.File("240228_" + std::to_string(i) + ".ALM"), "x");
        }
        auto left = [&dir] {
            int count = 0;
            for (const auto& entry : fs::directory_iterator(dir.path())) {
                count += entry.path().extension() == ".ALM" ? 1 : 0;
            }
            return count;
        };
        std::vector<int> leftAfter;
        std::vector<bool> standing;
        for (int pass = 0; pass < 4; ++pass) {
            Run(dir);
            leftAfter.push_back(left());
            // Its date: day, month and year, the first six bytes.
            standing.push_back(testutil::ReadFile(dir.File(kStamp)).substr(0, 6) ==
                               c.stampWhilePutOff.substr(0, 6));
        }
        EXPECT_EQ((std::vector<int>{700, 200, 0, 0}), leftAfter);
        EXPECT_EQ((std::vector<bool>{true, true, false, false}), standing);
        EXPECT_EQ(testutil::ReadFile(dir.File(kStamp)), StampBytes({2024, 2, 28}, Weekday(today)));
        EXPECT_TRUE(reports.empty());
    }
}

TEST_F(Purge, DaysZeroDoesNothing) {
    TempDir dir;
    SetToday({2024, 3, 31});
    CreateFiles(dir, {"230601.ALM"});
    Run(dir, 0);
    EXPECT_FALSE(testutil::FileExists(dir.File(kStamp)));
    EXPECT_TRUE(lookups.empty());
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"230601.ALM"});
    EXPECT_TRUE(reports.empty());
}

// A bad stamp (day past 31, month outside 1 to 12, a year before 1900 after the two-digit
// rule, or fewer than 8 bytes) is replaced; the pass then covers the year before the start date.
TEST_F(Purge, StampContents) {
    const Date march31{2024, 3, 31};
    const std::vector<std::string> firstPass = MonthPatterns(2024, 2, 12);
    const std::string freshStamp = StampBytes({2024, 2, 28}, Weekday(march31));
    struct Case {
        const char* name;
        Date today;
        std::string before;
        std::vector<std::string> lookups;
        std::string after;
    };
    const Case cases[] = {
        {"a longer stamp keeps its bytes after the eighth",
         {2024, 4, 1},
         StampBytes(28, 2, 2024, 4) + std::string("TAIL\0\x7f", 6),
         {"240229*.A*", "240228*.A*"},
         StampBytes({2024, 2, 29}, Weekday({2024, 4, 1})) + std::string("TAIL\0\x7f", 6)},
        {"the weekday is never read",
         march31,
         StampBytes(28, 2, 2024, -12345),
         {"240228*.A*"},
         freshStamp},
        {"an empty stamp", march31, "", firstPass, freshStamp},
        {"a stamp of three bytes", march31, StampBytes(28, 2, 2024, 0).substr(0, 3), firstPass,
         freshStamp},
        {"day 32", march31, StampBytes(32, 2, 2024, 0), firstPass, freshStamp},
        {"day 32 in a longer stamp", march31, StampBytes(32, 2, 2024, 0) + "TAIL", firstPass,
         freshStamp},
        {"month 13", march31, StampBytes(28, 13, 2024, 0), firstPass, freshStamp},
        {"month 0", march31, StampBytes(28, 0, 2024, 0), firstPass, freshStamp},
        {"year 1899", march31, StampBytes(28, 2, 1899, 0), firstPass, freshStamp},
        {"year 150", march31, StampBytes(28, 2, 150, 0), firstPass, freshStamp},
        {"year -1900, read as year 0", march31, StampBytes(28, 2, -1900, 0), firstPass, freshStamp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ClearRecords();
        SetToday(c.today);
        testutil::WriteFile(dir.File(kStamp), c.before);
        Run(dir);
        EXPECT_EQ(lookups, c.lookups);
        EXPECT_EQ(testutil::ReadFile(dir.File(kStamp)), c.after);
        EXPECT_TRUE(reports.empty());
    }
}

// Year 24 is read as 1924: the walk goes back month by month through a century, the pattern
// years wrapping from 00 to 99, and ends in February 1924.
TEST_F(Purge, TwoDigitStampYearWalksBackToThatYear) {
    TempDir dir;
    const Date today{2024, 3, 31};
    SetToday(today);
    testutil::WriteFile(dir.File(kStamp), StampBytes(28, 2, 24, 0));
    Run(dir);

    // February 2024 day by day (28 lookups), January 2024 twice (the month mode comes back
    // with the stale saved month), then every month from December 2023 to February 1924.
    ASSERT_EQ(lookups.size(), 28u + 2u + 1199u);
    EXPECT_EQ(lookups.front(), "240228*.A*");
    EXPECT_EQ(lookups[27], "240201*.A*");
    EXPECT_EQ(lookups[28], "2401*.A*");
    EXPECT_EQ(lookups[29], "2401*.A*");
    std::vector<std::string> months(lookups.begin() + 30, lookups.end());
    EXPECT_EQ(months, MonthPatterns(2023, 12, 1199));
    EXPECT_EQ(lookups.back(), "2402*.A*");
    EXPECT_EQ(testutil::ReadFile(dir.File(kStamp)), StampBytes({2024, 2, 28}, Weekday(today)));
    EXPECT_TRUE(reports.empty());
}

// Only names YYMMDD... with an extension beginning with the letter (in any case) are deleted,
// only from the walked range, and only when their time can be given in FAT format.
TEST_F(Purge, WhichFilesAreDeleted) {
    TempDir dir;
    SetToday({2024, 3, 31});
    CreateFiles(dir, {"240229.ALM", "240228.A", "240228B.ABC", "240228-a-long-name.ALM",
                      "240228.EVT", "240228.BLM", "231115.alm", "230615.ALM", "230615.EVT",
                      "230401.ALM", "230228.ALM", "230101.ALM", "231010.ALM"});
    std::error_code error;
    fs::last_write_time(dir.File("231010.ALM"),
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 50),
                        error);
    ASSERT_FALSE(error) << error.message();

    Run(dir);

    // 240229 lies after the start date. The stop date is 2023-02-28: the walk steps onto it
    // from an empty March, so February 2023 is not looked up. 230101 lies before it.
    EXPECT_EQ(FilesIn(dir.path()), Sorted({"240229.ALM", "240228.EVT", "240228.BLM", "230615.EVT",
                                           "230228.ALM", "230101.ALM", "231010.ALM"}));
    EXPECT_EQ(testutil::ReadFile(dir.File(kStamp)),
              StampBytes({2024, 2, 28}, Weekday({2024, 3, 31})));
    EXPECT_TRUE(reports.empty());
}

// The stop day itself is looked up when the walk reaches it day by day, but not when a month
// step lands on it.
TEST_F(Purge, StopDay) {
    struct Case {
        const char* name;
        std::optional<Date> stampBefore;
        std::vector<std::string> filesBefore;
        std::vector<std::string> filesAfter;
    };
    const Case cases[] = {
        {"reached day by day from the start date",
         Date{2024, 2, 20},
         {"240219.ALM", "240220.ALM", "240225.ALM"},
         {"240219.ALM"}},
        {"reached day by day from a month that holds a match",
         std::nullopt,
         {"230227.ALM", "230228.ALM", "230301.ALM"},
         {"230227.ALM"}},
        {"reached by a month step",
         std::nullopt,
         {"230227.ALM", "230228.ALM"},
         {"230227.ALM", "230228.ALM"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ClearRecords();
        SetToday({2024, 3, 31});
        if (c.stampBefore) {
            testutil::WriteFile(dir.File(kStamp), StampBytes(*c.stampBefore, 0));
        }
        CreateFiles(dir, c.filesBefore);
        Run(dir);
        EXPECT_EQ(FilesIn(dir.path()), Sorted(c.filesAfter));
        EXPECT_EQ(testutil::ReadFile(dir.File(kStamp)),
                  StampBytes({2024, 2, 28}, Weekday({2024, 3, 31})));
        EXPECT_TRUE(reports.empty());
    }
}

// A directory whose name matches a day pattern cannot be deleted: the pass ends with "de"
// and leaves the stamp as it was, so every later pass meets it again.
TEST_F(Purge, UndeletableMatchEndsThePassWithDe) {
    TempDir dir;
    SetToday({2024, 3, 31});
    fs::create_directory(dir.File("240228.ABC"));
    CreateFiles(dir, {"240227.ALM"});
    const std::string stamp = StampBytes(27, 2, 2024, 1);
    testutil::WriteFile(dir.File(kStamp), stamp);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ClearRecords();
        Run(dir);
        EXPECT_EQ(lookups, std::vector<std::string>{"240228*.A*"});
        EXPECT_EQ(reports, std::vector<std::string>{"ERROR: cleanup - de"});
        EXPECT_EQ(testutil::ReadFile(dir.File(kStamp)), stamp);
        EXPECT_EQ(FilesIn(dir.path()), Sorted({"240227.ALM", "240228.ABC"}));
    }
}

// A first pass that ends with "de" leaves an empty stamp; the next pass replaces it and meets
// the same directory again.
TEST_F(Purge, FirstPassEndingWithDeLeavesAnEmptyStamp) {
    TempDir dir;
    SetToday({2024, 3, 31});
    fs::create_directory(dir.File("240228.ABC"));
    CreateFiles(dir, {"240101.ALM"});
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ClearRecords();
        Run(dir);
        EXPECT_EQ(lookups, (std::vector<std::string>{"2402*.A*", "240228*.A*"}));
        EXPECT_EQ(reports, std::vector<std::string>{"ERROR: cleanup - de"});
        ASSERT_TRUE(testutil::FileExists(dir.File(kStamp)));
        EXPECT_EQ(testutil::ReadFile(dir.File(kStamp)), "");
        EXPECT_EQ(FilesIn(dir.path()), Sorted({"240101.ALM", "240228.ABC"}));
    }
}

TEST_F(Purge, NullDirectoryIsTheCurrentDirectory) {
    TempDir dir;
    SetToday({2024, 3, 31});
    testutil::WriteFile(dir.File(kStamp), StampBytes(28, 2, 2024, 0));
    CreateFiles(dir, {"240228.ALM", "240227.ALM"});
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    Pass(31, 'A', nullptr, "EvtStamp");
    fs::current_path(previous);

    EXPECT_EQ(patterns, (std::vector<std::string>{"240228*.A*", "240228*.A*"}));
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"240227.ALM"});
    EXPECT_EQ(testutil::ReadFile(dir.File(kStamp)),
              StampBytes({2024, 2, 28}, Weekday({2024, 3, 31})));
    EXPECT_TRUE(reports.empty());
}

// When the stamp can be neither opened nor created, the pass reports "ce" and touches nothing.
TEST_F(Purge, StampThatCannotBeOpenedEndsThePassWithCe) {
    struct Case {
        const char* name;
        bool stampIsDirectory;
        std::string directoryTail;  // appended to the temporary directory
    };
    const Case cases[] = {
        {"the directory does not exist", false, "/missing"},
        {"the stamp path does not fit", false, "/" + std::string(250, 'x')},
        // Longer than the pass's key can hold: the key is cut, and nothing is written past it.
        {"the directory's name fills the pass's key", false, "/" + std::string(600, 'x')},
        {"a directory where the stamp should be", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ClearRecords();
        SetToday({2024, 3, 31});
        CreateFiles(dir, {"240228.ALM"});
        if (c.stampIsDirectory) {
            fs::create_directory(dir.File(kStamp));
        }
        std::string directory = dir.path() + c.directoryTail;
        Pass(31, 'A', directory.c_str(), "EvtStamp");
        EXPECT_EQ(reports, std::vector<std::string>{CeReport()});
        EXPECT_TRUE(lookups.empty());
        EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"240228.ALM"});
        EXPECT_EQ(fs::is_directory(dir.File(kStamp)), c.stampIsDirectory);
    }
}

// A symbolic link planted where the stamp belongs is neither written through nor removed.
TEST_F(Purge, SymbolicLinkAsStampIsNeverFollowed) {
    TempDir dir;
    TempDir elsewhere;
    SetToday({2024, 3, 31});
    CreateFiles(dir, {"240228.ALM"});
    const std::string target = elsewhere.File("precious");
    const std::string missing = elsewhere.File("absent");
    testutil::WriteFile(target, StampBytes(28, 2, 2024, 0) + "precious");
    for (const std::string& pointee : {target, missing}) {
        SCOPED_TRACE(pointee);
        ClearRecords();
        std::error_code error;
        fs::remove(dir.File(kStamp), error);
        fs::create_symlink(pointee, dir.File(kStamp), error);
        if (error) {
            GTEST_SKIP() << "no symbolic links here: " << error.message();
        }
        Run(dir);
        EXPECT_EQ(reports, std::vector<std::string>{CeReport()});
        EXPECT_TRUE(lookups.empty());
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.File(kStamp))));
        EXPECT_EQ(testutil::ReadFile(target), StampBytes(28, 2, 2024, 0) + "precious");
        EXPECT_FALSE(testutil::FileExists(missing));
        EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"240228.ALM"});
    }
}

// A symbolic link whose name matches is removed itself; what it points to stays.
TEST_F(Purge, MatchingLinkIsRemovedNotItsTarget) {
    TempDir dir;
    TempDir elsewhere;
    SetToday({2024, 3, 31});
    testutil::WriteFile(dir.File(kStamp), StampBytes(28, 2, 2024, 0));
    const std::string target = elsewhere.File("240228.ALM");
    testutil::WriteFile(target, "kept");
    std::error_code error;
    fs::create_symlink(target, dir.File("240228.ALM"), error);
    if (error) {
        GTEST_SKIP() << "no symbolic links here: " << error.message();
    }
    Run(dir);
    EXPECT_EQ(lookups, (std::vector<std::string>{"240228*.A*", "240228*.A*"}));
    EXPECT_TRUE(FilesIn(dir.path()).empty());
    EXPECT_EQ(testutil::ReadFile(target), "kept");
    EXPECT_TRUE(reports.empty());
}

// A bad stamp that cannot be deleted ends the pass with "ce" instead of being read again and
// again.
std::string undeletableDirectory;
std::string undeletableStamp;

int PassOverUndeletableBadStamp() {
    int fd = OsLowOpen(undeletableStamp.c_str(), kLowReadWrite | kLowBinary, kLowShareDenyNone, 0);
    if (fd < 0) {
        return testutil::kCannotMakeUndeletable;
    }
    OsLowClose(fd);
    if (OsUnlink(undeletableStamp.c_str()) == 0) {
        return testutil::kCannotMakeUndeletable;
    }
    ClearRecords();
    Pass(31, 'A', undeletableDirectory.c_str(), "EvtStamp");
    bool asExpected = reports == std::vector<std::string>{CeReport()} && lookups.empty();
    return asExpected ? 0 : 1;
}

TEST_F(Purge, BadStampThatCannotBeDeletedEndsThePassWithCe) {
    TempDir dir;
    SetToday({2024, 3, 31});
    CreateFiles(dir, {"240228.ALM"});
    const std::string stamp = StampBytes(32, 2, 2024, 0);
    testutil::WriteFile(dir.File(kStamp), stamp);
    undeletableDirectory = dir.path();
    undeletableStamp = dir.File(kStamp);
    int result = testutil::RunWithUndeletableFile(undeletableStamp, PassOverUndeletableBadStamp);
    if (result == testutil::kCannotMakeUndeletable) {
        GTEST_SKIP() << "cannot make the stamp undeletable here";
    }
    EXPECT_EQ(result, 0) << "the pass did not end with one \"ce\" report before any lookup";
    EXPECT_EQ(testutil::ReadFile(dir.File(kStamp)), stamp);
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"240228.ALM"});
}

TEST(BuildPurgePattern, DayAndMonthPatterns) {
    struct Case {
        int16_t monthMode;
        int year;  // the pattern copy's two-digit year
        int month;
        int day;
        char letter;
        const char* expected;
    };
    const Case cases[] = {
        {0, 24, 2, 28, 'A', "240228*.A*"}, {1, 24, 2, 28, 'A', "2402*.A*"},
        {0, 0, 1, 5, 'A', "000105*.A*"},   {1, 99, 12, 31, 'A', "9912*.A*"},
        {0, 7, 10, 9, 'B', "071009*.B*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        TimeRecord date{};
        date.year = static_cast<int16_t>(c.year);
        date.month = static_cast<int16_t>(c.month);
        date.day = static_cast<int16_t>(c.day);
        char destination[260];
        EXPECT_EQ(BuildPurgePattern(c.monthMode, static_cast<uint16_t>(c.letter), nullptr, &date,
                                    destination),
                  0);
        EXPECT_STREQ(destination, c.expected);
    }
}

TEST(BuildPurgePattern, PlacedInTheDirectory) {
    TempDir dir;
    TimeRecord date{};
    date.year = 24;
    date.month = 2;
    date.day = 28;
    char destination[260];
    EXPECT_EQ(BuildPurgePattern(0, 'A', dir.path().c_str(), &date, destination), 0);
    EXPECT_EQ(std::string(destination), dir.File("240228*.A*"));

    const std::string tooLong = dir.path() + "/" + std::string(250, 'x');
    EXPECT_EQ(BuildPurgePattern(0, 'A', tooLong.c_str(), &date, destination), 1301);
    EXPECT_STREQ(destination, "");
}

}  // namespace

// The short alias of the file at path, or "" where the file system gives it none.
std::string AliasOf(const std::string& path) {
    OsFindMatch match{};
    OsHandle search = OsFindFirst(path.c_str(), &match);
    OsFindClose(search);
    return search != nullptr ? std::string(match.shortName) : std::string();
}

// Where the file system makes the aliases of long names by a hash (two files may then share
// one), a file that expires and one that does not may share an alias: the pass removes the
// expired one and leaves the other, as it does wherever every alias is a file's own.
TEST_F(Purge, AFileThatSharesAnExpiredFilesAliasIsKept) {
    SetToday({2024, 3, 31});
    TempDir dir;
    testutil::WriteFile(dir.File(kStamp), StampBytes({2024, 2, 27}, 0));
    constexpr int kExpired = 2000;
    std::map<std::string, std::string> expiredByAlias;
    for (int i = 0; i < kExpired; ++i) {
        const std::string name = "240228_" + std::to_string(i) + ".ALM";
        testutil::WriteFile(dir.File(name), "x");
        expiredByAlias.emplace(AliasOf(dir.File(name)), name);
    }
    expiredByAlias.erase("");
    // Files of the next day, each the twin by alias of an expired file.
    std::vector<std::string> kept;
    std::set<std::string> twins;
    for (int i = 0; i < 2000 && kept.size() < 4 && !expiredByAlias.empty(); ++i) {
        const std::string name = "240229_KEPT" + std::to_string(i) + ".ALM";
        testutil::WriteFile(dir.File(name), "y");
        const auto twin = expiredByAlias.find(AliasOf(dir.File(name)));
        if (twin != expiredByAlias.end() && twins.insert(twin->second).second) {
            kept.push_back(name);
        } else {
            fs::remove(dir.File(name));
        }
    }
    if (kept.empty()) {
        GTEST_SKIP() << "no two files share an alias here";
    }
    // Each alias then names two files, the expired one and its twin.
    for (const auto& [alias, name] : expiredByAlias) {
        if (twins.count(name) == 0) {
            fs::remove(dir.File(name));
        }
    }
    Run(dir);
    EXPECT_EQ(Sorted(kept), FilesIn(dir.path()));
    EXPECT_TRUE(reports.empty());
}
