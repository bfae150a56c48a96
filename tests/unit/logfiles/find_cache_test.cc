// The file search's listing of a directory: what others change in the directory is seen by the
// next lookup, a pass is answered from one listing that its own deletions keep current, and a
// directory changed within the file system's timestamp granularity is listed again. Where the
// platform reads the directory at every search (Win32) the same outcomes hold and there is no
// listing to count.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "logfiles/find.h"
#include "logfiles/purge.h"
#include "logfiles/sequence_cache.h"
#include "os/change_watch.h"
#include "os/os.h"
#include "os/seams.h"
#include "support/timerec.h"
#include "tests/support/find_listings.h"
#include "tests/support/steered_clock.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

using testutil::ScopedEnv;
using testutil::TempDir;

// How far the clock moves on: further than the window within which a changed directory is
// listed again at every lookup.
constexpr int kSettleMs = 2200;

bool KeepsListings() {
    return testutil::SearchListings() >= 0;
}

class FindCache : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(&record, 0, sizeof record);
        SetFindRecord(&record);
        char leftover[3];
        TakeCleanupReport(leftover);  // noted by an earlier test's pass, not this test's
    }
    void TearDown() override {
        EndFindMatch();
        SetFindRecord(nullptr);
    }
    // One lookup as a purge pass makes it; the match's name in *name.
    bool Finds(const std::string& pattern, std::string* name = nullptr) {
        return FindsPath(dir.File(pattern), name);
    }
    bool FindsPath(const std::string& pattern, std::string* name = nullptr) {
        int16_t found = FindFirstMatch(pattern.c_str());
        if (found == 0 && name != nullptr) {
            *name = record.name;
        }
        EndFindMatch();
        return found == 0;
    }
    // Moves the clock on until the directory's last change is older than the search's window,
    // so that a listing made now is trusted by later lookups.
    void Settle() {
        if (KeepsListings()) {
            clock.Pass(kSettleMs);
        }
    }
    FindRecord record;
    TempDir dir;
    testutil::MovedWallClock clock;
};

// Each change is made behind the search's back, after a lookup whose listing later lookups
// would trust, and must be seen by the very next lookup.
TEST_F(FindCache, ChangesMadeBehindTheSearchAreSeenByTheNextLookup) {
    testutil::WriteFile(dir.File("240228.ALM"), "a");
    testutil::WriteFile(dir.File("PLANT1.A01"), "b");
    ScopedEnv alm("TARVO_ALMPATH", dir.path().c_str());
    ScopedEnv loc("TARVO_LOCPATH", nullptr);
    struct Change {
        const char* what;
        std::function<void()> make;
        const char* pattern;
        bool found;
    };
    const std::vector<Change> changes = {
        // Another process logs a record: it makes the stamp and the day's file.
        {"a file made by another process",
         [] {
             std::string output;
             EXPECT_EQ(0, testutil::RunHelper("log_writer", {"X", "1", "1", "patient"}, &output))
                 << output;
         },
         "EvtStamp*", true},
        {"a file removed by other means",
         [this] { EXPECT_EQ(0, std::remove(dir.File("240228.ALM").c_str())); }, "240228*.A*",
         false},
        {"a file renamed into a match",
         [this] {
             EXPECT_EQ(0,
                       std::rename(dir.File("PLANT1.A01").c_str(), dir.File("240227.A01").c_str()));
         },
         "240227*.A*", true},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        Settle();
        EXPECT_EQ(!change.found, Finds(change.pattern));  // lists the settled directory
        int64_t before = testutil::SearchListings();
        EXPECT_FALSE(Finds("231231*.A*"));
        if (KeepsListings()) {
            EXPECT_EQ(before, testutil::SearchListings())
                << "an unchanged directory is not listed again";
        }
        change.make();
        EXPECT_EQ(change.found, Finds(change.pattern));
    }
}

// A directory changed less than the window before its listing may change again within the same
// timestamp tick, unseen by its times: where the system cannot tell of changes in it (here: a
// path through a symbolic link), every lookup lists it again. Where it can, the listing is
// trusted at once, and a removal told by its name is taken into it.
TEST_F(FindCache, RecentlyChangedDirectoryIsListedAgainUnlessChangesAreTold) {
    if (!KeepsListings()) {
        GTEST_SKIP() << "every lookup reads the directory here";
    }
    TempDir links;
    const std::string linked = links.File("alarms");
    std::error_code noLinks;
    std::filesystem::create_directory_symlink(dir.path(), linked, noLinks);
    OsFileMark probe = OsMarkFile(dir.path().c_str());
    const bool told = OsFileUnchangedSince(dir.path().c_str(), &probe) != 0;
    struct Case {
        const char* what;
        std::string directory;
        const char* day;
        int64_t listings;  // made by the four lookups below
        bool available;
    } cases[] = {
        {"the directory itself", dir.path(), "240201", told ? 1 : 4, true},
        {"a path through a symbolic link", linked, "240202", 4, !noLinks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.available) {
            continue;  // no symbolic links here
        }
        const std::string file = dir.File(std::string(c.day) + ".ALM");
        testutil::WriteFile(file, "a");
        const std::string pattern = c.directory + "/" + c.day + "*.A*";
        int64_t before = testutil::SearchListings();
        EXPECT_TRUE(FindsPath(pattern));
        EXPECT_TRUE(FindsPath(pattern));
        EXPECT_EQ(0, std::remove(file.c_str()));
        EXPECT_FALSE(FindsPath(pattern));
        EXPECT_FALSE(FindsPath(pattern));
        EXPECT_EQ(before + c.listings, testutil::SearchListings());
    }
}

// What the change watch tells by name (a name added to the directory or removed from it) is
// taken into the listing, which the next lookup then trusts without listing again; anything
// else it tells, or a change it cannot tell in full, has the directory listed again. Where
// nothing tells of names (Win32), each change is seen by a listing made anew.
TEST_F(FindCache, NamesToldByTheWatchAreTakenInAndAnythingElseListsAgain) {
    OsFileMark probe = OsMarkFile(dir.path().c_str());
    const bool told = OsFileUnchangedSince(dir.path().c_str(), &probe) != 0;
    auto make = [this](const std::string& name) { testutil::WriteFile(dir.File(name), "x"); };
    // Files of a day that none of the rows looks up, made with names so long that a few
    // thousand of them are more than the queue is read for at once.
    auto many = [&make](char tag, int count, int drainEvery) {
        for (int i = 0; i < count; ++i) {
            make("231101_" + std::string(40, tag) + std::to_string(i) + ".ALM");
            if (drainEvery > 0 && i % drainEvery == 0) {
                ChangeWatchWindowBegin();  // takes in what was told so far
                ChangeWatchWindowEnd();
            }
        }
    };
    const std::string moved = dir.path() + ".moved";
    struct Row {
        const char* what;
        std::function<void()> change;
        const char* pattern;
        bool found;
        bool byName;  // taken in by name where the watch tells names; else listed again
    };
    const std::vector<Row> rows = {
        {"a match made", [&] { make("240310.ALM"); }, "240310*.A*", true, true},
        {"a match removed", [&] { std::filesystem::remove(dir.File("240310.ALM")); }, "240310*.A*",
         false, true},
        {"a file renamed into a match",
         [&] {
             make("PLANT2.A01");
             std::filesystem::rename(dir.File("PLANT2.A01"), dir.File("240311.A01"));
         },
         "240311*.A*", true, true},
        {"a match renamed out, and back, and out",
         [&] {
             for (const char* to : {"PLANT3.A01", "240311.A01", "PLANT3.A01"}) {
                 std::filesystem::rename(dir.File(to[0] == 'P' ? "240311.A01" : "PLANT3.A01"),
                                         dir.File(to));
             }
         },
         "240311*.A*", false, true},
        {"a match made again after its removal",
         [&] {
             make("240312.ALM");
             std::filesystem::remove(dir.File("240312.ALM"));
             make("240312.ALM");
         },
         "240312*.A*", true, true},
        {"the directory's rights changed",
         [&] {
             std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all,
                                          std::filesystem::perm_options::replace);
             make("240313.ALM");
         },
         "240313*.A*", true, false},
        {"more names than the queue is read for at once", [&] { many('q', 2500, 0); }, "240313*.A*",
         true, false},
        {"more names than the watch keeps", [&] { many('w', 2200, 100); }, "240313*.A*", true,
         false},
        {"the directory removed and made anew",
         [&] {
             std::filesystem::remove_all(dir.path());
             std::filesystem::create_directory(dir.path());
             make("240314.ALM");
         },
         "240313*.A*", false, false},
        {"the directory replaced by another renamed into its place",
         [&] {
             std::filesystem::create_directory(moved);
             testutil::WriteFile(moved + "/240315.ALM", "x");
             std::filesystem::rename(dir.path(), moved + ".old");
             std::filesystem::rename(moved, dir.path());
             std::filesystem::remove_all(moved + ".old");
         },
         "240315*.A*", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (!told && !row.byName) {
            continue;  // what the watch does not tell by name: nothing is watched here
        }
        Settle();
        EXPECT_FALSE(
            Finds("231231*.A*"));  // the listing, made or caught up, of the settled directory
        const int64_t listings = testutil::SearchListings();
        const uint64_t byName = SequenceCacheCatchUpsByName();
        row.change();
        EXPECT_EQ(row.found, Finds(row.pattern));
        if (KeepsListings()) {
            const bool takenIn = told && row.byName;
            EXPECT_EQ(listings + (takenIn ? 0 : 1), testutil::SearchListings());
            EXPECT_EQ(byName + (takenIn ? 1 : 0), SequenceCacheCatchUpsByName());
        }
    }
    std::error_code error;  // what a row that failed midway left
    std::filesystem::remove_all(moved, error);
    std::filesystem::remove_all(moved + ".old", error);
}

TEST_F(FindCache, PassIsAnsweredFromOneListingKeptCurrentWithItsDeletions) {
    for (const char* name : {"240228.ALM", "240228B.ABC", "240229.ALM", "240301.ALM"}) {
        testutil::WriteFile(dir.File(name), name);
    }
    int64_t before = testutil::SearchListings();
    SequenceCachePassBegin();
    std::string name;
    std::vector<std::string> deleted;
    while (Finds("240228*.A*", &name)) {
        ASSERT_EQ(0, SequenceCacheUnlink(dir.File(name).c_str())) << name;
        deleted.push_back(name);
        ASSERT_LT(deleted.size(), 3u) << "a deleted file was found again";
    }
    EXPECT_EQ((std::vector<std::string>{"240228.ALM", "240228B.ABC"}), deleted);
    EXPECT_TRUE(Finds("240229*.A*"));
    // The same directory spelt another way: the listing cannot tell, and gives itself up.
    const std::string otherSpelling =
        dir.path() + (OsNativePathStyle() == PathStyle::kWindows ? "\\.\\" : "/./") + "240229.ALM";
    ASSERT_EQ(0, SequenceCacheUnlink(otherSpelling.c_str()));
    EXPECT_FALSE(Finds("240229*.A*"));
    EXPECT_TRUE(Finds("2403*.A*"));
    if (KeepsListings()) {
        EXPECT_EQ(before + 2, testutil::SearchListings())
            << "one listing for the pass, one after the listing was given up";
    }
    SequenceCachePassEnd();
    EXPECT_FALSE(Finds("240228*.A*"));
    EXPECT_TRUE(Finds("240301*.A*"));
}

// The first pass in a directory that holds a year of expired files: every one of them goes,
// every unexpired file stays, and the directory is listed once.
TEST_F(FindCache, FirstPassThroughAYearListsTheDirectoryOnce) {
    auto dated = [](int daysBack, const char* tail) {
        TimeRecord date{};
        CaptureTime(&date);
        CaptureDate(&date);
        AddSeconds(&date, -daysBack * 86400);
        char name[32];
        std::snprintf(name, sizeof name, "%02d%02d%02d%s", date.year % 100, date.month, date.day,
                      tail);
        return std::string(name);
    };
    std::vector<std::string> kept;
    for (int back = 0; back < 30; ++back) {
        kept.push_back(dated(back, "_KEEP.ALM"));
        testutil::WriteFile(dir.File(kept.back()), "k");
    }
    int expired = 0;
    // Days 31 give the start date today minus 32 days, and a first pass walks the 365 days
    // before it.
    for (int back = 32; back < 32 + 365; back += 2) {
        testutil::WriteFile(dir.File(dated(back, ".ALM")), "x");
        testutil::WriteFile(dir.File(dated(back, "B.ABC")), "x");
        expired += 2;
    }
    ASSERT_GT(expired, 300);
    int64_t before = testutil::SearchListings();
    PurgeExpiredFiles(31, 'A', dir.path().c_str(), "EvtStamp");
    char report[3];
    EXPECT_EQ(0, TakeCleanupReport(report)) << report;
    if (KeepsListings()) {
        EXPECT_EQ(before + 1, testutil::SearchListings());
    }
    for (const std::string& name : kept) {
        EXPECT_TRUE(testutil::FileExists(dir.File(name))) << name;
    }
    int left = 0;
    for (int back = 32; back < 32 + 365; back += 2) {
        left += testutil::FileExists(dir.File(dated(back, ".ALM"))) ? 1 : 0;
        left += testutil::FileExists(dir.File(dated(back, "B.ABC"))) ? 1 : 0;
    }
    EXPECT_EQ(0, left) << "of " << expired << " expired files";
    EXPECT_TRUE(testutil::FileExists(dir.File("EvtStamp.del")));
}

// A pass over a day of many files looks at each listed name a few times, not once per removal:
// its cost grows with the files, not with their square.
TEST_F(FindCache, PassOverADayOfManyFilesLooksAtEachNameAFewTimes) {
    if (!KeepsListings()) {
        GTEST_SKIP() << "the platform reads the directory at every search";
    }
    constexpr int kFiles = 3000;
    for (int i = 0; i < kFiles; ++i) {
        testutil::WriteFile(dir.File("240228_" + std::to_string(i) + ".ALM"), "x");
    }
    testutil::WriteFile(dir.File("240228.EVT"), "day");
    Settle();
    const uint64_t before = SequenceCacheNamesExamined();
    SequenceCachePassBegin();
    std::string name;
    int deleted = 0;
    while (deleted <= kFiles && Finds("240228*.A*", &name)) {
        ASSERT_EQ(0, SequenceCacheUnlink(dir.File(name).c_str())) << name;
        ++deleted;
    }
    SequenceCachePassEnd();
    EXPECT_EQ(kFiles, deleted);
    EXPECT_LE(SequenceCacheNamesExamined() - before, 4u * kFiles);
    EXPECT_TRUE(testutil::FileExists(dir.File("240228.EVT")));
    EXPECT_FALSE(Finds("240228*.A*"));
}

}  // namespace
