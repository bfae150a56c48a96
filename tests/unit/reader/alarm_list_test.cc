// The alarm list: the example list classifies records as its comments say (tags from captures,
// the first rule winning, module globs), each kind of bad line is refused with its file, number
// and reason and refuses the list whole, and the file's bounds hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/alarm_list.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

// Feeds alarm lists to the parser and the file loader and checks the rules, verdicts and problem
// texts that result. The shipped example list is parsed once and then classifies a table of
// records, so editing that file can break these tests. Faulty lists are built from a header and
// single bad rows, and each must yield a problem that begins with file and line, and leave no
// rules behind. The last test goes through real files to check a missing, an oversized and a
// fitting one.
std::string ExampleList() {
    return testutil::ReadFile(std::string(TARVO_SOURCE_DIR) + "/examples/alarms.csv");
}

TEST(AlarmList, TheExampleClassifiesRecords) {
    AlarmList list;
    std::vector<std::string> problems;
    // The second argument is only the name that problems are prefixed with. Without a parsed list
    // the cases below mean nothing, hence the assertion.
    ASSERT_TRUE(ParseAlarmList(ExampleList(), "alarms.csv", &list, &problems))
        << (problems.empty() ? "" : problems[0]);
    EXPECT_EQ((std::vector<std::string>{"low", "medium", "high", "emergency"}), list.levels);
    // When cls is null, the loop checks only that no rule was found; the other expectations of
    // that case are not compared.
    struct Case {
        const char *module, *text;
        const char* cls;  // nullptr: unclassified
        const char *priority, *tag, *condition;
        AlarmState state;
        bool returnKnown;
    };
    // An activation and its return carry the same condition: "Pump 4 started" is the normal state
    // of "stopped". In these cases returnKnown is true just where a normal row exists for the
    // activation's condition, as for "stopped" and "high" but not for "low" or "mismatch". Rows of
    // the other classes have no priority or condition and take the whole text as their tag.
    const Case cases[] = {
        {"PUMPCTL.EXE", "Pump 3 stopped", "alarm", "medium", "Pump 3", "stopped",
         AlarmState::kActivation, true},
        {"PUMPCTL.EXE", "Pump 4 started", "alarm", "medium", "Pump 4", "stopped",
         AlarmState::kNormal, false},
        {"LEVELS.EXE", "LS-104 level high", "alarm", "high", "LS-104", "high",
         AlarmState::kActivation, true},
        {"LEVELS.EXE", "LS-104 level low", "alarm", "high", "LS-104", "low",
         AlarmState::kActivation, false},
        {"LEVELS.EXE", "LS-104 level normal", "alarm", "high", "LS-104", "high",
         AlarmState::kNormal, false},
        // The module's glob, letter case aside; another module's valve is unclassified.
        {"valves.exe", "Valve V-7 position mismatch", "alarm", "low", "Valve V-7", "mismatch",
         AlarmState::kActivation, false},
        {"PUMPCTL.EXE", "Valve V-7 position mismatch", nullptr, "", "", "", AlarmState::kNone,
         false},
        {"HMI.EXE", "User anna logged in", "operator action", "", "User anna logged in", "",
         AlarmState::kNone, false},
        {"HMI.EXE", "Disk \"D:\" almost full", "system", "", "Disk \"D:\" almost full", "",
         AlarmState::kNone, false},
        // The whole text must match: a glob is no search.
        {"PUMPCTL.EXE", "Pump 3 stopped twice", nullptr, "", "", "", AlarmState::kNone, false},
    };
    for (const Case& c : cases) {
        AlarmVerdict verdict;
        ClassifyRecord(list, c.module, c.text, &verdict);
        SCOPED_TRACE(c.text);
        if (c.cls == nullptr) {
            EXPECT_EQ(nullptr, verdict.rule);
            continue;
        }
        // The lines below dereference the rule, so a missing one has to end the test here.
        ASSERT_NE(nullptr, verdict.rule);
        EXPECT_STREQ(c.cls, AlarmClassName(verdict.rule->cls));
        // The rule's priority is turned into a name through the list's own levels; a rule without
        // one gives an empty name.
        EXPECT_EQ(c.priority, PriorityName(list, verdict.rule->priority));
        EXPECT_EQ(c.tag, verdict.tag);
        EXPECT_EQ(c.condition, verdict.rule->condition);
        EXPECT_EQ(c.state, verdict.rule->state);
        EXPECT_EQ(c.returnKnown, verdict.rule->returnKnown);
    }
}

TEST(AlarmList, BadLinesAreNamedAndRefuseTheListWhole) {
    const std::string header = "module,text,match,class,priority,tag,condition,state\n";
    // The star in the text is capture 1, which the tag takes up as $1.
    const std::string good = "*,Pump * stopped,glob,alarm,low,Pump $1,stopped,activation\n";
    struct Case {
        std::string text;
        std::string problem;  // the first one named
    };
    const Case cases[] = {
        {good, "l.csv:1: the header is not"},
        {"", "l.csv:0: no header line"},
        {header + good + "*,x,glob,alarm,low,x\n", "l.csv:3: 6 fields where the header has 8"},
        {header + "*,x,wild,event,,,,\n", "l.csv:2: match \"wild\" is none of glob, regex"},
        {header + "*,(x,regex,event,,,,\n", "l.csv:2: not a regular expression: \"(x\""},
        {header + "*,x,glob,warning,,,,\n", "l.csv:2: class \"warning\" is none of"},
        {header + "*,x,glob,alarm,urgent,x,,activation\n",
         "l.csv:2: priority \"urgent\" is none of the levels: low medium high emergency"},
        {"# priorities: 1 2 3\n" + header + "*,x,glob,alarm,low,x,,activation\n",
         "l.csv:3: priority \"low\" is none of the levels: 1 2 3"},
        {header + "*,x,glob,alarm,,x,,activation\n",
         "l.csv:2: an alarm's activation without a priority"},
        {header + "*,Pump *,glob,alarm,low,$2,,activation\n",
         "l.csv:2: tag \"$2\" names capture $2 of a match with 1"},
        {header + "*,x,glob,alarm,low,x,,raised\n", "l.csv:2: state \"raised\" is none of"},
        {header + "*,\"x,glob,event,,,,\n", "l.csv:2: a quote that is not closed"},
        {header + "*,\"x\"y,glob,event,,,,\n", "l.csv:2: text after a closing quote"},
        {header + "*,,glob,event,,,,\n", "l.csv:2: no text to match"},
        {header + "*," + std::string(kAlarmListLineMax, 'x') + ",glob,event,,,,\n",
         "l.csv:2: longer than 4096 bytes"},
        {header + "# priorities: a\n", "l.csv:2: the priorities are declared after the header"},
    };
    for (const Case& c : cases) {
        AlarmList list;
        std::vector<std::string> problems;
        EXPECT_FALSE(ParseAlarmList(c.text, "l.csv", &list, &problems)) << c.problem;
        ASSERT_FALSE(problems.empty()) << c.problem;
        // Position 0 means the expected text is a prefix: the rest of the message may change
        // freely.
        EXPECT_EQ(0u, problems[0].find(c.problem)) << problems[0];
        // The case with a good row before the bad one shows that rows already accepted are dropped
        // too.
        EXPECT_TRUE(list.rules.empty()) << c.problem;
    }
    // Every refused line is named, up to a bound, and the rest counted.
    std::string many = header;
    // Row i stands on line i + 2, and five rows go beyond the bound.
    for (size_t i = 0; i < kAlarmListProblemsMax + 5; ++i) {
        many += "*,x,glob,warning,,,,\n";
    }
    AlarmList list;
    std::vector<std::string> problems;
    EXPECT_FALSE(ParseAlarmList(many, "l.csv", &list, &problems));
    // The extra entry is the closing line that counts the rows not named.
    ASSERT_EQ(kAlarmListProblemsMax + 1, problems.size());
    EXPECT_EQ("l.csv:3: class", problems[1].substr(0, 14));
    EXPECT_EQ("l.csv: and 5 more refused lines", problems.back());
}

TEST(AlarmList, TheFileIsBounded) {
    testutil::TempDir dir;
    AlarmList list;
    std::vector<std::string> problems;
    EXPECT_FALSE(LoadAlarmList(dir.File("missing.csv"), &list, &problems));
    ASSERT_EQ(1u, problems.size());
    EXPECT_EQ(0u, problems[0].find(dir.File("missing.csv") + ": cannot be read: ")) << problems[0];

    const std::string big = dir.File("big.csv");
    // One byte over the bound. The size is the only problem reported, although the content is also
    // a single overlong line.
    testutil::WriteFile(big, std::string(kAlarmListBytesMax + 1, '#'));
    EXPECT_FALSE(LoadAlarmList(big, &list, &problems));
    // Still one problem after a second failed load into the same vector: each load starts its
    // problems afresh.
    ASSERT_EQ(1u, problems.size());
    EXPECT_EQ(big + ": larger than 1048576 bytes", problems[0]);

    const std::string fits = dir.File("fits.csv");
    testutil::WriteFile(fits, ExampleList());
    EXPECT_TRUE(LoadAlarmList(fits, &list, &problems)) << (problems.empty() ? "" : problems[0]);
    // The number of rules in the example file; it has to follow when a rule is added or removed
    // there.
    EXPECT_EQ(12u, list.rules.size());
}

}  // namespace
