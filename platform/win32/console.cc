// The process's console on Win32. A process without one (a service, a program started
// detached) neither shows the text nor waits for a key.
#include <windows.h>

#include <conio.h>

#include <cstring>

#include "platform/native.h"

namespace {

HANDLE OpenConsole(const char* name) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

int NativeConsolePuts(const char* text) {
    HANDLE console = OpenConsole("CONOUT$");
    if (console == INVALID_HANDLE_VALUE) {
        return -1;
    }
    DWORD length = static_cast<DWORD>(std::strlen(text));
    DWORD written = 0;
    BOOL ok = WriteConsoleA(console, text, length, &written, nullptr);
    if (!ok) {
        ok = WriteFile(console, text, length, &written, nullptr);
    }
    CloseHandle(console);
    return ok && written == length ? 0 : -1;
}

// _getch reads the console's input; it is only called when there is a console input to read.
int NativeConsoleGetch() {
    HANDLE input = OpenConsole("CONIN$");
    if (input == INVALID_HANDLE_VALUE) {
        return -1;
    }
    DWORD mode = 0;
    BOOL isConsole = GetConsoleMode(input, &mode);
    CloseHandle(input);
    if (!isConsole) {
        return -1;
    }
    return _getch();
}
