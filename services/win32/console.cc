// The process's console on Win32. A process without one (a service, a program started
// detached) neither shows the text nor waits for a key.
#include <windows.h>

#include <conio.h>

#include <cstring>

#include "services/native.h"

namespace tarvo {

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

// A console window to show the text in, and a standard input that is its keyboard: a program
// whose input comes from a file or a pipe has no person at its console to press a key.
int NativeConsoleInForeground() {
    if (GetConsoleWindow() == nullptr) {
        return 0;
    }
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    return input != nullptr && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode) ? 1
                                                                                             : 0;
}

int OsErrorOutputLine(const char* text) {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) {
        return -1;
    }
    const DWORD length = static_cast<DWORD>(std::strlen(text));
    DWORD written = 0;
    DWORD ended = 0;
    BOOL ok = WriteFile(error, text, length, &written, nullptr) &&
              WriteFile(error, "\r\n", 2, &ended, nullptr);
    return ok && written == length && ended == 2 ? 0 : -1;
}

}  // namespace tarvo
