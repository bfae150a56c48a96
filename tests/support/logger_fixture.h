// A fixture for tests of the exported operations: a steered clock and locale (05.03.24
// 09:05:00), the program name PUMPCTL.EXE, a temporary alarm directory, and recording
// doubles of the queue, the terminal-services answer and the event-log report.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "os/os.h"
#include "services/services.h"
#include "tests/support/steered_clock.h"
#include "tests/support/test_util.h"

namespace testutil {

struct QueueCall {
    std::string what;  // "open", "send" or "close"
    int32_t handle;
    std::string message;
};

struct EventReport {
    uint16_t type;
    uint16_t category;
    uint32_t eventId;
    std::vector<std::string> texts;
    std::string data;
};

class LoggerFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Unloads and loads the library's state again, as the loader does.
    void Unload();
    int Reload();

    // Everything in the day's file of 2024-03-05.
    std::string DaysFile() const;

    static std::vector<QueueCall> queueCalls;
    static std::vector<EventReport> reports;
    static int16_t sendStatus;  // what the queue's send answers
    static int16_t openStatus;  // what the queue's open answers
    static int32_t nextHandle;  // the handle the next successful open gives
    static int terminalServices;

    PatientMutexWaits patient_;  // a pass runs at the record that finds it due
    SteeredClock clock_;         // the date and time of every record and banner
    TempDir dir_;
    ScopedEnv almpath_{"TARVO_ALMPATH", dir_.path().c_str()};
    ScopedEnv locpath_{"TARVO_LOCPATH", nullptr};
};

}  // namespace testutil
