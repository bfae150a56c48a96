/*
 * Gives the journal session its Windows form, which only records why there is no journal to read.
 */
#include "tests/support/journal.h"

#include <windows.h>

namespace testutil {

JournalSession::JournalSession() {
    reason_ = "Windows has no systemd journal; its event log keeps the reports";
}

JournalSession::~JournalSession() = default;

long CurrentProcessId() {
    return static_cast<long>(GetCurrentProcessId());
}

}  // namespace testutil
