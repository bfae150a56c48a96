// The command-line reader of the event queue.
#include <gtest/gtest.h>

#include <string>

#include "platform/services.h"
#include "tests/support/test_util.h"

namespace {

// Runs the queue command of tarvo-eventlog against a queue that the test itself opens and fills,
// and checks exit status and printed text. One test sends two records under a unique name, reads
// them back and then reads the emptied queue. The other passes bad arguments and opens no queue.
TEST(ToolQueue, PrintsEachRecordInOrder) {
    std::string name = testutil::UniqueName("TarvoToolQueue");
    int32_t writer = 0;
    ASSERT_EQ(kQueueOk, QueueOpen(name.c_str(), &writer, 200, 500));
    ASSERT_EQ(kQueueOk, QueueSend(writer, "05.03.24 09:05:00 [PUMPCTL.EXE] Pump 3 started"));
    ASSERT_EQ(kQueueOk, QueueSend(writer, "second record"));

    std::string output;
    // The count equals the two records sent.
    int status = testutil::RunHelper(
        "tarvo-eventlog", {"queue", "--name", name, "--count", "2", "--timeout", "5"}, &output);
    EXPECT_EQ(0, status) << output;
    EXPECT_EQ("05.03.24 09:05:00 [PUMPCTL.EXE] Pump 3 started\nsecond record\n", output);

    // Nothing is left: a reader that takes only what is there prints nothing.
    status = testutil::RunHelper("tarvo-eventlog", {"queue", "--name", name, "--timeout", "0"},
                                 &output);
    // The output string still held two lines from the first run, so this comparison also needs
    // RunHelper to replace its content.
    EXPECT_EQ(0, status) << output;
    EXPECT_EQ("", output);
    QueueClose(writer);
    QueueRemove(name.c_str());
}

TEST(ToolQueue, BadUsageSaysWhyAndExitsTwo) {
    struct Case {
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        {{"queue", "--count", "many"}, "--count"},
        {{"queue", "--timeout", "-5"}, "--timeout"},
        {{"queue", "--bogus"}, "unknown argument"},
        {{"frobnicate"}, "unknown command"},
    };
    // The reason is looked for as a substring, so the rest of the message may change freely.
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(2, testutil::RunHelper("tarvo-eventlog", c.arguments, &output));
        EXPECT_NE(std::string::npos, output.find(c.reason)) << output;
    }
}

}  // namespace
