// The command-line tool: logging, system error records, and reading the event queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/event_log.h"
#include "platform/os.h"
#include "platform/services.h"
#include "tests/support/test_util.h"

namespace {

// Drives tarvo-eventlog through its log, error and queue commands and judges it by exit status,
// output and the files it leaves. The tests point TARVO_ALMPATH at a temporary directory where
// files matter, so what was logged, or that nothing was, can be read from that directory. Status 0
// stands for success, 1 for a log that could not be written and 2 for bad usage.
TEST(ToolQueue, PrintsEachRecordInOrder) {
    std::string name = testutil::UniqueName("TarvoToolQueue");
    int32_t writer = 0;
    ASSERT_EQ(kQueueOk, QueueOpen(name.c_str(), &writer, 200, 500));
    ASSERT_EQ(kQueueOk, QueueSend(writer, "05.03.24 09:05:00 [PUMPCTL.EXE] Pump 3 started"));
    ASSERT_EQ(kQueueOk, QueueSend(writer, "second record"));

    std::string output;
    int status = testutil::RunHelper(
        "tarvo-eventlog", {"queue", "--name", name, "--count", "2", "--timeout", "5"}, &output);
    EXPECT_EQ(0, status) << output;
    EXPECT_EQ("05.03.24 09:05:00 [PUMPCTL.EXE] Pump 3 started\nsecond record\n", output);

    // Nothing is left: a reader that takes only what is there prints nothing.
    status =
        testutil::RunHelper("tarvo-eventlog", {"queue", "--name", name, "--timeout", "0"}, &output);
    EXPECT_EQ(0, status) << output;
    EXPECT_EQ("", output);
    QueueClose(writer);
    QueueRemove(name.c_str());
}

TEST(Tool, LogWritesBannerAndRecord) {
    testutil::TempDir dir;
    testutil::ScopedEnv alm("TARVO_ALMPATH", dir.path().c_str());
    testutil::ScopedEnv loc("TARVO_LOCPATH", nullptr);
    std::string output;
    ASSERT_EQ(0, testutil::RunHelper("tarvo-eventlog",
                                     {"log", "--event", "0x10", "--data", "0a ff", "Pump 3 started",
                                      "Operator request"},
                                     &output))
        << output;
    // A second run of the program adds to the same directory, so the checks below cover both
    // commands.
    ASSERT_EQ(0, testutil::RunHelper("tarvo-eventlog", {"error", "OpenFile", "2"}, &output))
        << output;
    std::string content;
    // The day file is named after the date of the run, so it is found by extension. Should the two
    // runs fall on different days, both files are joined; each check searches alone, so their
    // order does not matter.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().extension() == ".EVT") {
            content += testutil::ReadFile(entry.path().string());
        }
    }
    EXPECT_NE(std::string::npos, content.find("KESTRAN eLUM, EVENT LOG  ")) << content;
    // The bytes given as "0a ff" come back as 0xA 0xFF, without the leading zero, after the texts
    // and a blank line.
    EXPECT_NE(std::string::npos, content.find("] Pump 3 started\r\nOperator request\r\n\r\n"
                                              "[DATA (Intel byte order): 0xA 0xFF ]\r\n\r\n"))
        << content;
    EXPECT_NE(std::string::npos, content.find("] OpenFile   Process: ")) << content;
    EXPECT_NE(std::string::npos, content.find("   Win32 error: ")) << content;
}

TEST(Tool, LogThatMissesTheDaysFileSaysWhereAndWhyAndExitsOne) {
    testutil::TempDir dir;
    const std::string missing = dir.File("no-such-directory");
    testutil::ScopedEnv alm("TARVO_ALMPATH", missing.c_str());
    testutil::ScopedEnv loc("TARVO_LOCPATH", nullptr);
    std::string output;
    EXPECT_EQ(1, testutil::RunHelper("tarvo-eventlog", {"log", "Pump 3 started"}, &output));
    EXPECT_NE(std::string::npos, output.find("was not written")) << output;
    EXPECT_NE(std::string::npos, output.find(missing)) << output;
    char* why = nullptr;
    // The expected code depends on the platform: ENOENT with POSIX paths, otherwise 3. Asking the
    // system for its text keeps the test independent of the system's language.
    OsFormatSystemMessage(OsNativePathStyle() == PathStyle::kPosix ? ENOENT : 3, &why);
    ASSERT_NE(nullptr, why);
    // A copy is trimmed, so the system's buffer is released below as it was received.
    std::string message = why;
    message.erase(message.find_last_not_of(" \r\n") + 1);  // the system's text, without line end
    EXPECT_NE(std::string::npos, output.find(message + " (error ")) << output;
    OsFreeSystemMessage(why);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ToolQueue, BadUsageSaysWhyAndExitsTwo) {
    std::vector<std::string> tooMany = {"log"};
    // One text more than the 64 allowed.
    for (int i = 0; i < 65; ++i) {
        tooMany.push_back("t");
    }
    // Several values sit just past a limit: 4294967296 is 2 to the 32nd, 32768 is one above the
    // largest signed 16-bit number, and 0x1ffffffff needs 33 bits. For --data, "0g" holds a
    // character that is no hex digit and "abc" has an odd number of digits.
    struct Case {
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        {{"log", "--data", "0g", "x"}, "--data"},
        {{"log", "--data", "abc", "x"}, "--data"},
        {{"log", "--event", "4294967296", "x"}, "--event"},
        {{"log", "--event", "-1", "x"}, "--event"},
        {{"log", "--kind", "32768", "x"}, "--kind"},
        {tooMany, "at most 64 texts"},
        {{"error", "text"}, "a text and a code"},
        {{"error", "text", "0x1ffffffff"}, "32 bits"},
        {{"queue", "--count", "many"}, "--count"},
        {{"queue", "--timeout", "-5"}, "--timeout"},
        {{"queue", "--bogus"}, "unknown argument"},
        {{"frobnicate"}, "unknown command"},
    };
    testutil::TempDir dir;
    testutil::ScopedEnv alm("TARVO_ALMPATH", dir.path().c_str());
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(2, testutil::RunHelper("tarvo-eventlog", c.arguments, &output));
        EXPECT_NE(std::string::npos, output.find(c.reason)) << output;
        // Counting line ends makes sure the reason comes alone, without a usage text after it.
        EXPECT_EQ(1, std::count(output.begin(), output.end(), '\n')) << "one line: " << output;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "bad usage logs nothing";
}

}  // namespace
