#include "os/process_io.h"

#include <time.h>
#include <unistd.h>

namespace tarvo {

void OsSetBinaryStandardOutput() {}  // POSIX streams never translate line ends

void OsSleepMs(int milliseconds) {
    timespec rest{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&rest, &rest) != 0) {
    }
}

bool OsStandardInputIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

}  // namespace tarvo
