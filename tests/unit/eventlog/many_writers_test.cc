// Many processes logging into one alarm directory at once, and a process killed while it
// holds the machine-wide mutex.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eventlog/logger_state.h"
#include "tests/support/record_check.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

using testutil::Child;
using testutil::ScopedEnv;
using testutil::TempDir;

// Child processes all append to the same day's file, and the test reads it only after each of them
// has exited. It expects 8 * 4 * 2000 = 64000 records, with none torn, repeated or out of its
// thread's order.
TEST(ManyWriters, EveryRecordOnceWholeAndInItsThreadsOrder) {
    constexpr int kWriters = 8;
    constexpr int kThreads = 4;
    constexpr int kRecords = 2000;
    TempDir dir;
    // The environment has to be set before the writers start, because a child process inherits it
    // at its start.
    ScopedEnv alm("TARVO_ALMPATH", dir.path().c_str());
    ScopedEnv loc("TARVO_LOCPATH", nullptr);
    std::vector<Child> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.push_back(testutil::StartHelper(
            "log_writer",
            {"W" + std::to_string(w), std::to_string(kThreads), std::to_string(kRecords)}));
        ASSERT_TRUE(writers.back().running);
    }
    for (Child& writer : writers) {
        EXPECT_EQ(0, testutil::WaitChild(writer)) << "every record went through the file step";
    }
    testutil::RecordCheck check =
        testutil::CheckRecords(dir.path(), "W", kWriters, kThreads, kRecords);
    EXPECT_EQ(static_cast<long>(kWriters) * kThreads * kRecords, check.records);
    EXPECT_EQ(0, check.malformed) << check.firstProblem;
    EXPECT_EQ(0, check.duplicates) << check.firstProblem;
    EXPECT_EQ(0, check.outOfOrder) << check.firstProblem;
}

// A process that holds the machine-wide mutex and never lets go stops no writer: every record
// reaches the file while it lives, where records take the mutex after the wait's bound.
TEST(ManyWriters, AHolderThatNeverLetsGoStopsNoWriter) {
    constexpr int kWriters = 4;
    constexpr int kThreads = 2;
    constexpr int kRecords = 200;
    TempDir dir;
    ScopedEnv alm("TARVO_ALMPATH", dir.path().c_str());
    ScopedEnv loc("TARVO_LOCPATH", nullptr);
    // A process takes the machine-wide mutex, under the library's own base name, and holds it
    // until it is killed.
    std::string marker = dir.File("held");
    Child holder = testutil::StartHelper("mutex_holder", {LogMutexBaseName(), marker, "hold"});
    ASSERT_TRUE(holder.running);
    ASSERT_TRUE(testutil::WaitForFile(marker, 20000));
    std::vector<Child> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.push_back(testutil::StartHelper(
            "log_writer",
            {"K" + std::to_string(w), std::to_string(kThreads), std::to_string(kRecords)}));
    }
    const long tookMs =
        testutil::WaitForRecords(dir.path(), "K", kWriters, kThreads, kRecords, 30000);
    testutil::KillChild(holder);
    EXPECT_GE(tookMs, 0) << "every record reaches the file while the holder lives";
    for (Child& writer : writers) {
        EXPECT_EQ(0, testutil::WaitChild(writer));
    }
    testutil::RecordCheck check =
        testutil::CheckRecords(dir.path(), "K", kWriters, kThreads, kRecords);
    EXPECT_EQ(static_cast<long>(kWriters) * kThreads * kRecords, check.records);
    EXPECT_EQ(0, check.malformed) << check.firstProblem;
    EXPECT_EQ(0, check.duplicates + check.outOfOrder) << check.firstProblem;
}

}  // namespace
