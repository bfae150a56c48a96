// The logger's module-level state: one instance per process, starting from constant values
// when the library is loaded and never reset.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "os/loader.h"
#include "os/os.h"
#include "support/path.h"

namespace tarvo {

inline constexpr int kNodeNameSize = 9;

struct LoggerState {
    // Nonzero until the first record composition has filled moduleName and nodeName. Threads
    // making their first call together run that fill once; the others wait for it.
    std::atomic<int32_t> firstCall{1};
    OsOnceFlag firstCallOnce{};  // the fill of moduleName and nodeName that firstCall waits for
    char moduleName[kPathSize] = "?";
    char nodeName[kNodeNameSize] = "";
    // The alarm directory and the day's file are logfiles/'s: dayFileState (daily_file.h).
    // Handle of the event queue; 0 before any open, -1 after a failed open.
    std::atomic<int32_t> queue{0};
    // Read by logging threads while an unload may clear them: each caller reads them once.
    std::atomic<OsHandle> eventSource{nullptr};
    std::atomic<OsHandle> mutex{nullptr};
    // Where records take the machine-wide mutex (OsRecordNeedsMutex): the library's own mutex,
    // which the records written after the bound of that wait take, and a usual record too while
    // one of those is under way, so that they are ordered with all of the library's; else null.
    std::atomic<OsHandle> lateRecordsMutex{nullptr};
    // Beside it, the word through which a usual record learns whether a late one is under way
    // (eventlog/late_records.cc); its word is null where it is missing or refused, and then every
    // record takes the late-records mutex. Guarded by the record lock (dayFileState.lock): an
    // unload that finds the lock held leaves the word open for the record that uses it.
    OsSharedWord recordWord;
    // Guarded by the record lock: the usual writer's ticket that a late record of this process
    // waited the whole bound for (0: none), not waited for again.
    uint32_t outwaitedTicket = 0;
    // Nonzero from a ProcessAttach that succeeded to the next ProcessDetach.
    std::atomic<int> attached{0};
    // Guarded by the record lock (dayFileState.lock): whether this process's last sequence
    // missed the file.
    bool fileOutOfReach = false;
};

extern constinit LoggerState loggerState;

// Status of CreateLogMutex.
inline constexpr int16_t kStatusOk = 0;
inline constexpr int16_t kStatusKernelObjectFailed = 100;

// The base name of the machine-wide mutex: "Global\EvntLogSem" while terminal services are
// enabled, else "EvntLogSem". GlobalObjectName places either in the namespace that every
// session shares, so every process of the machine opens one mutex.
const char* LogMutexBaseName();

// Creates or opens the machine-wide mutex under the name that GlobalObjectName makes of
// LogMutexBaseName(), and stores it in loggerState.mutex. 0 when the mutex is valid, 100 when
// it cannot be made.
int16_t CreateLogMutex();

// Opens the word through which usual records learn of late ones (loggerState.recordWord); its
// word is null where it is missing and cannot be made, or is refused.
OsSharedWord OpenRecordWord();

// The loader's notifications (ProcessAttach, ProcessDetach, LoggerIsAttached) are declared in
// os/loader.h, whose loaders call them; eventlog/lifetime.cc defines them.

// The first half of the log's open: opens the event queue and keeps its handle in
// loggerState.queue (-1 when the open failed), without a banner in the day's file. For a
// program that links the logger's objects and logs a few records on their own (the
// command-line tool); TarvoEventLogClose closes what it opened. The queue service's status.
int16_t AttachEventQueue();

}  // namespace tarvo
