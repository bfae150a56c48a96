// Threads of one process logging at once, their first calls together: every record once,
// whole and in its thread's order. Run under TSan, this also shows the first-call fill and
// the write sequence free of data races.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "eventlog/tarvo_eventlog.h"
#include "tests/support/record_check.h"
#include "tests/support/test_util.h"

namespace {

TEST(LoggerThreads, FirstCallsTogetherAndEveryRecordOnce) {
    constexpr int kThreads = 8;
    constexpr int kRecords = 300;
    testutil::TempDir dir;
    testutil::ScopedEnv alm("TARVO_ALMPATH", dir.path().c_str());
    testutil::ScopedEnv loc("TARVO_LOCPATH", nullptr);
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready++;
            while (ready.load() < kThreads) {
            }
            for (int n = 0; n < kRecords; ++n) {
                std::string text = "P0-T" + std::to_string(t) + "-" + std::to_string(n);
                if (TarvoEventLog(1, 0, 0, nullptr, text.c_str(),
                                  static_cast<const char*>(nullptr)) != 1) {
                    failures++;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(0, failures.load());
    testutil::RecordCheck check = testutil::CheckRecords(dir.path(), "P", 1, kThreads, kRecords);
    EXPECT_EQ(static_cast<long>(kThreads) * kRecords, check.records);
    EXPECT_EQ(0, check.malformed) << check.firstProblem;
    EXPECT_EQ(0, check.duplicates + check.outOfOrder) << check.firstProblem;
}

}  // namespace
