// What the library does when a process loads and unloads it.
#include <cstring>

#include "eventlog/logger_state.h"
#include "logfiles/daily_file.h"
#include "logfiles/sequence_cache.h"
#include "os/loader.h"
#include "services/event_log.h"
#include "services/services.h"
#include "support/mbtext.h"

namespace tarvo {

constinit LoggerState loggerState;

namespace {

constexpr char kEventSourceName[] = "Borwickdale LUM";
constexpr char kMutexBaseName[] = "EvntLogSem";
constexpr char kGlobalMutexBaseName[] = "Global\\EvntLogSem";
// The library's own mutex of the records written after the bound of a wait for the
// installation's (where records take that one): they exclude one another by it.
constexpr char kLateRecordsMutexBaseName[] = "Global\\EvntLogSemLateRecords";
// The word that tells a usual record whether a late one is under way.
constexpr char kRecordWordBaseName[] = "Global\\EvntLogSemRecordWord";

// The name that GlobalObjectName makes of a base name; a failure leaves the empty name.
void ObjectName(const char* baseName, char (&name)[kPathSize]) {
    std::memset(name, 0, sizeof name);
    GlobalObjectName(baseName, name, kPathSize);
    name[kPathSize - 1] = '\0';
}

}  // namespace

const char* LogMutexBaseName() {
    return (static_cast<int16_t>(IsTerminalServer()) != 0) ? kGlobalMutexBaseName : kMutexBaseName;
}

OsSharedWord OpenRecordWord() {
    char name[kPathSize];
    ObjectName(kRecordWordBaseName, name);
    return OsOpenSharedWord(name);
}

int16_t CreateLogMutex() {
    char name[kPathSize];
    // GlobalObjectName gives every base name the namespace that every session shares.
    ObjectName(LogMutexBaseName(), name);
    OsHandle mutex = OsCreateNamedMutex(name);
    loggerState.mutex.store(mutex, std::memory_order_release);
    if (mutex != nullptr && OsRecordNeedsMutex()) {
        char lateName[kPathSize];
        ObjectName(kLateRecordsMutexBaseName, lateName);
        loggerState.lateRecordsMutex.store(OsCreateNamedMutex(lateName), std::memory_order_release);
        const OsSharedWord word = OpenRecordWord();
        OsLockHold hold(dayFileState.lock);
        loggerState.recordWord = word;
    }
    return mutex != nullptr ? kStatusOk : kStatusKernelObjectFailed;
}

int ProcessAttach() {
    // What the C library reads under its process-wide locks (the locale's, the time zone's) is
    // read now, before any thread of this process can fork with the library: a child finds the
    // code page, the national-language record and the zone made, and takes none of those locks,
    // which a thread that does not live on in it may have held at the fork.
    MbActiveCodePage();
    NlsDateTimeInfo();
    OsPlatformAttach();
    SequenceCacheAttach();
    // A source that cannot be registered only means no event-log reports.
    loggerState.eventSource.store(OsRegisterEventSource(kEventSourceName),
                                  std::memory_order_release);
    if (CreateLogMutex() != kStatusOk) {
        ProcessDetach();
        return 0;
    }
    loggerState.attached.store(1, std::memory_order_release);
    return 1;
}

void ProcessDetach() {
    loggerState.attached.store(0, std::memory_order_release);
    // Threads of the process may still be logging (an unload at exit does not wait for them):
    // the platform keeps each object usable for the callers that read its handle before.
    OsHandle source = loggerState.eventSource.exchange(nullptr, std::memory_order_acq_rel);
    if (source != nullptr) {
        OsDeregisterEventSource(source);
    }
    OsCloseMutex(loggerState.mutex.exchange(nullptr, std::memory_order_acq_rel));
    OsCloseMutex(loggerState.lateRecordsMutex.exchange(nullptr, std::memory_order_acq_rel));
    // The word is closed only while no record of this process can be using it; one that a
    // record under way has read stays open for it (for the life of the process).
    if (OsRecordNeedsMutex() && dayFileState.lock.try_lock()) {
        OsCloseSharedWord(loggerState.recordWord);
        loggerState.recordWord = OsSharedWord{};
        dayFileState.lock.unlock();
    }
    // And what is kept open between records: a thread still using it gives it back.
    SequenceCacheDetach();
    OsPlatformDetach();
}

int LoggerIsAttached() {
    return loggerState.attached.load(std::memory_order_acquire);
}

}  // namespace tarvo
