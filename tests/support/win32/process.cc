#include <windows.h>

#include "tests/support/test_util.h"

namespace testutil {

namespace {

// Quotes one argument for the Windows command line.
std::string Quote(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

Child StartHelper(const char* program, const std::vector<std::string>& arguments) {
    std::string path = HelperPath(program);
    std::string commandLine = Quote(path);
    for (const std::string& argument : arguments) {
        commandLine += " " + Quote(argument);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    Child child;
    if (CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &startup, &info)) {
        CloseHandle(info.hThread);
        child.id = reinterpret_cast<intptr_t>(info.hProcess);
        child.running = true;
    }
    return child;
}

int WaitChild(Child& child) {
    if (!child.running) {
        return -1;
    }
    HANDLE process = reinterpret_cast<HANDLE>(child.id);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    child.running = false;
    return static_cast<int>(code);
}

void KillChild(Child& child) {
    if (child.running) {
        TerminateProcess(reinterpret_cast<HANDLE>(child.id), 137);
        WaitChild(child);
    }
}

}  // namespace testutil
