// Every seam of the library, one line each: the operations through which tests steer the clock,
// record what the logger asks of the installation's services and replace the primitives that
// its core calls.
//
// Production code never branches on a seam: each operation listed here always calls through
// one function pointer that starts out at the real implementation. For each seam NAME the list
// gives NAMEFn, the type of the operation, and SeamSetNAME, which puts another function in its
// place and returns the previous one; setting null restores the real implementation.
//
// Each layer defines the seams of its own block with TARVO_SEAMS_<layer>(TARVO_SEAM_DEFINE), in
// the file that calls through them, and reaches the current function as seamNAME.Get(). Adding
// a seam is one line in its layer's block here.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/os.h"

namespace tarvo {

struct NlsFormatInfo;  // services/services.h; the seam passes only a pointer to it

// The rows: X(NAME, result type, (parameters), real implementation).
//
// os/: the local time, the wall clock (tests move it on rather than wait: marks of files judge a
// file changed shortly before them by this clock) and the making of the machine-wide mutex.
#define TARVO_SEAMS_os(X)                                                     \
    X(LocalTime, void, (OsLocalTime * out), NativeGetLocalTime)               \
    X(WallClock, int64_t, (), NativeWallClockNs)                              \
    X(CreateNamedMutex, OsHandle, (const char* name), NativeCreateNamedMutex) \
    X(WaitMutexFor, int, (OsHandle mutex, int64_t timeoutMs), NativeWaitMutexFor)

// services/: the console (tests decide whether a report may wait for a key), the event queue,
// object names, the session kind, the event-log source and its reports, system messages, the
// warning box (no box waits for a person) and the close of catalogues.
#define TARVO_SEAMS_services(X)                                                                    \
    X(ConsolePuts, int, (const char* text), NativeConsolePuts)                                     \
    X(ConsoleGetch, int, (), NativeConsoleGetch)                                                   \
    X(ConsoleInForeground, int, (), NativeConsoleInForeground)                                     \
    X(QueueOpen, int16_t,                                                                          \
      (const char* name, int32_t* handle, int32_t messageSize, int32_t messageCount),              \
      NativeQueueOpen)                                                                             \
    X(QueueSend, int16_t, (int32_t handle, const char* message), NativeQueueSend)                  \
    X(QueueClose, int16_t, (int32_t handle), NativeQueueClose)                                     \
    X(GlobalObjectName, int16_t, (const char* baseName, char* out, int32_t size),                  \
      NativeGlobalObjectName)                                                                      \
    X(IsTerminalServer, int, (), NativeIsTerminalServer)                                           \
    X(RegisterEventSource, OsHandle, (const char* sourceName), NativeRegisterEventSource)          \
    X(DeregisterEventSource, void, (OsHandle source), NativeDeregisterEventSource)                 \
    X(ReportEvent, int,                                                                            \
      (OsHandle source, uint16_t type, uint16_t category, uint32_t eventId, int16_t textCount,     \
       const char* const* texts, uint32_t dataSize, const void* data),                             \
      NativeReportEvent)                                                                           \
    X(FormatSystemMessage, uint32_t, (uint32_t errorCode, char** text), NativeFormatSystemMessage) \
    X(ShowWarningBox, int, (const char* text, const char* caption), NativeShowWarningBox)          \
    X(TextCatalogClose, int, (const int32_t* handle), NativeTextCatalogClose)

// support/: the record of the locale's conventions that the date and time texts follow.
#define TARVO_SEAMS_support(X) X(NlsDateTimeInfo, const NlsFormatInfo*, (), NlsDateTimeInfo)

// logfiles/: the start of each lookup of the purge (tests record the patterns that a pass looks
// up); the real one is the sequence cache's.
#define TARVO_SEAMS_logfiles(X) \
    X(FindFirst, OsHandle, (const char* pattern, OsFindMatch* match), SequenceCacheFindFirst)

#define TARVO_SEAMS(X) \
    TARVO_SEAMS_os(X) TARVO_SEAMS_services(X) TARVO_SEAMS_support(X) TARVO_SEAMS_logfiles(X)

// The function pointer behind one seamed operation: it starts at the real implementation, and
// setting it to null restores that.
template <typename Fn>
struct Seam {
    std::atomic<Fn> current;
    Fn real;

    Fn Get() const { return current.load(std::memory_order_acquire); }
    Fn Set(Fn fn) { return current.exchange(fn != nullptr ? fn : real, std::memory_order_acq_rel); }
};

#define TARVO_SEAM_DECLARE(Name, Result, Parameters, Real) \
    using Name##Fn = Result(*) Parameters;                 \
    Name##Fn SeamSet##Name(Name##Fn fn);
TARVO_SEAMS(TARVO_SEAM_DECLARE)
#undef TARVO_SEAM_DECLARE

// One seam's pointer and its setter, in the file of the layer that owns it.
#define TARVO_SEAM_DEFINE(Name, Result, Parameters, Real) \
    namespace {                                           \
    constinit Seam<Name##Fn> seam##Name{Real, Real};      \
    }                                                     \
    Name##Fn SeamSet##Name(Name##Fn fn) {                 \
        return seam##Name.Set(fn);                        \
    }

}  // namespace tarvo
