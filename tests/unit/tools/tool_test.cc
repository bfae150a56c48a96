// The command-line tool: logging, system error records, and reading the event queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "os/os.h"
#include "services/event_log.h"
#include "services/services.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

// The test fills the queue itself and keeps its writing end open while a separate process reads.
// Comparing the whole output proves the order, one line end after each record and nothing printed
// besides.
TEST(ToolQueue, PrintsEachRecordInOrder) {
    // A name of its own keeps records of other runs and programs out, without which the exact
    // comparison of the output could not hold.
    std::string name = testutil::UniqueName("TarvoToolQueue");
    int32_t writer = 0;
    ASSERT_EQ(kQueueOk, QueueOpen(name.c_str(), &writer, 200, 500));
    ASSERT_EQ(kQueueOk, QueueSend(writer, "05.03.24 09:05:00 [PUMPCTL.EXE] Pump 3 started"));
    ASSERT_EQ(kQueueOk, QueueSend(writer, "second record"));

    std::string output;
    // --count matches the two records sent, so the tool ends by itself after the second; --timeout
    // bounds the wait should a record be missing.
    int status = testutil::RunHelper(
        "tarvo-eventlog", {"queue", "--name", name, "--count", "2", "--timeout", "5"}, &output);
    EXPECT_EQ(0, status) << output;
    EXPECT_EQ("05.03.24 09:05:00 [PUMPCTL.EXE] Pump 3 started\nsecond record\n", output);

    // Nothing is left: a reader that takes only what is there prints nothing.
    status =
        testutil::RunHelper("tarvo-eventlog", {"queue", "--name", name, "--timeout", "0"}, &output);
    EXPECT_EQ(0, status) << output;
    // output still held the two records of the first run, so this also relies on RunHelper
    // replacing the string and not appending to it.
    EXPECT_EQ("", output);
    // Closing gives up only this process's handle. The queue itself is removed by name, or it
    // would stay behind under a name that no later run uses.
    QueueClose(writer);
    QueueRemove(name.c_str());
}

// The day's files of a directory, one after the other.
std::string DayFiles(const testutil::TempDir& dir) {
    std::string content;
    // The iterator's order is unspecified. A run that crosses midnight can leave two day files,
    // and their contents may then be joined in either order, but no record is lost to the
    // searches.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().extension() == ".EVT") {
            content += testutil::ReadFile(entry.path().string());
        }
    }
    return content;
}

// Only the fixed start of the banner line, with its two trailing spaces. What follows on that line
// is not compared, so the same piece serves to show that the banner is absent and that it is
// there.
constexpr char kBanner[] = "KESTRAN eLUM, EVENT LOG  ";

// Three runs write to one directory. The banner's absence has to be checked after the first two
// and before the --session run, because that run adds the banner to the same day's records.
TEST(Tool, LogWritesOnlyTheRecordAndTheSessionAddsTheBanner) {
    testutil::TempDir dir;
    // The tool is a process of its own, so the environment is the way to point its day files at
    // the temporary directory.
    testutil::ScopedEnv alm("TARVO_ALMPATH", dir.path().c_str());
    testutil::ScopedEnv loc("TARVO_LOCPATH", nullptr);
    std::string output;
    ASSERT_EQ(0, testutil::RunHelper("tarvo-eventlog",
                                     {"log", "--event", "0x10", "--data", "0a ff", "Pump 3 started",
                                      "Operator request"},
                                     &output))
        << output;
    ASSERT_EQ(0, testutil::RunHelper("tarvo-eventlog", {"error", "OpenFile", "2"}, &output))
        << output;
    std::string content = DayFiles(dir);
    EXPECT_EQ(std::string::npos, content.find(kBanner)) << content;
    // Each text argument becomes a line of one record, ended by CRLF, and a blank line follows the
    // last one. The data bytes come after that in a paragraph of their own, without leading zeros:
    // "0a ff" is printed as 0xA 0xFF.
    EXPECT_NE(std::string::npos, content.find("] Pump 3 started\r\nOperator request\r\n\r\n"
                                              "[DATA (Intel byte order): 0xA 0xFF ]\r\n\r\n"))
        << content;
    // The error command puts its details behind the text, each set off by three spaces. Only the
    // labels are compared, since the process and the system's message differ from machine to
    // machine.
    EXPECT_NE(std::string::npos, content.find("] OpenFile   Process: ")) << content;
    EXPECT_NE(std::string::npos, content.find("   Win32 error: ")) << content;

    ASSERT_EQ(0,
              testutil::RunHelper("tarvo-eventlog", {"log", "--session", "Shift change"}, &output))
        << output;
    // The day's files are read again because the string from before the --session run does not
    // have the new record.
    content = DayFiles(dir);
    const size_t banner = content.find(kBanner);
    ASSERT_NE(std::string::npos, banner) << content;
    EXPECT_LT(banner, content.find("] Shift change")) << content;
}

// Neither run uses --session, so this shows that a record goes to the queue without the banner
// having been written. The reader is opened before the tool runs and stays open over both cases.
TEST(Tool, RecordsWithoutBannerStillReachTheQueue) {
    testutil::TempDir dir;
    testutil::ScopedEnv alm("TARVO_ALMPATH", dir.path().c_str());
    int32_t reader = 0;
    // "EventLogQ" is a fixed name shared with the other programs of the machine, unlike the unique
    // names of the other queue tests. The test therefore closes its reader at the end but does not
    // remove the queue.
    ASSERT_EQ(kQueueOk, QueueOpenReader("EventLogQ", &reader, 200, 500));
    char drained[256];
    // Messages already waiting are thrown away first: one left by an earlier run with the same
    // text would otherwise pass for the record of this run. With a wait of 0 the loop ends at the
    // first status that is not kQueueOk, such as that of an empty queue.
    while (QueueReceive(reader, drained, sizeof drained, 0) == kQueueOk) {
    }
    // Each piece starts with the "] " that closes the program's name, so it ties the text to the
    // start of the record's message while leaving out the time and the name, which vary.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"log", "Queue check"}, "] Queue check"},
        {{"error", "Queue error check", "2"}, "] Queue error check   Process: "},
    };
    for (const auto& [arguments, record] : cases) {
        std::string output;
        ASSERT_EQ(0, testutil::RunHelper("tarvo-eventlog", arguments, &output)) << output;
        // The queue is the machine's: records of other processes that log meanwhile are passed
        // over, and the tool's must come within the wait.
        char received[256] = "";
        bool found = false;
        // A steady clock is not moved by changes of the system time. The deadline is looked at
        // only between two receives, so a receive begun just before it can still use up its own
        // wait; a receive that fails ends the loop at once.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!found && std::chrono::steady_clock::now() < deadline &&
               QueueReceive(reader, received, sizeof received, 5000) == kQueueOk) {
            found = std::strstr(received, record) != nullptr;
        }
        EXPECT_TRUE(found) << record << " did not reach the queue; the last message: " << received;
    }
    QueueClose(reader);
}

// The same input goes through three ways in: "-" for standard input, no text at all, which reads
// standard input too, and -f with a file. A tag for each run tells the records apart in the one
// day file.
TEST(Tool, LogTakesEachLineOfStandardInputAndTheTag) {
    testutil::TempDir dir;
    testutil::ScopedEnv alm("TARVO_ALMPATH", dir.path().c_str());
    testutil::ScopedEnv loc("TARVO_LOCPATH", nullptr);
    const std::string input = "Pump 3 started\nValve 7 closed\r\n\n" + std::string(1024, 'w') +
                              "\r\n" + std::string(1025, 'x') + "\nlast line without end";
    std::string output;
    ASSERT_EQ(0,
              testutil::RunHelper("tarvo-eventlog", {"log", "--tag=PUMPCTL", "-"}, &output, &input))
        << output;
    ASSERT_EQ(0, testutil::RunHelper("tarvo-eventlog", {"log", "-t", "VALVES"}, &output, &input))
        << output;
    // logger(1)'s -f: the lines of a file, read as standard input's are.
    testutil::TempDir inputs;
    const std::string lines = inputs.File("lines.txt");
    testutil::WriteFile(lines, input);
    // No standard input is handed over here, so records tagged FILED can come only from the file.
    ASSERT_EQ(0,
              testutil::RunHelper("tarvo-eventlog", {"log", "-t", "FILED", "-f", lines}, &output))
        << output;
    // The long line is read as far as a record can hold it, and said so; one of 1024 bytes is
    // whole.
    EXPECT_NE(std::string::npos,
              output.find(lines + " longer than 1024 bytes were logged cut (the first: line 5)"))
        << output;
    // Read once after all three runs, so the checks below see the records of every tag together.
    const std::string content = DayFiles(dir);
    for (const char* tag : {"[PUMPCTL] ", "[VALVES] ", "[FILED] "}) {
        SCOPED_TRACE(tag);
        const std::string t = tag;
        EXPECT_NE(std::string::npos, content.find(t + "Pump 3 started\r\n\r\n")) << content;
        EXPECT_NE(std::string::npos, content.find(t + "Valve 7 closed\r\n\r\n")) << content;
        // Eight x's straight after the tag show that the cut record keeps the start of the long
        // line. How much of the line was kept is not measured here.
        EXPECT_NE(std::string::npos, content.find(t + "xxxxxxxx")) << content;
        EXPECT_NE(std::string::npos, content.find(t + "last line without end\r\n")) << content;
    }
    // Five records each: the empty line logs nothing, each long line one record.
    size_t records = 0;
    // "] " stands once in each record, after the tag, and no line of the input has a bracket.
    // Counting it therefore counts records: 3 runs of 5 make 15. A long line split into two
    // records would raise the number.
    for (size_t at = content.find("] "); at != std::string::npos; at = content.find("] ", at + 1)) {
        ++records;
    }
    EXPECT_EQ(15u, records) << content;
}

// Both commands that write a record, log and error, must report the failure through the exit
// status and name the path they could not use.
TEST(Tool, LogThatMissesTheDaysFileSaysWhereAndWhyAndExitsOne) {
    testutil::TempDir dir;
    // A path below a fresh temporary directory cannot exist yet, so the failure is certain and
    // does not depend on the machine's own directories.
    const std::string missing = dir.File("no-such-directory");
    testutil::ScopedEnv alm("TARVO_ALMPATH", missing.c_str());
    testutil::ScopedEnv loc("TARVO_LOCPATH", nullptr);
    std::string output;
    EXPECT_EQ(1, testutil::RunHelper("tarvo-eventlog", {"log", "Pump 3 started"}, &output));
    EXPECT_NE(std::string::npos, output.find("was not written")) << output;
    EXPECT_NE(std::string::npos, output.find(missing)) << output;
    std::string errorOutput;
    EXPECT_EQ(1, testutil::RunHelper("tarvo-eventlog", {"error", "Opening the recipe file", "2"},
                                     &errorOutput));
    EXPECT_NE(std::string::npos, errorOutput.find(missing)) << errorOutput;
    char* why = nullptr;
    // The expected reason is asked of the system itself, with the code that fits its style of
    // paths, so the test holds whatever wording or language the system uses.
    OsFormatSystemMessage(OsNativePathStyle() == PathStyle::kPosix ? ENOENT : 3, &why);
    ASSERT_NE(nullptr, why);
    std::string message = why;
    // find_last_not_of gives the last character that is to stay, and the erase begins one after
    // it. Were the text nothing but blanks and line ends, npos + 1 would be 0 and the whole string
    // would go, with no out-of-range error.
    message.erase(message.find_last_not_of(" \r\n") + 1);  // the system's text, without line end
    EXPECT_NE(std::string::npos, output.find(message + " (error ")) << output;
    // The message was copied into a std::string above, so the system's buffer can be released
    // here; why must not be used afterwards.
    OsFreeSystemMessage(why);
    // Shows that the tool did not create the missing directory and left no file beside it.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Every command's options, in each of their spellings, through the built program: the exit
// status and a piece of what it prints.
TEST(ToolOptions, EachOptionEachErrorEachExitStatus) {
    std::vector<std::string> tooMany = {"log"};
    // 65 texts after the command, one more than the 64 that the error message allows.
    for (int i = 0; i < 65; ++i) {
        tooMany.push_back("t");
    }
    // What show reads: a day's file of one record, and cursor files.
    testutil::TempDir planted;
    const std::string day = planted.File("240305.EVT");
    testutil::WriteFile(day, "05.03.24 09:05:00 [PUMPCTL.EXE] Pump 3 started\r\n\r\n");
    // A cursor is the file's path, a colon and the offset of an entry. Offset 0 is the only record
    // of the day's file, so going on after at-day leaves nothing to show. The second file has two
    // such lines, which the tool refuses.
    const std::string atDay = planted.File("at-day"), twoLines = planted.File("two-lines");
    testutil::WriteFile(atDay, day + ":0\n");
    testutil::WriteFile(twoLines, day + ":0\n" + day + ":0\n");
    // "written" is only a name at this point. The run that is given it as its cursor file has to
    // take the missing file as no starting point, show the record and then create the file.
    const std::string written = planted.File("written"), other = planted.File("other");
    std::filesystem::create_directory(other);
    const std::string show = "show", format = "--date-format=%d.%m.%y %H:%M:%S";
    // One call of the tool with its expected exit status. says is searched for anywhere in the
    // output unless whole is set; rows that leave whole out get false.
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string says;
        bool whole = false;  // says is the whole output
    } cases[] = {
        // Help and version: exit 0.
        {{"--help"}, 0, "tarvo-eventlog queue [OPTION]"},
        {{"-h"}, 0, "tarvo-eventlog log [OPTION]"},
        {{"--version"}, 0, "tarvo-eventlog " TARVO_TEST_VERSION "\n"},
        {{"log", "--help"}, 0, "--session"},
        {{"log", "-h"}, 0, "--tag NAME"},
        {{"log", "--event", "5", "-h"}, 0, "usage: tarvo-eventlog log"},
        {{"error", "--help"}, 0, "usage: tarvo-eventlog error TEXT CODE"},
        {{"error", "-h"}, 0, "usage: tarvo-eventlog error TEXT CODE"},
        {{"info", "--help"}, 0, "usage: tarvo-eventlog info"},
        {{"queue", "--help"}, 0, "fs.mqueue.msg_max"},
        {{"queue", "-h"}, 0, "sysctl -w fs.mqueue.msg_max="},
        // Usage errors: exit 2, the option named.
        {{}, 2, "usage: tarvo-eventlog"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"--frobnicate"}, 2, "unknown option"},
        {{"log", "--event"}, 2, "log: option '--event' needs a value"},
        // No short option means something else than in logger(1): -e, -d and -s are none.
        {{"log", "x", "-e", "5"}, 2, "log: unknown option '-e'"},
        {{"log", "-d", "0a", "x"}, 2, "log: unknown option '-d'"},
        {{"log", "-s", "x"}, 2, "log: unknown option '-s'"},
        {{"log", "-f"}, 2, "log: option '-f' needs a value"},
        {{"log", "--file", "lines.txt", "x"}, 2, "--file takes no TEXT"},
        {{"log", "--id=", "x"}, 2, "--id takes a word"},
        {{"log", "--id=a]b", "x"}, 2, "--id takes a word"},
        {{"log", "--id=a b", "x"}, 2, "--id takes a word"},
        {{"log", "--kind"}, 2, "option '--kind' needs a value"},
        {{"log", "--data"}, 2, "option '--data' needs a value"},
        {{"log", "--tag"}, 2, "option '--tag' needs a value"},
        {{"log", "--bogus", "x"}, 2, "log: unknown option '--bogus'"},
        {{"log", "--bogus=3", "x"}, 2, "log: unknown option '--bogus'"},
        {{"log", "-x", "x"}, 2, "log: unknown option '-x'"},
        {{"log", "--session=yes", "x"}, 2, "option '--session' takes no value"},
        {{"log", "--data", "0g", "x"}, 2, "--data"},
        {{"log", "--data=abc", "x"}, 2, "--data"},
        {{"log", "--event", "4294967296", "x"}, 2, "--event"},
        {{"log", "--event=-1", "x"}, 2, "--event"},
        {{"log", "--kind=32768", "x"}, 2, "--kind"},
        {{"log", "-k", "x", "x"}, 2, "--kind"},
        {tooMany, 2, "at most 64 texts"},
        {{"error", "text"}, 2, "a text and a code"},
        {{"error", "text", "2", "more"}, 2, "a text and a code"},
        {{"error", "text", "0x1ffffffff"}, 2, "32 bits"},
        {{"error", "--bogus", "text", "2"}, 2, "error: unknown option '--bogus'"},
        {{"info", "extra"}, 2, "info takes no arguments"},
        {{"info", "--bogus"}, 2, "info: unknown option '--bogus'"},
        {{"queue", "--count", "many"}, 2, "--count"},
        {{"queue", "--count"}, 2, "queue: option '--count' needs a value"},
        {{"queue", "--timeout=-5"}, 2, "--timeout"},
        {{"queue", "-t"}, 2, "option '-t' needs a value"},
        {{"queue", "--name"}, 2, "option '--name' needs a value"},
        {{"queue", "--bogus"}, 2, "queue: unknown option '--bogus'"},
        {{"queue", "--create=1"}, 2, "option '--create' takes no value"},
        {{"queue", "extra"}, 2, "queue takes no arguments"},
        // The operation failed: exit 1.
        {{"error", "text", "999999"}, 1, "no message for error 999999"},
        {{"queue", "--name", "TarvoNoSuchQueue"}, 1, "there is no queue \"TarvoNoSuchQueue\""},
        {{"queue", "--name=TarvoNoSuchQueue", "-t", "0"}, 1, "--create makes it"},
        // The path, and the system's text after it (each system words it its own way).
        {{"log", "-f", "/nonexistent-tarvo/lines.txt"},
         1,
         "log: cannot read \"/nonexistent-tarvo/lines.txt\": "},
        // show's formats, and its cursor file: refused (3, nothing shown), missing (none yet),
        // holding the last entry (nothing after it), not to be written (3, the entries shown).
        {{show, "--output", "xml"},
         2,
         "--output: \"xml\" is none of text, short-iso, short-full, cat, raw, json, json-pretty"},
        {{show, "--cursor-file"}, 2, "show: --cursor-file needs a value"},
        {{show, "--show-cursor=yes"}, 2, "show: --show-cursor takes no value"},
        {{show, "--cursor-file", atDay, "--after-cursor", day + ":0", day},
         2,
         "--cursor-file and --after-cursor name where to start"},
        {{show, "--cursor-file", written, "--dir", planted.path(), "--dir", other},
         2,
         "--cursor-file keeps the place of the files of one directory, not of 2"},
        {{show, format, "-o", "short-iso", "--utc", day}, 0, "T09:05:00+0000 PUMPCTL.EXE Pump 3"},
        {{show, format, "-o", "short-full", "--utc", day}, 0, "Tue 2024-03-05 "},
        {{show, format, "-o", "short-full", "--utc", day}, 0, ":05:00 UTC PUMPCTL.EXE Pump 3"},
        {{show, format, "-o", "cat", day}, 0, "Pump 3 started\n", true},
        {{show, format, "-o", "json", "--utc", "--fields", "timestamp", day}, 0, ":05:00Z\"}\n"},
        {{show, format, "-o", "json-pretty", "--fields", "module,texts", day},
         0,
         "{\n\t\"module\" : \"PUMPCTL.EXE\",\n\t\"texts\" : [ \"Pump 3 started\" ]\n}\n",
         true},
        {{show, format, "-o", "cat", "--show-cursor", day},
         0,
         "Pump 3 started\n-- cursor: " + day + ":0\n",
         true},
        {{show, format, "--cursor-file", twoLines, day},
         3,
         "tarvo-eventlog: show: --cursor-file \"" + twoLines + "\": more than one line\n",
         true},
        {{show, format, "--cursor-file", planted.path(), day},
         3,
         "\": a directory, not a regular file"},
        {{show, format, "-o", "cat", "--cursor-file", written, day}, 0, "Pump 3 started\n", true},
        {{show, format, "-o", "cat", "--cursor-file", atDay, "--show-cursor", day},
         0,
         "-- cursor: " + day + ":0\n",
         true},
        {{show, format, "-o", "cat", "--cursor-file", planted.File("none") + "/c", day},
         3,
         "cannot write the cursor file \"" + planted.File("none") + "/c\": "},
    };
    testutil::TempDir dir;
    // A row that logged something by mistake would write it to this directory, which has to be
    // empty after the last row.
    testutil::ScopedEnv alm("TARVO_ALMPATH", dir.path().c_str());
    // A queue of this name left over from elsewhere would make the rows that expect "there is no
    // queue" fail. The result is not looked at, because normally there is nothing to remove.
    QueueRemove("TarvoNoSuchQueue");
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) {
            shown += " " + argument;
        }
        // The row with 65 texts would give a trace of 134 characters; 80 are enough to recognise
        // any row by.
        SCOPED_TRACE(shown.size() > 80 ? shown.substr(0, 80) : shown);
        std::string output;
        // EXPECT and not ASSERT, so that one wrong row does not hide the results of those after
        // it.
        EXPECT_EQ(c.status, testutil::RunHelper("tarvo-eventlog", c.arguments, &output));
        if (c.whole) {
            std::string seen = output;  // standard error's line ends are CRLF on Windows
            seen.erase(std::remove(seen.begin(), seen.end(), '\r'), seen.end());
            EXPECT_EQ(c.says, seen);
        } else {
            EXPECT_NE(std::string::npos, output.find(c.says)) << output;
        }
        // A usage error has to fit on a single line, with exactly one line end. The call without
        // any arguments is left out, since it answers with the usage text.
        if (c.status == 2 && !c.arguments.empty()) {
            EXPECT_EQ(1, std::count(output.begin(), output.end(), '\n')) << "one line: " << output;
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "only help and errors: nothing logged";
    // The run with this cursor file showed the record at offset 0, so the file now holds that
    // entry's cursor and a line end, the same form as the at-day file written by hand above.
    EXPECT_EQ(day + ":0\n", testutil::ReadFile(written));
}

// The spellings of a value and "--": every form logs the same record.
TEST(ToolOptions, ValuesInEachSpellingAndTextsAfterTheEnd) {
    // record begins within the header, at or near the closing bracket of the name, so the time is
    // never compared. Rows with --id also compare the number in brackets after the name, or for -i
    // just its closing bracket.
    struct Case {
        std::vector<std::string> arguments;
        const char* record;
    } cases[] = {
        {{"log", "--event", "5", "x"}, "] x\r\n"},
        // logger(1)'s --id: this process's number, or the one given, after the name.
        {{"log", "-t", "T1", "--id=4242", "x"}, "[T1[4242]] x\r\n"},
        {{"log", "--id=7", "x"}, "[7]] x\r\n"},
        {{"log", "-i", "-t", "T2", "x"}, "]] x\r\n"},
        {{"log", "--id", "x"}, "[tarvo-eventlog"},  // the program's name (.exe on Windows)
        {{"log", "--event=5", "--kind", "2", "x"}, "] x\r\n"},
        {{"log", "x", "--data=0aff"}, "] x\r\n\r\n[DATA (Intel byte order): 0xA 0xFF ]"},
        {{"log", "--", "-e", "5", "--kind"}, "] -e\r\n5\r\n--kind\r\n"},
        {{"log", "--tag", "T1", "--", "-"}, "[T1] -\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        // A new directory for each row, so a record that is found can only come from that row's
        // own call.
        testutil::TempDir dir;
        testutil::ScopedEnv alm("TARVO_ALMPATH", dir.path().c_str());
        std::string output;
        EXPECT_EQ(0, testutil::RunHelper("tarvo-eventlog", c.arguments, &output)) << output;
        const std::string content = DayFiles(dir);
        EXPECT_NE(std::string::npos, content.find(c.record)) << content;
        // Texts after "--" each get a line of their own. This rules out that "-e" and "5" were
        // joined by a blank into one line.
        EXPECT_EQ(std::string::npos, content.find("] -e 5")) << content;
    }
}

// The selection's options of show and report as journalctl's users spell them: --module and
// --node as globs that mind no letter case, --grep in smart case and --case-sensitive, -n with
// and without its count. What each prints, and what it must not.
TEST(ToolOptions, SelectionsAsJournalctlSpellsThem) {
    testutil::TempDir dir;
    // The letter case differs on purpose: "pump" finds Pump 3 and PUMP 4, while "Pump" with its
    // capital finds only the first. The third record has a node before its module, which lets
    // --node be told from --module; "pumpctl" has to match it as well.
    std::string day =
        "05.03.24 09:05:00 [PUMPCTL.EXE] Pump 3 started\r\n\r\n"
        "05.03.24 09:05:01 [VALVES.EXE] valve 7 open\r\n\r\n"
        "05.03.24 09:05:02 [NODE7::PUMPCTL.EXE] PUMP 4 stopped\r\n\r\n";
    for (int tick = 1; tick <= 11; ++tick) {  // 14 records: the last 10 are ticks 02 to 11
        // Two digits for every tick, as the pieces are searched for as substrings: "Tick 1" would
        // also be found in "Tick 10" and "Tick 11".
        day += "05.03.24 09:06:" + std::string(tick < 10 ? "0" : "") + std::to_string(tick) +
               " [TICKER.EXE] Tick " + (tick < 10 ? "0" : "") + std::to_string(tick) + "\r\n\r\n";
    }
    const std::string file = dir.File("240305.EVT");
    testutil::WriteFile(file, day);
    struct Case {
        // A selection that matches nothing is no error: such rows expect status 0 and have an
        // empty says, so the pieces of saysNot carry the check.
        std::vector<std::string> arguments;  // after the command, before the date format and file
        int status;
        std::vector<const char*> says, saysNot;
    } cases[] = {
        {{"show", "--module", "pumpctl"}, 0, {"PUMPCTL.EXE Pump 3", "PUMP 4"}, {"VALVES", "Tick"}},
        {{"show", "--module", "PUMP*"}, 0, {"PUMPCTL.EXE Pump 3", "PUMP 4"}, {"VALVES", "Tick"}},
        {{"show", "--module=p?mpctl.[e]xe"}, 0, {"Pump 3", "PUMP 4"}, {"VALVES"}},
        {{"show", "--module", "[!pt]*"}, 0, {"VALVES.EXE valve"}, {"PUMPCTL", "Tick"}},
        {{"show", "--module", "pump"}, 0, {}, {"PUMPCTL", "VALVES", "Tick"}},
        {{"show", "--node", "node?"}, 0, {"NODE7::PUMPCTL.EXE PUMP 4"}, {"Pump 3", "VALVES"}},
        {{"report", "-o", "json", "--module", "pump*"}, 0, {"\"records\": 2,"}, {}},
        // --grep: letter case aside unless the pattern has a capital of its own.
        {{"show", "--grep", "pump"}, 0, {"Pump 3", "PUMP 4"}, {"valve"}},
        {{"show", "--grep", "Pump"}, 0, {"Pump 3"}, {"PUMP 4"}},
        {{"show", "--grep", "\\Sump 4"}, 0, {"PUMP 4"}, {"Pump 3"}},
        {{"show", "--grep", "pump", "--case-sensitive"}, 0, {}, {"Pump 3", "PUMP 4"}},
        {{"show", "--case-sensitive=yes", "-g", "valve"}, 0, {"valve 7"}, {"Pump"}},
        {{"show", "--grep", "Pump", "--case-sensitive=no"}, 0, {"Pump 3", "PUMP 4"}, {"valve"}},
        {{"report", "-o", "json", "-g", "pump"}, 0, {"\"records\": 2,"}, {}},
        {{"report", "-o", "json", "-g", "pump", "--case-sensitive"}, 0, {"\"records\": 0,"}, {}},
        {{"show", "--case-sensitive=maybe"}, 2, {"--case-sensitive: \"maybe\" is neither"}, {}},
        {{"report", "--case-sensitive="}, 2, {"--case-sensitive: \"\" is neither"}, {}},
        // -n: 10 without a count (the FILE after it is no count); the count attached, in the
        // next argument, or after "=".
        {{"show", "-n"}, 0, {"Tick 02", "Tick 11"}, {"Tick 01", "Pump"}},
        {{"show", "--lines"}, 0, {"Tick 02", "Tick 11"}, {"Tick 01"}},
        {{"show", "-n", "2"}, 0, {"Tick 10", "Tick 11"}, {"Tick 09"}},
        {{"show", "-n2"}, 0, {"Tick 10", "Tick 11"}, {"Tick 09"}},
        {{"show", "--lines", "2"}, 0, {"Tick 10", "Tick 11"}, {"Tick 09"}},
        {{"show", "--lines=1"}, 0, {"Tick 11"}, {"Tick 10"}},
        {{"show", "-n", "all"}, 0, {"Pump 3", "Tick 01", "Tick 11"}, {}},
        {{"show", "-n", "0"}, 0, {}, {"Tick"}},
        {{"show", "-r", "-n", "1"}, 0, {"Tick 11"}, {"Tick 10"}},
        {{"show", "--lines="}, 2, {"--lines: not a whole number from 0: \"\""}, {}},
        {{"show", "-n", "-3"}, 2, {"--lines: not a whole number from 0: \"-3\""}, {}},
        {{"show", "-nx"}, 2, {"--lines: not a whole number from 0: \"x\""}, {}},
        // Off a terminal no pager runs, --no-pager or not (tests/unit/tools/pager_test.cc: on
        // one).
        {{"show", "--no-pager", "-n", "1"}, 0, {"Tick 11"}, {"Tick 10"}},
        {{"show", "--no-pager=yes"}, 2, {"--no-pager takes no value"}, {}},
    };
    for (const Case& c : cases) {
        // A copy, because the row is const and the date format and the file still have to be added
        // to its arguments.
        std::vector<std::string> arguments = c.arguments;
        std::string shown;
        for (const std::string& argument : arguments) {
            shown += " " + argument;
        }
        SCOPED_TRACE(shown);
        // Every row gets a valid date format and file, also those that expect status 2, so the
        // option under test is the only thing that can be refused.
        arguments.push_back("--date-format=%d.%m.%y %H:%M:%S");
        arguments.push_back(file);
        std::string output;
        EXPECT_EQ(c.status, testutil::RunHelper("tarvo-eventlog", arguments, &output)) << output;
        for (const char* piece : c.says) {
            EXPECT_NE(std::string::npos, output.find(piece)) << piece << " in: " << output;
        }
        // Without these pieces a filter that was ignored would pass, since printing all 14 records
        // would satisfy most lists of wanted ones.
        for (const char* piece : c.saysNot) {
            EXPECT_EQ(std::string::npos, output.find(piece)) << piece << " not in: " << output;
        }
    }
}

// Three runs in a fixed order: the plain reader fails, --create makes the queue, and then the
// plain reader succeeds. The last one could not succeed without the second.
TEST(ToolQueue, MissingQueueIsMadeOnlyWithCreate) {
    std::string name = testutil::UniqueName("TarvoToolMissing");
    std::string output;
    EXPECT_EQ(1,
              testutil::RunHelper("tarvo-eventlog", {"queue", "--name", name, "-t", "0"}, &output));
    EXPECT_NE(std::string::npos, output.find("there is no queue")) << output;
    int32_t writer = 0;
    // The failed run must not have made the queue as a side effect, so it is looked for from this
    // process too, with the call that opens only what exists.
    EXPECT_EQ(kQueueNotFound, QueueOpenExistingReader(name.c_str(), &writer));
    EXPECT_EQ(0, testutil::RunHelper("tarvo-eventlog",
                                     {"queue", "--create", "--name", name, "-t", "0"}, &output))
        << output;
    EXPECT_EQ("", output);
    // Made now: the plain reader finds it.
    EXPECT_EQ(0,
              testutil::RunHelper("tarvo-eventlog", {"queue", "--name", name, "-t", "0"}, &output))
        << output;
    int32_t reader = 0;
    // The processes that made and read the queue have ended by now; that it still opens shows that
    // it outlives them. It therefore has to be removed by name below.
    EXPECT_EQ(kQueueOk, QueueOpenExistingReader(name.c_str(), &reader));
    QueueClose(reader);
    QueueRemove(name.c_str());
}

// The missing site file is a warning and not a failure: info still exits with 0. The calls for
// help and version must stay silent although the same variable names the same missing file.
TEST(Tool, WarnsOnceOfTheDefaultsWithoutSiteFile) {
    testutil::TempDir dir;
    testutil::ScopedEnv site("TARVO_SITE_CONFIG", dir.File("no-site.conf").c_str());
    testutil::ScopedEnv alm("TARVO_ALMPATH", "");
    testutil::ScopedEnv loc("TARVO_LOCPATH", nullptr);
    std::string output;
    EXPECT_EQ(0, testutil::RunHelper("tarvo-eventlog", {"info"}, &output));
    const std::string warning = "no site file at \"" + dir.File("no-site.conf") + "\"";
    const size_t at = output.find(warning);
    ASSERT_NE(std::string::npos, at) << output;
    // The search goes on one character after the first hit, so any second warning would be found.
    EXPECT_EQ(std::string::npos, output.find(warning, at + 1)) << "once: " << output;
    EXPECT_NE(std::string::npos, output.find("records go to the current directory")) << output;
    for (const std::vector<std::string>& quiet :
         {std::vector<std::string>{"info", "--help"}, {"log", "--help"}, {"--version"}}) {
        EXPECT_EQ(0, testutil::RunHelper("tarvo-eventlog", quiet, &output));
        EXPECT_EQ(std::string::npos, output.find("no site file")) << quiet[0] << ": " << output;
    }
    // A site file that is there: no warning.
    testutil::WriteFile(dir.File("site.conf"), "ALMPATH=" + dir.path() + "\n");
    // A second guard on the same variable, which takes over from the one at the top for the rest
    // of the test. C++ destroys locals in reverse order, so this one ends before the earlier one.
    testutil::ScopedEnv present("TARVO_SITE_CONFIG", dir.File("site.conf").c_str());
    testutil::ScopedEnv almUnset("TARVO_ALMPATH", nullptr);
    EXPECT_EQ(0, testutil::RunHelper("tarvo-eventlog", {"info"}, &output));
    EXPECT_EQ(std::string::npos, output.find("no site file")) << output;
}

}  // namespace
