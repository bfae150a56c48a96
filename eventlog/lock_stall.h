// The machine-wide mutex held for long: no step of a record waits for it longer than
// kLockWaitMs. A step that does not get it in time is put off (the retention pass runs at a
// later record), the record is still written, and the process says once a minute, on standard
// error and in the system's event log, that the mutex is held, naming it and, where the system
// tells, the process that holds it.
#pragma once

#include <cstdint>

#include "os/os.h"

namespace tarvo {

inline constexpr int64_t kLockWaitMs = 2000;
inline constexpr uint32_t kLockHeldEvent = 0x80020003u;

// What a step of a record found: the mutex had, or not had (after a try, or after a wait of the
// whole bound).
void NoteLockHad();
void NoteLockRefused(bool waitedTheBound);

// A late record waited the whole bound for another process's usual record to end, and was
// written all the same (eventlog/late_records.cc); ReportLockStall says so too.
void NoteUsualRecordOutwaited();

// How long a step of a record may wait now: the bound, or nothing once the mutex has been found
// held for longer than the bound (every step then only tries it, until it is had again).
int64_t LockWaitNowMs();

// Says that the mutex is held, when it has been for longer than the bound and this process has
// not said so within the last minute; and alike, that a late record was written beside a usual
// one that outlasted the bound. Never called while the record lock or the mutex is held.
void ReportLockStall(OsHandle mutex, OsHandle eventSource);

// Tests begin each case with the mutex never found held.
void ForgetLockStalls();

}  // namespace tarvo
