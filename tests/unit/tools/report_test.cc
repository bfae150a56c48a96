// tarvo-eventlog report, run as a program over a day that the library wrote: a quiet day with a
// flood between 10:00 and 10:10, its figures as JSON, the flood's edges, which records count as
// alarms, the page's escaping and its self-containment, and the page opened in a real browser.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "eventlog/logger_state.h"
#include "eventlog/tarvo_eventlog.h"
#include "os/os.h"
#include "tests/support/logger_fixture.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

namespace fs = std::filesystem;
using testutil::RunHelper;

// Checks the report command by writing a day of records through the library with a set clock, then
// running the program over the resulting 240305.EVT. Log writes one record, WriteFloodDay builds
// the shared day from such calls, Run starts the program and Figures parses its JSON. The expected
// numbers all follow from that day, so a record added to WriteFloodDay changes totals, shares and
// interval counts in several tests. Records have to be on disk before Run is called. The format
// below tells the report how the dates in the records are written.
const std::string kWriterFormat = "--date-format=%d.%m.%y %H:%M:%S";

// Counts matches from the given position to the end of the text. The search resumes one character
// after each hit, so overlapping matches count too.
size_t Occurrences(const std::string& text, size_t from, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle, from); at != std::string::npos;
         at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

class ReportCommand : public testutil::LoggerFixture {
  protected:
    // Writes one record at the given time of 5 March 2024, the day behind the name 240305.EVT. The
    // clock and module name are set before the write because the record takes them from there. A
    // failed ASSERT here leaves only this helper; the calling test goes on.
    void Log(int hour, int minute, int second, const std::string& text,
             const char* module = "PUMPCTL.EXE") {
        clock_.Set(2024, 3, 5, hour, minute, second);
        std::strcpy(loggerState.moduleName, module);
        const char* texts[] = {text.c_str()};
        ASSERT_EQ(1, TarvoEventLogTexts(1, 0, 0, nullptr, 1, texts));
    }
    // Puts the command and the date format ahead of the caller's arguments and returns the exit
    // status.
    int Run(std::vector<std::string> arguments, std::string* output) {
        arguments.insert(arguments.begin(), {"report", kWriterFormat});
        return RunHelper("tarvo-eventlog", arguments, output);
    }
    // Builds the order report, date format, --output json, the caller's options, then the day
    // file. It returns a value, so it can only use EXPECT; if the program failed and printed no
    // JSON, parse throws and ends the test.
    nlohmann::json Figures(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--output", "json"});
        arguments.push_back(dir_.File("240305.EVT"));
        std::string output;
        EXPECT_EQ(0, Run(arguments, &output)) << output;
        return nlohmann::json::parse(output);
    }
    // A quiet day of one tank record every two hours, a flood from 10:00 to 10:10 (12 pump
    // starts 35 s apart, which is no chattering, and 15 valve records in 15 s, which is), 3 fans
    // from 10:10 on, a record of mark-up, one cut record of node NODE07 and a tail of something
    // else.
    void WriteFloodDay() {
        // This call accounts for the one entry under "opens" in the figures.
        TarvoEventLogOpen();
        for (int hour = 0; hour < 10; hour += 2) {
            Log(hour, 30, 0, "Tank " + std::to_string(hour) + " level high");
        }
        for (int i = 0; i < 12; ++i) {
            // Splits i times 35 seconds into minutes and seconds: i = 2 gives 70 s, so 10:01:10,
            // and the last, i = 11, gives 385 s, so 10:06:25. All twelve stay inside the interval
            // that starts at 10:00 and ahead of the valves at 10:08.
            Log(10, i * 35 / 60, i * 35 % 60, "Pump " + std::to_string(i + 1) + " started");
        }
        for (int i = 0; i < 15; ++i) {
            Log(10, 8, i, "Valve " + std::to_string(100 + i) + " open", "VALVES.EXE");
        }
        for (int i = 0; i < 3; ++i) {
            Log(10, 10 + 2 * i, 0, "Fan " + std::to_string(i) + " stopped");
        }
        // Starts at 10:30, after the last fan at 10:14, so the file stays in order of time.
        for (int hour = 10; hour < 24; hour += 2) {
            Log(hour, 30, 0, "Tank " + std::to_string(hour) + " level high");
            if (hour == 12) {
                Log(13, 0, 0, "<script>alert('x')</script> & \"more\"");
                // While this is set the record carries a node, which gives NODE07 its count of 1.
                // It must go back to 0 before the next tank record, or the 43 records without a
                // node would be fewer.
                terminalServices = 1;
                Log(14, 0, 0, std::string(190, 'x'));
                terminalServices = 0;
            }
        }
        // Done after the last record, since the whole file is read and written back. The tail
        // counts as unparsed and leaves the 44 records and the time of the last one unchanged.
        const std::string path = dir_.File("240305.EVT");
        testutil::WriteFile(path, testutil::ReadFile(path) + "a tail of something else\n");
    }
};

TEST_F(ReportCommand, FiguresOfADayWithAFlood) {
    WriteFloodDay();
    const nlohmann::json j = Figures({});
    EXPECT_EQ((nlohmann::json{{"records", 44}, {"opens", 1}, {"unparsed", 1}, {"cut", 1}}),
              j["entries"]);
    EXPECT_EQ("2024-03-05T00:30:00", j["first"]);
    EXPECT_EQ("2024-03-05T22:30:00", j["last"]);
    // Intervals from 00:30 to 22:30; the flood's holds its 27 records, the next one 3.
    EXPECT_EQ(133, j["rates"]["intervals"]);
    nlohmann::json counts;
    for (const auto& interval : j["rates"]["per_10_minutes"]) {
        counts[interval["start"].get<std::string>()] = interval["count"];
    }
    EXPECT_EQ(27, counts["2024-03-05T10:00"]);
    EXPECT_EQ(3, counts["2024-03-05T10:10"]);
    EXPECT_EQ(1, counts["2024-03-05T00:30"]);
    EXPECT_EQ(16u, counts.size());  // empty intervals are not listed
    EXPECT_EQ(27, j["rates"]["peak_per_10_minutes"]);
    EXPECT_EQ(44.0, j["rates"]["average_per_day"]);
    EXPECT_EQ("very likely acceptable", j["rates"]["average_per_day_verdict"]);

    const nlohmann::json& floods = j["floods"];
    EXPECT_EQ(1, floods["count"]);
    EXPECT_EQ(10, floods["minutes"]);
    EXPECT_DOUBLE_EQ(1.0 / 133, floods["share_of_time"].get<double>());
    EXPECT_EQ((nlohmann::json{{"start", "2024-03-05T10:00"},
                              {"end", "2024-03-05T10:10"},
                              {"minutes", 10},
                              {"utc_offset", j["first_utc_offset"]},
                              {"first_alarm", "2024-03-05T10:00:00"},
                              {"peak_per_10_minutes", 27},
                              {"records", 27}}),
              floods["list"][0]);

    // Without a list nothing is classified and one alarm is one exact text: the 15 valves are
    // 15 alarms and none chatters.
    EXPECT_EQ((nlohmann::json{{"list", nullptr}, {"classified", false}}), j["classification"]);
    EXPECT_EQ(44, j["alarm_count"]);
    EXPECT_EQ(0, j["chattering"]["alarms"]);
    ASSERT_EQ(10u, j["top_alarms"].size());
    for (const auto& t : j["top_alarms"]) {
        EXPECT_EQ(1, t["count"]) << t;
        EXPECT_EQ(nullptr, t["priority"]) << t;
    }
    EXPECT_EQ("<script>alert('x')</script> & \"more\"", j["top_alarms"][0]["tag"]);
    EXPECT_EQ("Pump 1 started", j["top_alarms"][4]["tag"]);
    EXPECT_DOUBLE_EQ(1.0 / 44, j["top_alarms"][0]["share"].get<double>());
    EXPECT_DOUBLE_EQ(10.0 / 44, j["top10_share"].get<double>());
    EXPECT_EQ(nullptr, j["priorities"]);
    EXPECT_EQ((nlohmann::json{{{"name", ""}, {"count", 43}}, {{"name", "NODE07"}, {"count", 1}}}),
              j["nodes"]);
    EXPECT_EQ((nlohmann::json{{{"name", "PUMPCTL.EXE"}, {"count", 29}},
                              {{"name", "VALVES.EXE"}, {"count", 15}}}),
              j["modules"]);
}

// A flood begins with more than 10 and ends with fewer than 5; the thresholds are options.
TEST_F(ReportCommand, FloodsBeginAboveAndEndBelowTheirThresholds) {
    TarvoEventLogOpen();
    const int perInterval[] = {11, 7, 5, 4, 10, 0, 12};  // from 10:00 on
    for (int i = 0; i < 7; ++i) {
        for (int k = 0; k < perInterval[i]; ++k) {
            Log(10 + i / 6, i % 6 * 10 + 2, k, "Pump " + std::to_string(k) + " tripped");
        }
    }
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> floods;  // start, first alarm, minutes and peak of each
    } cases[] = {
        {{}, {"2024-03-05T10:00 10:02:00 30 11", "2024-03-05T11:00 11:02:00 10 12"}},
        {{"--flood-begin", "9"},
         {"2024-03-05T10:00 10:02:00 30 11", "2024-03-05T10:40 10:42:00 10 10",
          "2024-03-05T11:00 11:02:00 10 12"}},
        {{"--flood-end", "4"},
         {"2024-03-05T10:00 10:02:00 50 11", "2024-03-05T11:00 11:02:00 10 12"}},
        {{"--flood-begin", "12"}, {}},
        {{"--flood-end", "0"}, {"2024-03-05T10:00 10:02:00 70 12"}},  // no count is below 0
    };
    for (const auto& c : cases) {
        std::vector<std::string> floods;
        const nlohmann::json j = Figures(c.options);
        for (const auto& flood : j["floods"]["list"]) {
            floods.push_back(flood["start"].get<std::string>() + " " +
                             flood["first_alarm"].get<std::string>().substr(11) + " " +
                             std::to_string(flood["minutes"].get<int>()) + " " +
                             std::to_string(flood["peak_per_10_minutes"].get<int>()));
        }
        EXPECT_EQ(c.floods, floods) << testing::PrintToString(c.options);
    }
}

// Chattering is the same alarm 3 times within a minute (60 s from the first to the third), in the
// order of the file and in the moments that it gives them: a clock set back, or the hour repeated
// when the clocks go back (Europe/Berlin, 31 October 2027), makes nothing chatter that did not.
TEST_F(ReportCommand, ChatteringIsThreeOccurrencesWithinAMinuteInTheirOrder) {
    testutil::ScopedEnv zone("TZ", "Europe/Berlin");
    const bool zoneChosen = OsNativePathStyle() == PathStyle::kPosix;
    const struct {
        std::vector<const char*> times;  // of one text, in the file's order
        bool chattering;
        bool needsZone;
    } cases[] = {
        {{"10:00:00", "10:00:20", "10:00:59"}, true, false},
        {{"10:00:00", "10:00:20", "10:01:00"}, true, false},
        {{"10:00:00", "10:00:20", "10:01:01"}, false, false},
        {{"10:05:00", "09:00:00", "08:00:00"}, false, false},
        {{"10:05:00", "10:04:50", "10:04:40"}, false, false},
        {{"10:05:00", "09:00:00", "09:00:10", "09:00:20"}, true, false},
        {{"02:10:00", "02:59:00", "02:10:20", "02:10:40"}, false, true},
        {{"02:59:30", "02:00:05", "02:00:10"}, true, true},
    };
    for (const auto& c : cases) {
        if (c.needsZone && !zoneChosen) {
            continue;  // the zone is chosen through TZ on POSIX
        }
        std::string file;
        for (const char* time : c.times) {
            file += std::string("31.10.27 ") + time + " [PUMPCTL.EXE] " +
                    (std::string(time) == "02:59:00" ? "Other" : "Valve open") + "\r\n\r\n";
        }
        const std::string path = dir_.File("271031.EVT");
        testutil::WriteFile(path, file);
        std::string output;
        ASSERT_EQ(0, Run({"-o", "json", path}, &output)) << output;
        const nlohmann::json j = nlohmann::json::parse(output);
        EXPECT_EQ(c.chattering ? 1 : 0, j["chattering"]["alarms"])
            << testing::PrintToString(c.times);
    }
}

// Every table holds --rows rows at most, and says so on the page; the counts stay whole.
TEST_F(ReportCommand, EveryTableHoldsRowsAtMost) {
    // Eight days, each with an event of its own that chatters and floods, from a module of its
    // own.
    for (int day = 1; day <= 8; ++day) {
        std::string file;
        const std::string letter(1, static_cast<char>('A' + day - 1));
        for (int i = 0; i < 12; ++i) {
            char line[96];
            std::snprintf(line, sizeof line, "0%d.03.24 10:00:%02d [M%s.EXE] Event %s\r\n\r\n", day,
                          i, letter.c_str(), letter.c_str());
            file += line;
        }
        testutil::WriteFile(dir_.File("24030" + std::to_string(day) + ".EVT"), file);
    }
    std::string output;
    ASSERT_EQ(0, Run({"-o", "json", "--rows", "3", "--dir", dir_.path()}, &output)) << output;
    const nlohmann::json j = nlohmann::json::parse(output);
    EXPECT_EQ(8, j["chattering"]["alarms"]);
    EXPECT_EQ(8, j["floods"]["count"]);
    EXPECT_EQ(8, j["module_count"]);
    EXPECT_EQ(8, j["rates"]["days_with_alarms"]);
    for (const nlohmann::json* list :
         {&j["chattering"]["list"], &j["floods"]["list"], &j["modules"], &j["rates"]["per_day"],
          &j["rates"]["per_10_minutes"]}) {
        EXPECT_EQ(3u, list->size()) << *list;
    }
    EXPECT_EQ("2024-03-08", j["rates"]["per_day"][2]["date"]);  // the newest days
    const std::string page = dir_.File("report.html");
    ASSERT_EQ(0, Run({"--html", page, "--rows", "3", "--dir", dir_.path()}, &output)) << output;
    const std::string html = testutil::ReadFile(page);
    for (const char* id : {"days", "floods", "chattering", "modules"}) {
        EXPECT_NE(std::string::npos,
                  html.find(std::string("id=\"") + id + "-kept\">The table holds"))
            << id;
    }
    EXPECT_EQ(std::string::npos, html.find("id=\"nodes-kept\""));  // one node, not cut
}

// The work follows the records, not the calendar: two records 10,000 years apart take no longer
// than two a minute apart (the fastest of three runs each, within a factor of 4).
TEST_F(ReportCommand, ASpanOfYearsCostsNoMoreThanTwoRecords) {
    const std::string path = dir_.File("240305.EVT");
    const auto fastest = [&](const char* last) {
        testutil::WriteFile(path, std::string("01.01.0001 00:00:00 [PUMPCTL.EXE] a\r\n\r\n") +
                                      last + " [PUMPCTL.EXE] b\r\n\r\n");
        double best = 1e9;
        for (int run = 0; run < 3; ++run) {
            const auto start = std::chrono::steady_clock::now();
            std::string output;
            EXPECT_EQ(0, RunHelper("tarvo-eventlog",
                                   {"report", "--date-format=%d.%m.%Y %H:%M:%S", "--html",
                                    dir_.File("r.html"), "--flood-end", "0", path},
                                   &output))
                << output;
            best = std::min(
                best,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    };
    const double near = fastest("01.01.0001 00:01:00");
    const double far = fastest("31.12.9999 23:59:00");
    std::printf("FIGURE: report over 2 records a minute apart %.3f s, 10,000 years apart %.3f s\n",
                near, far);
    EXPECT_LT(far, 4 * near + 0.05);
}

// Module and node options add up: 15 valve records and the one of NODE07 give 16, so a record
// counts if either matches. Module names match without regard to case, as valves.exe shows. The 15
// valve records lie in one interval and so are a flood by themselves.
TEST_F(ReportCommand, AlarmModulesAndNodesChooseWhatCounts) {
    WriteFloodDay();
    const struct {
        std::vector<std::string> options;
        int alarms;
        int floods;
    } cases[] = {
        {{}, 44, 1},
        {{"--alarm-module", "valves.exe"}, 15, 1},
        {{"--alarm-node", "NODE07"}, 1, 0},
        {{"--alarm-module", "VALVES.EXE", "--alarm-node", "NODE07"}, 16, 1},
        {{"--alarm-module", "NONE.EXE"}, 0, 0},
    };
    for (const auto& c : cases) {
        const nlohmann::json j = Figures(c.options);
        EXPECT_EQ(c.alarms, j["alarms"]["records"]) << testing::PrintToString(c.options);
        EXPECT_EQ(c.floods, j["floods"]["count"]) << testing::PrintToString(c.options);
        EXPECT_EQ(44, j["entries"]["records"]);  // the counts of records are of every record
    }
}

// A collector's nodes: neither node alone floods, the two merged do.
TEST_F(ReportCommand, SeveralNodesDirectoriesAreMergedIntoOneDay) {
    const std::string node07 = dir_.File("node07"), node08 = dir_.File("node08");
    fs::create_directory(node07);
    fs::create_directory(node08);
    {
        testutil::ScopedEnv alm("TARVO_ALMPATH", node07.c_str());
        for (int i = 0; i < 8; ++i) {
            Log(10, i / 2, i % 2 * 30, "Pump " + std::to_string(i) + " started");
        }
    }
    {
        testutil::ScopedEnv alm("TARVO_ALMPATH", node08.c_str());
        for (int i = 0; i < 5; ++i) {
            Log(10, 3 + i, 0, "Valve " + std::to_string(i) + " open");
        }
    }
    std::string output;
    ASSERT_EQ(0, Run({"-o", "json", "--dir", node07, "--dir", node08}, &output)) << output;
    nlohmann::json j = nlohmann::json::parse(output);
    EXPECT_EQ(1, j["floods"]["count"]);
    EXPECT_EQ(13, j["floods"]["list"][0]["peak_per_10_minutes"]);
    EXPECT_EQ(
        (nlohmann::json{{{"name", "node07"}, {"count", 8}}, {{"name", "node08"}, {"count", 5}}}),
        j["nodes"]);
    ASSERT_EQ(0, Run({"-o", "json", "--alarm-node", "node08", "--dir", node07, "--dir", node08},
                     &output));
    j = nlohmann::json::parse(output);
    EXPECT_EQ(5, j["alarms"]["records"]);
    EXPECT_EQ(0, j["floods"]["count"]);
    // The table's newest row is node08's last, though node07's directory comes first.
    const std::string page = dir_.File("nodes.html");
    ASSERT_EQ(0, Run({"--html", page, "--dir", node07, "--dir", node08}, &output)) << output;
    const std::string html = testutil::ReadFile(page);
    EXPECT_NE(std::string::npos, html.find("<tbody>\n<tr><td>2024-03-05 10:07:00 " +
                                           j["first_utc_offset"].get<std::string>() +
                                           "</td><td>node08</td><td>PUMPCTL.EXE"
                                           "</td><td>Valve 4 open</td></tr>"));
}

TEST_F(ReportCommand, PageEscapesRecordTextAndFetchesNothing) {
    WriteFloodDay();
    const std::string page = dir_.File("report.html");
    std::string output;
    ASSERT_EQ(0, Run({"--html", page, "--rows", "5", dir_.File("240305.EVT")}, &output)) << output;
    const std::string html = testutil::ReadFile(page);
    EXPECT_NE(std::string::npos,
              html.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;more&quot;"));
    EXPECT_EQ(std::string::npos, html.find("<script>alert"));
    for (const char* fetch : {"http", "src=", "href=", "url(", "@import", "<link"}) {
        EXPECT_EQ(std::string::npos, html.find(fetch)) << fetch;
    }
    // The chart is in the page as written, without script: a bar an interval that holds records.
    EXPECT_NE(std::string::npos, html.find("data-start=\"2024-03-05 10:00\" data-count=\"27\""));
    EXPECT_EQ(16u, Occurrences(html, 0, "<rect class=\"bar"));
    // The table is capped, and says so.
    EXPECT_NE(std::string::npos, html.find("The table holds the newest 5 of 44 records"));
    const size_t table = html.find("<table id=\"records\">");
    ASSERT_NE(std::string::npos, table);
    EXPECT_EQ(5u, Occurrences(html, table, "<tr><td>"));
    EXPECT_NE(std::string::npos, html.find("<tr><td>2024-03-05 22:30:00 UTC", table));

    EXPECT_EQ(2, Run({"--output", "xml"}, &output));
    EXPECT_EQ(2, Run({"--rows", "-1"}, &output));
    EXPECT_EQ(1,
              Run({"--html", dir_.File("no/such/dir/r.html"), dir_.File("240305.EVT")}, &output));
}

// The page in a real browser: the bars' counts, the order of the most frequent texts, the filter
// driven by the page's self-check, and no script error.
// A planted day of a pumping station read with the example alarm list: each figure as a hand
// count gives it. 5 March: LS-104 switches between high and normal every 15 s from 06:00 to
// 06:06 (12 activations), an operator logs in and a recipe is loaded, something unclassified,
// nine pumps stop at 08:00 (pump 1 starts again 3 s later, pumps 2 to 8 at 08:05, pump 9 never),
// three valves mismatch, tank 1 is high every hour from 10:00 to 15:00, a fire alarm, and LS-200
// goes high at 01:00 to return at 02:00 the next day (25 h). 6 March: tank 1 high once more.
TEST_F(ReportCommand, APlantedDayWithTheAlarmList) {
    std::string day1, day2;
    auto line = [](std::string* file, const char* date, int h, int m, int s, const char* module,
                   const std::string& text) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%s %02d:%02d:%02d", date, h, m, s);
        *file += std::string(stamp) + " [" + module + "] " + text + "\r\n\r\n";
    };
    line(&day1, "05.03.24", 1, 0, 0, "LEVELS.EXE", "LS-200 level high");
    for (int i = 0; i < 24; ++i) {
        line(&day1, "05.03.24", 6, i * 15 / 60, i * 15 % 60, "LEVELS.EXE",
             i % 2 == 0 ? "LS-104 level high" : "LS-104 level normal");
    }
    line(&day1, "05.03.24", 7, 0, 0, "HMI.EXE", "User anna logged in");
    line(&day1, "05.03.24", 7, 1, 0, "HMI.EXE", "Recipe 7 loaded");
    line(&day1, "05.03.24", 7, 2, 0, "HMI.EXE", "Something odd");
    for (int i = 1; i <= 9; ++i) {
        line(&day1, "05.03.24", 8, 0, i - 1, "PUMPCTL.EXE",
             "Pump " + std::to_string(i) + " stopped");
    }
    line(&day1, "05.03.24", 8, 0, 3, "PUMPCTL.EXE", "Pump 1 started");
    for (int i = 2; i <= 8; ++i) {
        line(&day1, "05.03.24", 8, 5, i, "PUMPCTL.EXE", "Pump " + std::to_string(i) + " started");
    }
    for (int i = 1; i <= 3; ++i) {
        line(&day1, "05.03.24", 9, 0, i, "VALVES.EXE",
             "Valve V-" + std::to_string(i) + " position mismatch");
    }
    for (int h = 10; h <= 15; ++h) {
        line(&day1, "05.03.24", h, 0, 0, "LEVELS.EXE", "Tank 1 level high");
    }
    line(&day1, "05.03.24", 16, 0, 0, "FIRE.EXE", "Fire alarm zone 2");
    line(&day2, "06.03.24", 2, 0, 0, "LEVELS.EXE", "LS-200 level normal");
    line(&day2, "06.03.24", 3, 0, 0, "LEVELS.EXE", "Tank 1 level high");
    testutil::WriteFile(dir_.File("240305.EVT"), day1);
    testutil::WriteFile(dir_.File("240306.EVT"), day2);
    const std::string list = std::string(TARVO_SOURCE_DIR) + "/examples/alarms.csv";
    std::string output;
    ASSERT_EQ(0, Run({"-o", "json", "--alarms", list, "--dir", dir_.path()}, &output)) << output;
    const nlohmann::json j = nlohmann::json::parse(output);
    auto alarm = [](const char* tag, const char* condition, const char* priority, int count) {
        return nlohmann::json{
            {"tag", tag}, {"condition", condition}, {"priority", priority}, {"count", count}};
    };
    // 33 activations: LS-104 12, LS-200 1, pumps 9, valves 3, tank 1 7, fire 1.
    const double all = 33;
    const struct {
        const char* pointer;
        nlohmann::json expected;
    } cases[] = {
        // The login, the recipe and the odd record are no alarms.
        {"/classification/alarm", 33 + 21},  // and 21 returns: LS-104 12, pumps 8, LS-200 1
        {"/classification/returns", 21},
        {"/classification/operator action", 1},
        {"/classification/event", 1},
        {"/classification/unclassified", 1},
        {"/alarms/records", 33},
        {"/rates/days_with_alarms", 2},
        // Nine pumps are nine alarms; LS-104 high is one, whatever its returns' text.
        {"/alarm_count", 16},
        {"/top_alarms/0", alarm("LS-104", "high", "high", 12)},
        {"/top_alarms/1", alarm("Tank 1", "high", "low", 7)},
        {"/top_alarms/2", alarm("LS-200", "high", "high", 1)},
        {"/top_alarms/3", alarm("Pump 1", "stopped", "medium", 1)},
        {"/top_alarms/9", alarm("Pump 7", "stopped", "medium", 1)},
        {"/top10_share", 27 / all},
        {"/chattering/alarms", 1},
        {"/chattering/list/0", alarm("LS-104", "high", "high", 12)},
        // Pump 1 returned within 5 s; LS-104's returns came after 15 s.
        {"/fleeting/alarms", 1},
        {"/fleeting/list/0/tag", "Pump 1"},
        // Pump 9 stands at the end, LS-200 stood 25 hours; the valves' return is not listed.
        {"/standing/alarms", 2},
        {"/standing/list/0/tag", "LS-200"},
        {"/standing/list/0/active_at_end", false},
        {"/standing/list/0/longest_hours", 25.0},
        {"/standing/list/1/tag", "Pump 9"},
        {"/standing/list/1/active_at_end", true},
        {"/standing/list/1/since", "2024-03-05T08:00:08Z"},
        // Priorities: 5 March low 9 (valves, tank), medium 9, high 13, emergency 1.
        {"/priorities/per_day/0/date", "2024-03-05"},
        {"/priorities/per_day/0/counts",
         {{"low", 9}, {"medium", 9}, {"high", 13}, {"emergency", 1}}},
        {"/priorities/per_day/0/band_shares", {9 / 32.0, 9 / 32.0, 14 / 32.0}},
        {"/priorities/per_day/0/verdict", "off the guide"},
        {"/priorities/per_day/1/band_shares", {1.0, 0.0, 0.0}},
        {"/priorities/per_day/1/verdict", "within the guide"},
        {"/priorities/total/band_shares", {10 / all, 9 / all, 14 / all}},
        {"/priorities/bands/2/levels", {"high", "emergency"}},
    };
    for (const auto& c : cases) {
        const nlohmann::json::json_pointer pointer(c.pointer);
        ASSERT_TRUE(j.contains(pointer)) << c.pointer;
        const nlohmann::json& got = j[pointer];
        if (got.is_object() && c.expected.is_object()) {
            for (const auto& [key, value] : c.expected.items()) {
                EXPECT_EQ(value, got[key]) << c.pointer << " " << key;
            }
        } else if (got.is_number_float()) {
            EXPECT_DOUBLE_EQ(c.expected.get<double>(), got.get<double>()) << c.pointer;
        } else if (got.is_array() && !got.empty() && got[0].is_number_float()) {
            ASSERT_EQ(c.expected.size(), got.size()) << c.pointer;
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_DOUBLE_EQ(c.expected[i].get<double>(), got[i].get<double>()) << c.pointer;
            }
        } else {
            EXPECT_EQ(c.expected, got) << c.pointer;
        }
    }
    // show selects by the same list.
    ASSERT_EQ(0, RunHelper("tarvo-eventlog",
                           {"show", kWriterFormat, "--alarms", list, "--class", "operator action",
                            "--class", "unclassified", "--dir", dir_.path()},
                           &output));
    EXPECT_NE(std::string::npos, output.find("User anna logged in")) << output;
    EXPECT_NE(std::string::npos, output.find("Something odd")) << output;
    EXPECT_EQ(std::string::npos, output.find("Pump")) << output;
    ASSERT_EQ(0, RunHelper("tarvo-eventlog",
                           {"show", kWriterFormat, "--alarms", list, "--priority", "emergency",
                            "--dir", dir_.path()},
                           &output));
    EXPECT_EQ(1u, Occurrences(output, 0, "\n")) << output;
    EXPECT_NE(std::string::npos, output.find("Fire alarm zone 2")) << output;
    // The page says what classified it and shows each record's class.
    const std::string page = dir_.File("alarms.html");
    ASSERT_EQ(0, Run({"--html", page, "--alarms", list, "--dir", dir_.path()}, &output)) << output;
    const std::string html = testutil::ReadFile(page);
    EXPECT_NE(std::string::npos, html.find(" and 1 unclassified record, which count"));
    EXPECT_NE(
        std::string::npos,
        html.find("<td>HMI.EXE</td><td>unclassified</td><td></td><td></td><td>Something odd"));
    EXPECT_NE(std::string::npos, html.find("<table id=\"priorities\">"));
}

// The page tells the offset from UTC of its times, the busiest interval with its time and
// verdict, draws the guidelines beside the flood's threshold on a scale where 1 and 2 can be
// read, counts in the singular where there is one, and carries a print style for A4.
TEST_F(ReportCommand, PageTellsOffsetsTheBusiestIntervalAndTheGuidelines) {
    testutil::ScopedEnv zone("TZ", "Europe/Berlin");
    const bool zoneChosen = OsNativePathStyle() == PathStyle::kPosix;  // through TZ on POSIX
    WriteFloodDay();
    const std::string page = dir_.File("report.html");
    std::string output;
    ASSERT_EQ(0, Run({"--html", page, "-o", "json", dir_.File("240305.EVT")}, &output)) << output;
    const nlohmann::json j = nlohmann::json::parse(output);
    const std::string html = testutil::ReadFile(page);
    const std::string winter = zoneChosen ? "UTC+01:00" : j["first_utc_offset"].get<std::string>();
    EXPECT_EQ((nlohmann::json{{"start", "2024-03-05T10:00"},
                              {"utc_offset", winter},
                              {"count", 27},
                              {"verdict", "over the maximum manageable"},
                              {"flood", true}}),
              j["rates"]["busiest_10_minutes"]);
    const std::string expected[] = {
        "<tr id=\"busiest\"><td>Alarms in the busiest 10 minutes, from 2024-03-05 10:00 " + winter +
            "</td><td>27</td><td>over the maximum manageable; a flood</td></tr>",
        "44 records from 2024-03-05 00:30:00 " + winter + " to 2024-03-05 22:30:00 " + winter,
        "1 open of the log, 1 cut record, 1 unparsed entry.",
        "on average over 1 day</td>",
        "<tr><td>2024-03-05 22:30:00 " + winter + "</td>",
        "<title>2024-03-05 10:00 to 10:10 " + winter + ": 27 alarms (flood)</title>",
        "<line class=\"guide\"",
        ">1 acceptable</text>",
        ">2 manageable</text>",
        ">flood</text>",
        "@media print{",
        "@page{size:A4",
    };
    for (const std::string& text : expected) {
        EXPECT_NE(std::string::npos, html.find(text)) << text;
    }
    // The scale's ticks: 1, 2 and 5 stand apart from 10, 20 and the peak.
    std::vector<std::string> ticks;
    for (size_t at = html.find("class=\"ytick\""); at != std::string::npos;
         at = html.find("class=\"ytick\"", at + 1)) {
        const size_t from = html.find('>', at) + 1;
        ticks.push_back(html.substr(from, html.find('<', from) - from));
    }
    EXPECT_EQ((std::vector<std::string>{"1", "2", "5", "10", "20", "27"}), ticks);
    // A bar of one alarm is well above the axis: a fifth of the height of the peak's at least.
    const auto heightOf = [&html](const std::string& count) {
        const size_t at = html.find("data-count=\"" + count + "\"");
        const size_t rect = html.rfind("<rect", at);
        const size_t h = html.find("height=\"", rect) + 8;
        return std::stol(html.substr(h, html.find('"', h) - h));
    };
    EXPECT_GE(5 * heightOf("1"), heightOf("27"));

    // Summer time, and one record.
    if (zoneChosen) {
        const std::string summer = dir_.File("240705.EVT");
        testutil::WriteFile(summer, "05.07.24 10:00:00 [PUMPCTL.EXE] Pump 1 stopped\r\n\r\n");
        ASSERT_EQ(0, Run({"--html", page, summer}, &output)) << output;
        const std::string one = testutil::ReadFile(page);
        EXPECT_NE(std::string::npos,
                  one.find("1 record from 2024-07-05 10:00:00 UTC+02:00 to 2024-07-05 10:00:00 "
                           "UTC+02:00; 0 opens of the log"));
    }
}

// The span before: as many days before the records' first day, read from the same directory;
// FILEs given bring no days before.
TEST_F(ReportCommand, TheSpanBeforeIsComparedFromTheDirectory) {
    std::string day4, day5;
    for (int i = 0; i < 3; ++i) {
        day4 += "04.03.24 09:0" + std::to_string(i) + ":00 [PUMPCTL.EXE] Pump 1 stopped\r\n\r\n";
    }
    for (int i = 0; i < 12; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "05.03.24 10:00:%02d [PUMPCTL.EXE] Pump 2 stopped\r\n\r\n",
                      i);
        day5 += line;
    }
    testutil::WriteFile(dir_.File("240304.EVT"), day4);
    testutil::WriteFile(dir_.File("240305.EVT"), day5);
    const struct {
        std::vector<std::string> arguments;
        nlohmann::json before;
    } cases[] = {
        {{"--since", "2024-03-05", "--dir", dir_.path()},
         {{"from", "2024-03-04T00:00:00"},
          {"to", "2024-03-04T23:59:59"},
          {"days", 1},
          {"records", 3},
          {"alarms", 3},
          {"floods", 0},
          {"flood_minutes", 0},
          {"chattering_alarms", 0},
          {"peak_per_10_minutes", 3}}},
        {{"--dir", dir_.path()},  // two days: the two before hold nothing
         {{"from", "2024-03-02T00:00:00"},
          {"to", "2024-03-03T23:59:59"},
          {"days", 2},
          {"records", 0},
          {"alarms", 0},
          {"floods", 0},
          {"flood_minutes", 0},
          {"chattering_alarms", 0},
          {"peak_per_10_minutes", 0}}},
        {{dir_.File("240305.EVT")}, nullptr},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), {"-o", "json"});
        std::string output;
        ASSERT_EQ(0, Run(arguments, &output)) << output;
        EXPECT_EQ(c.before, nlohmann::json::parse(output)["span_before"])
            << testing::PrintToString(c.arguments);
    }
    const std::string page = dir_.File("r.html");
    std::string output;
    ASSERT_EQ(0, Run({"--html", page, "--since", "2024-03-05", "--dir", dir_.path()}, &output));
    const std::string html = testutil::ReadFile(page);
    EXPECT_NE(std::string::npos, html.find("<tr><td>Alarms</td><td>12</td><td>3</td><td>+9</td>"));
    EXPECT_NE(std::string::npos, html.find("<tr><td>Floods</td><td>1</td><td>0</td><td>+1</td>"));
    EXPECT_NE(std::string::npos, html.find("The 1 day before, from 2024-03-04T00:00:00"));
}

// A list that cannot be had stops the command with each reason, and the selection by class
// needs one.
TEST_F(ReportCommand, ABadAlarmListIsNamed) {
    const std::string bad = dir_.File("bad.csv");
    testutil::WriteFile(bad,
                        "module,text,match,class,priority,tag,condition,state\n"
                        "*,x,glob,warning,,,,\n");
    testutil::WriteFile(dir_.File("240305.EVT"), "05.03.24 01:00:00 [A.EXE] x\r\n\r\n");
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    } cases[] = {
        {{"--alarms", bad}, 1, bad + ":2: class \"warning\" is none of"},
        {{"--alarms", dir_.File("none.csv")}, 1, dir_.File("none.csv") + ": cannot be read: "},
        {{"--class", "alarm"}, 2, "--class and --priority take the alarm list of --alarms"},
        {{"--alarms", std::string(TARVO_SOURCE_DIR) + "/examples/alarms.csv", "--priority", "9"},
         2,
         "--priority: \"9\" is none of the list's levels"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back(dir_.File("240305.EVT"));
        std::string output;
        EXPECT_EQ(c.status, Run(arguments, &output)) << output;
        EXPECT_NE(std::string::npos, output.find(c.message)) << output;
    }
}

TEST_F(ReportCommand, BrowserShowsTheChartTheTopTextsAndFilters) {
    const char* browser = "/usr/bin/chromium";
    if (OsNativePathStyle() == PathStyle::kWindows) {
        GTEST_SKIP() << "the browser is a Linux program, started from the Linux build";
    }
    if (!fs::exists(browser)) {
        GTEST_SKIP() << "no browser to open the page in: apt-get install chromium";
    }
    WriteFloodDay();
    const std::string page = dir_.File("report.html");
    std::string output;
    ASSERT_EQ(0, Run({"--html", page, dir_.File("240305.EVT")}, &output)) << output;
    const std::string dom = dir_.File("dom.html"), log = dir_.File("browser.log");
    const std::string flags =
        std::string(browser) +
        " --headless --disable-gpu --no-first-run --disable-background-networking"
        " --disable-component-update --disable-sync --enable-logging=stderr --v=0"
        " $([ \"$(id -u)\" = 0 ] && echo --no-sandbox) --user-data-dir=" +
        dir_.File("profile");
    const std::string dump = "timeout 60 " + flags + " --dump-dom 'file://" + page +
                             "?selftest=started' >" + dom + " 2>" + log;
    ASSERT_EQ(0, std::system(dump.c_str())) << testutil::ReadFile(log);
    const std::string html = testutil::ReadFile(dom);
    const std::string messages = testutil::ReadFile(log);
    EXPECT_EQ(std::string::npos, messages.find("Uncaught")) << messages;
    EXPECT_NE(std::string::npos, html.find("<div id=\"errors\"></div>")) << "a script error";
    // 12 pumps: the self-check filled the box with "started" and counted the rows shown.
    EXPECT_NE(std::string::npos, html.find("<div id=\"selftest\">selftest shown=12</div>")) << html;
    EXPECT_NE(std::string::npos, html.find("<span id=\"shown\">12</span>"));
    EXPECT_NE(std::string::npos, html.find("data-start=\"2024-03-05 10:00\" data-count=\"27\""));
    EXPECT_NE(std::string::npos, html.find("data-start=\"2024-03-05 10:10\" data-count=\"3\""));
    const size_t top = html.find("<table id=\"top\">");
    ASSERT_NE(std::string::npos, top);
    size_t at = top;
    for (const char* text : {"<td>Fan 0 stopped", "<td>Fan 1 stopped", "<td>Fan 2 stopped"}) {
        const size_t next = html.find(text, at);
        EXPECT_NE(std::string::npos, next) << text;
        at = next;
    }
    // A click on the bar of 10:00 shows its 27 records, the pumps and the valves.
    const std::string click = "timeout 60 " + flags + " --dump-dom 'file://" + page +
                              "?click=2024-03-05%2010:00' >" + dom + " 2>" + log;
    ASSERT_EQ(0, std::system(click.c_str())) << testutil::ReadFile(log);
    const std::string clicked = testutil::ReadFile(dom);
    EXPECT_NE(std::string::npos, clicked.find("<div id=\"selftest\">selftest click shown=27</div>"))
        << clicked.substr(0, 400);
    EXPECT_EQ(44u - 27, Occurrences(clicked, clicked.find("<table id=\"records\">"),
                                    "<tr style=\"display: none;\">"));
    // Printed on A4, the whole chart stands on the first page: its last hour's label among the
    // first page's text, with no part of it cut off to a page of its own.
    if (std::system("command -v pdftotext >/dev/null && command -v pdfinfo >/dev/null") == 0) {
        const std::string pdf = dir_.File("report.pdf"), text = dir_.File("first.txt");
        const std::string print = "timeout 60 " + flags +
                                  " --no-pdf-header-footer --print-to-pdf=" + pdf + " 'file://" +
                                  page + "' >>" + log + " 2>&1";
        ASSERT_EQ(0, std::system(print.c_str())) << testutil::ReadFile(log);
        ASSERT_EQ(0, std::system(("pdfinfo " + pdf + " >" + text + " 2>&1").c_str()))
            << testutil::ReadFile(text);
        const std::string info = testutil::ReadFile(text);
        const size_t pages = info.find("Pages:");
        ASSERT_NE(std::string::npos, pages) << info;
        EXPECT_NE(std::string::npos, info.find("(A4)")) << info;
        const long count = std::stol(info.substr(pages + 6));
        EXPECT_GE(count, 2) << info;  // the 44 records' table goes on after the chart
        EXPECT_LE(count, 6) << info;
        ASSERT_EQ(0, std::system(("pdftotext -f 1 -l 1 -layout " + pdf + " " + text).c_str()));
        const std::string first = testutil::ReadFile(text);
        EXPECT_NE(std::string::npos, first.find("21:00")) << first;  // the chart's last label
        EXPECT_NE(std::string::npos, first.find("2 manageable")) << first;
    }
    const std::string shot = "cd " + dir_.path() + " && timeout 60 " + flags +
                             " --window-size=1100,900 --screenshot 'file://" + page + "' >>" + log +
                             " 2>&1";
    ASSERT_EQ(0, std::system(shot.c_str())) << testutil::ReadFile(log);
    const std::string png = testutil::ReadFile(dir_.File("screenshot.png"));
    EXPECT_EQ(std::string("\x89PNG", 4), png.substr(0, 4));
}

}  // namespace
