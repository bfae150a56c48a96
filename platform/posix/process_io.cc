#include "platform/process_io.h"

#include <unistd.h>

void OsSetBinaryStandardOutput() {}  // POSIX streams never translate line ends

bool OsStandardInputIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}
