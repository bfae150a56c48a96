// The logging threads of the helper processes.
#pragma once

#include <string>

namespace testutil {

// THREADS threads each log RECORDS records "PREFIX-T<thread>-<n>" through the library, n
// counting up from 0; after each record, afterEach (when given) runs on the logging thread.
// 0 when every call returned 1, else 1.
int LogFromThreads(const std::string& prefix, int threads, int records,
                   void (*afterEach)() = nullptr);

}  // namespace testutil
