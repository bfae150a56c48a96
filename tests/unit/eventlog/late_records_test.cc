// The word through which a usual record learns whether a late one is under way: the states a
// writer can leave it in (also one killed on its way) and what the next writers make of them,
// over a word of the test's own; and under the installation's records, where the logger's own
// word decides whether a record takes the late-records mutex.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "eventlog/late_records.h"
#include "eventlog/lock_stall.h"
#include "eventlog/logger_state.h"
#include "eventlog/tarvo_eventlog.h"
#include "logfiles/daily_file.h"
#include "os/os.h"
#include "os/seams.h"
#include "tests/support/logger_fixture.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

constexpr uint64_t kStaleTicket = 5;  // odd: a usual writer killed while it wrote

int64_t MsSince(int64_t startNs) {
    return (OsMonotonicNs() - startNs) / 1000000;
}

// What a usual writer finds in each state the word may be left in, and what it leaves.
TEST(LateRecordsWord, AUsualWriterTakesTheMutexExactlyWhileALateOneIsAnnounced) {
    struct Case {
        const char* state;
        uint64_t word;
        bool lateUnderWay;
        uint32_t ticket;  // the usual writer's own, odd
    } cases[] = {
        {"nothing under way", 0, false, 1},
        {"one late writer announced", kOneLate, true, 1},
        {"three late writers announced", 3 * kOneLate | 8, true, 9},
        {"a usual writer killed while it wrote", kStaleTicket, false, 7},
        {"a late writer killed while announced", kOneLate | 2, true, 3},
        {"the ticket wrapped", kTicketMask - 1, false, static_cast<uint32_t>(kTicketMask)},
        {"an odd ticket at the top", kTicketMask, false, 1},
    };
    for (const Case& c : cases) {
        alignas(8) uint64_t word = c.word;
        const UsualAnnouncement announced = AnnounceUsualRecord(&word);
        EXPECT_EQ(c.lateUnderWay, announced.lateUnderWay) << c.state;
        EXPECT_EQ(c.ticket, announced.ticket) << c.state;
        EXPECT_EQ(c.word & ~kTicketMask, word & ~kTicketMask) << c.state << ": count kept";
        EndUsualRecord(&word, announced.ticket);
        EXPECT_EQ(0u, word & 1u) << c.state << ": no usual writer after its end";
        EXPECT_EQ(c.word & ~kTicketMask, word & ~kTicketMask) << c.state;
    }
    // An end whose ticket someone else changed meanwhile leaves the word alone.
    alignas(8) uint64_t word = 0;
    const UsualAnnouncement announced = AnnounceUsualRecord(&word);
    word = 41;
    EndUsualRecord(&word, announced.ticket);
    EXPECT_EQ(41u, word);
}

// The two orders of the writers' announcements: a late writer first makes the usual one take
// the mutex; a usual writer first holds the late one back until its end.
TEST(LateRecordsWord, WhicheverAnnouncesFirstTheTwoNeverWriteAtOnce) {
    {
        alignas(8) uint64_t word = 0;
        ASSERT_TRUE(AnnounceLateRecord(&word));
        EXPECT_TRUE(AnnounceUsualRecord(&word).lateUnderWay);
    }
    alignas(8) uint64_t word = 0;
    const UsualAnnouncement usual = AnnounceUsualRecord(&word);
    ASSERT_FALSE(usual.lateUnderWay);
    std::atomic<bool> usualEnded{false};
    std::atomic<bool> lateWentOn{false};
    std::atomic<bool> endedBeforeLate{false};
    uint32_t outwaited = 0;
    std::thread late([&] {
        ASSERT_TRUE(AnnounceLateRecord(&word));
        EXPECT_EQ(0, WaitForUsualRecord(&word, 5000, &outwaited));
        endedBeforeLate = usualEnded.load();
        lateWentOn = true;
        EndLateRecord(&word);
    });
    testutil::SleepMs(100);
    const bool wentOnWhileWriting = lateWentOn.load();
    usualEnded = true;
    EndUsualRecord(&word, usual.ticket);
    late.join();
    EXPECT_FALSE(wentOnWhileWriting) << "the late writer waits for the usual one";
    EXPECT_TRUE(endedBeforeLate);
    EXPECT_EQ(0u, outwaited);
    EXPECT_EQ(usual.ticket + 1u, word) << "nothing announced is left";
}

// A usual writer killed while it wrote: a late writer waits the bound for it once, and not
// again for the same ticket; the next usual writer makes a ticket of its own, which late writers
// wait for as usual. A full count (a word that another wrote) announces nothing, and every usual
// writer then takes the mutex.
TEST(LateRecordsWord, WhatAKilledWriterLeftCostsOneBoundedWaitAtMost) {
    constexpr int64_t kBoundMs = 200;
    alignas(8) uint64_t word = kStaleTicket;
    uint32_t outwaited = 0;
    ASSERT_TRUE(AnnounceLateRecord(&word));
    int64_t start = OsMonotonicNs();
    EXPECT_EQ(1, WaitForUsualRecord(&word, kBoundMs, &outwaited));
    EXPECT_GE(MsSince(start), kBoundMs);
    EXPECT_EQ(kStaleTicket, outwaited);
    start = OsMonotonicNs();
    EXPECT_EQ(0, WaitForUsualRecord(&word, kBoundMs, &outwaited));
    EXPECT_LT(MsSince(start), kBoundMs / 2) << "the same ticket is not waited for twice";
    EndLateRecord(&word);
    EXPECT_EQ(kStaleTicket, word);

    const UsualAnnouncement next = AnnounceUsualRecord(&word);
    EXPECT_NE(kStaleTicket, next.ticket);
    ASSERT_TRUE(AnnounceLateRecord(&word));
    start = OsMonotonicNs();
    EXPECT_EQ(1, WaitForUsualRecord(&word, kBoundMs, &outwaited)) << "a new writer is waited for";
    EXPECT_GE(MsSince(start), kBoundMs);

    alignas(8) uint64_t full = kTicketMask << 32;
    EXPECT_FALSE(AnnounceLateRecord(&full));
    EXPECT_EQ(kTicketMask << 32, full);
    EXPECT_TRUE(AnnounceUsualRecord(&full).lateUnderWay);
}

// Under the logger's own word (Win32): which records wait for the late-records mutex. The
// installation's mutex is steered: had at once, or (a late record) kept by another past the
// bound.
class LoggerWord : public testutil::LoggerFixture {
  protected:
    void SetUp() override {
        LoggerFixture::SetUp();
        if (!OsRecordNeedsMutex()) {
            GTEST_SKIP() << "no record takes a machine-wide mutex: none is late";
        }
        word_ = loggerState.recordWord.word;
        ASSERT_NE(nullptr, word_) << "the load opened the records' word";
        ForgetLockStalls();
        loggerState.outwaitedTicket = 0;
        lateWaits = 0;
        installationKept = false;
        previous = SeamSetWaitMutexFor(CountingWait);
    }
    void TearDown() override {
        if (word_ != nullptr) {
            SeamSetWaitMutexFor(previous);
            *word_ = 0;  // what a case left is no other test's
            ForgetLockStalls();
        }
        LoggerFixture::TearDown();
    }

    static int CountingWait(OsHandle mutex, int64_t timeoutMs) {
        if (mutex == loggerState.lateRecordsMutex.load()) {
            ++lateWaits;
        } else if (installationKept && mutex == loggerState.mutex.load()) {
            return 1;
        }
        return previous(mutex, timeoutMs);
    }

    static inline WaitMutexForFn previous = nullptr;
    static inline int lateWaits = 0;
    static inline bool installationKept = false;
    uint64_t* word_ = nullptr;
};

TEST_F(LoggerWord, AUsualRecordTakesTheLateMutexOnlyWhileALateRecordIsAnnounced) {
    struct Case {
        const char* state;
        uint64_t word;
        int lateWaits;
    } cases[] = {
        {"nothing under way", 0, 0},
        {"a late record announced", kOneLate, 1},
        {"a usual writer killed while it wrote", kStaleTicket, 0},
        {"a late writer killed while announced", kOneLate | 2, 1},
    };
    for (const Case& c : cases) {
        *word_ = c.word;
        lateWaits = 0;
        const std::string text = std::string("with ") + c.state;
        EXPECT_EQ(1, TarvoEventLog(1, 0, 0, nullptr, text.c_str(), nullptr)) << c.state;
        EXPECT_EQ(c.lateWaits, lateWaits) << c.state;
        EXPECT_NE(std::string::npos, DaysFile().find(text)) << c.state;
        EXPECT_EQ(0u, *word_ & 1u) << c.state << ": the record's ticket ended";
        EXPECT_EQ(c.word & ~kTicketMask, *word_ & ~kTicketMask) << c.state;
    }
}

// Another process announces a usual record and is killed while it holds the installation's
// mutex: the next record has the mutex (abandoned) at once, makes a ticket of its own, takes no
// late mutex, and leaves no usual writer announced.
TEST_F(LoggerWord, AUsualWriterKilledWhileItWroteHoldsUpNoRecord) {
    *word_ = 0;
    const std::string marker = dir_.File("announced");
    testutil::Child writer =
        testutil::StartHelper("mutex_holder", {LogMutexBaseName(), marker, "announce"});
    ASSERT_TRUE(writer.running);
    if (!testutil::WaitForFile(marker, 20000)) {
        testutil::KillChild(writer);
        FAIL() << "the writer never announced itself";
    }
    const uint64_t left = *word_;
    testutil::KillChild(writer);
    EXPECT_EQ(1u, left & 1u) << "the other process's announcement is in this process's word";
    const int64_t start = OsMonotonicNs();
    EXPECT_EQ(1, TarvoEventLog(1, 0, 0, nullptr, "AFTER-THE-KILL", nullptr));
    EXPECT_LT(MsSince(start), kLockWaitMs);
    EXPECT_EQ(0, lateWaits);
    EXPECT_EQ(0u, *word_ & 1u);
    EXPECT_NE(left, *word_);
    EXPECT_NE(std::string::npos, DaysFile().find("AFTER-THE-KILL"));
}

// Without the word (its mapping missing or refused at the load) every record takes the late
// mutex; a late record looks for the word again first, and announces itself there.
TEST_F(LoggerWord, WithoutTheWordEveryRecordTakesTheLateMutexAndALateOneLooksAgain) {
    const OsSharedWord loaded = loggerState.recordWord;
    loggerState.recordWord = OsSharedWord{};
    EXPECT_EQ(1, TarvoEventLog(1, 0, 0, nullptr, "WITHOUT-WORD", nullptr));
    EXPECT_EQ(1, lateWaits) << "a usual record takes the late mutex";
    EXPECT_EQ(nullptr, loggerState.recordWord.word) << "a usual record does not look again";
    installationKept = true;
    EXPECT_EQ(1, TarvoEventLog(1, 0, 0, nullptr, "LATE-WITHOUT-WORD", nullptr));
    EXPECT_EQ(2, lateWaits);
    const OsSharedWord reopened = loggerState.recordWord;
    ASSERT_NE(nullptr, reopened.word) << "the late record opened the word again";
    *word_ = 0;
    OsCloseSharedWord(reopened);
    loggerState.recordWord = loaded;
    const std::string days = DaysFile();
    EXPECT_NE(std::string::npos, days.find("WITHOUT-WORD"));
    EXPECT_NE(std::string::npos, days.find("LATE-WITHOUT-WORD"));
}

// A late record announces itself, waits the bound once for a usual writer that was killed
// while it wrote, takes the late-records mutex, is written and says so; the next late record
// does not wait for the same writer again.
TEST_F(LoggerWord, ALateRecordWaitsForAKilledUsualWriterOnceAndIsWritten) {
    *word_ = kStaleTicket;
    installationKept = true;
    int64_t start = OsMonotonicNs();
    EXPECT_EQ(1, TarvoEventLog(1, 0, 0, nullptr, "LATE-1", nullptr));
    const int64_t firstMs = MsSince(start);
    start = OsMonotonicNs();
    EXPECT_EQ(1, TarvoEventLog(1, 0, 0, nullptr, "LATE-2", nullptr));
    const int64_t secondMs = MsSince(start);
    EXPECT_GE(firstMs, kLockWaitMs);
    EXPECT_LE(firstMs, 2 * kLockWaitMs);
    EXPECT_LT(secondMs, kLockWaitMs / 2) << "the killed writer is waited for once";
    EXPECT_EQ(2, lateWaits) << "late records exclude one another by the mutex";
    EXPECT_EQ(kStaleTicket, *word_) << "each late record took itself off the count";
    const std::string days = DaysFile();
    EXPECT_NE(std::string::npos, days.find("LATE-1"));
    EXPECT_NE(std::string::npos, days.find("LATE-2"));
    int said = 0;
    for (const testutil::EventReport& report : reports) {
        said += report.eventId == kLockHeldEvent && !report.texts.empty() &&
                        report.texts[0].find("another process's record") != std::string::npos
                    ? 1
                    : 0;
    }
    EXPECT_EQ(1, said) << "the wait past the bound is said once";
}

}  // namespace
