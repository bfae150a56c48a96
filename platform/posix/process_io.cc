#include "platform/process_io.h"

void OsSetBinaryStandardOutput() {}  // POSIX streams never translate line ends
