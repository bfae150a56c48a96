// A write stream whose writes the runtime buffers but whose flush cannot deliver them.
#pragma once

#include <cstdio>

namespace testutil {

// Opens a binary write stream whose buffered writes succeed and whose fflush fails: a stream
// on /dev/full (POSIX), or on a pipe whose reading end is already closed (Windows). Null when
// the platform cannot give one. The caller closes it with fclose, whose result then tells
// nothing.
std::FILE* OpenStreamThatCannotFlush();

}  // namespace testutil
