// A record on its way to the mutex when the library unloads.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "eventlog/logger_state.h"
#include "eventlog/tarvo_eventlog.h"
#include "os/seams.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

// The queue step runs between the record's test that the library is loaded and its wait for
// the mutex: an unload that comes then closes the mutex under it.
int16_t UnloadingQueueSend(int32_t /*queue*/, const char* /*record*/) {
    ProcessDetach();
    return 0;
}

std::string DayFiles(const std::string& directory) {
    std::string days;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().extension() == ".EVT") {
            days += testutil::ReadFile(entry.path().string());
        }
    }
    return days;
}

TEST(Unload, ARecordWhoseWaitIsRefusedLeavesTheDaysFileAlone) {
    testutil::TempDir dir;
    testutil::ScopedEnv alarmPath("TARVO_ALMPATH", dir.path().c_str());
    SeamSetQueueSend(UnloadingQueueSend);
    const int result = TarvoEventLog(7, 1, 0, nullptr, "caught by the unload", nullptr);
    SeamSetQueueSend(nullptr);
    ASSERT_NE(0, ProcessAttach());
    EXPECT_EQ(0, result) << "no mutex was held, so none could be released";
    EXPECT_EQ(std::string::npos, DayFiles(dir.path()).find("caught by the unload"))
        << "the daily-file sequence ran without the mutex";
    ASSERT_EQ(1, TarvoEventLog(7, 1, 0, nullptr, "after the load again", nullptr));
    EXPECT_NE(std::string::npos, DayFiles(dir.path()).find("after the load again"));
}

}  // namespace
