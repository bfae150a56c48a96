// The logger's module-level state: one instance per process, starting from constant values
// when the library is loaded and never reset.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "os/os.h"

inline constexpr int kPathSize = 260;
inline constexpr int kNodeNameSize = 9;

struct LoggerState {
    // Nonzero until the first record composition has filled moduleName and nodeName. Threads
    // making their first call together run that fill once; the others wait for it.
    std::atomic<int32_t> firstCall{1};
    char moduleName[kPathSize] = "?";
    char nodeName[kNodeNameSize] = "";
    // The configured alarm directory; the text belongs to the site configuration.
    const char* alarmPath = nullptr;
    char logFileName[kPathSize] = "";
    // The day's file while a write sequence holds it open.
    std::FILE* logFile = nullptr;
    // Handle of the event queue; 0 before any open, -1 after a failed open.
    std::atomic<int32_t> queue{0};
    // Read by logging threads while an unload may clear them: each caller reads them once.
    std::atomic<OsHandle> eventSource{nullptr};
    std::atomic<OsHandle> mutex{nullptr};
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

// The loader's notifications. ProcessAttach registers the event-log source and makes the
// mutex; it returns nonzero on success. On failure it has already run the detach steps.
int ProcessAttach();
void ProcessDetach();

// Nonzero while the attach succeeded and the detach has not run: the exported operations do
// nothing in a process whose load could not make the mutex.
int LoggerIsAttached();

// The first half of the log's open: opens the event queue and keeps its handle in
// loggerState.queue (-1 when the open failed), without a banner in the day's file. For a
// program that links the logger's objects and logs a few records on their own (the
// command-line tool); TarvoEventLogClose closes what it opened. The queue service's status.
int16_t AttachEventQueue();
