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

const std::string kWriterFormat = "--date-format=%d.%m.%y %H:%M:%S";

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
    void Log(int hour, int minute, int second, const std::string& text,
             const char* module = "PUMPCTL.EXE") {
        clock_.Set(2024, 3, 5, hour, minute, second);
        std::strcpy(loggerState.moduleName, module);
        const char* texts[] = {text.c_str()};
        ASSERT_EQ(1, TarvoEventLogTexts(1, 0, 0, nullptr, 1, texts));
    }
    int Run(std::vector<std::string> arguments, std::string* output) {
        arguments.insert(arguments.begin(), {"report", kWriterFormat});
        return RunHelper("tarvo-eventlog", arguments, output);
    }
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
        TarvoEventLogOpen();
        for (int hour = 0; hour < 10; hour += 2) {
            Log(hour, 30, 0, "Tank " + std::to_string(hour) + " level high");
        }
        for (int i = 0; i < 12; ++i) {
            Log(10, i * 35 / 60, i * 35 % 60, "Pump " + std::to_string(i + 1) + " started");
        }
        for (int i = 0; i < 15; ++i) {
            Log(10, 8, i, "Valve " + std::to_string(100 + i) + " open", "VALVES.EXE");
        }
        for (int i = 0; i < 3; ++i) {
            Log(10, 10 + 2 * i, 0, "Fan " + std::to_string(i) + " stopped");
        }
        for (int hour = 10; hour < 24; hour += 2) {
            Log(hour, 30, 0, "Tank " + std::to_string(hour) + " level high");
            if (hour == 12) {
                Log(13, 0, 0, "<script>alert('x')</script> & \"more\"");
                terminalServices = 1;
                Log(14, 0, 0, std::string(190, 'x'));
                terminalServices = 0;
            }
        }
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
                              {"peak_per_10_minutes", 27},
                              {"records", 27}}),
              floods["list"][0]);

    // Numbers fold: every valve is one event, which chatters; the pumps 35 s apart do not.
    EXPECT_EQ(1, j["chattering"]["events"]);
    EXPECT_EQ("Valve # open", j["chattering"]["list"][0]["text"]);
    EXPECT_EQ(15, j["chattering"]["records"]);
    std::vector<std::string> top;
    for (const auto& t : j["top_texts"]) {
        top.push_back(t["text"].get<std::string>() + "=" + std::to_string(t["count"].get<int>()));
    }
    ASSERT_EQ(6u, top.size());
    top.pop_back();  // the cut record's text
    const std::vector<std::string> expected = {"Valve # open=15", "Pump # started=12",
                                               "Tank # level high=12", "Fan # stopped=3",
                                               "<script>alert('x')</script> & \"more\"=1"};
    EXPECT_EQ(expected, top);
    EXPECT_EQ("Valve 100 open", j["top_texts"][0]["example"]);
    EXPECT_DOUBLE_EQ(15.0 / 44, j["top_texts"][0]["share"].get<double>());
    EXPECT_DOUBLE_EQ(1.0, j["top10_share"].get<double>());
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
            Log(10 + i / 6, i % 6 * 10, k, "Pump " + std::to_string(k) + " tripped");
        }
    }
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> floods;  // start, minutes and peak of each
    } cases[] = {
        {{}, {"2024-03-05T10:00 30 11", "2024-03-05T11:00 10 12"}},
        {{"--flood-begin", "9"},
         {"2024-03-05T10:00 30 11", "2024-03-05T10:40 10 10", "2024-03-05T11:00 10 12"}},
        {{"--flood-end", "4"}, {"2024-03-05T10:00 50 11", "2024-03-05T11:00 10 12"}},
        {{"--flood-begin", "12"}, {}},
        {{"--flood-end", "0"}, {"2024-03-05T10:00 70 12"}},  // no count is below 0
    };
    for (const auto& c : cases) {
        std::vector<std::string> floods;
        const nlohmann::json j = Figures(c.options);
        for (const auto& flood : j["floods"]["list"]) {
            floods.push_back(flood["start"].get<std::string>() + " " +
                             std::to_string(flood["minutes"].get<int>()) + " " +
                             std::to_string(flood["peak_per_10_minutes"].get<int>()));
        }
        EXPECT_EQ(c.floods, floods) << testing::PrintToString(c.options);
    }
}

// Chattering is the same event 3 times within a minute, in the order of the file and in the
// moments that it gives them: a clock set back, or the hour repeated when the clocks go back
// (Europe/Berlin, 31 October 2027), makes nothing chatter that did not.
TEST_F(ReportCommand, ChatteringIsThreeOccurrencesWithinAMinuteInTheirOrder) {
    testutil::ScopedEnv zone("TZ", "Europe/Berlin");
    const bool zoneChosen = OsNativePathStyle() == PathStyle::kPosix;
    const struct {
        std::vector<const char*> times;  // of one text, in the file's order
        bool chattering;
        bool needsZone;
    } cases[] = {
        {{"10:00:00", "10:00:20", "10:00:59"}, true, false},
        {{"10:00:00", "10:00:20", "10:01:00"}, false, false},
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
        EXPECT_EQ(c.chattering ? 1 : 0, j["chattering"]["events"])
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
    EXPECT_EQ(8, j["chattering"]["events"]);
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
    EXPECT_NE(std::string::npos,
              html.find("<tbody>\n<tr><td>2024-03-05 10:07:00</td><td>node08</td><td>PUMPCTL.EXE"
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
    EXPECT_NE(std::string::npos, html.find("<tr><td>2024-03-05 22:30:00</td>", table));

    EXPECT_EQ(2, Run({"--output", "xml"}, &output));
    EXPECT_EQ(2, Run({"--rows", "-1"}, &output));
    EXPECT_EQ(1,
              Run({"--html", dir_.File("no/such/dir/r.html"), dir_.File("240305.EVT")}, &output));
}

// The page in a real browser: the bars' counts, the order of the most frequent texts, the filter
// driven by the page's self-check, and no script error.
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
    for (const char* text :
         {"Valve # open", "Pump # started", "Tank # level high", "Fan # stopped"}) {
        const size_t next = html.find(std::string("<td>") + text + "</td>", at);
        EXPECT_NE(std::string::npos, next) << text;
        at = next;
    }
    const std::string shot = "cd " + dir_.path() + " && timeout 60 " + flags +
                             " --window-size=1100,900 --screenshot 'file://" + page + "' >>" + log +
                             " 2>&1";
    ASSERT_EQ(0, std::system(shot.c_str())) << testutil::ReadFile(log);
    const std::string png = testutil::ReadFile(dir_.File("screenshot.png"));
    EXPECT_EQ(std::string("\x89PNG", 4), png.substr(0, 4));
}

}  // namespace
