// The find operations: the chosen record, the open search kept in it, the name field and
// matches whose time FAT cannot hold.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "logfiles/find.h"
#include "os/os.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

bool SearchStored(const FindRecord& record) {
    OsHandle search = nullptr;
    std::memcpy(&search, record.reserved, sizeof search);
    return search != nullptr;
}

class Find : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(&record, 0, sizeof record);
        SetFindRecord(&record);
    }
    void TearDown() override {
        EndFindMatch();
        SetFindRecord(nullptr);
    }
    FindRecord record;
    TempDir dir;
};

TEST_F(Find, NoMatchLeavesTheRecordAsItWas) {
    testutil::WriteFile(dir.File("240228.EVT"), "x");
    std::memset(&record, 0x5a, sizeof record);
    std::memset(record.reserved, 0, sizeof record.reserved);
    FindRecord before = record;
    EXPECT_EQ(FindFirstMatch(dir.File("240228*.A*").c_str()), -1);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
    EXPECT_EQ(FindFirstMatch(dir.File("missing/*").c_str()), -1);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
}

TEST_F(Find, MatchesFillTheRecordUntilTheSearchEnds) {
    testutil::WriteFile(dir.File("240228.ALM"), "abc");
    testutil::WriteFile(dir.File("240228b.alm"), "abcdefg");
    std::set<std::string> seen;

    ASSERT_EQ(FindFirstMatch(dir.File("240228*.A*").c_str()), 0);
    EXPECT_TRUE(SearchStored(record));
    for (int i = 0; i < 2; ++i) {
        std::string name = record.name;
        seen.insert(name);
        EXPECT_EQ(record.size, name == "240228.ALM" ? 3u : 7u) << name;
        // Written just now: a FAT date of this century and a valid time of day.
        EXPECT_GE((record.date >> 9) + 1980, 2020);
        EXPECT_GE((record.date >> 5) & 0x0f, 1);
        EXPECT_LE((record.date >> 5) & 0x0f, 12);
        EXPECT_GE(record.date & 0x1f, 1);
        EXPECT_LE(record.time >> 11, 23);
        if (i == 0) {
            ASSERT_EQ(FindNextMatch(), 0);
            EXPECT_TRUE(SearchStored(record));
        }
    }
    EXPECT_EQ(seen, (std::set<std::string>{"240228.ALM", "240228b.alm"}));
    EXPECT_EQ(FindNextMatch(), -1);
    EXPECT_FALSE(SearchStored(record));
    EXPECT_EQ(FindNextMatch(), -1);
}

TEST_F(Find, EndFindMatchClosesTheSearch) {
    testutil::WriteFile(dir.File("240228.ALM"), "a");
    testutil::WriteFile(dir.File("240229.ALM"), "b");
    ASSERT_EQ(FindFirstMatch(dir.File("2402*.A*").c_str()), 0);
    EXPECT_EQ(EndFindMatch(), 0);
    EXPECT_FALSE(SearchStored(record));
    EXPECT_EQ(FindNextMatch(), -1);
    EXPECT_EQ(EndFindMatch(), 0);
}

TEST_F(Find, TheChosenRecordIsFilled) {
    testutil::WriteFile(dir.File("240228.ALM"), "a");
    FindRecord other;
    std::memset(&other, 0, sizeof other);
    SetFindRecord(&other);
    ASSERT_EQ(FindFirstMatch(dir.File("240228*").c_str()), 0);
    EXPECT_STREQ(other.name, "240228.ALM");
    EXPECT_STREQ(record.name, "");
    EndFindMatch();
    SetFindRecord(&record);
}

// A match whose time FAT cannot hold (before 1980) counts as no match and ends the search.
TEST_F(Find, TimeBeforeFatCountsAsNoMatch) {
    testutil::WriteFile(dir.File("240228.ALM"), "a");
    std::error_code error;
    fs::last_write_time(dir.File("240228.ALM"),
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 50),
                        error);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(FindFirstMatch(dir.File("240228*").c_str()), -1);
    EXPECT_FALSE(SearchStored(record));
}

// A long name is given as its short alias where the platform has aliases (a 13-byte field),
// else in full; either way the name reaches the file.
TEST_F(Find, LongNames) {
    const std::string longName = "240228-a-long-name.ALM";
    testutil::WriteFile(dir.File(longName), "a");
    ASSERT_EQ(FindFirstMatch(dir.File("240228*").c_str()), 0);
    if (kOsFindNameSize > 13) {
        EXPECT_EQ(std::string(record.name), longName);
    } else {
        EXPECT_GT(std::strlen(record.name), 0u);
        EXPECT_LE(std::strlen(record.name), 12u);
        EXPECT_NE(std::string(record.name), longName);
        EXPECT_TRUE(testutil::FileExists(dir.File(record.name))) << record.name;
    }
}

}  // namespace
