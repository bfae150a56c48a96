// The logger when everything around it fails: a file-size limit and a full file system, an
// alarm directory that is missing, read-only, too long or hostile, an unreadable alarm
// configuration file, a damaged stamp, a lock holder killed at the points where it matters,
// midnight under load, and event texts that are anything but plain. Every case states what
// survived; the lines "FIGURE: ..." are the figures that docs/RELIABILITY.md quotes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "eventlog/file_outage.h"
#include "eventlog/logger_state.h"
#include "eventlog/tarvo_eventlog.h"
#include "logfiles/daily_file.h"
#include "logfiles/find.h"
#include "logfiles/purge.h"
#include "logfiles/retention.h"
#include "os/os.h"
#include "os/seams.h"
#include "services/event_log.h"
#include "services/services.h"
#include "support/mbtext.h"
#include "support/timerec.h"
#include "tests/support/faults.h"
#include "tests/support/logger_fixture.h"
#include "tests/support/record_check.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

using testutil::StampBytes;

namespace fs = std::filesystem;
using testutil::Child;
using testutil::ScopedEnv;
using testutil::TempDir;

// The console reports of the purge, of a process in the foreground of its console; no report
// waits for a key.
std::vector<std::string> consoleReports;
// SetUp puts this in the console's place. The tests compare the whole list, so a report too many
// fails them just as a missing one does.
int RecordingPuts(const char* text) {
    consoleReports.emplace_back(text);
    return 0;
}
// Answers at once; a report that waits for a key would otherwise hold up the test run.
int NoKeyWait() {
    return 'x';
}
int InTheForeground() {
    return 1;
}
// Both have to go together: the purge remembers what it showed within the last minute, and since
// the fixture's clock stands still, a later case would otherwise miss its report.
void ClearReports() {
    consoleReports.clear();
    ForgetCleanupReportsShown();
}

// Gives 1 when the record reached the day's file whole and 0 when it did not; the cases below rest
// on this result as much as on the file's content.
int Log(const char* text) {
    return TarvoEventLog(100, 0, 0, nullptr, text, static_cast<const char*>(nullptr));
}

// The record the fixture's clock, locale and program name give a text.
std::string RecordOf(const std::string& text) {
    // The part before the text is 32 bytes long. The first line break ends the text and the second
    // ends the record, so a record with one text is 36 bytes longer than the text.
    return "05.03.24 09:05:00 [PUMPCTL.EXE] " + text + "\r\n\r\n";
}

bool IsPosix() {
    return OsNativePathStyle() == PathStyle::kPosix;
}

std::set<std::string> Listing(const std::string& directory) {
    std::set<std::string> names;
    // With the error code, a directory that cannot be opened gives an empty set instead of an
    // exception.
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The search goes on one byte after each hit, so overlapping pieces count too: "aa" is found twice
// in "aaa".
size_t Count(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

// The flush sends the line out at once, so that it is not lost with the buffer if a later case
// ends the process.
void Figure(const std::string& text) {
    std::printf("FIGURE: %s\n", text.c_str());
    std::fflush(stdout);
}

// Adds the purge's console to the logger's fixture. The seams are set after the base is ready and
// are given back before the base is taken down, so no other test inherits the recording functions.
class Faults : public testutil::LoggerFixture {
  protected:
    void SetUp() override {
        LoggerFixture::SetUp();
        ClearReports();
        SeamSetConsolePuts(RecordingPuts);
        SeamSetConsoleGetch(NoKeyWait);
        SeamSetConsoleInForeground(InTheForeground);
    }
    void TearDown() override {
        SeamSetConsolePuts(nullptr);
        SeamSetConsoleGetch(nullptr);
        SeamSetConsoleInForeground(nullptr);
        LoggerFixture::TearDown();
    }
};

// ---- Disk full and write errors --------------------------------------------------------------

// In the child: a record cut by the limit, one that finds no room at all, then room again.
// The first two did not reach the file whole, and say so.
int LogAcrossTheLimit() {
    // Each step has its own code, because the parent learns nothing from the child but its result:
    // 10 for the cut record, 11 for the one without room, 12 for the one after the limit.
    if (Log("CUT-BY-THE-FILE-SIZE-LIMIT") != 0) {
        return 10;
    }
    if (Log("NO-ROOM-AT-ALL") != 0) {
        return 11;
    }
    // The limit is lifted in the same process, so the third record shows that the logger recovers
    // without a restart.
    testutil::LiftFileSizeLimit();
    if (Log("AFTER-THE-LIMIT") != 1) {
        return 12;
    }
    return 0;
}

TEST_F(Faults, FileSizeLimitCutsOneRecordAndTheNextAfterIsWhole) {
    if (!IsPosix()) {
        GTEST_SKIP() << "a file-size limit is a POSIX resource limit";
    }
    // This record fixes the size from which the limit is counted: 32 + 16 + 4 = 52 bytes, so the
    // limit is 72 and the next record, of 62 bytes, can only be written in part.
    ASSERT_EQ(1, Log("BEFORE-THE-LIMIT"));
    const std::string before = DaysFile();
    ASSERT_EQ(RecordOf("BEFORE-THE-LIMIT"), before);
    // Room for 20 bytes of the next record.
    int status = testutil::RunWithFileSizeLimit(before.size() + 20, LogAcrossTheLimit);
    // This result has to be told apart first, since it means that the child's steps were not run
    // and not that one of them failed.
    if (status == testutil::kFaultUnavailable) {
        GTEST_SKIP() << "no file-size limit here";
    }
    ASSERT_EQ(0, status) << "a record that missed the file returned 1, or one written did not";
    const std::string after = DaysFile();
    // Twenty bytes end inside the program's name: "05.03.24 09:05:00 [P". The logger neither
    // removes such a piece nor ends its line, so the next whole record follows directly behind it.
    const std::string cut = RecordOf("CUT-BY-THE-FILE-SIZE-LIMIT").substr(0, 20);
    EXPECT_EQ(before + cut + RecordOf("AFTER-THE-LIMIT"), after)
        << "the cut record keeps what fitted, the one without room left nothing, the next "
           "after the limit is whole";
    Figure("file-size limit: 1 record cut at the limit, 1 lost without room, the next whole");
}

TEST_F(Faults, FullFileSystemLosesRecordsUntilSpaceReturnsThenTheNextIsWhole) {
    if (!IsPosix()) {
        GTEST_SKIP() << "a small file system is mounted with POSIX means";
    }
    const std::string mountPoint = dir_.File("small");
    fs::create_directory(mountPoint);
    if (!testutil::MountSmallFileSystem(mountPoint, 64 * 1024)) {
        GTEST_SKIP() << "cannot mount a small file system here (needs the superuser)";
    }
    // Unmounts in its destructor, so that a failed ASSERT, which leaves the test early, does not
    // leave the file system mounted in the fixture's directory.
    struct Unmount {
        std::string path;
        ~Unmount() { testutil::UnmountFileSystem(path); }
    } unmount{mountPoint};
    // Takes the place of the fixture's alarm directory until the test ends. It is declared after
    // the unmount guard, so it is undone before the file system goes away.
    ScopedEnv almpath("TARVO_ALMPATH", mountPoint.c_str());
    const std::string daysFile = (fs::path(mountPoint) / "240305.EVT").string();
    EXPECT_EQ(1, Log("BEFORE-THE-DISK-FILLED"));

    // Fill the file system up to its last byte.
    const std::string filler = (fs::path(mountPoint) / "filler").string();
    {
        std::FILE* file = std::fopen(filler.c_str(), "wb");
        ASSERT_NE(nullptr, file);
        std::vector<char> block(4096, 'f');
        // The flush after each block makes the file system take it now. Without it a block could
        // sit in the stream's buffer and the loop would learn of the full disk too late.
        while (std::fwrite(block.data(), 1, block.size(), file) == block.size() &&
               std::fflush(file) == 0) {
        }
        std::fclose(file);
        // A block of 4096 bytes fails while up to 4095 bytes may still be free. Single bytes, each
        // flushed, use up what is left.
        std::FILE* rest = std::fopen(filler.c_str(), "ab");
        while (rest != nullptr && std::fputc('f', rest) != EOF && std::fflush(rest) == 0) {
        }
        if (rest != nullptr) {
            std::fclose(rest);
        }
    }
    // Records go on being logged; the last page of the day's file still takes some of them.
    constexpr int kWhileFull = 200;
    // Sums the results of 0 and 1, so it ends as the number of records that the logger claims to
    // have written. It is compared with the number found in the file further down.
    int returned = 0;
    for (int i = 0; i < kWhileFull; ++i) {
        returned += Log(("WHILE-FULL-" + std::to_string(i)).c_str());
    }
    // Read before space returns, so that the later content can be compared with exactly what the
    // full disk had taken.
    const std::string full = testutil::ReadFile(daysFile);
    ASSERT_EQ(1u, reports.size()) << "one report when the records stopped reaching the file";
    EXPECT_EQ(kFileOutageEvent, reports[0].eventId);
    EXPECT_NE(std::string::npos, reports[0].texts[0].find(daysFile)) << reports[0].texts[0];
    EXPECT_NE(std::string::npos, reports[0].texts[0].find("No space left on device"))
        << reports[0].texts[0];

    fs::remove(filler);
    EXPECT_EQ(1, Log("AFTER-SPACE-RETURNED"));
    ASSERT_EQ(2u, reports.size()) << "one more when they reach it again";
    EXPECT_EQ(kFileRecoveredEvent, reports[1].eventId);
    const std::string after = testutil::ReadFile(daysFile);

    // Searching backwards from position 0 can only match at the start, so this tests that the file
    // begins with the first record.
    ASSERT_EQ(0u, after.rfind(RecordOf("BEFORE-THE-DISK-FILLED"), 0)) << after.substr(0, 80);
    EXPECT_EQ(full + RecordOf("AFTER-SPACE-RETURNED"), after)
        << "the first record after space returned is whole, right behind what was written";
    // What the full disk took: whole records in their order, then at most one cut one.
    size_t position = RecordOf("BEFORE-THE-DISK-FILLED").size();
    int whole = 0;
    // Walks through the records in the order they were logged and stops at the first that is not
    // there whole. The line breaks at a record's end keep WHILE-FULL-1 from matching the start of
    // WHILE-FULL-10.
    while (whole < kWhileFull) {
        std::string next = RecordOf("WHILE-FULL-" + std::to_string(whole));
        if (full.compare(position, next.size(), next) != 0) {
            break;
        }
        position += next.size();
        ++whole;
    }
    // What follows the last whole record is empty or the beginning of the next one. A later record
    // written after a cut one would show up here and fail the comparison.
    std::string rest = full.substr(position);
    std::string cutCandidate = RecordOf("WHILE-FULL-" + std::to_string(whole));
    EXPECT_TRUE(rest.empty() || cutCandidate.compare(0, rest.size(), rest) == 0)
        << "after the whole records only the start of the next one: " << rest;
    EXPECT_LT(whole, kWhileFull) << "the file system did fill up";
    // Ties the results to the file: a call that returned 1 for a cut or lost record would make the
    // sum larger than the number of whole records.
    EXPECT_EQ(whole, returned) << "1 for each record written whole, 0 for each that was not";
    // The three numbers add up to the 200 records logged. With 90 whole and a cut piece behind
    // them, for example, the line says 90 written, 1 cut and 109 lost.
    Figure("full file system (64 KiB tmpfs): " + std::to_string(whole) + " of " +
           std::to_string(kWhileFull) + " records written whole while full, " +
           std::to_string(rest.empty() ? 0 : 1) + " cut, " +
           std::to_string(kWhileFull - whole - (rest.empty() ? 0 : 1)) +
           " lost; the next after space returned whole");
}

// ---- An unusable alarm directory ------------------------------------------------------------

TEST_F(Faults, UnusableAlarmDirectoryWritesNothingAndRecordsResumeWhenFixed) {
    struct Case {
        const char* what;
        std::string almpath;
        bool makeFile;      // a regular file in the directory's place
        std::string shown;  // the path that the outage's report names
        std::string why;    // and what it says of the cause
    };
    // The last part alone has 270 bytes, so the path exceeds the logger's 260 wherever the
    // temporary directory lies.
    const std::string longPath = dir_.path() + "/" + std::string(270, 'L');
    // The system's own words for the cause, where it has one.
    auto message = [](uint32_t posixError, uint32_t windowsError) {
        char* text = nullptr;
        OsFormatSystemMessage(IsPosix() ? posixError : windowsError, &text);
        std::string copy = text != nullptr ? text : "?";
        OsFreeSystemMessage(text);
        // Drops the blanks and line breaks that a system's message may end with. If nothing else
        // is in it, the search gives npos, npos + 1 is 0 and the copy is empty.
        return copy.substr(0, copy.find_last_not_of(" \r\n") + 1);
    };
    const Case cases[] = {
        {"missing", dir_.File("missing"), false,
         (fs::path(dir_.File("missing")) / "240305.EVT").string(), message(ENOENT, 3)},
        // The report shows what fits of the directory.
        {"too long for 260 bytes", longPath, false, longPath.substr(0, 250),
         "does not fit in 260 bytes"},
        {"a file in its place", dir_.File("not-a-directory"), true,
         (fs::path(dir_.File("not-a-directory")) / "240305.EVT").string(), message(ENOTDIR, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearReports();
        if (c.makeFile) {
            testutil::WriteFile(c.almpath, "a file, not a directory");
        }
        reports.clear();
        ForgetCleanupReportsShown();
        // Taken after the case's own file was made, so that anything new in the later listing can
        // only come from the logger.
        const std::set<std::string> before = Listing(dir_.path());
        ScopedEnv almpath("TARVO_ALMPATH", c.almpath.c_str());
        // The record is logged twice because one call could not show that the reports are held
        // back: the second failure must add neither a console line nor an event.
        EXPECT_EQ(0, Log("INTO-AN-UNUSABLE-DIRECTORY"));
        EXPECT_EQ(0, Log("INTO-AN-UNUSABLE-DIRECTORY"));
        EXPECT_EQ(before, Listing(dir_.path())) << "nothing was written anywhere";
        EXPECT_EQ(std::vector<std::string>{"ERROR: cleanup - ce"}, consoleReports)
            << "the purge's report once within the minute";
        ASSERT_EQ(1u, reports.size()) << "one report for the outage, not one a record";
        EXPECT_EQ(kFileOutageEvent, reports[0].eventId);
        EXPECT_EQ(1, reports[0].type);
        EXPECT_NE(std::string::npos, reports[0].texts[0].find(c.shown)) << reports[0].texts[0];
        EXPECT_NE(std::string::npos, reports[0].texts[0].find(c.why)) << reports[0].texts[0];
        if (c.makeFile) {
            // The file in the directory's place must be untouched. It is removed afterwards
            // because the repair needs its name for a directory.
            EXPECT_EQ("a file, not a directory", testutil::ReadFile(c.almpath));
            fs::remove(c.almpath);
        }
        // Fixed: the directory exists, or a usable one is configured.
        std::string fixed = c.almpath.size() < 200 ? c.almpath : dir_.File("fixed");
        // The missing directory and the one replaced by a file are repaired at the configured path
        // itself. The long path cannot be repaired, so that case goes on in a new directory named
        // "fixed".
        fs::create_directory(fixed);
        ScopedEnv repaired("TARVO_ALMPATH", fixed.c_str());
        EXPECT_EQ(1, Log("AFTER-THE-FIX"));
        EXPECT_EQ(1, Log("AFTER-THE-FIX"));
        EXPECT_EQ(RecordOf("AFTER-THE-FIX") + RecordOf("AFTER-THE-FIX"),
                  testutil::ReadFile((fs::path(fixed) / "240305.EVT").string()));
        // The second record after the repair adds no report. The recovery also closes the outage,
        // so the next case begins with a first report of its own.
        ASSERT_EQ(2u, reports.size()) << "and one when the records reach the file again";
        EXPECT_EQ(kFileRecoveredEvent, reports[1].eventId);
        EXPECT_NE(std::string::npos, reports[1].texts[0].find(fixed)) << reports[1].texts[0];
        // Leaves the names free again, so that the next case starts from the same directory
        // content.
        fs::remove_all(fixed);
    }
    Figure(
        "unusable alarm directory (missing, path of 300 bytes, a file in its place): "
        "every call returned 0, nothing written, one report of the outage naming the path and "
        "the cause; records resumed after the fix, with one report that they did");
}

// The result is turned round for use as a child's status: 0 means that the call failed as it
// should, 10 that the record was written after all.
int LogIntoReadOnlyDirectory() {
    return Log("INTO-A-READ-ONLY-DIRECTORY") == 0 ? 0 : 10;
}
int LogIntoWritableDirectory() {
    return Log("INTO-A-READ-ONLY-DIRECTORY") == 1 ? 0 : 10;
}

TEST_F(Faults, ReadOnlyAlarmDirectoryOfAnotherAccount) {
    if (!IsPosix()) {
        GTEST_SKIP() << "a read-only directory does not stop file creation on Windows";
    }
    const std::string readOnly = dir_.File("read-only");
    fs::create_directory(readOnly);
    // The owner keeps every right while others may list and enter the directory but create nothing
    // in it. The logging therefore has to run under another account to meet the refusal.
    fs::permissions(readOnly, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    ScopedEnv almpath("TARVO_ALMPATH", readOnly.c_str());
    int status = testutil::RunAsOtherAccount(LogIntoReadOnlyDirectory);
    if (status == testutil::kFaultUnavailable) {
        GTEST_SKIP() << "no second account to run as here";
    }
    EXPECT_EQ(0, status) << "the call did not return 0";
    EXPECT_TRUE(Listing(readOnly).empty()) << "neither stamp nor day's file was created";
    // Writable again.
    testutil::ShareDirectory(readOnly);
    // The same text is logged again by a new process of that account, so the only thing that
    // changed between the two runs is the directory's permission.
    EXPECT_EQ(0, testutil::RunAsOtherAccount(LogIntoWritableDirectory));
    EXPECT_EQ(RecordOf("INTO-A-READ-ONLY-DIRECTORY"),
              testutil::ReadFile((fs::path(readOnly) / "240305.EVT").string()));
    Figure(
        "read-only alarm directory (another account): call returned 0, nothing written; "
        "records resumed once it was writable");
}

// ---- An unreadable alarm configuration file -------------------------------------------------

int RetentionOfOtherAccount() {
    // The number of days is itself the child's result, which lets the parent tell the default of
    // 30 from the 7 in the file.
    return RetentionDays();
}

TEST_F(Faults, UnreadableAlarmConfigurationGivesTheDefaultAndLoggingGoesOn) {
    const std::string local = dir_.File("loc");
    fs::create_directory(local);
    ScopedEnv locpath("TARVO_LOCPATH", local.c_str());
    const std::string ini = (fs::path(local) / "ALARM.INI").string();

    // A directory in the file's place.
    fs::create_directory(ini);
    // Something exists at the path but cannot be read as a file; the lookup must fall back to 30
    // days and the record must still be written.
    EXPECT_EQ(30, RetentionDays());
    EXPECT_EQ(1, Log("WITH-A-DIRECTORY-AS-ALARM-INI"));
    EXPECT_EQ(RecordOf("WITH-A-DIRECTORY-AS-ALARM-INI"), DaysFile());
    fs::remove(ini);

    // A file that another account may not read.
    testutil::WriteFile(ini, "[FILE]\nfile_live_days=7\n");
    fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write);
    // Both directories on the way are opened to everyone. Otherwise the other account could
    // already fail there, and the result would say nothing about the file's own mode.
    fs::permissions(local, fs::perms::all);
    fs::permissions(dir_.path(), fs::perms::all);
    // Shows that the file is well formed and in use, so that the 30 seen by the other account can
    // only come from the refused read.
    EXPECT_EQ(7, RetentionDays()) << "its owner reads it";
    int status = testutil::RunAsOtherAccount(RetentionOfOtherAccount);
    if (status == testutil::kFaultUnavailable) {
        GTEST_SKIP() << "no second account to run as here";
    }
    EXPECT_EQ(30, status) << "another account cannot read it and gets the default";
    Figure(
        "unreadable ALARM.INI (a directory; mode 0600 for another account): retention 30, "
        "records written");
}

// ---- A damaged stamp --------------------------------------------------------------------------

TEST_F(Faults, DamagedStampEveryWayThePurgeCanMeetIt) {
    // The fixed seed gives the same eight bytes in every run, so a failure with them can be
    // repeated.
    std::mt19937 random(20240305);
    std::string noise;
    for (int i = 0; i < 8; ++i) {
        noise.push_back(static_cast<char>(random() & 0xff));
    }
    // A sound stamp of 2024-02-01. The short and long cases are cut from it or added to it, and
    // the dated cases change one part of it at a time.
    const std::string good = StampBytes(1, 2, 2024, 4);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"short", good.substr(0, 5)},
        {"long", good + std::string(100, 'x')},
        {"day 32", StampBytes(32, 2, 2024, 4)},
        {"day 0", StampBytes(0, 2, 2024, 4)},
        {"day -5", StampBytes(-5, 2, 2024, 4)},
        {"year 0", StampBytes(1, 2, 0, 4)},
        {"year 24", StampBytes(1, 2, 24, 4)},
        {"year -1", StampBytes(1, 2, -1, 4)},
        {"year 32767", StampBytes(1, 2, 32767, 4)},
        {"year -32768", StampBytes(1, 2, -32768, 4)},
        {"month 0", StampBytes(1, 0, 2024, 4)},
        {"month 13", StampBytes(1, 13, 2024, 4)},
        {"random bytes", noise},
    };
    // Thirty-two days before 2024-03-05: five days lead back to 2024-02-29 and 27 more to
    // 2024-02-02. Every case must end with that date in the stamp, whatever it held before.
    const std::string stamp = dir_.File("EvtStamp.del");
    // Today is 2024-03-05 and the retention 30 days: the pass starts at 2024-02-02.
    const std::string expected = StampBytes(2, 2, 2024, 2);
    long mostLookups = 0;
    // These are static because the seam takes a plain function pointer, and only a lambda without
    // captures converts to one.
    static long lookups = 0;
    static FindFirstFn realFindFirst = nullptr;
    // Null restores the real function first, so the exchange that follows returns that one. The
    // counting function then passes each call on to it.
    SeamSetFindFirst(nullptr);
    realFindFirst = SeamSetFindFirst([](const char* pattern, OsFindMatch* match) {
        ++lookups;
        return realFindFirst(pattern, match);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The day's file is removed so that the record of this case stands alone in it and can be
        // compared whole.
        fs::remove(dir_.File("240305.EVT"));
        testutil::WriteFile(stamp, c.bytes);
        ClearReports();
        lookups = 0;
        EXPECT_EQ(1, Log("AFTER-A-DAMAGED-STAMP"));
        EXPECT_EQ(RecordOf("AFTER-A-DAMAGED-STAMP"), DaysFile()) << "the record is written";
        // The message is evaluated only when the expectation fails, and then the list has a first
        // entry to show.
        EXPECT_TRUE(consoleReports.empty()) << consoleReports.front();
        std::string after = testutil::ReadFile(stamp);
        // Eight bytes are the stamp proper. Only they are compared, since the file of the long
        // case begins with a hundred more behind them.
        ASSERT_GE(after.size(), 8u);
        EXPECT_EQ(expected, after.substr(0, 8)) << "the stamp is sound afterwards";
        mostLookups = std::max(mostLookups, lookups);
        // And the next pass is the usual one lookup.
        lookups = 0;
        // The stamp now holds the start date itself, so the pass has a single date to look up.
        // More lookups would mean that the repair had not been kept.
        EXPECT_EQ(1, Log("AND-THE-NEXT"));
        EXPECT_EQ(1, lookups);
    }
    SeamSetFindFirst(nullptr);
    EXPECT_LE(mostLookups, 2000) << "even the walk back to 1900 of a stamp of year 0 ends";
    Figure("damaged stamps (" + std::to_string(std::size(cases)) +
           " kinds): every pass ended (at most " + std::to_string(mostLookups) +
           " lookups), every record written, the stamp sound afterwards");
}

// ---- A hostile alarm directory --------------------------------------------------------------

TEST_F(Faults, LinksPlantedForTheStampAndTheDaysFileAreNeverFollowed) {
    TempDir elsewhere;
    const std::string outside = elsewhere.File("precious.txt");
    // Both links lead to this one file, so its unchanged content answers for the stamp and the
    // day's file together.
    testutil::WriteFile(outside, "not the logger's");
    std::error_code error;
    fs::create_symlink(outside, dir_.File("EvtStamp.del"), error);
    fs::create_symlink(outside, dir_.File("240305.EVT"), error);
    if (error) {
        GTEST_SKIP() << "no symbolic links here: " << error.message();
    }
    if (!IsPosix()) {
        GTEST_SKIP() << "the link refusal is a POSIX guard";
    }
    EXPECT_EQ(0, Log("PAST-THE-LINKS")) << "the record did not reach a day's file";
    EXPECT_EQ("not the logger's", testutil::ReadFile(outside)) << "the outside file is untouched";
    // The stamp's link gives the purge's report, and the day's file's link gives the result of 0:
    // each refusal shows in its own place.
    EXPECT_EQ(std::vector<std::string>{"ERROR: cleanup - ce"}, consoleReports);
    // Once the links are gone, the logger writes its own files again.
    fs::remove(dir_.File("EvtStamp.del"));
    fs::remove(dir_.File("240305.EVT"));
    EXPECT_EQ(1, Log("AFTER-THE-LINKS"));
    EXPECT_EQ(RecordOf("AFTER-THE-LINKS"), DaysFile());
    EXPECT_EQ("not the logger's", testutil::ReadFile(outside));
}

// A plain open of a FIFO for writing waits until someone reads from it. One call to the logger
// meets both FIFOs, so its time covers the purge's open and the record's.
TEST_F(Faults, FifosPlantedForTheStampAndTheDaysFileBlockNothing) {
    if (!testutil::MakeFifo(dir_.File("EvtStamp.del")) ||
        !testutil::MakeFifo(dir_.File("240305.EVT"))) {
        GTEST_SKIP() << "no FIFOs here";
    }
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, Log("PAST-THE-FIFOS")) << "the record did not reach a day's file";
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    EXPECT_LT(took, 1000) << "no open waits for a writer or reader that never comes";
    EXPECT_EQ(std::vector<std::string>{"ERROR: cleanup - ce"}, consoleReports);
}

// A name that led to the day's file may be given to something else between two records: the
// next record must not go there, even where the name's earlier answer would save looking.
TEST_F(Faults, FifoWithAReaderPutInPlaceOfTheDaysFileGetsNoRecord) {
    EXPECT_EQ(1, Log("BEFORE-THE-FIFO"));
    // The second record is there because it may profit from what the logger kept of the first.
    // That kept state is what the change of the name has to overrule.
    EXPECT_EQ(1, Log("BEFORE-THE-FIFO"));
    const std::string day = dir_.File("240305.EVT");
    ASSERT_EQ(RecordOf("BEFORE-THE-FIFO") + RecordOf("BEFORE-THE-FIFO"), DaysFile());
    fs::remove(day);
    if (!testutil::MakeFifo(day)) {
        GTEST_SKIP() << "no FIFOs here";
    }
    // With a reader present an open for writing succeeds at once, so the attempt cannot fail
    // merely for want of one. The record stays out only if the logger looks at what kind of file
    // the name leads to.
    int reader = testutil::OpenFifoReader(day);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(0, Log("INTO-THE-FIFO")) << "the record did not reach a day's file";
    // Anything written would be waiting in the pipe, so it is read before the reader is closed.
    EXPECT_EQ("", testutil::ReadFifo(reader));
    testutil::CloseFifoReader(reader);
    fs::remove(day);
    // A regular file is made at the name again: the refusal is not remembered once its cause is
    // gone.
    EXPECT_EQ(1, Log("AFTER-THE-FIFO"));
    EXPECT_EQ(RecordOf("AFTER-THE-FIFO"), DaysFile());
}

int LogAfterInChild() {
    return Log("AFTER") == 1 ? 0 : 1;
}

// The day's file may stay open from one record to the next: whatever became of it between two
// records (removed, moved away, another file put in its place, the alarm directory itself
// replaced), the next record goes to the file at its name, and the file that was there gets
// nothing more (a second link to it tells). Also when the next record is a forked child's,
// which inherits the parent's descriptor but not what its change watch was told.
TEST_F(Faults, DaysFileRemovedOrReplacedBetweenRecordsTakesTheNextRecordAtItsName) {
    const std::string day = dir_.File("240305.EVT");
    const std::string alarms = dir_.path();
    struct Case {
        const char* what;
        std::function<void()> change;
        // This is expected in front of the new record. Only the case that renames another file
        // over the name has content there; the others start the file anew.
        std::string before;  // what the file at the name holds before the next record
        bool inChild = false;
    } cases[] = {
        {"removed", [&] { fs::remove(day); }, ""},
        {"moved away", [&] { fs::rename(day, alarms + "/240305.OLD"); }, ""},
        {"another file renamed over it",
         [&] {
             // The other file is written under its own name and then renamed. Writing to the day's
             // name directly would change the content of the old file instead of replacing it.
             testutil::WriteFile(alarms + "/other.tmp", "OTHER\r\n");
             fs::rename(alarms + "/other.tmp", day);
         },
         "OTHER\r\n"},
        {"the alarm directory moved away and another made in its place",
         [&] {
             // The day's file goes away with its directory here and nothing about the file's own
             // name within it changes, which a check of the file alone in its old directory would
             // not notice.
             fs::rename(alarms, alarms + ".old");
             fs::create_directory(alarms);
         },
         ""},
        {"moved away, and the next record a forked child's",
         [&] { fs::rename(day, alarms + "/240305.OLD"); }, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir links;
        // Three records give the logger reason to keep the file open before the change.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(1, Log("BEFORE"));
        }
        const std::string held = links.File("held");
        // The second link keeps the old file readable after its name is gone. It lies in a
        // directory of its own, so moving the alarm directory does not take it along.
        fs::create_hard_link(day, held);
        const std::string earlier = testutil::ReadFile(held);
        c.change();
        // Where there is no fork, the last case logs from this process and so repeats the one that
        // only moves the file away.
        if (c.inChild && IsPosix()) {
            EXPECT_EQ(0, testutil::RunForked(LogAfterInChild));
        } else {
            EXPECT_EQ(1, Log("AFTER"));
        }
        // For the renamed file this is "OTHER" with its line break and then the record: the logger
        // appends to what it finds at the name.
        EXPECT_EQ(c.before + RecordOf("AFTER"), DaysFile());
        EXPECT_EQ(earlier, testutil::ReadFile(held)) << "the file that was there got nothing";
        // Which of these leftovers exist depends on the case. The error code lets the missing ones
        // pass without an exception.
        std::error_code error;
        fs::remove_all(alarms + ".old", error);
        fs::remove(alarms + "/240305.OLD", error);
        fs::remove(day, error);
    }
}

TEST_F(Faults, MatchingNamesThatCannotBeDeletedEndThePassAndLoggingGoesOn) {
    // The pass starts at 2024-02-02 from a stamp of 2024-02-01.
    testutil::WriteFile(dir_.File("EvtStamp.del"), StampBytes(1, 2, 2024, 4));
    // The name fits the start date of the pass, but what carries it is a directory, and deleting
    // it as a file fails.
    fs::create_directory(dir_.File("240202.ABC"));
    // Every pass meets the directory again; its report is shown once a minute.
    const struct {
        int second;  // after 09:05:00
        bool shown;
    } steps[] = {{0, true}, {0, false}, {59, false}, {60, true}, {119, false}, {125, true}};
    // A report is held back for less than 60 seconds after the last one shown. Shown at 0, it is
    // silent at 59 and returns at 60; at 119 only 59 seconds have passed since then, at 125 there
    // are 65.
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        // The seconds are split into minutes and a rest: 125 gives 09:07:05.
        clock_.Set(2024, 3, 5, 9, 5 + steps[i].second / 60, steps[i].second % 60);
        consoleReports.clear();
        EXPECT_EQ(1, Log(("PAST-A-DIRECTORY-" + std::to_string(i)).c_str()));
        EXPECT_EQ(steps[i].shown ? std::vector<std::string>{"ERROR: cleanup - de"}
                                 : std::vector<std::string>{},
                  consoleReports);
        EXPECT_NE(std::string::npos, DaysFile().find("PAST-A-DIRECTORY-" + std::to_string(i)));
    }
    // A pass that fails does not move the stamp on, so the following pass begins at the same date
    // and meets the same name again. The repeated reports above depend on this.
    EXPECT_EQ(StampBytes(1, 2, 2024, 4), testutil::ReadFile(dir_.File("EvtStamp.del")))
        << "the stamp is not rewritten";
    EXPECT_TRUE(fs::is_directory(dir_.File("240202.ABC")));
}

// A process that is not in the foreground of a console writes the report to standard error and
// to the event log, and goes on at once.
std::vector<std::string> eventTexts;
// The event's type is put in front of each text, so one comparison checks both: an error event
// appears as "1 ERROR: cleanup - de".
int RecordingReportEvent(OsHandle, uint16_t type, uint16_t, uint32_t, int16_t textCount,
                         const char* const* texts, uint32_t, const void*) {
    for (int16_t i = 0; i < textCount; ++i) {
        eventTexts.push_back(std::to_string(type) + " " + texts[i]);
    }
    return 1;
}
// Leaves its trace among the console's reports. The test expects that list to be empty and so
// learns of a wait as well as of a printed line.
int WaitedForAKey() {
    consoleReports.push_back("a key was awaited");
    return 'x';
}

TEST_F(Faults, ReportOfAProcessWithoutItsConsoleGoesToTheEventLogWithoutAWait) {
    fs::create_directory(dir_.File("240202.ABC"));
    testutil::WriteFile(dir_.File("EvtStamp.del"), StampBytes(1, 2, 2024, 4));
    eventTexts.clear();
    // Replaces the fixture's answer of 1 for this test; TearDown gives back this seam and the one
    // for the key.
    SeamSetConsoleInForeground([] { return 0; });
    SeamSetConsoleGetch(WaitedForAKey);
    SeamSetReportEvent(RecordingReportEvent);
    EXPECT_EQ(1, Log("WITHOUT-A-CONSOLE"));
    // Given back here because the TearDown of this class does not touch this seam.
    SeamSetReportEvent(nullptr);
    EXPECT_EQ(std::vector<std::string>{}, consoleReports) << "nothing on the console, no wait";
    EXPECT_EQ(std::vector<std::string>{"1 ERROR: cleanup - de"}, eventTexts)
        << "one error event with the report's text";
    EXPECT_EQ(RecordOf("WITHOUT-A-CONSOLE"), DaysFile());
}

TEST_F(Faults, OddAndLongestNamesAreMatchedAndDeletedByTheirOwnName) {
    if (!IsPosix()) {
        GTEST_SKIP() << "these names are POSIX names";
    }
    testutil::WriteFile(dir_.File("EvtStamp.del"), StampBytes(1, 2, 2024, 4));
    // Names of the start date 2024-02-02, and look-alikes of other files.
    // The longest name whose path still fits in 259 bytes.
    const std::string longest =
        "240202" + std::string(257 - dir_.path().size() - 1 - 6 - 4, 'n') + ".ALM";
    // Spaces, a star, a line break, a backslash, control bytes and repeated dots: a delete that
    // took the name for a pattern or rewrote it would miss the file or reach another one. The last
    // entry tries the length.
    const std::vector<std::string> doomed = {
        "240202 with spaces.ALM",
        "240202*.A*",
        "240202\nnewline.ALM",
        "240202\\x.ALM",
        "240202-\x01\x7f\xff.ALM",
        "240202..A..",
        longest,
    };
    // Each of these misses the match in one respect: another extension, no extension, five digits
    // instead of six, the following day, and a letter in front of the date.
    const std::vector<std::string> kept = {"240202.EVT", "240202", "24020.ALM", "240203.ALM",
                                           "x240202.ALM"};
    for (const std::string& name : doomed) {
        testutil::WriteFile(dir_.File(name), "alarm data");
    }
    for (const std::string& name : kept) {
        testutil::WriteFile(dir_.File(name), "kept");
    }
    EXPECT_EQ(1, Log("AFTER-ODD-NAMES"));
    EXPECT_TRUE(consoleReports.empty());
    std::set<std::string> left = Listing(dir_.path());
    for (const std::string& name : doomed) {
        EXPECT_EQ(0u, left.count(name)) << name.substr(0, 40) << " is deleted";
    }
    for (const std::string& name : kept) {
        EXPECT_EQ(1u, left.count(name)) << name << " stays";
    }
    EXPECT_EQ(RecordOf("AFTER-ODD-NAMES"), DaysFile());
}

TEST_F(Faults, NameOfTheMaximumLengthEndsThePassWithDeAndLoggingGoesOn) {
    if (!IsPosix()) {
        GTEST_SKIP() << "a name of 255 bytes in this directory is a POSIX name";
    }
    testutil::WriteFile(dir_.File("EvtStamp.del"), StampBytes(1, 2, 2024, 4));
    // Its path does not fit in 259 bytes: the delete fails, as a failed composition does.
    const std::string longest = "240202" + std::string(255 - 6 - 4, 'n') + ".ALM";
    // The name has 6 + 245 + 4 = 255 bytes. The test can create the file although the logger
    // cannot compose its path, so the file is found by the pass and is still there at the end.
    testutil::WriteFile(dir_.File(longest), "alarm data");
    EXPECT_EQ(1, Log("PAST-THE-LONGEST-NAME"));
    EXPECT_EQ(std::vector<std::string>{"ERROR: cleanup - de"}, consoleReports);
    EXPECT_TRUE(fs::exists(dir_.File(longest)));
    EXPECT_EQ(RecordOf("PAST-THE-LONGEST-NAME"), DaysFile());
}

// ---- Files that are only read -----------------------------------------------------------------

// ALARM.INI, the site file and a catalogue, each read from a path: whether the read treated what
// it found there as a file that cannot be opened.
bool IniReadsAsMissing(const char* path) {
    // The value -7 is passed in as the default, so getting it back means that no value was read
    // from the path.
    return IniGetInt("file_live_days", "FILE", -7, path) == -7;
}
bool SiteFileReadsAsMissing(const char* path) {
    // The site file is pointed at the path and the environment's own ALMPATH is taken away, so
    // that the environment cannot supply a value in its stead. Both settings return when the
    // function ends.
    ScopedEnv site("TARVO_SITE_CONFIG", path);
    ScopedEnv almpath("TARVO_ALMPATH", nullptr);
    return ConfigTableGet("ALMPATH") == nullptr;
}
bool CatalogueReadsAsMissing(const char* path) {
    int32_t handle = -1;
    return TextCatalogOpen(path, &handle) == 0;
}

// Puts the three reads behind one signature, so that the test with a pipe and the one with
// /dev/zero go through the same list.
struct ReadFileCase {
    const char* what;
    bool (*readsAsMissing)(const char* path);
};
constexpr ReadFileCase kReadFiles[] = {
    {"ALARM.INI", IniReadsAsMissing},
    {"the site file", SiteFileReadsAsMissing},
    {"a catalogue", CatalogueReadsAsMissing},
};

// In a forked copy: /dev/zero in the place of each, whose read would never end.
int EveryReadOfZerosEnds() {
    // Stops at the first read that took the device for a file. A read that does not end produces
    // no result here; the time limit of the caller turns it into -1.
    for (const ReadFileCase& c : kReadFiles) {
        if (!c.readsAsMissing("/dev/zero")) {
            return 1;
        }
    }
    return 0;
}

TEST(ReadFiles, PipeOrDeviceInTheirPlaceIsAFileThatCannotBeOpened) {
    for (const ReadFileCase& c : kReadFiles) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        testutil::SilentPipe pipe(dir.File("ALARM.INI"));
        if (pipe.path().empty()) {
            GTEST_SKIP() << "no pipe at a path here";
        }
        // The value -1 stands for a read that has not returned; 1 and 0 are its two answers.
        std::atomic<int> outcome{-1};
        // The read runs on a thread of its own because it may block, and this thread has to stay
        // free to notice that and end it.
        std::thread reader([&] { outcome.store(c.readsAsMissing(pipe.path().c_str()) ? 1 : 0); });
        // Looks every 10 ms for up to three seconds and leaves as soon as there is an answer, so
        // the usual case costs little time.
        for (int waited = 0; outcome.load() < 0 && waited < 3000; waited += 10) {
            testutil::SleepMs(10);
        }
        // Kept before the pipe is released. The release lets a blocked read finish, and afterwards
        // it could no longer be told from one that had returned by itself.
        const int early = outcome.load();
        pipe.Release();  // what waits on the pipe goes on now
        // The join has to follow the release, or a read that hangs on the pipe would hang the test
        // too.
        reader.join();
        EXPECT_NE(-1, early) << "the read waited on the pipe";
        EXPECT_EQ(1, outcome.load()) << "the pipe is read as a file that cannot be opened";
    }
    if (IsPosix()) {
        // This part runs in a child because an endless read has nothing that could be released; a
        // child can be ended after ten seconds.
        EXPECT_EQ(0, testutil::RunForkedWithin(EveryReadOfZerosEnds, 10))
            << "-1: a read of /dev/zero ran on; 1: it was taken for a file";
    }
}

// ---- Hostile event texts --------------------------------------------------------------------

TEST_F(Faults, EventTextsAreLoggedAsDataWithin199Bytes) {
    struct Case {
        int codePage;
        std::vector<std::string> texts;
    };
    // In order: printf directives, control codes of a terminal, double-byte text with lead bytes
    // left alone, malformed UTF-8, and more texts than one record takes.
    const std::vector<Case> cases = {
        {1252, {"%s%s%s%n%n%x%p %99999d %.*s", "%"}},
        {1252, {"\x01\x02\x07\x08\x1b[2J\x7f\t\v\f", "\r\n\r\n", "\x1b]0;title\x07"}},
        {932, {"\x81", "\x82\x82\x81", "\xe0\x40\xfc", "\x81\x5c\x5c"}},
        {65001, {"\xe3\x81", "\xc3", "\xf0\x9f\x98", "\xed\xa0\x80", "\xc0\xaf", "\xff\xfe"}},
        {65001, std::vector<std::string>(70, "\xe2\x82\xac\xe2\x82\xac\xe2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        // The code page decides where a character may be cut. It outlasts the call, so the earlier
        // one is put back before the first check that can leave the test.
        int previous = MbSelectCodePage(c.codePage);
        fs::remove(dir_.File("240305.EVT"));
        queueCalls.clear();
        // The pointers lead into the case's own strings, which stay unchanged for the whole round.
        std::vector<const char*> texts;
        for (const std::string& text : c.texts) {
            texts.push_back(text.c_str());
        }
        EXPECT_EQ(1, TarvoEventLogTexts(100, 3, 0, nullptr, static_cast<int32_t>(texts.size()),
                                        texts.data()));
        MbSelectCodePage(previous);
        // The record holds the texts byte for byte, as far as 199 bytes go.
        std::string full = "05.03.24 09:05:00 [PUMPCTL.EXE] ";
        // A record takes 64 texts at most. Of the 70 in the last case, six are left out here, and
        // the event's number of texts is checked against the same bound.
        for (size_t i = 0; i < c.texts.size() && i < 64; ++i) {
            full += c.texts[i] + "\r\n";
        }
        full += "\r\n";
        const std::string record = DaysFile();
        EXPECT_LE(record.size(), 199u);
        // The last case would need 32 + 64 * 9 + 2 = 610 bytes and is cut; a text that fits has to
        // come through without any change.
        if (full.size() <= 199) {
            EXPECT_EQ(full, record) << "the texts appear as they are";
        } else {
            // Cut in whole characters: what is there are the texts' own bytes, in order.
            EXPECT_EQ(0u, record.rfind("05.03.24 09:05:00 [PUMPCTL.EXE] ", 0));
            // A cut that splits no character may end a few bytes before the limit, but not far
            // from it. The lower bound catches a record that was cut much too early.
            EXPECT_GE(record.size(), 190u);
        }
        ASSERT_EQ(1u, queueCalls.size());
        EXPECT_EQ(record, queueCalls[0].message) << "the queue gets the same text";
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(std::min<size_t>(c.texts.size(), 64), reports.back().texts.size());
    }
}

// ---- The lock holder killed --------------------------------------------------------------------

// Today's start date of a pass with the default retention: today minus 32 days.
TimeRecord StartDateToday() {
    TimeRecord today{};
    CaptureTime(&today);
    CaptureDate(&today);
    // The default retention of 30 days and two more. These tests run on the system's clock, so the
    // date is worked out here instead of being written down.
    AddSeconds(&today, -32 * 86400);
    return today;
}

std::string DayName(const TimeRecord& date, const char* tail) {
    char name[32];
    // The date 2024-02-02 with the tail ".ALM" gives "240202.ALM". The remainder by 100 reduces
    // the year to its last two digits.
    std::snprintf(name, sizeof name, "%02d%02d%02d%s", date.year % 100, date.month, date.day, tail);
    return name;
}

TEST(KilledHolder, OthersCarryOnWhileItLivesAndLoseNothing) {
    struct Case {
        const char* point;
        std::vector<std::string> arguments;  // the helper's, before the marker
    } cases[] = {
        {"in the middle of a long purge", {"lookup", "400"}},
        {"between the open of the day's file and its close", {"open"}},
    };
    constexpr int kWriters = 4;
    constexpr int kThreads = 2;
    constexpr int kRecords = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        TempDir dir;
        ScopedEnv alm("TARVO_ALMPATH", dir.path().c_str());
        ScopedEnv loc("TARVO_LOCPATH", nullptr);
        if (c.arguments[0] == "lookup") {
            // A stamp of a two-digit year: a walk back of about 1,200 lookups.
            testutil::WriteFile(dir.File("EvtStamp.del"), StampBytes(1, 1, 24, 0));
        }
        std::vector<std::string> arguments = c.arguments;
        // The helper creates this file when it has reached its point, and the test takes its
        // existence as the signal.
        const std::string marker = dir.File("stopped");
        arguments.push_back(marker);
        Child holder = testutil::StartHelper("fault_writer", arguments);
        ASSERT_TRUE(holder.running);
        // The writers are started only after this, since they are to find the mutex already held.
        ASSERT_TRUE(testutil::WaitForFile(marker, 30000)) << "the holder reached its point";
        std::vector<Child> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.push_back(testutil::StartHelper(
                "log_writer",
                {"K" + std::to_string(w), std::to_string(kThreads), std::to_string(kRecords)}));
            ASSERT_TRUE(writers.back().running);
        }
        // The holder stays stopped, holding the mutex, until the others are done.
        const long whileHeldMs =
            testutil::WaitForRecords(dir.path(), "K", kWriters, kThreads, kRecords, 30000);
        // The holder is killed after the measurement and before the writers are waited for. If one
        // of them did depend on the mutex, it can go on now and the wait comes to an end.
        testutil::KillChild(holder);
        for (Child& writer : writers) {
            EXPECT_EQ(0, testutil::WaitChild(writer));
        }
        // A negative value says that the records were not complete within the 30 seconds.
        EXPECT_GE(whileHeldMs, 0) << "every record reached the file while the holder lived";
        if (IsPosix()) {
            EXPECT_LT(whileHeldMs, 10000) << "no record waits for the mutex";
        }
        // The holder's own piece stays where it was cut; the others' records are whole.
        TempDir cleaned;
        // What the holder wrote is taken out of copies of the files, so that the check below can
        // insist on whole records from the writers and nothing else.
        for (const std::string& name : Listing(dir.path())) {
            if (name.size() > 4 && name.substr(name.size() - 4) == ".EVT") {
                std::string content = testutil::ReadFile(dir.File(name));
                const std::string piece = "PARTIAL-RECORD-OF-THE-KILLED-HOLDER";
                size_t at = content.find(piece);
                // A holder stopped with the file open had written its piece before any writer
                // came, so the piece must stand at the very start and only once.
                if (c.arguments[0] == "open") {
                    EXPECT_EQ(0u, at) << "the cut piece begins the file";
                    EXPECT_EQ(1u, Count(content, piece));
                }
                if (at != std::string::npos) {
                    content.erase(at, piece.size());
                }
                // The holder stopped in a pass writes its own record first.
                const size_t holders = content.find("] HOLDER\r\n\r\n");
                if (c.arguments[0] == "lookup" && holders != std::string::npos) {
                    // The search goes back from the holder's text to the end of the record before
                    // it. The holder's record begins four bytes after that, or at 0 when it is the
                    // first in the file.
                    const size_t begin = content.rfind("\r\n\r\n", holders);
                    const size_t from = begin == std::string::npos ? 0 : begin + 4;
                    // Twelve is the length of the text searched for: eight bytes up to the end of
                    // HOLDER and four of line breaks. The whole record goes, from its date to its
                    // last line break.
                    content.erase(from, holders + 12 - from);
                }
                testutil::WriteFile(cleaned.File(name), content);
            }
        }
        testutil::RecordCheck check =
            testutil::CheckRecords(cleaned.path(), "K", kWriters, kThreads, kRecords);
        // Four processes with two threads of 50 records each make 400.
        EXPECT_EQ(static_cast<long>(kWriters) * kThreads * kRecords, check.records);
        EXPECT_EQ(0, check.malformed) << check.firstProblem;
        EXPECT_EQ(0, check.duplicates + check.outOfOrder) << check.firstProblem;
        Figure(std::string("holder stopped ") + c.point + ": all " + std::to_string(check.records) +
               " records of " + std::to_string(kWriters) + " processes x " +
               std::to_string(kThreads) + " threads in " + std::to_string(whileHeldMs) +
               " ms while it held the mutex, none lost, none partial");
    }
}

// An alarm directory, for this process and the helpers it starts, with a directory named like the
// start date's alarm file: every pass there ends with "de".
struct DirectoryThatFailsEveryPass {
    // The order of the members matters: the directory has to exist before the variable takes its
    // path, and it is removed only after the variable has been restored. Helpers started meanwhile
    // inherit the setting.
    TempDir dir;
    ScopedEnv alm{"TARVO_ALMPATH", dir.path().c_str()};
    ScopedEnv loc{"TARVO_LOCPATH", nullptr};
    DirectoryThatFailsEveryPass() {
        fs::create_directory(dir.File(DayName(StartDateToday(), ".ALM")));
    }
};

// A report that waits for a key holds nobody: it is shown once the mutex is let go, so the others
// log meanwhile, though each of their passes meets the same undeletable name.
TEST(ReportWaitingForAKey, OtherProcessesLogMeanwhile) {
    constexpr int kWriters = 3;
    constexpr int kThreads = 2;
    constexpr int kRecords = 20;
    DirectoryThatFailsEveryPass failing;
    const TempDir& dir = failing.dir;
    const std::string marker = dir.File("stopped");
    // This helper gets no key during the test, so its report stays open for as long as the others
    // log.
    Child holder = testutil::StartHelper("fault_writer", {"report", marker});
    ASSERT_TRUE(holder.running);
    ASSERT_TRUE(testutil::WaitForFile(marker, 30000)) << "the holder waits for its key";
    const auto start = std::chrono::steady_clock::now();
    std::vector<Child> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.push_back(testutil::StartHelper(
            "fault_writer", {"unattended", "W" + std::to_string(w), std::to_string(kThreads),
                             std::to_string(kRecords)}));
        ASSERT_TRUE(writers.back().running);
    }
    const long expected = static_cast<long>(kWriters) * kThreads * kRecords;
    long records = 0;
    // Counts the files again every 20 ms until all 120 records are there. The limit of 60 seconds
    // turns a blocked writer into a failed expectation instead of a hang.
    while (records < expected &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        testutil::SleepMs(20);
        records = testutil::CheckRecords(dir.path(), "W", kWriters, kThreads, kRecords).records;
    }
    // Measured before the holder is killed, so the figure covers only the time in which it was
    // waiting.
    const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
    EXPECT_EQ(expected, records) << "the others' records land while the holder waits for its key";
    // The holder would go on waiting, so it has to be ended from outside; the writers end by
    // themselves.
    testutil::KillChild(holder);
    for (Child& writer : writers) {
        EXPECT_EQ(0, testutil::WaitChild(writer));
    }
    Figure("a report waiting for a key: " + std::to_string(records) + " records of " +
           std::to_string(kWriters) + " other processes meanwhile, in " + std::to_string(ms) +
           " ms");
}

// A report of a process on a terminal: one in the terminal's foreground with its input there waits
// for a key; one in the background, or whose input is no terminal, writes the report to standard
// error and goes on, and the terminal stops none of them (it stops background writers here).
TEST(ReportOnATerminal, OnlyTheForegroundWaitsForAKeyAndNoneIsStopped) {
    if (!IsPosix()) {
        GTEST_SKIP() << "the process groups of a terminal are POSIX's";
    }
    // Being in the foreground and having the terminal as input are both needed for a wait. The
    // first two cases each lack one of them.
    const struct {
        const char* what;
        bool foreground;
        bool inputIsTerminal;
        bool waits;
    } cases[] = {
        {"in the background", false, true, false},
        {"in the foreground, its input from /dev/null", true, false, false},
        {"in the foreground, its input from the terminal", true, true, true},
    };
    // The key comes after this time, which makes the two behaviours measurable: a process that
    // ended earlier did not wait for it, and one that waited cannot have ended earlier.
    constexpr int kKeyAfterMs = 1500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so that the single record expected at the end is that of this
        // case.
        DirectoryThatFailsEveryPass failing;
        const TempDir& dir = failing.dir;
        testutil::TerminalRun run =
            testutil::RunOnTerminal("log_writer", {"T0", "1", "1", "patient"}, c.foreground,
                                    c.inputIsTerminal, kKeyAfterMs, 20000);
        if (!run.ran) {
            GTEST_SKIP() << "no pseudo-terminal here";
        }
        EXPECT_FALSE(run.stopped) << "the terminal stopped the process";
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(0, run.status);
        // The report has to appear in every case, whether it was printed on the console or written
        // to standard error; the cases differ only in the wait.
        EXPECT_NE(std::string::npos, run.output.find("ERROR: cleanup - de")) << run.output;
        if (c.waits) {
            EXPECT_GE(run.endedMs, kKeyAfterMs) << "it waited for the key";
        } else {
            EXPECT_LT(run.endedMs, kKeyAfterMs) << "it went on without a key";
        }
        EXPECT_EQ(1, testutil::CheckRecords(dir.path(), "T", 1, 1, 1).records);
    }
}

// ---- Midnight under load ---------------------------------------------------------------------

TEST(MidnightUnderLoad, EveryRecordInTheFileOfTheDateInItsText) {
    constexpr int kWriters = 8;
    constexpr int kThreads = 2;
    // Fewer records are used where the system is not POSIX; everything below is computed from this
    // number.
    const int records = IsPosix() ? 250 : 40;
    TempDir dir;
    ScopedEnv alm("TARVO_ALMPATH", dir.path().c_str());
    ScopedEnv loc("TARVO_LOCPATH", nullptr);
    std::vector<Child> writers;
    // The turning points are spread evenly from the first record to past the last. For 250 records
    // they are 0, 35, 71, 107, 142, 178, 214 and 250: writer 0 logs wholly after midnight and
    // writer 7 wholly before it.
    std::vector<int> switchAt;
    for (int w = 0; w < kWriters; ++w) {
        // Each writer's threads pass midnight at their own record count.
        switchAt.push_back(w * records / (kWriters - 1));
        writers.push_back(testutil::StartHelper(
            "fault_writer", {"midnight", "M" + std::to_string(w), std::to_string(kThreads),
                             std::to_string(records), std::to_string(switchAt.back())}));
        ASSERT_TRUE(writers.back().running);
    }
    for (Child& writer : writers) {
        EXPECT_EQ(0, testutil::WaitChild(writer));
    }
    std::map<std::string, int> seen;  // "M<w>-T<t>-<n>" -> times found
    long misfiled = 0;
    long malformed = 0;
    std::map<std::string, long> perFile;
    // The file's name and the date expected in its records are built from the same day, so "05"
    // stands for 240305.EVT and texts that begin with 2024-03-05.
    for (const char* day : {"05", "06"}) {
        const std::string name = std::string("2403") + day + ".EVT";
        const std::string date = std::string("2024-03-") + day + " ";
        std::string content = testutil::ReadFile(dir.File(name));
        size_t position = 0;
        while (position < content.size()) {
            size_t end = content.find("\r\n\r\n", position);
            // Text without the closing blank line is a partial record. Nothing behind it can be
            // split reliably, so the reading of this file stops.
            if (end == std::string::npos) {
                ++malformed;
                break;
            }
            std::string record = content.substr(position, end - position);
            position = end + 4;
            size_t bracket = record.find("] ");
            int w = -1, t = -1, n = -1;
            // All three numbers must be present and within their ranges. The check of w also
            // guards the lookup in switchAt further down.
            if (bracket == std::string::npos ||
                std::sscanf(record.c_str() + bracket + 2, "M%d-T%d-%d", &w, &t, &n) != 3 || w < 0 ||
                w >= kWriters || t < 0 || t >= kThreads || n < 0 || n >= records) {
                ++malformed;
                continue;
            }
            // The whole rest of the record is the key, such as "M3-T1-42". A record with anything
            // added to its text would become an entry of its own and spoil the totals.
            ++seen[record.substr(bracket + 2)];
            ++perFile[name];
            // With 250 records writer 1 turns at 35: its record 34 belongs to the fifth of March
            // and its record 35 to the sixth.
            const bool afterMidnight = n >= switchAt[static_cast<size_t>(w)];
            // Two things have to agree with the file: the date in the record's text and the side
            // of midnight on which the writer logged it.
            if (record.compare(0, date.size(), date) != 0 ||
                afterMidnight != (std::string(day) == "06")) {
                ++misfiled;
            }
        }
    }
    long once = 0;
    // The number of keys shows whether a record is lost, and the number of keys found once shows
    // whether one was written twice. Both must equal the 8 * 2 * 250 = 4000 records.
    for (const auto& [id, times] : seen) {
        once += times == 1 ? 1 : 0;
    }
    const long expected = static_cast<long>(kWriters) * kThreads * records;
    EXPECT_EQ(expected, static_cast<long>(seen.size())) << "no record lost";
    EXPECT_EQ(expected, once) << "each record in exactly one file";
    EXPECT_EQ(0, misfiled) << "each in the file of the date in its text";
    EXPECT_EQ(0, malformed);
    EXPECT_GT(perFile["240305.EVT"], 0);
    EXPECT_GT(perFile["240306.EVT"], 0);
    Figure("midnight under load: " + std::to_string(kWriters) + " processes x " +
           std::to_string(kThreads) + " threads x " + std::to_string(records) +
           " records = " + std::to_string(expected) + "; " + std::to_string(perFile["240305.EVT"]) +
           " in 240305.EVT, " + std::to_string(perFile["240306.EVT"]) +
           " in 240306.EVT, none lost, none misfiled");
}

// ---- A logging thread cancelled -----------------------------------------------------------------

void LogUntilCancelled() {
    TarvoEventLog(7, 1, 0, nullptr, "logged until cancelled", static_cast<const char*>(nullptr));
}

// Runs in a child and reports through its codes: 2 when the thread did not end as cancelled, 3
// when the day's stream is still set, 4 when the next record fails.
int CancelALoggingThreadThenLog() {
    if (!testutil::RunAndCancelThread(LogUntilCancelled, 50)) {
        return 2;
    }
    // Looked at before the next record, which would use the stream itself. It must be null, as a
    // stream left behind by the cancelled thread has no owner that would close it.
    if (dayFileState.logFile != nullptr) {
        return 3;
    }
    return TarvoEventLog(7, 1, 0, nullptr, "logged after the cancel",
                         static_cast<const char*>(nullptr)) == 1
               ? 0
               : 4;
}

TEST(CancelledThread, EndsAsToldAndTheProcessLogsOn) {
    if (OsNativePathStyle() != PathStyle::kPosix) {
        GTEST_SKIP() << "Windows has no cancellation that unwinds a thread";
    }
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's runtime stops at a cancelled thread's unwinding";
#endif
    TempDir dir;
    ScopedEnv alarmPath("TARVO_ALMPATH", dir.path().c_str());
    // A cancelled thread could take the whole process down; in a child that shows as -1 and the
    // other tests go on.
    EXPECT_EQ(0, testutil::RunForked(CancelALoggingThreadThenLog))
        << "-1: the process died; 2: the thread did not end cancelled; 3: the day's stream "
           "outlived the hold; 4: the next record was not logged";
    // The system's clock names the files, so all days' files are read together. A midnight between
    // the two records then does no harm.
    std::string days;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().extension() == ".EVT") {
            days += testutil::ReadFile(entry.path().string());
        }
    }
    EXPECT_NE(std::string::npos, days.find("logged until cancelled"));
    EXPECT_NE(std::string::npos, days.find("logged after the cancel"));
}

// ---- A child forked while another thread logs ---------------------------------------------------

// A process forks while another of its threads is in the middle of a record: the child, which
// has only the forking thread, must find every lock of the library's free and log at once.
std::string forkedDayFile;
// The paths are globals because the functions handed to the fork take no arguments. They are set
// before the first fork, so each child finds them in its copy of the memory.
std::string forkedIni;

int LogOnceInChild() {
    return TarvoEventLog(7, 1, 0, nullptr, "logged by a forked child",
                         static_cast<const char*>(nullptr)) == 1
               ? 0
               : 1;
}
int LookUpTheSettingInChild() {
    // The file says 14 and the default given is 30, so a child that could not read the file does
    // not pass by accident.
    return IniGetInt("file_live_days", "FILE", 30, forkedIni.c_str()) == 14 ? 0 : 1;
}
int TestTheDaysFileInChild() {
    return OsFileExists(forkedDayFile.c_str()) == 1 ? 0 : 1;
}
// Does the same work as the child but drops the result, since the busy thread has no one to report
// to.
void LogOnce() {
    LogOnceInChild();
}
void LookUpTheSetting() {
    LookUpTheSettingInChild();
}
void TestTheDaysFile() {
    TestTheDaysFileInChild();
}

TEST(ForkedChild, FindsTheLocksFreeWhileAnotherThreadWasLogging) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // Their allocators keep locks of their own that a fork among threads can leave taken, so
    // that the child hangs in its first allocation whatever the library does.
    GTEST_SKIP() << "the sanitizers' runtimes are not fit for a fork among threads";
#endif
    TempDir dir;
    ScopedEnv alarmPath("TARVO_ALMPATH", dir.path().c_str());
    forkedIni = dir.File("ALARM.INI");
    testutil::WriteFile(forkedIni, "[FILE]\nfile_live_days=14\n");
    forkedDayFile = dir.File("240331.EVT");
    // Creates the empty file whose existence is tested; closing the stream at once leaves no open
    // descriptor for the children.
    std::fclose(OsOpenAppendStream(forkedDayFile.c_str()));
    struct Case {
        const char* work;
        void (*inParent)();
        int (*inChild)();
        // The fork has to fall into the short time in which the other thread holds a lock. Many
        // tries make that likely, and the record, the longest piece of work, gets the most.
        int forks;
    } cases[] = {
        {"a record", LogOnce, LogOnceInChild, 200},
        {"a lookup of the retention setting", LookUpTheSetting, LookUpTheSettingInChild, 40},
        {"an existence test of the day's file", TestTheDaysFile, TestTheDaysFileInChild, 40},
    };
    for (const Case& c : cases) {
        // Tried while no other thread is running. A failure here means that there is no fork, so
        // that a negative status further down can be counted as a child that hung.
        if (testutil::RunForkedWithin(c.inChild, 5) < 0) {
            GTEST_SKIP() << "no fork here";
        }
        std::atomic<bool> stop{false};
        // Repeats the work without a pause, to have a lock taken at as many of the forks as
        // possible.
        std::thread busy([&] {
            while (!stop.load()) {
                c.inParent();
            }
        });
        int stuck = 0;
        int failed = 0;
        for (int i = 0; i < c.forks; ++i) {
            // A child that finds a lock taken waits for a thread it does not have and would never
            // end; after three seconds it counts as stuck. A positive status means that it ran but
            // got a wrong answer.
            const int status = testutil::RunForkedWithin(c.inChild, 3);
            stuck += status < 0 ? 1 : 0;
            failed += status > 0 ? 1 : 0;
        }
        // The flag comes before the join, or the loop would not end. The expectations wait until
        // the thread is gone.
        stop = true;
        busy.join();
        EXPECT_EQ(0, stuck) << c.work << ": children that hung";
        EXPECT_EQ(0, failed) << c.work << ": children that got a wrong answer";
    }
}

}  // namespace
