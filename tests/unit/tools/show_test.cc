// tarvo-eventlog show, run as a program over day files that the library wrote: raw output that
// gives the file back, JSON lines that a JSON parser reads, selections, cursors, several
// directories merged, errors, and following a file across midnight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "eventlog/logger_state.h"
#include "eventlog/tarvo_eventlog.h"
#include "os/os.h"
#include "services/event_log.h"
#include "tests/support/logger_fixture.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

namespace fs = std::filesystem;
using testutil::RunHelper;

// The fixture writes dates as 05.03.24 and times as 09:05:00; the program reading them is told.
const std::string kWriterFormat = "--date-format=%d.%m.%y %H:%M:%S";

// Splits at each newline and drops it, so a final newline adds no empty last line and empty text
// gives no lines. A last line without a newline still counts, and a carriage return stays on the
// line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Run puts stdout and stderr in one string, so a message on stderr makes the parse throw here too.
// Tests that expect a message beside the entries count braces or pick out the lines that start
// with one instead.
std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> objects;
    for (const std::string& line : Lines(text)) {
        objects.push_back(nlohmann::json::parse(line));  // throws, and fails the test, if not JSON
    }
    return objects;
}

class Show : public testutil::LoggerFixture {
  protected:
    // The data's length comes from the string's own size, so zero bytes in it count. Empty data
    // goes to the library as a null pointer with length 0.
    int Log(std::vector<const char*> texts, std::string data = "") {
        return TarvoEventLogTexts(1, 0, static_cast<uint32_t>(data.size()),
                                  data.empty() ? nullptr : data.data(),
                                  static_cast<int32_t>(texts.size()), texts.data());
    }
    // show with the writer's format and the arguments; stdout and stderr in *output.
    int Run(std::vector<std::string> arguments, std::string* output) {
        // The vector is a copy, so a caller can use the same arguments for several runs. "show"
        // has to come first, because it is the program's command and the rest are its options.
        arguments.insert(arguments.begin(), {"show", kWriterFormat});
        return RunHelper("tarvo-eventlog", arguments, output);
    }
    // A day's file of every kind of entry; the file's path.
    std::string WriteMixedDay() {
        TarvoEventLogOpen();
        // The length 2 is given outright so that the data is exactly the bytes 0a and ff, which
        // the JSON test expects back as "0aff".
        Log({"Pump 3 started", "Operator request"}, std::string("\x0a\xff", 2));
        // While this flag is set the library writes the node into the record. It is cleared
        // straight after, so of these records only the valve's has one.
        terminalServices = 1;
        Log({"Valve 7 open"});
        terminalServices = 0;
        // 190 characters are more than an entry keeps of a text, so this record is the one that
        // the outputs mark as cut.
        const std::string longText(190, 'x');
        Log({longText.c_str()});
        clock_.Set(2024, 3, 5, 9, 6, 0);
        // A lone byte e9 is not valid UTF-8, while c3 a9 is. One text holds both, so the reader
        // has to decide byte by byte and not once for the whole text.
        Log({"Caf\xe9 latin-1 and \xc3\xa9 UTF-8"});
        const std::string path = dir_.File("240305.EVT");
        std::string file = testutil::ReadFile(path);
        // The tail has no date and no line end, so it cannot be read as a record. It ends in a
        // control character to show that such a byte comes through each output format.
        file += "a tail of something else\x01";
        testutil::WriteFile(path, file);
        return path;
    }
};

TEST_F(Show, RawOutputGivesTheFileBackByteForByte) {
    const std::string path = WriteMixedDay();
    std::string output;
    ASSERT_EQ(0, Run({"--output", "raw", path}, &output)) << output;
    // The comparison covers the tail without a line end, and as stderr is in the same string, it
    // also shows that nothing was reported.
    EXPECT_EQ(testutil::ReadFile(path), output);
}

TEST_F(Show, JsonLinesCarryEveryKeyAndParseAsJson) {
    const std::string path = WriteMixedDay();
    std::string output;
    ASSERT_EQ(0, Run({"-o", "json", path}, &output)) << output;
    const std::vector<nlohmann::json> entries = JsonLines(output);
    // One opening, four records and the tail make six; the tail counts as an entry of its own and
    // is not dropped.
    ASSERT_EQ(6u, entries.size()) << output;
    EXPECT_EQ("open", entries[0]["kind"]);
    // The wall-clock time as written, with the offset of this machine's zone then.
    EXPECT_TRUE(std::regex_match(entries[0]["timestamp"].get<std::string>(),
                                 std::regex("2024-03-05T09:05:00[+-]\\d\\d:\\d\\d")))
        << entries[0]["timestamp"];
    const nlohmann::json& first = entries[1];
    EXPECT_EQ("record", first["kind"]);
    EXPECT_EQ(path, first["file"]);
    // The opening entry comes first in the file, so the first record starts at byte 166 and not at
    // 0. A change to the length of the opening entry changes this number and the cursor below.
    EXPECT_EQ(166, first["offset"]);
    // A cursor is the file's path, a colon and the entry's byte offset, which is the form
    // --after-cursor takes.
    EXPECT_EQ(path + ":166", first["cursor"]);
    EXPECT_EQ("05.03.24", first["date"]);
    EXPECT_EQ("09:05:00", first["time"]);
    EXPECT_EQ(entries[0]["timestamp"], first["timestamp"]);
    // A record without a node has the key with the value null; the key is not left out.
    EXPECT_TRUE(first["node"].is_null());
    EXPECT_EQ("PUMPCTL.EXE", first["module"]);
    EXPECT_EQ((nlohmann::json{"Pump 3 started", "Operator request"}), first["texts"]);
    // Data is shown as two lower-case hex digits a byte, without separators: 0a and ff become
    // "0aff".
    EXPECT_EQ("0aff", first["data"]);
    EXPECT_EQ(false, first["cut"]);
    EXPECT_EQ("NODE07", entries[2]["node"]);
    EXPECT_EQ(true, entries[3]["cut"]);
    // A byte that is no UTF-8 is the character of its value; UTF-8 stays as it is.
    EXPECT_EQ("Caf\xc3\xa9 latin-1 and \xc3\xa9 UTF-8", entries[4]["texts"][0]);
    EXPECT_EQ("unparsed", entries[5]["kind"]);
    // The control character is compared after parsing, so it has to be escaped in the JSON line
    // and come back as the same byte.
    EXPECT_EQ("a tail of something else\x01", entries[5]["bytes"]);

    // --kind record leaves out the opening and the tail, so each object that remains has a module
    // to compare.
    ASSERT_EQ(0, Run({"-o", "json", "--fields", "kind,module", "--kind", "record", path}, &output));
    for (const nlohmann::json& entry : JsonLines(output)) {
        // Exactly two keys: --fields takes the place of the full set and does not add to it.
        EXPECT_EQ(2u, entry.size()) << entry.dump();
        EXPECT_EQ("PUMPCTL.EXE", entry["module"]);
    }
}

TEST_F(Show, TextOutputIsOneLineAnEntry) {
    const std::string path = WriteMixedDay();
    std::string output;
    ASSERT_EQ(0, Run({path}, &output)) << output;
    const std::vector<std::string> lines = Lines(output);
    ASSERT_EQ(6u, lines.size()) << output;
    EXPECT_EQ("2024-03-05T09:05:00 -- log opened --", lines[0]);
    // Several texts are joined with " | " and the data follows in brackets as hex. In the next
    // line the node stands before the module, parted from it by "::".
    EXPECT_EQ("2024-03-05T09:05:00 PUMPCTL.EXE Pump 3 started | Operator request [0aff]", lines[1]);
    EXPECT_EQ("2024-03-05T09:05:00 NODE07::PUMPCTL.EXE Valve 7 open", lines[2]);
    // Only the mark is looked for, so this test does not depend on how many of the 190 characters
    // are kept.
    EXPECT_NE(std::string::npos, lines[3].find(" (cut)"));
}

// Text output shows every control character escaped, read in the texts' code page: the
// machine's (set here through the locale) or the one --code-page names. C0 and DEL, the C1 bytes
// of a single-byte code page, the C1 characters of UTF-8 and its stray bytes are escaped;
// Shift_JIS's lead bytes 0x81 to 0x9F start characters. Raw output gives the bytes as they are.
TEST_F(Show, TextOutputEscapesEveryControlCharacterInTheFilesCodePage) {
    const struct {
        const char* locale;
        int codePage;
        std::string text;
        std::string shown;
    } cases[] = {
        {"en_US.ISO-8859-1", 1252,
         "A\x1b[2J\x7f\t\x9b"
         "31m\x9d"
         "0;x\x07 \xe9 \x80",
         "A\\x1b[2J\\x7f\\t\\x9b31m\\x9d0;x\\x07 \xe9 \\x80"},
        {"C.UTF-8", 65001,
         "\xc2\x9b"
         "31m \xc2\x9d"
         "0;x\x07 \xc3\xa9 \xc2\xa0 \x9b",
         "\\u009b31m \\u009d0;x\\x07 \xc3\xa9 \xc2\xa0 \\x9b"},
        {"ja_JP.SJIS", 932, "\x83\x9d\x9b\x9d \x1b \x80 \x9b",
         "\x83\x9d\x9b\x9d \\x1b \\x80 \\x9b"},
    };
    const std::string path = dir_.File("240305.EVT");
    for (const auto& c : cases) {
        // The record is put together by hand, so that its bytes are the same whatever code page
        // the test's own process has. The empty line after it ends the record.
        const std::string file = "05.03.24 09:05:00 [PUMPCTL.EXE] " + c.text + "\r\n\r\n";
        testutil::WriteFile(path, file);
        const std::string expected = "2024-03-05T09:05:00 PUMPCTL.EXE " + c.shown + "\n";
        std::string output;
        // Told: in a locale of another code page.
        {
            // The locale is picked to disagree with the case's code page: Latin-1 when the option
            // says 65001, UTF-8 otherwise. The expected text can then only come from the option.
            // The block ends this setting before the next one is made.
            testutil::ScopedEnv locale("LC_ALL",
                                       c.codePage == 65001 ? "en_US.ISO-8859-1" : "C.UTF-8");
            ASSERT_EQ(0, Run({"--code-page", std::to_string(c.codePage), path}, &output)) << output;
            EXPECT_EQ(expected, output) << "--code-page " << c.codePage;
        }
        // The machine's.
        testutil::ScopedEnv locale("LC_ALL", c.locale);
        // The info command tells which code page the program takes from the locale. A machine
        // without that locale falls back to another one, and the checks that follow would then
        // compare against the wrong page.
        ASSERT_EQ(0, RunHelper("tarvo-eventlog", {"info"}, &output)) << output;
        if (output.find("code page           " + std::to_string(c.codePage) + "\n") ==
            std::string::npos) {
            std::printf("%s: the code page %d is not chosen through the locale here\n", c.locale,
                        c.codePage);
            // Only the locale half of the case is passed over; the half with --code-page has run
            // by now.
            continue;
        }
        ASSERT_EQ(0, Run({path}, &output)) << output;
        EXPECT_EQ(expected, output) << c.locale;
        // Run in the same locale as the text output above, so the escaping is shown to belong to
        // the text format and not to the reading of the file.
        ASSERT_EQ(0, Run({"-o", "raw", path}, &output)) << output;
        EXPECT_EQ(file, output) << c.locale;
    }
}

TEST_F(Show, SelectionsAreOrWithinAnOptionAndAndAcrossThem) {
    Log({"Pump 3 started"});
    Log({"Pump 4 stopped"});
    clock_.Set(2024, 3, 5, 10, 0, 0);
    // The name stays for the records after it, so "Pump 3 stopped" also comes from VALVES.EXE.
    // That is why --module pumpctl.exe gives two records, and why "stopped" together with
    // VALVES.EXE leaves out Pump 4.
    std::strcpy(loggerState.moduleName, "VALVES.EXE");
    Log({"Valve 7 open"});
    clock_.Set(2024, 3, 5, 11, 0, 0);
    Log({"Pump 3 stopped"});
    const std::string path = dir_.File("240305.EVT");
    // Both time limits include their own moment: the valve's record at 10:00:00 is shown for
    // --since 10:00 and for --until 10:00:00. Module names match in any case. -n takes the last
    // entries first and -r then turns them round, so -r -n 2 gives the newest two, newest first.
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> texts;
    } cases[] = {
        {{"--module", "pumpctl.exe"}, {"Pump 3 started", "Pump 4 stopped"}},
        {{"--module", "PUMPCTL.EXE", "--module", "VALVES.EXE"},
         {"Pump 3 started", "Pump 4 stopped", "Valve 7 open", "Pump 3 stopped"}},
        {{"--grep", "Pump 3"}, {"Pump 3 started", "Pump 3 stopped"}},
        {{"--grep", "started", "--grep", "open"}, {"Pump 3 started", "Valve 7 open"}},
        {{"--grep", "stopped", "--module", "VALVES.EXE"}, {"Pump 3 stopped"}},
        {{"--since", "2024-03-05 10:00"}, {"Valve 7 open", "Pump 3 stopped"}},
        {{"--until", "2024-03-05T10:00:00"}, {"Pump 3 started", "Pump 4 stopped", "Valve 7 open"}},
        {{"-S", "2024-03-05 09:30", "-U", "2024-03-05 10:30"}, {"Valve 7 open"}},
        {{"-n", "2"}, {"Valve 7 open", "Pump 3 stopped"}},
        {{"-r", "-n", "2"}, {"Pump 3 stopped", "Valve 7 open"}},
        {{"--since", "2024-03-06"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.options;
        // The path goes last, after the case's options. Only the texts are asked for, as they are
        // enough to tell the four records apart.
        arguments.insert(arguments.end(), {"-o", "json", "--fields", "texts", path});
        std::string output;
        ASSERT_EQ(0, Run(arguments, &output)) << output;
        std::vector<std::string> texts;
        for (const nlohmann::json& entry : JsonLines(output)) {
            texts.push_back(entry["texts"][0]);
        }
        EXPECT_EQ(c.texts, texts) << testing::PrintToString(c.options);
    }
}

// The cursor points at an entry that the filter hides. The place has to be found before filtering;
// a reader that waited to see the cursor's entry among the selected ones would never start
// showing, or would lose gamma.
TEST_F(Show, ACursorWithAFilterSkipsNothingAfterIt) {
    Log({"alpha"});
    std::strcpy(loggerState.moduleName, "OTHER.EXE");
    Log({"beta"});  // the cursor's entry, which the second filter leaves out
    std::strcpy(loggerState.moduleName, "PUMPCTL.EXE");
    Log({"gamma"});
    Log({"delta"});
    const std::string path = dir_.File("240305.EVT");
    std::string output;
    ASSERT_EQ(0, Run({"-o", "json", path}, &output));
    const std::vector<nlohmann::json> all = JsonLines(output);
    ASSERT_EQ(4u, all.size());
    // all[1] is beta from OTHER.EXE, while the module asked for is PUMPCTL.EXE. Alpha has that
    // module but lies before the cursor, so it must stay out.
    ASSERT_EQ(0, Run({"-o", "json", "--module", "PUMPCTL.EXE", "--after-cursor",
                      all[1]["cursor"].get<std::string>(), path},
                     &output));
    std::vector<std::string> texts;
    for (const nlohmann::json& entry : JsonLines(output)) {
        texts.push_back(entry["texts"][0]);
    }
    EXPECT_EQ((std::vector<std::string>{"gamma", "delta"}), texts);
    // Reading on from the last cursor gives nothing new.
    ASSERT_EQ(0, Run({"-o", "json", "--after-cursor", all[3]["cursor"].get<std::string>(), path},
                     &output));
    EXPECT_EQ("", output);
    // The cursor's file is the same file however its path is spelled, and the directory's
    // files are read on after it.
    const std::string offset = std::to_string(all[1]["offset"].get<uint64_t>());
    // Neither spelling equals the path that --dir leads to as a string, so comparing text would
    // take the cursor's file for another one.
    for (const std::string& spelled :
         {dir_.path() + "//240305.EVT", dir_.path() + "/./240305.EVT"}) {
        SCOPED_TRACE(spelled);
        ASSERT_EQ(
            0, Run({"-o", "json", "--after-cursor", spelled + ":" + offset, "--dir", dir_.path()},
                   &output));
        texts.clear();
        for (const nlohmann::json& entry : JsonLines(output)) {
            texts.push_back(entry["texts"][0]);
        }
        EXPECT_EQ((std::vector<std::string>{"gamma", "delta"}), texts);
    }
}

TEST_F(Show, SeveralDirectoriesAreMergedByTimeEachEntryWithItsNode) {
    const std::string node07 = dir_.File("node07");
    const std::string node08 = dir_.File("node08");
    fs::create_directory(node07);
    fs::create_directory(node08);
    {
        // The library writes to the directory this variable names, so two nodes are played by one
        // process. The block ends the setting before the second directory's turn.
        testutil::ScopedEnv alm("TARVO_ALMPATH", node07.c_str());
        for (int minute : {1, 3, 5}) {
            clock_.Set(2024, 3, 5, 9, minute, 0);
            // The temporary string lives until the end of the whole statement, so its characters
            // are still there while Log runs.
            Log({("node07 at " + std::to_string(minute)).c_str()});
        }
    }
    {
        testutil::ScopedEnv alm("TARVO_ALMPATH", node08.c_str());
        // Minute 3 is in both directories on purpose, to pin the order of entries with equal
        // times.
        for (int minute : {2, 3, 4}) {
            clock_.Set(2024, 3, 5, 9, minute, 0);
            Log({("node08 at " + std::to_string(minute)).c_str()});
        }
    }
    std::string output;
    ASSERT_EQ(0, Run({"-o", "json", "--dir", node07, "--dir", node08}, &output)) << output;
    std::vector<std::string> seen;
    for (const nlohmann::json& entry : JsonLines(output)) {
        // The records were written without a node of their own, so the node shown here is the name
        // of the directory each file lies in.
        seen.push_back(entry["node"].get<std::string>() + ": " +
                       entry["texts"][0].get<std::string>());
        EXPECT_EQ(entry["node"].get<std::string>(),
                  fs::path(entry["file"].get<std::string>()).parent_path().filename().string());
    }
    // At the equal minute 3, node07 comes first, as its directory does on the command line. The
    // rest alternates by time, so putting one directory's entries after the other's would fail.
    EXPECT_EQ((std::vector<std::string>{"node07: node07 at 1", "node08: node08 at 2",
                                        "node07: node07 at 3", "node08: node08 at 3",
                                        "node08: node08 at 4", "node07: node07 at 5"}),
              seen);
    // --node also works on the node taken from the directory's name, and leaves node08's three
    // records.
    ASSERT_EQ(0,
              Run({"-o", "json", "--node", "node08", "--dir", node07, "--dir", node08}, &output));
    EXPECT_EQ(3u, JsonLines(output).size());
}

TEST_F(Show, DayFilesOfTheAlarmDirectoryOldestFirstAndSinceChoosesTheFiles) {
    // Written out of order, so that the order in which the files were made cannot pass for the
    // order of their dates. Each date gets a file of its own.
    for (int day : {7, 5, 6}) {
        clock_.Set(2024, 3, day, 12, 0, 0);
        Log({("day " + std::to_string(day)).c_str()});
    }
    testutil::WriteFile(dir_.File("notes.txt"), "not a day file");
    testutil::WriteFile(dir_.File("240301.ALM"), "not a day file either");
    // Names of the day files' form that name no day of the calendar.
    for (const char* name : {"241399.EVT", "240230.EVT", "240001.EVT"}) {
        testutil::WriteFile(dir_.File(name), "03/05/24 12:00:00 [X.EXE] no day's record\r\n\r\n");
    }
    std::string output;
    // With neither a path nor --dir, show reads the alarm directory, which is where Log wrote the
    // files.
    ASSERT_EQ(0, Run({"-o", "json", "--fields", "texts,file"}, &output)) << output;
    std::vector<std::string> texts;
    for (const nlohmann::json& entry : JsonLines(output)) {
        texts.push_back(entry["texts"][0]);
    }
    EXPECT_EQ((std::vector<std::string>{"day 5", "day 6", "day 7"}), texts);
    // A name of the directory that is no regular file is passed over and named with its kind;
    // the day files beside it are read.
    fs::create_directory(dir_.File("240304.EVT"));
    ASSERT_EQ(0, Run({"-o", "json", "--fields", "texts"}, &output)) << output;
    EXPECT_NE(std::string::npos, output.find("240304.EVT\": a directory")) << output;
    // The message about the directory is in the same string as the JSON lines, so JsonLines would
    // throw. With only the texts asked for, each entry has one opening brace.
    EXPECT_EQ(3u, std::count(output.begin(), output.end(), '{')) << output;
    // A file before --since's date is not opened at all.
    ASSERT_EQ(0, Run({"--since", "2024-03-06", "-o", "json", "--fields", "texts"}, &output))
        << output;
    // The directory's date, 4 March, is before 6 March, so it is not even named in a message. Days
    // 6 and 7 remain.
    EXPECT_EQ(std::string::npos, output.find("240304.EVT")) << output;
    EXPECT_EQ(2u, JsonLines(output).size());
}

// Each record keeps its moment whatever the selection shows of the file: reversed, the last
// ones, those of one text; in UTC, and as written with the offset of its pass.
TEST_F(Show, UtcTellsTheRepeatedHourApartByTheOrderOfTheFileWhateverIsShown) {
    if (OsNativePathStyle() != PathStyle::kPosix) {
        GTEST_SKIP() << "the zone is chosen through TZ on POSIX";
    }
    testutil::ScopedEnv zone("TZ", "Europe/Berlin");
    // 31 October 2027: the clocks go back from 03:00 summer time to 02:00 winter time.
    const std::pair<const char*, const char*> records[] = {
        {"01:59:59", "a"}, {"02:30:00", "b"}, {"02:59:59", "c"}, {"02:59:58", "d"},
        {"02:00:00", "e"}, {"02:30:00", "f"}, {"02:30:01", "g"}, {"03:00:00", "h"}};
    // The first 02:30:00 is at +02:00 and so 00:30:00 UTC; the second is at +01:00 and so 01:30:00
    // UTC. The table of written times below holds the same moments with those offsets.
    const std::map<std::string, std::string> moments = {
        {"a", "2027-10-30T23:59:59Z"}, {"b", "2027-10-31T00:30:00Z"}, {"c", "2027-10-31T00:59:59Z"},
        {"d", "2027-10-31T00:59:58Z"}, {"e", "2027-10-31T01:00:00Z"}, {"f", "2027-10-31T01:30:00Z"},
        {"g", "2027-10-31T01:30:01Z"}, {"h", "2027-10-31T02:00:00Z"}};
    const std::map<std::string, std::string> written = {
        {"a", "2027-10-31T01:59:59+02:00"}, {"b", "2027-10-31T02:30:00+02:00"},
        {"c", "2027-10-31T02:59:59+02:00"}, {"d", "2027-10-31T02:59:58+02:00"},
        {"e", "2027-10-31T02:00:00+01:00"}, {"f", "2027-10-31T02:30:00+01:00"},
        {"g", "2027-10-31T02:30:01+01:00"}, {"h", "2027-10-31T03:00:00+01:00"}};
    std::string file;
    for (const auto& [time, text] : records) {
        file += std::string("31.10.27 ") + time + " [PUMPCTL.EXE] " + text + "\r\n\r\n";
    }
    const std::string path = dir_.File("271031.EVT");
    testutil::WriteFile(path, file);
    // Several of these show records of the second pass without the ones that reveal it: -n 3 gives
    // f, g and h, and "^[fg]$" gives f and g. The pass has to be worked out from the whole file
    // before the selection is made.
    const std::vector<std::vector<std::string>> selections = {
        {}, {"-r"}, {"-n", "3"}, {"-n", "3", "-r"}, {"--grep", "^[fg]$"}, {"--grep", "d|f"}};
    for (const bool utc : {true, false}) {
        for (const std::vector<std::string>& selection : selections) {
            std::vector<std::string> arguments = {"-o", "json", "--fields", "timestamp,texts"};
            if (utc) {
                arguments.push_back("--utc");
            }
            arguments.insert(arguments.end(), selection.begin(), selection.end());
            arguments.push_back(path);
            std::string output;
            ASSERT_EQ(0, Run(arguments, &output)) << output;
            const std::vector<nlohmann::json> shown = JsonLines(output);
            // The loop below checks nothing when no entry is shown, so an empty result has to fail
            // here.
            EXPECT_FALSE(shown.empty()) << testing::PrintToString(selection);
            for (const nlohmann::json& entry : shown) {
                const std::string text = entry["texts"][0];
                EXPECT_EQ((utc ? moments : written).at(text), entry["timestamp"])
                    << text << " under " << testing::PrintToString(selection);
            }
        }
    }
}

// "yesterday" and "tomorrow" are calendar days, whatever the length of the day between: at
// 00:30 on the day after the clocks went forward, a day's seconds back lie in the day before
// yesterday; at 23:30 on the day before they go forward, a day's seconds on lie in the day after
// tomorrow. The zone is made for the moment the test runs: a rule whose daylight time begins at
// 02:00 of the day named, with offsets that put the wall clock at the time named now.
TEST_F(Show, YesterdayAndTomorrowAreCalendarDays) {
    if (OsNativePathStyle() != PathStyle::kPosix) {
        GTEST_SKIP() << "the zone is chosen through TZ on POSIX";
    }
    namespace chrono = std::chrono;
    // 1800 is 00:30 and 84600 is 23:30. The day of the change has 23 hours, so 24 hours back from
    // 00:30 is 23:30 two days ago, and 24 hours on from 23:30 is 00:30 in two days. "tomorrow"
    // means its midnight, so tomorrow's noon record is not shown.
    const struct {
        const char* option;
        const char* word;
        int64_t wallClock;       // seconds after local midnight now
        int changeDay;           // the day of the change, from today
        std::vector<int> shown;  // the days whose noon record is shown, from today
    } cases[] = {
        {"--since", "yesterday", 1800, -1, {-1, 0, 1, 2}},
        {"--until", "tomorrow", 23 * 3600 + 1800, 1, {-2, -1, 0}},
    };
    for (const auto& c : cases) {
        const int64_t now =
            chrono::duration_cast<chrono::seconds>(chrono::system_clock::now().time_since_epoch())
                .count();
        // The offset in force now: daylight time after the change, standard time before it.
        const int64_t east = ((c.wallClock - now % 86400) % 86400 + 86400) % 86400;
        // After the change the offset in force includes the daylight hour, so standard time is an
        // hour less. This can fall below zero, which the offset text below allows for.
        const int64_t standard = c.changeDay < 0 ? east - 3600 : east;
        // Local days since the epoch, not UTC days: the offset is added before the division, or
        // the day could be one off.
        const int64_t today = (now + east) / 86400;
        const auto dateOf = [](int64_t days) {
            return chrono::year_month_day{chrono::sys_days{chrono::days{days}}};
        };
        const chrono::year_month_day change = dateOf(today + c.changeDay);
        // Counted from 0 for 1 January with 29 February included, which is how a TZ rule made of a
        // bare number counts its days.
        const int64_t dayOfYear =
            (chrono::sys_days{change} - chrono::sys_days{chrono::year_month_day{
                                            change.year(), chrono::January, chrono::day{1}}})
                .count();
        // TZ offsets count west of Greenwich as positive, so the sign is turned round: 45000 east
        // becomes "-12:30:00". The parts are taken from the absolute value, so that only the first
        // carries a sign.
        const auto offset = [](int64_t east) {
            char text[32];
            std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld", east > 0 ? "-" : "+",
                          static_cast<long long>(std::llabs(east) / 3600),
                          static_cast<long long>(std::llabs(east) / 60 % 60),
                          static_cast<long long>(std::llabs(east) % 60));
            return std::string(text);
        };
        // Daylight time ends 180 days after it begins, so the change back stays far from the five
        // days of the test. The remainder keeps that day within the year when the change falls
        // late in it.
        const std::string zoneText = "STD" + offset(standard) + "DST" + offset(standard + 3600) +
                                     "," + std::to_string(dayOfYear) + "/2," +
                                     std::to_string((dayOfYear + 180) % 365) + "/2";
        testutil::ScopedEnv zone("TZ", zoneText.c_str());
        std::vector<std::string> arguments = {"-o", "json", "--fields", "texts", c.option, c.word};
        // Each day gets one record at noon, far enough from midnight that an hour's change cannot
        // move it to another day. Its text is its distance from today, which is read back as a
        // number below.
        for (int day = -2; day <= 2; ++day) {
            const chrono::year_month_day date = dateOf(today + day);
            char line[96];
            std::snprintf(line, sizeof line, "%02u.%02u.%02d 12:00:00 [PUMPCTL.EXE] %d\r\n\r\n",
                          static_cast<unsigned>(date.day()), static_cast<unsigned>(date.month()),
                          static_cast<int>(date.year()) % 100, day);
            // These names are not of the day files' form, which does not matter as each file is
            // given by its path.
            const std::string path = dir_.File("day" + std::to_string(day + 2) + ".EVT");
            testutil::WriteFile(path, line);
            arguments.push_back(path);
        }
        std::string output;
        ASSERT_EQ(0, Run(arguments, &output)) << output;
        std::vector<int> shown;
        for (const nlohmann::json& entry : JsonLines(output)) {
            shown.push_back(std::stoi(entry["texts"][0].get<std::string>()));
        }
        EXPECT_EQ(c.shown, shown) << c.option << " " << c.word << " in " << zoneText;
    }
}

TEST_F(Show, BadInputSaysWhatAndExits) {
    Log({"one"});
    const std::string missing = dir_.File("990101.EVT");
    std::string output;
    EXPECT_EQ(1, Run({missing}, &output));
    EXPECT_NE(std::string::npos, output.find(missing)) << output;
    char* why = nullptr;
    // The system's own message for a missing file is fetched rather than written here, as its
    // wording depends on the platform and the language.
    OsFormatSystemMessage(OsNativePathStyle() == PathStyle::kPosix ? ENOENT : 2, &why);
    ASSERT_NE(nullptr, why);
    std::string message = why;
    OsFreeSystemMessage(why);
    // System messages may end in spaces or a line end, which the program's output need not repeat,
    // so these are cut off before the search.
    message.erase(message.find_last_not_of(" \r\n") + 1);
    EXPECT_NE(std::string::npos, output.find(message)) << output;

    // Values that cannot be read, a pattern that does not compile, an unknown option, an option
    // without its value, and two options that exclude each other. For that pair the message has to
    // name --reverse.
    const struct {
        std::vector<std::string> arguments;
        const char* named;
    } usage[] = {
        {{"--since", "last tuesday"}, "--since"},
        {{"--until", "2024-13-01"}, "--until"},
        {{"--output", "xml"}, "--output"},
        {{"--kind", "closing"}, "--kind"},
        {{"--lines", "-3"}, "--lines"},
        {{"--grep", "("}, "--grep"},
        {{"--fields", "kind,colour"}, "--fields"},
        {{"--after-cursor", "nowhere"}, "--after-cursor"},
        {{"--code-page", "0"}, "--code-page"},
        {{"--code-page", "UTF-8"}, "--code-page"},
        {{"--bogus"}, "--bogus"},
        {{"--since"}, "--since"},
        {{"--follow", "--reverse"}, "--reverse"},
    };
    for (const auto& c : usage) {
        // Status 2 is for a command line that is wrong, apart from status 1 above for a file that
        // cannot be read. The message has to name the option at fault.
        EXPECT_EQ(2, Run(c.arguments, &output)) << output;
        EXPECT_NE(std::string::npos, output.find(c.named)) << output;
    }
    // A selection that matches nothing is a success with no output, unlike a search tool that
    // reports it through its status.
    EXPECT_EQ(0, Run({"--grep", "nothing like this", dir_.File("240305.EVT")}, &output));
    EXPECT_EQ("", output) << "nothing selected: nothing printed";
    EXPECT_EQ(0, Run({"--help"}, &output));
    for (const char* option : {"--since", "--until", "--module", "--node", "--grep", "--kind",
                               "--lines", "--reverse", "--after-cursor", "--dir", "--date-format",
                               "--code-page", "--output", "--fields", "--utc", "--follow"}) {
        EXPECT_NE(std::string::npos, output.find(option)) << option;
    }
}

TEST_F(Show, FollowPrintsEachNewRecordAndGoesOnIntoTheNextDaysFile) {
    clock_.Set(2024, 3, 5, 23, 59, 58);
    Log({"older"});
    Log({"before the follow"});
    const std::string outputPath = dir_.File("follow.out");
    // -n 1: of what the file holds, only its last record.
    testutil::Child follower = testutil::StartHelper(
        "tarvo-eventlog",
        {"show", kWriterFormat, "--follow", "-n", "1", "-o", "json", "--fields", "texts"},
        outputPath);
    ASSERT_TRUE(follower.running);
    // A failed ASSERT returns from the test at once, so the child is ended by a destructor;
    // otherwise it would go on following after the test.
    struct Stop {
        testutil::Child& child;
        ~Stop() { testutil::KillChild(child); }
    } stop{follower};
    // Returns the milliseconds waited. After a timeout that is more than timeoutMs, so a caller
    // that compares it with a smaller limit fails, and nobody waits for ever.
    auto waitForLines = [&](size_t count, int timeoutMs) {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            const size_t lines = Lines(testutil::ReadFile(outputPath)).size();
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count();
            if (lines >= count || waited > timeoutMs) {
                return waited;
            }
            testutil::SleepMs(2);
        }
    };
    // The follower must have shown its first line before more is written. Otherwise -n 1 could
    // take the next record as the file's last one, and "before the follow" would never appear.
    waitForLines(1, 10000);
    clock_.Set(2024, 3, 5, 23, 59, 59);
    Log({"just before midnight"});
    const long long first = waitForLines(2, 10000);
    // The new date sends the next record to 240306.EVT, which does not exist until then, so the
    // follower has to find a file that was not there when it started.
    clock_.Set(2024, 3, 6, 0, 0, 1);
    Log({"after midnight"});
    const long long second = waitForLines(3, 10000);
    std::vector<std::string> texts;
    for (const nlohmann::json& entry : JsonLines(testutil::ReadFile(outputPath))) {
        texts.push_back(entry["texts"][0]);
    }
    EXPECT_EQ(
        (std::vector<std::string>{"before the follow", "just before midnight", "after midnight"}),
        texts);
    EXPECT_TRUE(testutil::FileExists(dir_.File("240306.EVT")));
    // Only the record in the file already being followed has a limit. The time for the next day's
    // file is printed below but not limited beyond the wait itself.
    EXPECT_LT(first, 2000) << "a new record is shown soon after its write";
    std::printf(
        "FIGURE: follow showed a record %lld ms and the next day's first %lld ms after "
        "its write\n",
        first, second);
}

// A cursor file carries a reading on from where the last one stopped: each entry is shown once,
// by readings one after another and by a follow (ended by a signal) between them; a file that
// cannot be written still lets the entries be shown, and says so in the exit status.
TEST_F(Show, ACursorFileShowsEachEntryOnceAcrossReadingsAndAFollow) {
    const std::string cursorFile = dir_.File("show.cursor");
    // Takes only the lines that start with a brace, as the outputs here also hold a cursor line or
    // an error message, on which JsonLines would throw.
    const auto texts = [](const std::string& output) {
        std::vector<std::string> shown;
        for (const std::string& line : Lines(output)) {
            if (line.rfind("{", 0) == 0) {
                shown.push_back(nlohmann::json::parse(line)["texts"][0]);
            }
        }
        return shown;
    };
    const std::vector<std::string> json = {"-o",    "json",          "--fields",
                                           "texts", "--cursor-file", cursorFile};
    Log({"one"});
    Log({"two"});
    std::string output;
    // No cursor file exists yet: that is no error, the reading starts at the beginning and creates
    // the file.
    ASSERT_EQ(0, Run(json, &output)) << output;
    EXPECT_EQ((std::vector<std::string>{"one", "two"}), texts(output));
    const std::string afterTwo = testutil::ReadFile(cursorFile);
    EXPECT_NE(std::string::npos, afterTwo.find("240305.EVT:")) << afterTwo;
    ASSERT_EQ(0, Run(json, &output)) << output;
    EXPECT_EQ("", output) << "nothing new: nothing shown";
    // A reading that shows nothing must leave the place as it was, or the next one would start
    // over or skip entries.
    EXPECT_EQ(afterTwo, testutil::ReadFile(cursorFile));

    Log({"three"});
    std::vector<std::string> showing = json;
    showing.push_back("--show-cursor");
    ASSERT_EQ(0, Run(showing, &output)) << output;
    EXPECT_EQ((std::vector<std::string>{"three"}), texts(output));
    const std::string afterThree = testutil::ReadFile(cursorFile);
    EXPECT_NE(afterTwo, afterThree);
    // The cursor line comes right after the last entry and holds the same text as the cursor file.
    EXPECT_NE(std::string::npos, output.find("}\n-- cursor: " + afterThree)) << output;

    const std::string unwritable = dir_.File("no-such-dir") + "/show.cursor";
    // Without a cursor to read, all three entries are shown again, and status 3 tells that they
    // were shown but the place was not kept.
    EXPECT_EQ(3, Run({"-o", "json", "--fields", "texts", "--cursor-file", unwritable}, &output));
    EXPECT_EQ((std::vector<std::string>{"one", "two", "three"}), texts(output));
    EXPECT_NE(std::string::npos, output.find("cannot write the cursor file \"" + unwritable))
        << output;

    // A follow starts after the cursor with every entry since, not the last 10 alone, and
    // writes the cursor as it shows entries.
    std::vector<std::string> since;
    // Twelve entries are more than the 10 that a follow would otherwise begin with, so the first
    // two would be missing if the cursor did not decide the start.
    for (int i = 0; i < 12; ++i) {
        since.push_back("since " + std::to_string(i));
        Log({since.back().c_str()});
    }
    const std::string followed = dir_.File("follow.out");
    // StartHelper is called directly and not through Run, so the command and the writer's date
    // format have to be added here.
    std::vector<std::string> follow = {"show", kWriterFormat, "--follow", "--show-cursor"};
    follow.insert(follow.end(), json.begin(), json.end());
    testutil::Child follower = testutil::StartHelper("tarvo-eventlog", follow, followed);
    ASSERT_TRUE(follower.running);
    struct Stop {
        testutil::Child& child;
        ~Stop() { testutil::KillChild(child); }
    } stop{follower};
    // Waits until the file's content differs from the given text. After ten seconds it returns
    // that same text, so the comparison at the caller fails.
    const auto waitForChange = [&](const std::string& from) {
        const auto start = std::chrono::steady_clock::now();
        std::string now;
        while ((now = testutil::ReadFile(cursorFile)) == from &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            testutil::SleepMs(5);
        }
        return now;
    };
    const std::string afterSince = waitForChange(afterThree);
    EXPECT_NE(afterThree, afterSince) << "the follow wrote the cursor of what it began with";
    Log({"four"});
    EXPECT_NE(afterSince, waitForChange(afterSince)) << "the follow wrote the cursor";
    since.push_back("four");
    // The twelve entries and the later one, in order and once each: the switch from what was
    // already there to what is new neither repeats nor drops an entry.
    EXPECT_EQ(since, texts(testutil::ReadFile(followed)));
    EXPECT_EQ(std::string::npos, testutil::ReadFile(followed).find("-- cursor"))
        << "a follow has no end to show a cursor after";
    // The follower has to be gone before "five" is written, or it could show the entry and move
    // the cursor past it, leaving the last reading with nothing. The guard calls KillChild again
    // at the end of the test, so that has to accept a child already ended.
    testutil::KillChild(follower);
    Log({"five"});
    ASSERT_EQ(0, Run(json, &output)) << output;
    // Only "five" is left, so the place the follow wrote while running was kept although it was
    // ended from outside.
    EXPECT_EQ((std::vector<std::string>{"five"}), texts(output));
}

}  // namespace
