// The retention period from the alarm configuration file, over real files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "logfiles/retention.h"
#include "support/mbtext.h"
#include "tests/support/message_fixtures.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

using testutil::ScopedEnv;
using testutil::TempDir;

// Writes small ALARM.INI files into a temporary directory and checks the number that comes back
// from the retention lookup, then does the same for the general integer lookup and the blank
// stripping. The fixture points TARVO_LOCPATH at its own directory, so RetentionDays, which takes
// no path, reads the file that WithFile has just written. An expected 30 stands for the default,
// and accepted values differ from 30 so that the two cannot be confused.
class Retention : public ::testing::Test {
  protected:
    int16_t WithFile(const std::string& content) {
        testutil::WriteFile(dir_.File("ALARM.INI"), content);
        return RetentionDays();
    }

    TempDir dir_;
    // Must stay declared after dir_: its initializer uses the directory's path, and members are
    // built in declaration order and destroyed in reverse.
    ScopedEnv locpath_{"TARVO_LOCPATH", dir_.path().c_str()};
};

// The value is cut to 16 bits before the range check: 65546 is 65536 + 10 and gives 10, while 366
// survives the cut, exceeds 365 and gives 30.
TEST_F(Retention, KeyLineUnderTheHeader) {
    struct Case {
        const char* header;
        const char* keyLine;
        int16_t days;
    } cases[] = {
        {"[FILE]", "file_live_days=365", 365},
        {"[FILE]", "file_live_days=366", 30},
        {"[FILE]", "file_live_days=0", 30},
        {"[FILE]", "file_live_days=-7", 30},
        {"[FILE]", " file_live\t_days = 1 4\t", 14},
        {"[file]", "FILE_LIVE_DAYS=14", 14},
        {"[FILE]", "file_live_days=12days", 12},
        {"[FILE]", "file_live_days=abc", 30},
        {"[FILE]", "file_live_days=65546", 10},  // the low 16 bits
        {"[FILE]", "file_live_days=14 ; two weeks", 30},
        {"[FILE]", "file_live_days=1\r", 1},       // a CR of a CR LF line stays and is harmless
        {"[ F I L E ]", "file_live_days=21", 21},  // blanks go before the header is read
        {"xx[FILE]yy", "file_live_days=22", 22},   // text around the brackets plays no part
        {"[FILE]", "other_key=5", 30},
        {"[FILE]", "file_live_days", 30},
        {"[FILES]", "file_live_days=14", 30},
    };
    // Each case overwrites the same ALARM.INI, so a stale answer from the case before would fail
    // here too.
    for (const Case& c : cases) {
        std::string content = std::string(c.header) + "\n" + c.keyLine + "\n";
        EXPECT_EQ(c.days, WithFile(content)) << c.header << " / " << c.keyLine;
    }
}

TEST_F(Retention, LinesAroundTheSection) {
    // With 99 characters and the terminating null the buffer is full, so the next read starts
    // exactly at "file_live_days=14" and finds a key line.
    std::string longKey(99, 'x');  // fills the line buffer: the rest is a line of its own
    struct Case {
        const char* what;
        std::string content;
        int16_t days;
    } cases[] = {
        {"key line before the header only", "file_live_days=14\n[FILE]\n", 30},
        {"a later header does not end the section", "[FILE]\n[OTHER]\nfile_live_days=14\n", 14},
        {"the first of two key lines counts", "[FILE]\nfile_live_days=7\nfile_live_days=9\n", 7},
        {"a header without ] ends the lookup", "[FILE\n[FILE]\nfile_live_days=14\n", 30},
        {"a header without ] after the section is a key line", "[FILE]\n[FILE\nfile_live_days=15\n",
         15},
        {"the header line is not a key line", "[FILE]file_live_days=14\n", 30},
        {"a long line is split", "[FILE]\n" + longKey + "file_live_days=14\n", 14},
        {"no section", "file_live_days=14\n", 30},
        {"empty file", "", 30},
        {"key line at the end without a line feed", "[FILE]\nfile_live_days=40", 40},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.days, WithFile(c.content)) << c.what;
    }
}

TEST_F(Retention, MalformedHeaderShowsNothingAndWaitsForNobody) {
    testutil::ScopedTables tables;  // the message fetch may overlay the built-in tables
    testutil::ScopedSlots slots;
    // Set up before the lookup, so that a box raised during it is recorded.
    testutil::BoxRecorder boxes;
    testutil::ScopedEnv nls("TARVO_NLSPATH", dir_.path().c_str());
    EXPECT_EQ(30, WithFile("[FILE\n[FILE]\nfile_live_days=14\n"));
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(Retention, DefaultWithoutAFileToRead) {
    EXPECT_EQ(30, RetentionDays()) << "no ALARM.INI in the directory";
    {
        ScopedEnv unset("TARVO_LOCPATH", nullptr);
        // The file holds a valid 5, so getting 30 proves that it was not read.
        testutil::WriteFile(dir_.File("ALARM.INI"), "[FILE]\nfile_live_days=5\n");
        EXPECT_EQ(30, RetentionDays()) << "no LOCPATH";
    }
    std::string tooLong(300, 'd');
    ScopedEnv longPath("TARVO_LOCPATH", tooLong.c_str());
    EXPECT_EQ(30, RetentionDays()) << "a path that does not fit";
}

TEST_F(Retention, ChangeTakesEffectAtTheNextLookup) {
    EXPECT_EQ(10, WithFile("[FILE]\nfile_live_days=10\n"));
    // Both contents have the same length, so the file size alone cannot reveal the change.
    EXPECT_EQ(11, WithFile("[FILE]\nfile_live_days=11\n"));
}

TEST(IniGetInt, DefaultAndOtherSections) {
    TempDir dir;
    std::string path = dir.File("plant.ini");
    testutil::WriteFile(path, "[PUMPS]\ncount=-4\n");
    // A negative number comes back unchanged here, whereas RetentionDays turns -7 into 30: the
    // range check is not part of IniGetInt.
    EXPECT_EQ(-4, IniGetInt("count", "pumps", 99, path.c_str()));
    EXPECT_EQ(99, IniGetInt("missing", "pumps", 99, path.c_str()));
    EXPECT_EQ(-1, IniGetInt("count", "pumps", -1, dir.File("absent.ini").c_str()));
}

TEST(StripBlanks, DropsBlanksAndEndsAtTheLineFeed) {
    struct Case {
        int codePage;
        const char* line;
        const char* stripped;
    } cases[] = {
        {1252, " a b\tc \n", "abc"},
        {1252, "a\r\nb", "a\r"},
        {1252, "", ""},
        {932, " \x82\xa0 x", "\x82\xa0x"},   // a double-byte character after a blank
        {932, "\x81\x20 y\t", "\x81\x20y"},  // a trail byte that looks like a space
        {65001, " \xc3\xa9 \xe2\x82\xac\t\n", "\xc3\xa9\xe2\x82\xac"},
    };
    for (const Case& c : cases) {
        // The code page is shared state that decides which bytes belong together: under 932, 0x81
        // leads a pair, so the 0x20 after it is kept. It is put back after each case.
        int previous = MbSelectCodePage(c.codePage);
        // StripBlanks edits its argument in place, so it needs a writable copy of the literal.
        char line[64];
        std::strncpy(line, c.line, sizeof line - 1);
        line[sizeof line - 1] = '\0';
        StripBlanks(line);
        EXPECT_STREQ(c.stripped, line) << "code page " << c.codePage << ": " << c.line;
        MbSelectCodePage(previous);
    }
    // A null line must be accepted; returning without a crash is the whole check.
    StripBlanks(nullptr);
}

}  // namespace
