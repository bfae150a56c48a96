/*
 * Turns the outcomes of write sequences into event-log entries, one for each change between
 * reaching the day's file and not reaching it. NoteFileOutcome compares the latest outcome with
 * the flag in loggerState and returns a report, which ReportFileOutage later turns into an error
 * or information event. DescribeFileFailure supplies the reason inside the error event.
 */
#include "eventlog/file_outage.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "eventlog/logger_state.h"
#include "services/event_log.h"

namespace tarvo {

namespace {

struct SystemMessageFree {
    void operator()(char* p) const { OsFreeSystemMessage(p); }
};

}  // namespace

FileOutageReport NoteFileOutcome() {
    const DayFileOutcome& outcome = LastDayFileOutcome();
    FileOutageReport report{FileOutageChange::kNone, outcome.written, {}};
    const bool outOfReach = outcome.written == 0;
    // Only a flip of the flag counts: starting from false, written values 1, 0, 0, 1 give kNone,
    // kBegan, kNone, kEnded.
    if (outOfReach != loggerState.fileOutOfReach) {
        report.change = outOfReach ? FileOutageChange::kBegan : FileOutageChange::kEnded;
        report.outcome = outcome;
        loggerState.fileOutOfReach = outOfReach;
    }
    return report;
}

void DescribeFileFailure(const DayFileOutcome& outcome, char* text, size_t size) {
    if (outcome.osError == 0) {
        std::snprintf(text, size,
                      "the day's file cannot be named: its path in the alarm directory \"%s\" "
                      "does not fit in %d bytes",
                      outcome.path, kPathSize);
        return;
    }
    char* raw = nullptr;
    OsFormatSystemMessage(outcome.osError, &raw);
    // Owns the system's buffer from here, so it is freed on return. If no message was made, the
    // pointer stays null, the deleter does not run and the fallback text is used.
    std::unique_ptr<char, SystemMessageFree> message(raw);
    if (raw != nullptr) {
        // Windows ends its messages with a line end: the text goes on after it.
        for (size_t end = std::strlen(raw);
             end > 0 && (raw[end - 1] == '\r' || raw[end - 1] == '\n' || raw[end - 1] == ' ');
             --end) {
            raw[end - 1] = '\0';
        }
    }
    std::snprintf(text, size, "the day's file \"%s\" cannot be written: %s (error %u)",
                  outcome.path, message != nullptr ? message.get() : "no text for this error",
                  static_cast<unsigned>(outcome.osError));
}

void ReportFileOutage(const FileOutageReport& report) {
    if (report.change == FileOutageChange::kNone) {
        return;
    }
    OsHandle source = loggerState.eventSource.load(std::memory_order_acquire);
    // NoteFileOutcome has already kept the new state, so a change that finds no source here is not
    // reported by a later call.
    if (source == nullptr) {
        return;
    }
    char text[kPathSize + 320];
    if (report.change == FileOutageChange::kBegan) {
        // 64 bytes smaller than text, which leaves room for the 37 characters put before it.
        char why[kPathSize + 256];
        DescribeFileFailure(report.outcome, why, sizeof why);
        std::snprintf(text, sizeof text, "Records do not reach the day's file: %s", why);
        const char* texts[] = {text};
        OsReportEvent(source, kEventTypeError, 0, kFileOutageEvent, 1, texts, 0, nullptr);
    } else {
        std::snprintf(text, sizeof text, "Records reach the day's file \"%s\" again",
                      report.outcome.path);
        const char* texts[] = {text};
        OsReportEvent(source, kEventTypeInformation, 0, kFileRecoveredEvent, 1, texts, 0, nullptr);
    }
}

}  // namespace tarvo
