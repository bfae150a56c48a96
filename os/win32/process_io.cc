#include "os/win32/windows_lean.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "os/process_io.h"

namespace tarvo {

void OsSetBinaryStandardOutput() {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

void OsSleepMs(int milliseconds) {
    Sleep(static_cast<DWORD>(milliseconds));
}

bool OsStandardInputIsTerminal() {
    return _isatty(_fileno(stdin)) != 0;
}

}  // namespace tarvo
