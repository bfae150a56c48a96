// Children forked while the parent's threads log, and while the host's own threads hold the C
// library's locale and time-zone locks: nothing a child does may wait for a lock that a thread
// which does not live on in it held. Every child ends at once, and every record, the children's
// and the threads', is in the day's file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/record_check.h"
#include "tests/support/test_util.h"

namespace {

TEST(ForkAmongThreads, EveryChildLogsAndEndsWhileThreadsHoldTheCLibrarysLocks) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' runtimes here (GCC 12's) do not take their own allocator's and stack
    // store's locks around a fork: a child can inherit one held by a thread it does not have,
    // and hang in its first allocation whatever the library does (under ASan 1 run of 5 did;
    // under TSan, on a machine of two cores, the first three children of a run did). The thread
    // sanitizer also stops checking in a child of a process with threads, so it could not see
    // anything here. The plain build runs this test.
    GTEST_SKIP() << "the sanitizer's runtime does not keep its own locks across a fork";
#endif
    constexpr int kThreads = 4;
    constexpr int kForks = 2000;
    testutil::TempDir dir;
    testutil::ScopedEnv alm("TARVO_ALMPATH", dir.path().c_str());
    testutil::ScopedEnv loc("TARVO_LOCPATH", nullptr);
    std::string output;
    ASSERT_EQ(
        0, testutil::RunHelper("fork_logger",
                               {std::to_string(kThreads), std::to_string(kForks), "10"}, &output));
    std::erase(output, '\r');  // a text stream's line ends on Windows
    if (output == "no fork\n") {
        GTEST_SKIP() << "processes are not forked here";
    }
    int hung = -1;
    int failed = -1;
    long logged = -1;
    ASSERT_EQ(3,
              std::sscanf(output.c_str(), "hung=%d failed=%d logged=%ld", &hung, &failed, &logged))
        << output;
    EXPECT_EQ(0, hung) << "children that did not end within the deadline";
    EXPECT_EQ(0, failed) << "children or threads whose record was refused";
    testutil::RecordCheck check = testutil::CheckRecords(dir.path(), "P", 2, kThreads, 1 << 30);
    EXPECT_EQ(logged + kForks, check.records);
    EXPECT_EQ(0, check.malformed) << check.firstProblem;
    EXPECT_EQ(0, check.duplicates + check.outOfOrder) << check.firstProblem;
}

}  // namespace
