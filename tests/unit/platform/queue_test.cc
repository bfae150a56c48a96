// The event queue service: it exists without a reader, keeps messages in order, refuses bad
// handles and over-long messages, and a full queue answers at once without ever giving the
// status that stops a record.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "os/os.h"
#include "services/services.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Each test has a queue name of its own, so that no test sees another's messages; every
// handle it opens is closed and the queue removed at the end. Where a queue is kept in a file
// (Windows), the files lie in a scratch directory of the test's own.
class Queue : public ::testing::Test {
  protected:
    void TearDown() override {
        for (int32_t handle : opened_) {
            QueueClose(handle);
        }
        QueueRemove(name_.c_str());
    }

    int32_t OpenWriter(int32_t messageSize = 200, int32_t messageCount = 500) {
        int32_t handle = 0;
        EXPECT_EQ(kQueueOk, QueueOpen(name_.c_str(), &handle, messageSize, messageCount));
        opened_.push_back(handle);
        return handle;
    }
    int32_t OpenReader(int32_t messageSize = 200, int32_t messageCount = 500) {
        int32_t handle = 0;
        EXPECT_EQ(kQueueOk, QueueOpenReader(name_.c_str(), &handle, messageSize, messageCount));
        opened_.push_back(handle);
        return handle;
    }
    // The next message, or "<status N>" when none came within the time.
    static std::string Receive(int32_t reader, int32_t timeoutMs = 0) {
        char buffer[512];
        int16_t status = QueueReceive(reader, buffer, sizeof buffer, timeoutMs);
        return status == kQueueOk ? std::string(buffer) : "<status " + std::to_string(status) + ">";
    }
    static std::string Nothing() { return "<status " + std::to_string(kQueueBusy) + ">"; }

    testutil::TempDir queueDir_;
    testutil::ScopedEnv queueDirVariable_{"TARVO_QUEUE_DIR", queueDir_.path().c_str()};
    std::string name_ = testutil::UniqueName("TarvoTestQueue");
    std::vector<int32_t> opened_;
};

// The case: a sender that logs and ends while no reader exists, and a reader that comes
// later. Nothing of this process holds the queue meanwhile.
TEST_F(Queue, MessagesOutliveTheirSenderForALaterReader) {
    const std::string longest(199, 'r');
    std::string output;
    ASSERT_EQ(0, testutil::RunHelper("queue_sender", {name_, "no reader yet", longest}, &output))
        << output;
    ASSERT_EQ(0, testutil::RunHelper("tarvo-eventlog",
                                     {"queue", "--name", name_, "--count", "5", "--timeout", "0"},
                                     &output))
        << output;
    EXPECT_EQ("no reader yet\n" + longest + "\n", output);

    // What the reader took stays taken, and a later sender's message waits for the next reader.
    ASSERT_EQ(0, testutil::RunHelper("queue_sender", {name_, "second sender"}, &output)) << output;
    ASSERT_EQ(0, testutil::RunHelper("tarvo-eventlog", {"queue", "--name", name_, "--timeout", "0"},
                                     &output))
        << output;
    EXPECT_EQ("second sender\n", output);
}

// The layout of a Windows queue's file: this header, then the slots.
struct RingFileHeader {
    uint32_t magic = 0x51765254;
    uint32_t version = 1;
    uint32_t messageSize = 16;
    uint32_t capacity = 4;
    uint64_t sent = 0;
    uint64_t received = 0;
    uint32_t reserved[8] = {};
};

// The bytes of a ring file: the header, slots of the header's size holding the given texts
// (copied as they are, so that a text of the slot's full size has no NUL), cut or padded with
// zeros to fileSize.
std::string RingFile(const RingFileHeader& header, const std::vector<std::string>& slots,
                     size_t fileSize) {
    std::string bytes(sizeof header, '\0');
    std::memcpy(bytes.data(), &header, sizeof header);
    for (const std::string& slot : slots) {
        std::string padded = slot.substr(0, header.messageSize);
        padded.resize(header.messageSize, '\0');
        bytes += padded;
    }
    bytes.resize(fileSize, '\0');
    return bytes;
}

// What a later process finds in a queue file that a dying writer, a disk that lost writes or
// another program left behind: it takes what is whole, drops what cannot be trusted, and the
// queue goes on working. It never reads past a slot, and never waits or loops.
TEST_F(Queue, DamagedRingFileIsReadWithinItsSlotsAndTheQueueGoesOn) {
    if (OsNativePathStyle() != PathStyle::kWindows) {
        GTEST_SKIP() << "the POSIX kernel keeps the queue: there is no file to damage";
    }
    auto header = [](uint64_t sent, uint64_t received) {
        RingFileHeader h;
        h.sent = sent;
        h.received = received;
        return h;
    };
    RingFileHeader hugeSlots;
    hugeSlots.messageSize = 100000;
    RingFileHeader notOurs;
    notOurs.magic = 0x464c457f;
    const std::string full(16, 'x');  // fills its slot: no NUL
    const size_t whole = sizeof(RingFileHeader) + 4 * 16;
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> waiting;  // what the reader takes, in order
        bool remade;                       // a new ring with the opener's sizes
    } cases[] = {
        {"two waiting, across the ring's end",
         RingFile(header(5, 3), {"fifth", "", "", "fourth"}, whole),
         {"fourth", "fifth"},
         false},
        {"a message without its NUL", RingFile(header(1, 0), {full}, whole), {full}, false},
        {"more received than sent", RingFile(header(2, 5), {"a", "b", "c", "d"}, whole), {}, false},
        {"more waiting than slots",
         RingFile(header(100, 0), {"a", "b", "c", "d"}, whole),
         {},
         false},
        {"cut short of its slots", RingFile(header(1, 0), {"a"}, whole - 16), {}, true},
        {"empty", "", {}, true},
        {"slots larger than allowed", RingFile(hugeSlots, {}, whole), {}, true},
        {"another program's file", RingFile(notOurs, {"a", "b"}, whole), {}, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = name_ + "d" + std::to_string(index++);
        testutil::WriteFile(queueDir_.File(name), c.file);
        int32_t reader = 0;
        int32_t writer = 0;
        ASSERT_EQ(kQueueOk, QueueOpenReader(name.c_str(), &reader, 200, 500));
        ASSERT_EQ(kQueueOk, QueueOpen(name.c_str(), &writer, 200, 500));
        Clock::time_point start = Clock::now();
        for (const std::string& message : c.waiting) {
            EXPECT_EQ(message, Receive(reader));
        }
        EXPECT_EQ(Nothing(), Receive(reader));
        EXPECT_LT(MsSince(start), 2000);
        // The queue works on, with the file's sizes when it held a ring, else the opener's.
        const std::string next = c.remade ? std::string(199, 'n') : "after";
        EXPECT_EQ(kQueueOk, QueueSend(writer, next.c_str()));
        EXPECT_EQ(next, Receive(reader));
        EXPECT_EQ(Nothing(), Receive(reader));
        EXPECT_EQ(c.remade ? kQueueOk : kQueueTooLong, QueueSend(writer, full.c_str()));
        QueueClose(reader);
        QueueClose(writer);
        EXPECT_EQ(kQueueOk, QueueRemove(name.c_str()));
    }
}

TEST_F(Queue, OpensWithoutReaderAndKeepsMessagesInOrder) {
    int32_t writer = OpenWriter();
    EXPECT_NE(0, writer);
    EXPECT_NE(-1, writer);
    const std::string longest(199, 'r');  // a full record: 199 bytes and its NUL
    ASSERT_EQ(kQueueOk, QueueSend(writer, "first record"));
    ASSERT_EQ(kQueueOk, QueueSend(writer, ""));
    ASSERT_EQ(kQueueOk, QueueSend(writer, longest.c_str()));
    ASSERT_EQ(kQueueOk, QueueSend(writer, "last record"));

    // The messages waited for a reader that came only after them.
    int32_t reader = OpenReader();
    EXPECT_EQ("first record", Receive(reader));
    EXPECT_EQ("", Receive(reader));
    EXPECT_EQ(longest, Receive(reader));
    EXPECT_EQ("last record", Receive(reader));
    EXPECT_EQ(Nothing(), Receive(reader));
}

TEST_F(Queue, HandlesThatNameNoQueueSendNothing) {
    int32_t reader = OpenReader();
    int32_t writer = OpenWriter();
    int32_t closed = 0;
    ASSERT_EQ(kQueueOk, QueueOpen(name_.c_str(), &closed, 200, 500));
    ASSERT_EQ(kQueueOk, QueueClose(closed));
    struct Case {
        const char* what;
        int32_t handle;
    } cases[] = {
        {"zero", 0},
        {"minus one", -1},
        {"never opened", writer + 1000},
        {"closed", closed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kQueueNoSuchHandle, QueueSend(c.handle, "must not arrive")) << c.what;
        EXPECT_EQ(kQueueNoSuchHandle, QueueClose(c.handle)) << c.what;
    }
    EXPECT_EQ(Nothing(), Receive(reader)) << "nothing was sent";
    // The queue itself is untouched by the closed handle.
    ASSERT_EQ(kQueueOk, QueueSend(writer, "still open"));
    EXPECT_EQ("still open", Receive(reader));
}

TEST_F(Queue, FullQueueAnswersAtOnceAndTakesMessagesAgainWhenDrained) {
    int32_t reader = OpenReader();
    int32_t writer = OpenWriter();
    int sent = 0;
    int16_t status = kQueueOk;
    Clock::time_point start = Clock::now();
    while (sent < 100000) {
        status = QueueSend(writer, ("message " + std::to_string(sent)).c_str());
        if (status != kQueueOk) {
            break;
        }
        ++sent;
    }
    long long elapsed = MsSince(start);
    ASSERT_GT(sent, 0);
    EXPECT_EQ(kQueueFull, status) << "after " << sent << " messages";
    EXPECT_NE(kQueueRefused, status);
    EXPECT_LT(elapsed, 5000) << "filling the queue never waits for a reader";
    start = Clock::now();
    EXPECT_EQ(kQueueFull, QueueSend(writer, "one more"));
    EXPECT_LT(MsSince(start), 1000);

    EXPECT_EQ("message 0", Receive(reader));
    ASSERT_EQ(kQueueOk, QueueSend(writer, "after the drain")) << "one slot is free again";
    for (int i = 1; i < sent; ++i) {
        ASSERT_EQ("message " + std::to_string(i), Receive(reader));
    }
    EXPECT_EQ("after the drain", Receive(reader));
    EXPECT_EQ(Nothing(), Receive(reader));
}

TEST_F(Queue, MessageLongerThanTheMessageSizeIsRefused) {
    int32_t reader = OpenReader();
    int32_t writer = OpenWriter(200, 500);
    const std::string fits(199, 'a');     // 200 bytes with its NUL
    const std::string tooLong(200, 'b');  // 201 bytes with its NUL
    EXPECT_EQ(kQueueTooLong, QueueSend(writer, tooLong.c_str()));
    EXPECT_EQ(kQueueOk, QueueSend(writer, fits.c_str()));
    EXPECT_EQ(fits, Receive(reader));
    EXPECT_EQ(Nothing(), Receive(reader)) << "the refused message left nothing behind";
    EXPECT_EQ(kQueueBadArgument, QueueSend(writer, nullptr));
}

TEST_F(Queue, ExistingQueueKeepsItsOwnSizes) {
    int32_t first = OpenWriter(16, 4);
    int32_t second = OpenWriter(200, 500);
    int32_t reader = OpenReader(200, 500);
    EXPECT_EQ(kQueueTooLong, QueueSend(second, "sixteen bytes..."));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(kQueueOk, QueueSend(i % 2 == 0 ? first : second, "fifteen bytes.."));
    }
    EXPECT_EQ(kQueueFull, QueueSend(second, "x"));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ("fifteen bytes..", Receive(reader));
    }
}

TEST_F(Queue, RepeatedOpensGiveDistinctHandlesOfOneQueue) {
    int32_t reader = OpenReader();
    std::vector<int32_t> writers;
    for (int i = 0; i < 3; ++i) {
        writers.push_back(OpenWriter());
    }
    EXPECT_NE(writers[0], writers[1]);
    EXPECT_NE(writers[1], writers[2]);
    EXPECT_NE(writers[0], writers[2]);
    for (size_t i = 0; i < writers.size(); ++i) {
        ASSERT_EQ(kQueueOk, QueueSend(writers[i], ("from " + std::to_string(i)).c_str()));
    }
    // Closing two handles leaves the queue to the third.
    EXPECT_EQ(kQueueOk, QueueClose(writers[0]));
    EXPECT_EQ(kQueueOk, QueueClose(writers[1]));
    EXPECT_EQ(kQueueNoSuchHandle, QueueSend(writers[0], "closed"));
    ASSERT_EQ(kQueueOk, QueueSend(writers[2], "after the closes"));
    EXPECT_EQ("from 0", Receive(reader));
    EXPECT_EQ("from 1", Receive(reader));
    EXPECT_EQ("from 2", Receive(reader));
    EXPECT_EQ("after the closes", Receive(reader));

    // A handle once closed is never handed out again.
    int32_t reopened = OpenWriter();
    for (int32_t old : writers) {
        EXPECT_NE(old, reopened);
    }
}

TEST_F(Queue, ReceiveWaitsForItsTimeAndWakesForAMessage) {
    int32_t reader = OpenReader();
    int32_t writer = OpenWriter();
    Clock::time_point start = Clock::now();
    EXPECT_EQ(Nothing(), Receive(reader, 300));
    EXPECT_GE(MsSince(start), 250) << "an empty queue is waited on for the time given";

    std::atomic<bool> received{false};
    std::string message;
    std::thread waiter([&] {
        message = Receive(reader, 10000);
        received = true;
    });
    testutil::SleepMs(200);
    EXPECT_FALSE(received.load());
    start = Clock::now();
    ASSERT_EQ(kQueueOk, QueueSend(writer, "wake up"));
    waiter.join();
    EXPECT_EQ("wake up", message);
    EXPECT_LT(MsSince(start), 5000) << "the reader woke for the message, not its time-out";
}

}  // namespace
