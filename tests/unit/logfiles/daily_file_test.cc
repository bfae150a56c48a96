// The day's log file: its name, the append sequence around it, midnight, failed opens.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>

#include <cerrno>
#endif

#include "eventlog/logger_state.h"
#include "logfiles/daily_file.h"
#include "logfiles/find.h"
#include "os/os.h"
#include "os/seams.h"
#include "support/mbtext.h"
#include "support/path.h"
#include "tests/support/steered_clock.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

using testutil::ScopedEnv;
using testutil::TempDir;

// Sets just the three date fields and leaves the rest of the record zero. The casts narrow to the
// 16-bit fields, which hold the values used here.
TimeRecord Date(int year, int month, int day) {
    TimeRecord record{};
    record.year = static_cast<int16_t>(year);
    record.month = static_cast<int16_t>(month);
    record.day = static_cast<int16_t>(day);
    return record;
}

// The name is two digits each of year, month and day, zero-padded: 5 January 2000 gives 000105. A
// separator is put in only when the directory does not end in one already, and a null directory
// gives the bare file name.
TEST(ComposeDatedPath, NamesOfTheDaysFiles) {
    struct Case {
        PathStyle style;
        TimeRecord date;
        const char* directory;
        const char* path;
    } cases[] = {
        {PathStyle::kWindows, Date(2024, 3, 31), "E:\\PLANT\\ALM", "E:\\PLANT\\ALM\\240331.EVT"},
        {PathStyle::kWindows, Date(2000, 1, 5), "E:\\PLANT\\ALM\\", "E:\\PLANT\\ALM\\000105.EVT"},
        {PathStyle::kWindows, Date(2009, 12, 1), nullptr, "091201.EVT"},
        {PathStyle::kPosix, Date(2024, 3, 31), "/var/plant/alm", "/var/plant/alm/240331.EVT"},
        {PathStyle::kPosix, Date(2000, 1, 5), "/var/plant/alm/", "/var/plant/alm/000105.EVT"},
        {PathStyle::kPosix, Date(2009, 12, 1), nullptr, "091201.EVT"},
    };
    // The style is passed in, so both platforms' separators are tested wherever the test runs.
    for (const Case& c : cases) {
        char path[260];
        EXPECT_EQ(0, ComposeDatedPathStyled(c.style, path, c.directory, "", "EVT", c.date, 260));
        EXPECT_STREQ(c.path, path);
    }
    char path[260];
    // 255 characters, a separator and the ten of "240331.EVT" make 266, more than the buffer's
    // 260. The call then returns 1301 and leaves an empty string, not a shortened path.
    std::string tooLong(255, 'd');
    EXPECT_EQ(1301, ComposeDatedPath(path, tooLong.c_str(), "", "EVT", Date(2024, 3, 31), 260));
    EXPECT_STREQ("", path);
    EXPECT_EQ(0, ComposeDatedPathStyled(PathStyle::kPosix, path, "/a", "B", "ALM",
                                        Date(2024, 2, 28), 260));
    EXPECT_STREQ("/a/240228B.ALM", path) << "the tail follows the date digits";
}

// Runs the daily-file functions against a directory of the test's own and a date the test sets.
// The functions share the global dayFileState, so the tests look there for the open file and its
// name.
class DailyFile : public ::testing::Test {
  protected:
    // The hour defaults to noon, so a test that cares only for the date stays well away from
    // midnight.
    void SetToday(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
        clock_.Set(year, month, day, hour, minute, second);
    }

    // One write sequence as records and banners run it, and the retention pass it finds due.
    void Append(const std::string& text) {
        OpenDailyLogFile(testutil::ClockNow());
        WriteLogText(text.data(), static_cast<uint32_t>(text.size()));
        CloseLogFile();
        // The pass runs after the close, so the day's file is no longer open while old files are
        // looked up and deleted.
        RunDuePurgePass(FindDuePurgePass());
    }

    testutil::SteeredClock clock_;
    TempDir dir_;
    // Reads dir_.path() while it is constructed, so dir_ must stay declared above it. Members are
    // destroyed in reverse order, so this one also goes before the directory does.
    ScopedEnv almpath_{"TARVO_ALMPATH", dir_.path().c_str()};
    ScopedEnv locpath_{"TARVO_LOCPATH", nullptr};
};

// One second of clock time separates the two sequences. The name must come from the time given to
// each open, or the second text would land in 240331.EVT as well.
TEST_F(DailyFile, RecordsOnEitherSideOfMidnightLandInTwoFiles) {
    SetToday(2024, 3, 31, 23, 59, 59);
    Append("before midnight\r\n");
    SetToday(2024, 4, 1, 0, 0, 0);
    Append("after midnight\r\n");
    EXPECT_EQ("before midnight\r\n", testutil::ReadFile(dir_.File("240331.EVT")));
    EXPECT_EQ("after midnight\r\n", testutil::ReadFile(dir_.File("240401.EVT")));
    EXPECT_EQ(nullptr, dayFileState.logFile);
}

TEST_F(DailyFile, ExistingFileIsAppendedToNeverTruncated) {
    SetToday(2024, 3, 31);
    testutil::WriteFile(dir_.File("240331.EVT"), "earlier\r\n");
    Append("one\r\n");
    Append("two");
    // "two" has no line end and none is added: a sequence puts exactly its own bytes behind what
    // the file held.
    EXPECT_EQ("earlier\r\none\r\ntwo", testutil::ReadFile(dir_.File("240331.EVT")));
}

TEST_F(DailyFile, FailedOpenWritesNothingAndIsTriedAgain) {
    SetToday(2024, 3, 31);
    std::string missing = dir_.File("not-yet");
    // Overrides the fixture's setting for this test only, with a directory that does not exist
    // yet.
    ScopedEnv alm("TARVO_ALMPATH", missing.c_str());
    OpenDailyLogFile(testutil::ClockNow());
    EXPECT_EQ(nullptr, dayFileState.logFile);
    // After a failed open there is no file, yet callers still run the write and the close, so both
    // must cope with a null logFile.
    WriteLogText("lost", 4);
    CloseLogFile();
    // The failed sequence must not have made the directory itself.
    EXPECT_FALSE(testutil::FileExists(missing));

    // Nothing but the directory has changed since the failure, so this passes only if the next
    // sequence tries the open again instead of remembering that it failed.
    std::filesystem::create_directory(missing);
    Append("found");
    EXPECT_EQ("found", testutil::ReadFile(dir_.File("not-yet") + "/240331.EVT"));
}

// The pieces of a sequence go to the file together at its close: a file that vanished before
// then takes none of them, and the sequence tells why.
TEST_F(DailyFile, ASequenceWhoseFileVanishedBeforeItsCloseWritesNothing) {
    SetToday(2024, 3, 31);
    // Creates the file with known content, so that later bytes would show.
    Append("kept");
    OpenDailyLogFile(testutil::ClockNow());
    ASSERT_NE(nullptr, dayFileState.logFile);
    WriteLogText("lost ", 5);
    std::string path = dayFileState.logFileName;
    // With an error code the rename reports a refusal instead of throwing, and the test can skip
    // on systems that do not let an open file be renamed.
    std::error_code error;
    std::filesystem::rename(path, path + ".moved", error);
    if (error) {
        // Ends the open sequence before skipping; otherwise the global state would carry an open
        // file into the next test.
        CloseLogFile();
        GTEST_SKIP() << "an open file cannot vanish here: " << error.message();
    }
    WriteLogText("and lost", 8);
    CloseLogFile();
    // The descriptor still leads to the moved file, so a write through it would show up here. The
    // next check makes sure that no new file was made under the old name either.
    EXPECT_EQ("kept", testutil::ReadFile(path + ".moved"));
    EXPECT_FALSE(testutil::FileExists(path));
    EXPECT_EQ(0, LastDayFileOutcome().written);
    EXPECT_EQ(nullptr, dayFileState.logFile);
}

// A banner's nine pieces reach the file in one append, and a sequence longer than what is held
// for it still lands whole, in order.
TEST_F(DailyFile, ASequencesPiecesReachTheFileTogetherAtItsClose) {
    SetToday(2024, 3, 31);
    Append("first");
    OpenDailyLogFile(testutil::ClockNow());
    ASSERT_NE(nullptr, dayFileState.logFile);
    const std::string path = dayFileState.logFileName;
    WriteLogText(" one", 4);
    WriteLogText(" two", 4);
    EXPECT_EQ("first", testutil::ReadFile(path)) << "nothing goes before the close";
    // One and a half times the holding buffer, so this piece cannot fit even if the buffer were
    // empty. The eight bytes already held must still reach the file ahead of it.
    const std::string longPiece(3 * sizeof dayFileState.pending / 2, 'x');
    WriteLogText(longPiece.data(), static_cast<uint32_t>(longPiece.size()));
    WriteLogText(" end", 4);
    CloseLogFile();
    EXPECT_EQ("first one two" + longPiece + " end", testutil::ReadFile(path));
    EXPECT_NE(0, LastDayFileOutcome().written);
}

#ifndef _WIN32
// A send that the file refuses (here: past the process's file size limit) is noted with the
// system's error and leaves no piece of the record; once the file takes writes again, the next
// sequence lands whole.
TEST_F(DailyFile, ASendTheFileRefusesIsNotedAndTheNextOneLandsWhole) {
    SetToday(2024, 3, 31);
    Append("kept\r\n");
    const std::string path = dayFileState.logFileName;
    rlimit before{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &before));
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG,
    // which is the error the test looks for.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    limited.rlim_cur = 6;  // the file's size: no byte more
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limited));
    Append("refused\r\n");
    // Taken before the next sequence, whose own outcome replaces this one.
    const DayFileOutcome refused = LastDayFileOutcome();
    // The limit holds for every file the process writes, so it is lifted before any check can fail
    // and print.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(0, refused.written);
    EXPECT_EQ(static_cast<uint32_t>(EFBIG), refused.osError);
    EXPECT_EQ("kept\r\n", testutil::ReadFile(path));
    Append("again\r\n");
    EXPECT_NE(0, LastDayFileOutcome().written);
    EXPECT_EQ("kept\r\nagain\r\n", testutil::ReadFile(path));
}
#endif

TEST_F(DailyFile, UnsetAlarmPathMeansTheCurrentDirectory) {
    SetToday(2009, 12, 1);
    ScopedEnv unset("TARVO_ALMPATH", nullptr);
    // The current directory belongs to the whole process, so it is put back right after the
    // append, before the checks.
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    Append("here");
    std::filesystem::current_path(previous);
    EXPECT_STREQ("091201.EVT", dayFileState.logFileName);
    EXPECT_EQ("here", testutil::ReadFile(dir_.File("091201.EVT")));
}

// The name is remembered between sequences and made again only when an input changed: every
// change of the directory, the day or the code page must show in the next name.
TEST_F(DailyFile, TheNameFollowsEveryChangeOfItsInputs) {
    const std::string other = dir_.File("other");
    std::filesystem::create_directory(other);
    // Under a double-byte code page "\x81/" is one character, so no separator ends the text.
    const std::string lead = dir_.File("lead\x81/");
    // 250 characters, two separators and the ten-character file name make 262 even before the
    // temporary directory's own path is counted.
    const std::string tooLong = dir_.path() + "/" + std::string(250, 'd');
    // Neighbouring steps differ in at most one input, apart from the repeated step, which differs
    // in none. A name kept from the step before therefore shows up as a mismatch at the input that
    // was overlooked.
    struct Step {
        const char* what;
        const std::string* directory;
        int day;
        int codePage;
    } steps[] = {
        {"first", &dir_.path(), 31, 1252},
        {"same inputs", &dir_.path(), 31, 1252},
        {"another directory", &other, 31, 1252},
        {"back again", &dir_.path(), 31, 1252},
        {"the next day", &dir_.path(), 30, 1252},
        {"too long", &tooLong, 30, 1252},
        {"back from too long", &dir_.path(), 30, 1252},
        {"single-byte code page", &lead, 30, 1252},
        {"double-byte code page", &lead, 30, 932},
        {"single-byte again", &lead, 30, 1252},
    };
    for (const Step& step : steps) {
        SetToday(2024, 3, step.day);
        ScopedEnv alm("TARVO_ALMPATH", step.directory->c_str());
        // Selected before the open and put back only after the expected name is composed, so both
        // names are made under the same code page.
        const int previous = MbSelectCodePage(step.codePage);
        OpenDailyLogFile(testutil::ClockNow());
        CloseLogFile();
        // Composed afresh for each step, without the remembered name, which makes it a fair
        // measure for the one in dayFileState.
        char expected[kPathSize];
        ComposeDatedPath(expected, step.directory->c_str(), "", "EVT", Date(2024, 3, step.day),
                         kPathSize);
        MbSelectCodePage(previous);
        EXPECT_STREQ(expected, dayFileState.logFileName) << step.what;
    }
}

TEST_F(DailyFile, PathTooLongLeavesTheNameEmpty) {
    SetToday(2024, 3, 31);
    std::string tooLong = dir_.path() + "/" + std::string(250, 'd');
    ScopedEnv alm("TARVO_ALMPATH", tooLong.c_str());
    Append("nowhere");
    // An empty name, not a shortened one: a cut path could name some other file.
    EXPECT_STREQ("", dayFileState.logFileName);
}

std::vector<std::string> lookups;
FindFirstFn realFindFirst = nullptr;
// Keeps only the part behind the last separator, since the temporary directory's path is of no
// interest to the test, and then passes the whole pattern on to the real lookup.
OsHandle RecordingFindFirst(const char* pattern, OsFindMatch* match) {
    std::string text(pattern);
    size_t slash = text.find_last_of("/\\");
    lookups.push_back(slash == std::string::npos ? text : text.substr(slash + 1));
    return realFindFirst(pattern, match);
}

TEST_F(DailyFile, RetentionPassStartsTheConfiguredDaysBack) {
    SetToday(2024, 3, 31);
    ScopedEnv loc("TARVO_LOCPATH", dir_.path().c_str());
    testutil::WriteFile(dir_.File("ALARM.INI"), "[FILE]\nfile_live_days=7\n");
    // A stamp of the start date: the pass then looks up that one day only.
    testutil::WriteFile(dir_.File("EvtStamp.del"), testutil::StampBytes(22, 3, 2024, 0));
    // These two files lie on either side of the limit: 31 March minus 9 days is 22 March, which
    // must go, while 23 March is the oldest day kept.
    testutil::WriteFile(dir_.File("240322.ALM"), "expired");
    testutil::WriteFile(dir_.File("240323.ALM"), "kept");
    lookups.clear();
    // The real lookup must be stored before Append runs, because the recording function calls
    // through it.
    realFindFirst = SeamSetFindFirst(RecordingFindFirst);
    Append("record");
    SeamSetFindFirst(nullptr);
    // Retention 7: the purge gets 8 days and starts at today minus 9 days.
    EXPECT_EQ((std::vector<std::string>{"240322*.A*", "240322*.A*"}), lookups);
    EXPECT_FALSE(testutil::FileExists(dir_.File("240322.ALM")));
    EXPECT_TRUE(testutil::FileExists(dir_.File("240323.ALM")));
    EXPECT_EQ("record", testutil::ReadFile(dir_.File("240331.EVT")));
}

TEST_F(DailyFile, SymbolicLinkInPlaceOfTheDaysFileIsNotFollowed) {
    SetToday(2024, 3, 31);
    std::string outside = dir_.File("outside.txt");
    testutil::WriteFile(outside, "untouched");
    // Making a link may need rights that the user lacks; the error code turns that into a skip
    // instead of an exception.
    std::error_code error;
    std::filesystem::create_symlink(outside, dir_.File("240331.EVT"), error);
    if (error) {
        GTEST_SKIP() << "symbolic links cannot be made here: " << error.message();
    }
    Append("must not land outside");
    // Had the open followed the link, the text would have been appended to this file.
    EXPECT_EQ("untouched", testutil::ReadFile(outside));
}

}  // namespace
