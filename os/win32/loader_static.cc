// Load and unload for programs that link the library's objects in directly (the tests and
// the tools): the attach runs before main, the detach at exit.
#include "os/win32/windows_lean.h"

#include "os/loader.h"

namespace tarvo {

namespace {

__attribute__((constructor)) void OnLoad() {
    if (ProcessAttach() == 0) {
        // A program cannot refuse its own start: it runs on, but logs nothing.
        static const char kMessage[] =
            "tarvo_eventlog: the machine-wide log mutex cannot be made; "
            "this process logs no events\n";
        HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
        if (error != nullptr && error != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(error, kMessage, sizeof kMessage - 1, &written, nullptr);
        }
    }
}

__attribute__((destructor)) void OnUnload() {
    if (LoggerIsAttached()) {
        ProcessDetach();
    }
}

}  // namespace

}  // namespace tarvo
