#pragma once

// A thread cancelled by the system (pthread_cancel) unwinds its stack with an exception of
// this type. It is not an error of the library's: it must go on up to the thread's start, or
// the runtime ends the whole process. Every "catch (...)" at the library's edge lets it pass.
#include <cxxabi.h>

namespace tarvo {

using OsThreadCancellation = abi::__forced_unwind;

}  // namespace tarvo
