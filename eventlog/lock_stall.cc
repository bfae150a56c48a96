/*
 * Keeps this process's view of whether the log mutex is stuck, and warns about it at a limited
 * rate. Callers note each time the mutex is had or refused; from that, LockWaitNowMs tells the
 * next step whether to wait at all, and ReportLockStall writes the warnings. The state is one set
 * of atomics shared by all threads, so no lock is needed to use it.
 */
#include "eventlog/lock_stall.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "eventlog/logger_state.h"
#include "services/event_log.h"
#include "services/services.h"
#include "support/path.h"

namespace tarvo {

namespace {

constexpr int64_t kNsPerMs = 1000000;
// 60,000,000,000 ns, one minute; the product is 64-bit because kNsPerMs is.
constexpr int64_t kReportIntervalNs = 60 * 1000 * kNsPerMs;
constexpr int64_t kNever = INT64_MIN;

struct LockStallState {
    // The monotonic clock when a step first found the mutex held since it was last had; 0 while
    // it is had.
    std::atomic<int64_t> refusedSinceNs{0};
    // A step waited the whole bound, or the tries found the mutex held for longer than it.
    std::atomic<bool> stalled{false};
    // Each kind of report has its own time, so a warning of one kind does not silence the other.
    std::atomic<int64_t> reportedAtNs{kNever};
    // A late record waited the bound for a usual one, since the last report of that.
    std::atomic<bool> outwaited{false};
    std::atomic<int64_t> outwaitedReportedAtNs{kNever};
};

constinit LockStallState lockStall;

}  // namespace

void NoteLockHad() {
    // While the mutex is had without trouble this is a single load, and the shared state is not
    // written.
    if (lockStall.refusedSinceNs.load(std::memory_order_relaxed) != 0) {
        lockStall.refusedSinceNs.store(0, std::memory_order_relaxed);
        lockStall.stalled.store(false, std::memory_order_release);
    }
}

void NoteLockRefused(bool waitedTheBound) {
    const int64_t now = OsMonotonicNs();
    int64_t since = 0;
    // The first refusal stores its time. Later ones fail the exchange, which loads the stored time
    // into since. With a bound of 500 ms, refusals at 1000 and 1500 ms give 500 at the second,
    // which sets the stall.
    if (lockStall.refusedSinceNs.compare_exchange_strong(since, now, std::memory_order_relaxed)) {
        since = now;
    }
    if (waitedTheBound || now - since >= kLockWaitMs * kNsPerMs) {
        lockStall.stalled.store(true, std::memory_order_release);
    }
}

void NoteUsualRecordOutwaited() {
    lockStall.outwaited.store(true, std::memory_order_release);
}

// Once stalled, steps get a wait of 0 instead of each spending the whole bound; NoteLockHad brings
// the full wait back.
int64_t LockWaitNowMs() {
    return lockStall.stalled.load(std::memory_order_acquire) ? 0 : kLockWaitMs;
}

namespace {

// True for the one caller that may report now: none reported within the last minute.
bool ReportDue(std::atomic<int64_t>& reportedAtNs) {
    const int64_t now = OsMonotonicNs();
    int64_t last = reportedAtNs.load(std::memory_order_acquire);
    do {
        // kNever is tested first because subtracting INT64_MIN from a clock value of zero or more
        // would overflow.
        if (last != kNever && now - last < kReportIntervalNs) {
            return false;
        }
    } while (!reportedAtNs.compare_exchange_weak(last, now, std::memory_order_acq_rel));
    return true;
}

void SayStall(const char* text, OsHandle eventSource) {
    OsErrorOutputLine(text);
    if (eventSource != nullptr) {
        const char* texts[] = {text};
        OsReportEvent(eventSource, kEventTypeWarning, 0, kLockHeldEvent, 1, texts, 0, nullptr);
    }
}

}  // namespace

void ReportLockStall(OsHandle mutex, OsHandle eventSource) {
    // The flag is tested before ReportDue, which claims the minute when it succeeds. If the report
    // is not due, the flag stays set for a later call.
    if (lockStall.outwaited.load(std::memory_order_acquire) &&
        ReportDue(lockStall.outwaitedReportedAtNs)) {
        lockStall.outwaited.store(false, std::memory_order_release);
        char text[200];
        std::snprintf(text, sizeof text,
                      "A record of the event log was written after waiting %lld ms for another "
                      "process's record to the same file, which had not ended",
                      static_cast<long long>(kLockWaitMs));
        SayStall(text, eventSource);
    }
    // Reporting does not clear the stall, so a mutex that stays held is reported again once a
    // minute has passed, provided this is called.
    if (!lockStall.stalled.load(std::memory_order_acquire) || !ReportDue(lockStall.reportedAtNs)) {
        return;
    }
    char name[kPathSize] = "";
    GlobalObjectName(LogMutexBaseName(), name, kPathSize);
    name[kPathSize - 1] = '\0';
    char held[kPathSize + 64];
    OsDescribeMutex(mutex, name, held, sizeof held);
    char text[sizeof held + 160];
    std::snprintf(text, sizeof text,
                  "The event log's lock %s has been held for more than %lld ms: records are "
                  "written without waiting for it, and the purge of expired files is put off",
                  held, static_cast<long long>(kLockWaitMs));
    SayStall(text, eventSource);
}

// Puts all five fields back to their initial values, so the next stall is reported without waiting
// out an earlier report's minute.
void ForgetLockStalls() {
    lockStall.refusedSinceNs.store(0, std::memory_order_relaxed);
    lockStall.stalled.store(false, std::memory_order_relaxed);
    lockStall.reportedAtNs.store(kNever, std::memory_order_relaxed);
    lockStall.outwaited.store(false, std::memory_order_relaxed);
    lockStall.outwaitedReportedAtNs.store(kNever, std::memory_order_relaxed);
}

}  // namespace tarvo
