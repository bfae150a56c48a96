#include "tests/support/logger_fixture.h"

#include <cstring>

#include "eventlog/lock_stall.h"
#include "eventlog/logger_state.h"
#include "eventlog/record.h"
#include "logfiles/purge.h"
#include "os/seams.h"
#include "services/event_log.h"
#include "support/localetext.h"

using namespace tarvo;

namespace testutil {

std::vector<QueueCall> LoggerFixture::queueCalls;
std::vector<EventReport> LoggerFixture::reports;
int16_t LoggerFixture::sendStatus = 0;
int16_t LoggerFixture::openStatus = 0;
int32_t LoggerFixture::nextHandle = 7;
int LoggerFixture::terminalServices = 0;

namespace {

NlsFormatInfo dayMonthYear{};
int fakeSource = 0;
OsHandle savedSource = nullptr;
// The process's own names, given back after each test: a test that follows and makes its own
// records must not carry the names (or a name of 200 bytes) that a fixture test set.
char savedModuleName[sizeof loggerState.moduleName];
char savedNodeName[sizeof loggerState.nodeName];

}  // namespace

// Derives from the fixture to reach its protected static members; the functions are static because
// the seams take plain function pointers.
struct FixtureAccess : LoggerFixture {
    static int16_t Open(const char* name, int32_t* handle, int32_t, int32_t) {
        queueCalls.push_back({std::string("open ") + name, 0, ""});
        // A refused open is still recorded, but leaves the caller's handle untouched.
        if (openStatus == 0) {
            *handle = nextHandle;
        }
        return openStatus;
    }
    static int16_t Send(int32_t handle, const char* message) {
        queueCalls.push_back({"send", handle, message});
        return sendStatus;
    }
    static int16_t Close(int32_t handle) {
        queueCalls.push_back({"close", handle, ""});
        return 0;
    }
    static int Terminal() { return terminalServices; }
    static int Report(OsHandle, uint16_t type, uint16_t category, uint32_t eventId,
                      int16_t textCount, const char* const* texts, uint32_t dataSize,
                      const void* data) {
        EventReport report{type, category, eventId, {}, {}};
        for (int16_t i = 0; i < textCount; ++i) {
            report.texts.push_back(texts[i]);
        }
        if (dataSize != 0) {
            report.data.assign(static_cast<const char*>(data), dataSize);
        }
        reports.push_back(report);
        return 1;
    }
};

void LoggerFixture::SetUp() {
    queueCalls.clear();
    reports.clear();
    sendStatus = 0;
    openStatus = 0;
    nextHandle = 7;
    terminalServices = 0;
    clock_.Set(2024, 3, 5, 9, 5, 0);
    // A report that an earlier test's pass noted is not this test's, nor is its minute.
    char leftover[3];
    TakeCleanupReport(leftover);
    ForgetCleanupReportsShown();
    // Nor is an outage of the day's file that an earlier test ended in, or a held lock.
    loggerState.fileOutOfReach = false;
    ForgetLockStalls();
    SeamSetQueueOpen(FixtureAccess::Open);
    SeamSetQueueSend(FixtureAccess::Send);
    SeamSetQueueClose(FixtureAccess::Close);
    SeamSetIsTerminalServer(FixtureAccess::Terminal);
    SeamSetReportEvent(FixtureAccess::Report);
    // 05.03.24: day, month, year with "." and leading zeros; ":" for the time.
    std::memset(&dayMonthYear, 0, sizeof dayMonthYear);
    dayMonthYear.order[0] = 1;
    dayMonthYear.dateSeparator = '.';
    dayMonthYear.timeSeparator = ':';
    dayMonthYear.dateFlags = 3;
    localeText.formatInfo.store(&dayMonthYear);
    EnsureFirstCallDone();
    std::memcpy(savedModuleName, loggerState.moduleName, sizeof savedModuleName);
    std::memcpy(savedNodeName, loggerState.nodeName, sizeof savedNodeName);
    std::strcpy(loggerState.moduleName, "PUMPCTL.EXE");
    std::strcpy(loggerState.nodeName, "NODE07");
    savedSource = loggerState.eventSource;
    loggerState.eventSource = &fakeSource;
    loggerState.queue.store(0);
}

void LoggerFixture::TearDown() {
    std::memcpy(loggerState.moduleName, savedModuleName, sizeof savedModuleName);
    std::memcpy(loggerState.nodeName, savedNodeName, sizeof savedNodeName);
    loggerState.eventSource = savedSource;
    loggerState.queue.store(0);
    localeText.formatInfo.store(nullptr);
    SeamSetQueueOpen(nullptr);
    SeamSetQueueSend(nullptr);
    SeamSetQueueClose(nullptr);
    SeamSetIsTerminalServer(nullptr);
    SeamSetReportEvent(nullptr);
}

void LoggerFixture::Unload() {
    // The detach must find the real source, not the address of fakeSource.
    loggerState.eventSource = savedSource;
    ProcessDetach();
    // After an Unload without a Reload, TearDown then puts back null instead of a source from
    // before the detach.
    savedSource = nullptr;
}

int LoggerFixture::Reload() {
    int attached = ProcessAttach();
    // The attach may have left a different source, so it is saved afresh before the fake one
    // covers it.
    savedSource = loggerState.eventSource;
    loggerState.eventSource = &fakeSource;
    return attached;
}

std::string LoggerFixture::DaysFile() const {
    return ReadFile(dir_.File("240305.EVT"));
}

}  // namespace testutil
