// The log's open and close, with their banner block, and the system error records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "eventlog/logger_state.h"
#include "eventlog/tarvo_eventlog.h"
#include "logfiles/daily_file.h"
#include "services/event_log.h"
#include "tests/support/logger_fixture.h"

using namespace tarvo;

namespace {

using testutil::LoggerFixture;

const std::string kDashes = "\r\n" + std::string(56, '-') + "\r\n";
const std::string kBanner =
    "\r\n" + kDashes + "KESTRAN eLUM, EVENT LOG  05.03.24 09:05:00" + kDashes + "\r\n";

class OpenClose : public LoggerFixture {};

TEST_F(OpenClose, BannerBlockThenRecords) {
    ASSERT_EQ(166u, kBanner.size());
    TarvoEventLogOpen();
    EXPECT_EQ(7, loggerState.queue.load());
    const char* texts[] = {"Pump 3 started"};
    EXPECT_EQ(1, TarvoEventLogTexts(1, 0, 0, nullptr, 1, texts));
    TarvoEventLogClose();
    EXPECT_EQ(kBanner + "05.03.24 09:05:00 [PUMPCTL.EXE] Pump 3 started\r\n\r\n", DaysFile());
    ASSERT_EQ(3u, queueCalls.size());
    EXPECT_EQ("open EventLogQ", queueCalls[0].what);
    EXPECT_EQ(7, queueCalls[1].handle);
    EXPECT_EQ("close", queueCalls[2].what);
    EXPECT_EQ(7, queueCalls[2].handle);
    EXPECT_EQ(7, loggerState.queue.load()) << "the close keeps the handle";
    EXPECT_EQ(nullptr, dayFileState.logFile);
}

TEST_F(OpenClose, OpenTwiceWritesTwoBannersWithTheirOwnTimes) {
    TarvoEventLogOpen();
    clock_.Set(2024, 3, 5, 9, 6, 30);
    nextHandle = 8;
    TarvoEventLogOpen();
    std::string second = kBanner;
    second.replace(second.find("09:05:00"), 8, "09:06:30");
    EXPECT_EQ(kBanner + second, DaysFile());
    EXPECT_EQ(8, loggerState.queue.load()) << "the second open overwrites the handle";
    int closes = 0;
    for (const auto& call : queueCalls) {
        closes += call.what == "close";
    }
    EXPECT_EQ(0, closes) << "the earlier handle is not closed";
}

// Whoever made the queue unusable (another account that created it first with its own rights,
// say) cannot make the records vanish: they still reach the day's file, and -1 tells the caller
// that the queue is missing.
TEST_F(OpenClose, FailedQueueOpenStillWritesTheBannerAndTheRecords) {
    openStatus = kQueueSystemError;
    TarvoEventLogOpen();
    EXPECT_EQ(-1, loggerState.queue.load());
    const char* texts[] = {"without a queue"};
    EXPECT_EQ(-1, TarvoEventLogTexts(1, 0, 0, nullptr, 1, texts));
    EXPECT_EQ(kBanner + "05.03.24 09:05:00 [PUMPCTL.EXE] without a queue\r\n\r\n", DaysFile());
    ASSERT_EQ(1u, queueCalls.size()) << "no send while the queue is -1";
    // A later open that succeeds brings the records back.
    openStatus = 0;
    TarvoEventLogOpen();
    EXPECT_EQ(1, TarvoEventLogTexts(1, 0, 0, nullptr, 1, texts));
}

TEST_F(OpenClose, CloseWithoutOpenTwiceAndThenARecord) {
    TarvoEventLogClose();
    TarvoEventLogClose();
    const char* texts[] = {"after close"};
    sendStatus = kQueueNoSuchHandle;  // the real service answers a closed handle so
    EXPECT_EQ(1, TarvoEventLogTexts(1, 0, 0, nullptr, 1, texts));
    ASSERT_EQ(3u, queueCalls.size());
    EXPECT_EQ("close", queueCalls[0].what);
    EXPECT_EQ(0, queueCalls[0].handle);
    EXPECT_EQ(0, queueCalls[1].handle);
    EXPECT_EQ("send", queueCalls[2].what);
    EXPECT_EQ("05.03.24 09:05:00 [PUMPCTL.EXE] after close\r\n\r\n", DaysFile());
}

const char* steeredMessage = nullptr;
uint32_t SteeredMessage(uint32_t, char** text) {
    if (steeredMessage == nullptr) {
        *text = nullptr;
        return 0;
    }
    *text = static_cast<char*>(std::malloc(std::strlen(steeredMessage) + 1));
    std::strcpy(*text, steeredMessage);
    return static_cast<uint32_t>(std::strlen(steeredMessage));
}

TEST_F(OpenClose, SystemErrorRecord) {
    // The message comes from a double: the real system's texts are tested with the event log.
    FormatSystemMessageFn real = SeamSetFormatSystemMessage(SteeredMessage);
    char path[260];
    OsGetModuleFileName(path, sizeof path);
    std::string shortPath = path;

    steeredMessage = "Access is denied.\r\n";
    TarvoEventLogWin32("OpenFile", 5);
    steeredMessage = nullptr;
    TarvoEventLogWin32("Unknown", 0x2fffffff);
    SeamSetFormatSystemMessage(real);

    ASSERT_EQ(1u, queueCalls.size()) << "a code without a message logs nothing";
    std::string full = "05.03.24 09:05:00 [PUMPCTL.EXE] OpenFile   Process: " + shortPath +
                       "   Win32 error: Access is denied.\r\n\r\n\r\n";
    EXPECT_EQ(full.substr(0, 199), queueCalls[0].message);
    EXPECT_TRUE(reports.empty()) << "no event-log report, whatever the code";
}

}  // namespace
