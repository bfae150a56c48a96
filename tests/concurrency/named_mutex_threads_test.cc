// The machine-wide mutex orders the threads of one process: no two threads are ever inside
// it together, and every thread gets its turn.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "os/os.h"
#include "services/services.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

TEST(NamedMutexThreads, ThreadsOfOneProcessTakeTurns) {
    char name[260] = {};
    ASSERT_EQ(0, GlobalObjectName("TarvoTestThreads", name, 260));
    OsHandle mutex = OsCreateNamedMutex(name);
    ASSERT_NE(nullptr, mutex);

    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    long counter = 0;  // guarded by the named mutex alone
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                // A failed assertion here returns from this thread's lambda only; the other
                // threads run on, and the final count comes out short.
                ASSERT_EQ(0, OsWaitMutex(mutex));
                // fetch_add gives the count before the addition, so a thread that enters while
                // another is inside sees 1 and records an overlap.
                if (inside.fetch_add(1) != 0) {
                    overlaps++;
                }
                ++counter;
                inside.fetch_sub(1);
                ASSERT_NE(0, OsReleaseMutex(mutex));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(0, overlaps.load());
    // 8 threads of 2000 rounds make 16000; an increment lost to two threads inside at once would
    // leave less.
    EXPECT_EQ(static_cast<long>(kThreads) * kRounds, counter);
    OsCloseMutex(mutex);
}

TEST(NamedMutexThreads, ThreadEndingWhileOwningHandsOver) {
    char name[260] = {};
    ASSERT_EQ(0, GlobalObjectName("TarvoTestAbandon", name, 260));
    OsHandle mutex = OsCreateNamedMutex(name);
    ASSERT_NE(nullptr, mutex);
    std::thread owner([&] { ASSERT_EQ(0, OsWaitMutex(mutex)); });  // ends without releasing
    // The join makes sure the owner has ended, still holding the mutex, before the next thread
    // starts to wait.
    owner.join();
    std::atomic<bool> taken{false};
    std::thread next([&] {
        taken = OsWaitMutex(mutex) == 0;
        OsReleaseMutex(mutex);
    });
    // Polls for at most 1000 steps of 5 ms, about five seconds, because a plain join would hang
    // the test if the mutex were never handed over.
    for (int i = 0; i < 1000 && !taken; ++i) {
        testutil::SleepMs(5);
    }
    EXPECT_TRUE(taken.load());
    if (taken) {
        next.join();
    } else {
        next.detach();
    }
    OsCloseMutex(mutex);
}

}  // namespace
