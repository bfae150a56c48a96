#include "os/win32/windows_lean.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "os/process_io.h"

namespace tarvo {

void OsSetBinaryStandardOutput() {
    // Text already buffered must go out under the old mode.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

void OsSleepMs(int milliseconds) {
    Sleep(static_cast<DWORD>(milliseconds));
}

bool OsStandardInputIsTerminal() {
    return _isatty(_fileno(stdin)) != 0;
}

bool OsStandardOutputIsTerminal() {
    return _isatty(_fileno(stdout)) != 0;
}

OsUserIds OsProcessUserIds() {
    return OsUserIds{};
}

// No pager is started on Windows: the output goes straight to the console.
bool OsHasPager() {
    return false;
}

uint32_t OsStartPager(const OsPagerStart&, OsPager*) {
    return ERROR_NOT_SUPPORTED;
}

void OsWaitPager(OsPager* pager) {
    pager->running = false;
}

}  // namespace tarvo
