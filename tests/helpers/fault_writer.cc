// A logging process for the fault tests.
//
//   fault_writer lookup N MARKER   logs one record; its purge stops at its Nth lookup: it
//                                  creates MARKER and waits there, holding the mutex, until
//                                  it is killed
//   fault_writer report MARKER     logs one record; when its purge reports a problem, it
//                                  creates MARKER and waits, as in the foreground of its
//                                  console, for a key that never comes
//   fault_writer unattended PREFIX THREADS RECORDS
//                                  logs as log_writer does, as a process that is not in the
//                                  foreground of a console: its reports go to standard error
//   fault_writer open MARKER       takes the mutex, opens the day's file, appends the first
//                                  piece of a record ("PARTIAL-RECORD-OF-THE-KILLED-HOLDER"), as
//                                  a writer killed inside its append leaves it, creates MARKER
//                                  and waits before the rest and the close
//   fault_writer midnight PREFIX THREADS RECORDS SWITCH
//                                  THREADS threads each log RECORDS records
//                                  "PREFIX-T<thread>-<n>"; each thread's clock reads
//                                  2024-03-05 23:59:59 for its first SWITCH records and
//                                  2024-03-06 00:00:00 after them; dates are written
//                                  2024-03-05
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "eventlog/logger_state.h"
#include "eventlog/tarvo_eventlog.h"
#include "logfiles/daily_file.h"
#include "logfiles/find.h"
#include "os/os.h"
#include "os/seams.h"
#include "services/event_log.h"
#include "support/localetext.h"
#include "tests/support/midnight_clock.h"
#include "tests/support/steered_clock.h"
#include "tests/support/test_util.h"
#include "tests/support/writer_threads.h"

using namespace tarvo;

namespace {

std::string marker;
long stopAtLookup = 0;
long lookups = 0;
FindFirstFn realFindFirst = nullptr;

[[noreturn]] void MarkAndWait() {
    testutil::WriteFile(marker, "stopped");
    for (;;) {
        testutil::SleepMs(1000);
    }
}

OsHandle StoppingFindFirst(const char* pattern, OsFindMatch* match) {
    if (++lookups == stopAtLookup) {
        MarkAndWait();
    }
    return realFindFirst(pattern, match);
}

int SilentPuts(const char*) {
    return 0;
}
int NeverAKey() {
    MarkAndWait();
}
int NoEvent(OsHandle, uint16_t, uint16_t, uint32_t, int16_t, const char* const*, uint32_t,
            const void*) {
    return 1;
}

int LogOne(const char* text) {
    return TarvoEventLog(100, 0, 0, nullptr, text, static_cast<const char*>(nullptr));
}

// The midnight clock: each thread's own count of the records it logged.
thread_local int loggedByThisThread = 0;
int switchAt = 0;
void MidnightClock(OsLocalTime* out) {
    *out = testutil::MidnightTime(loggedByThisThread >= switchAt);
}

NlsFormatInfo isoDates{};

int Midnight(const std::string& prefix, int threads, int records) {
    isoDates.order[0] = 2;
    isoDates.dateSeparator = '-';
    isoDates.timeSeparator = ':';
    isoDates.dateFlags = 7;
    localeText.formatInfo.store(&isoDates);
    SeamSetLocalTime(MidnightClock);
    return testutil::LogFromThreads(prefix, threads, records, [] { ++loggedByThisThread; });
}

}  // namespace

int main(int argc, char** argv) {
    // The modes that stop or report inside a pass must have their pass run at their record; the
    // others wait as the library waits.
    std::optional<testutil::PatientMutexWaits> patient;
    if (argc >= 2 && (std::strcmp(argv[1], "lookup") == 0 || std::strcmp(argv[1], "report") == 0 ||
                      std::strcmp(argv[1], "open") == 0)) {
        patient.emplace();
    }
    if (argc >= 4 && std::strcmp(argv[1], "lookup") == 0) {
        stopAtLookup = std::atol(argv[2]);
        marker = argv[3];
        SeamSetFindFirst(nullptr);
        realFindFirst = SeamSetFindFirst(StoppingFindFirst);
        return LogOne("HOLDER") == 1 ? 0 : 1;
    }
    if (argc >= 3 && std::strcmp(argv[1], "report") == 0) {
        marker = argv[2];
        SeamSetConsolePuts(SilentPuts);
        SeamSetConsoleGetch(NeverAKey);
        SeamSetConsoleInForeground([] { return 1; });
        return LogOne("HOLDER") == 1 ? 0 : 1;
    }
    if (argc >= 5 && std::strcmp(argv[1], "unattended") == 0) {
        SeamSetConsoleInForeground([] { return 0; });
        SeamSetReportEvent(NoEvent);
        return testutil::LogFromThreads(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    }
    if (argc >= 3 && std::strcmp(argv[1], "open") == 0) {
        marker = argv[2];
        OsWaitMutex(loggerState.mutex);
        OpenDailyLogFile(testutil::ClockNow());
        // A sequence's pieces go to the file together at its close: a writer killed before it
        // leaves nothing, and one killed inside the append a cut record, as made here.
        static const char kPiece[] = "PARTIAL-RECORD-OF-THE-KILLED-HOLDER";
        if (dayFileState.logFile != nullptr) {
            OsAppendToStream(dayFileState.logFile, kPiece, sizeof kPiece - 1);
            std::fflush(dayFileState.logFile);  // where the append is into the stream (Win32)
        }
        MarkAndWait();
    }
    if (argc >= 6 && std::strcmp(argv[1], "midnight") == 0) {
        switchAt = std::atoi(argv[5]);
        return Midnight(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    }
    std::fprintf(stderr,
                 "usage: fault_writer lookup N MARKER | report MARKER | open MARKER |"
                 " unattended PREFIX THREADS RECORDS | midnight PREFIX THREADS RECORDS SWITCH\n");
    return 2;
}
