#include "platform/process_io.h"

#include <time.h>

void OsSetBinaryStandardOutput() {}  // POSIX streams never translate line ends

void OsSleepMs(int milliseconds) {
    timespec rest{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&rest, &rest) != 0) {
    }
}
