// The event queue under concurrent senders and readers: every message arrives exactly once,
// and the messages of one sender arrive in the order it sent them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/services.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

// Four sender threads push numbered messages into one named queue while two reader threads drain
// it, and the counts are judged after all threads are joined. Readers stop once 4 * 400 = 1600
// messages are received or the deadline passes. A thread that meets a failure only raises an
// atomic counter, which the main thread checks at the end. Finally each reader handle must find
// the queue empty before it is closed, and the queue is removed last.
TEST(QueueThreads, EveryMessageArrivesOnceAndInEachSendersOrder) {
    const std::string name = testutil::UniqueName("TarvoTestQueueThreads");
    constexpr int kSenders = 4;
    constexpr int kReaders = 2;
    constexpr int kMessages = 400;  // per sender

    std::vector<int32_t> readers(kReaders);
    for (int32_t& reader : readers) {
        // Opened before any thread starts, so a failing ASSERT can return without destroying a
        // joinable std::thread, which would end the process.
        ASSERT_EQ(kQueueOk, QueueOpenReader(name.c_str(), &reader, 200, 500));
    }
    std::atomic<int> unexpected{0};
    std::atomic<int> received{0};
    std::mutex seenLock;
    // seen[sender][number]: how often that message arrived.
    std::vector<std::vector<int>> seen(kSenders, std::vector<int>(kMessages, 0));
    std::atomic<int> outOfOrder{0};
    // A fault must fail the test, not hang it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    auto late = [&] { return std::chrono::steady_clock::now() > deadline; };

    std::vector<std::thread> threads;
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&, r] {
            // Kept per reader: with two readers, one may get 0 and 2 of a sender and the other 1,
            // so only the order within one reader can be judged. The -1 lets number 0 pass.
            std::vector<int> last(kSenders, -1);
            while (received.load() < kSenders * kMessages && !late()) {
                char buffer[256];
                int16_t status = QueueReceive(readers[r], buffer, sizeof buffer, 200);
                if (status == kQueueBusy) {
                    continue;
                }
                int sender = -1;
                int number = -1;
                // The range tests must come before last and seen are indexed with these numbers.
                if (status != kQueueOk || std::sscanf(buffer, "s%d m%d", &sender, &number) != 2 ||
                    sender < 0 || sender >= kSenders || number < 0 || number >= kMessages) {
                    unexpected++;
                    return;
                }
                // Equal counts too, so a message that the same reader gets twice is reported here
                // as well as in seen.
                if (number <= last[sender]) {
                    outOfOrder++;
                }
                last[sender] = number;
                {
                    std::lock_guard<std::mutex> guard(seenLock);
                    seen[sender][number]++;
                }
                received++;
            }
        });
    }
    for (int s = 0; s < kSenders; ++s) {
        threads.emplace_back([&, s] {
            int32_t writer = 0;
            if (QueueOpen(name.c_str(), &writer, 200, 500) != kQueueOk) {
                unexpected++;
                return;
            }
            for (int m = 0; m < kMessages; ++m) {
                std::string message = "s" + std::to_string(s) + " m" + std::to_string(m);
                int16_t status;
                // A full or briefly busy queue is answered at once; the sender tries again.
                while ((status = QueueSend(writer, message.c_str())) == kQueueFull ||
                       status == kQueueBusy) {
                    if (late()) {
                        unexpected++;
                        return;
                    }
                    std::this_thread::yield();
                }
                if (status != kQueueOk) {
                    unexpected++;
                }
            }
            QueueClose(writer);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(0, unexpected.load());
    EXPECT_EQ(0, outOfOrder.load());
    int missing = 0;
    int doubled = 0;
    for (const std::vector<int>& counts : seen) {
        for (int count : counts) {
            missing += count == 0;
            doubled += count > 1;
        }
    }
    EXPECT_EQ(0, missing);
    EXPECT_EQ(0, doubled);
    for (int32_t reader : readers) {
        char buffer[256];
        // A repeated message would bring received to 1600 early and leave another one in the
        // queue, which shows here or as missing.
        EXPECT_EQ(kQueueBusy, QueueReceive(reader, buffer, sizeof buffer, 0)) << "nothing extra";
        QueueClose(reader);
    }
    QueueRemove(name.c_str());
}

}  // namespace
