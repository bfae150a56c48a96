// Threads of one process logging at once, their first calls together: every record once,
// whole and in its thread's order. Run under TSan, this also shows the first-call fill and
// the write sequence free of data races.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "eventlog/logger_state.h"
#include "eventlog/tarvo_eventlog.h"
#include "os/os.h"
#include "tests/support/record_check.h"
#include "tests/support/test_util.h"

using namespace tarvo;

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

// A process that ends unloads the library while its other threads go on logging (POSIX): a
// thread on its way to the mutex when the unload closes it must not run the write sequence
// beside the holder. Under TSan, this shows the day's stream used by one thread at a time.
TEST(LoggerThreads, ThreadsCaughtByTheUnloadLeaveTheStreamToTheHolder) {
    if (OsNativePathStyle() != PathStyle::kPosix) {
        GTEST_SKIP() << "Windows ends a process's other threads before it unloads the library";
    }
    testutil::TempDir dir;
    testutil::ScopedEnv alm("TARVO_ALMPATH", dir.path().c_str());
    for (int round = 0; round < 100; ++round) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t) {
            threads.emplace_back([&] {
                while (!stop.load()) {
                    TarvoEventLog(1, 1, 0, nullptr, "logged around the unload", nullptr);
                }
            });
        }
        testutil::SleepMs(5);
        ProcessDetach();
        testutil::SleepMs(5);
        stop = true;
        for (std::thread& thread : threads) {
            thread.join();
        }
        ASSERT_NE(0, ProcessAttach());
    }
    ASSERT_EQ(1, TarvoEventLog(1, 1, 0, nullptr, "after the last load", nullptr));
    std::string days;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        days += entry.path().extension() == ".EVT" ? testutil::ReadFile(entry.path().string()) : "";
    }
    EXPECT_NE(std::string::npos, days.find("after the last load"));
}

}  // namespace
