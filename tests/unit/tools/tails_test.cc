// The ends of a node's day files that stop without a line end: each found once its file has
// settled, with its offset; ends that are whole lines, files that are no day files and ends
// longer than the limit are not taken, the last one told.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "reader/tails.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

namespace fs = std::filesystem;

// Writes a file of dir and dates its last change seconds ago.
void Put(const testutil::TempDir& dir, const std::string& name, const std::string& bytes,
         int secondsAgo) {
    testutil::WriteFile(dir.File(name), bytes);
    fs::last_write_time(dir.File(name),
                        fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

TEST(Tails, TheEndsWithoutALineEndOfSettledDayFilesAreTakenWithTheirOffsets) {
    testutil::TempDir alm;
    Put(alm, "270101.EVT", "first\r\n\r\nthe day's last record, cut", 60);
    Put(alm, "270102.EVT", "one line, cut", 30);
    Put(alm, "270103.EVT", "whole\r\n\r\n", 60);              // ends with its line end
    Put(alm, "270104.EVT", "still being written", 2);         // not settled
    Put(alm, "270105.EVT", "old\nlong ago, cut", 3 * 86400);  // not recent
    Put(alm, "241399.EVT", "no such day, cut", 60);
    Put(alm, "x270101.EVT", "no day file, cut", 60);
    Put(alm, "270106.EVT", "line\n" + std::string(100, 'y'), 60);  // longer than the limit
    fs::create_directory(alm.File("270107.EVT"));
    std::error_code linked;
    fs::create_symlink(alm.File("270101.EVT"), alm.File("270108.EVT"), linked);
    TailLimits limits;
    limits.maxLine = 64;
    std::vector<std::string> told;
    const std::vector<DayFileTail> tails = UnterminatedTails(alm.path(), limits, &told);
    ASSERT_EQ(2u, tails.size());
    EXPECT_EQ("270102.EVT", tails[0].name) << "the newest first";
    EXPECT_EQ(0u, tails[0].offset);
    EXPECT_EQ("one line, cut", tails[0].bytes);
    EXPECT_EQ("270101.EVT", tails[1].name);
    EXPECT_EQ(9u, tails[1].offset);
    EXPECT_EQ("the day's last record, cut", tails[1].bytes);
    ASSERT_EQ(1u, told.size());
    EXPECT_NE(std::string::npos, told[0].find("270106.EVT")) << told[0];
    EXPECT_NE(std::string::npos, told[0].find("longer than 64 bytes")) << told[0];
}

TEST(Tails, ADirectoryThatCannotBeListedIsNamed) {
    testutil::TempDir scratch;
    std::vector<std::string> told;
    EXPECT_TRUE(UnterminatedTails(scratch.File("none"), TailLimits{}, &told).empty());
    ASSERT_EQ(1u, told.size());
    EXPECT_NE(std::string::npos, told[0].find(scratch.File("none"))) << told[0];
}

}  // namespace
